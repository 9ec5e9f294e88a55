/*
 * Maps a monitor status to the dot's colour and tooltip. The slot matters only for notSet, to tell
 * a missing folder from one left out of backups; the date and locale matter only for unavailable.
 */
#include "App/FolderStatusDotRule.h"

#include "Records/TimeTexts.h"

FolderStatusDotRule FolderStatusDotRule::of(const std::optional<FolderMonitor::Status> &status,
                                            const FolderSlot &slot, const std::optional<QDateTime> &since,
                                            const QLocale &locale) {
    const QString checking = QStringLiteral("Checking…");
    if (!status)
        return {Colour::yellow, checking};
    switch (status->kind) {
    case FolderMonitor::Status::Kind::checking:
        return {Colour::yellow, checking};
    case FolderMonitor::Status::Kind::ok:
        return {Colour::green, QStringLiteral("Available")};
    case FolderMonitor::Status::Kind::unavailable: {
        QString text = QStringLiteral("Not available: ") + status->reason;
        if (!since)
            return {Colour::red, text};
        const QString date = TimeTexts::shortDateTimeText(*since, locale);
        // After a short phrase the date reads on; after sentences, or a command to type, it would
        // read as part of them: it goes first then.
        const QString &reason = status->reason;
        // "timed out" gives "Not available: timed out since <date>", while "Mount it first." gives
        // "Not available since <date>: Mount it first." The empty test must come first, as back()
        // needs a character; an empty reason takes the second form.
        if (!reason.isEmpty() && reason.back().isLetterOrNumber())
            text += QStringLiteral(" since ") + date;
        else
            text = QStringLiteral("Not available since ") + date + QStringLiteral(": ") + reason;
        return {Colour::red, text};
    }
    case FolderMonitor::Status::Kind::notSet:
        if (!slot.isSSH() && (!slot.path || slot.path->isEmpty()))
            return {Colour::gray, QStringLiteral("No folder chosen")};
        return {Colour::gray, QStringLiteral("Not included in backups")};
    }
    // Reached only by a kind outside the cases above, which is shown as checking.
    return {Colour::yellow, checking};
}
