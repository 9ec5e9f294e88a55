/*
 * Tells the log and the person about a folder's availability. Going away and coming back each
 * write a log line and post a notice, a folder that stays away gets a log line only, and postAway
 * posts without logging. No state is kept here, so callers decide when a change is worth telling.
 */
#include "Monitor/FolderNotices.h"

#include "Monitor/ShareMounter.h"
#include "Notices/Notifier.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

namespace {
const QString kFolderNoticesCategory = QStringLiteral("monitor");

QString upperFirst(const QString &text) {
    // Only the first character changes: "share not mounted" becomes "Share not mounted", and the
    // rest keeps its case.
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// Where a notice says the folder is: a folder on a share by the share's address, as its row shows it.
QString noticeLocation(const FolderSlot &slot) {
    // This test must come first, because the path is optional and is dereferenced below.
    if (slot.isSSH() || !slot.path)
        return slot.locationText();
    return ShareMounter::shownLocation(*slot.path);
}
} // namespace

void FolderNotices::wentAway(const SlotID &id, const QString &label, const QString &reason,
                             const FolderSlot &slot) {
    // The log takes the reason and location escaped, while the notice takes the reason unescaped
    // and may word the location differently.
    Log::shared().error(kFolderNoticesCategory,
                        QStringLiteral("%1 unavailable — %2: %3")
                            .arg(label, LogEscape::escaped(reason), LogEscape::escaped(slot.locationText())));
    postAway(id, label, reason, slot);
}

void FolderNotices::stillAway(const QString &label, const QString &reason) {
    Log::shared().info(kFolderNoticesCategory,
                       QStringLiteral("%1 still unavailable — %2").arg(label, LogEscape::escaped(reason)));
}

void FolderNotices::cameBack(const SlotID &id, const QString &label, const QString &after) {
    Log::shared().info(kFolderNoticesCategory, QStringLiteral("%1 available again%2").arg(label, after));
    Notifier::post(Notifier::folderNoticeID(id), QStringLiteral("%1 is back").arg(label),
                   QStringLiteral("Available again") + after + QLatin1Char('.'));
}

void FolderNotices::postAway(const SlotID &id, const QString &label, const QString &reason,
                             const FolderSlot &slot) {
    Notifier::post(Notifier::folderNoticeID(id), QStringLiteral("%1 is not available").arg(label),
                   upperFirst(reason) + QStringLiteral(" — ") + noticeLocation(slot));
}
