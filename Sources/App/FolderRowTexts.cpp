/*
 * Composes the texts of a folder row from the slot and the settings passed in, keeping nothing
 * between calls. The checks on a typed name read the other sources' settings, while most tooltips
 * depend only on how the slot is reached.
 */
#include "App/FolderRowTexts.h"

#include "Monitor/ShareMounter.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SetupState.h"

#include <QDir>

namespace FolderRowTexts {

QString savesToPath(const ArchiveSettings &settings, const FolderSlot &source) {
    const std::optional<QString> destination = settings.slot(SlotID::destination()).path;
    QString base = destination && !destination->isEmpty() ? *destination : QStringLiteral("<destination>");
    // Leaves exactly one slash before the name: "/backup//" is cut to "/backup" and then gets its
    // slash back. The size test keeps a lone "/", which the next check leaves as it is, giving
    // "/name" and not "//name".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += QLatin1Char('/');
    return base + source.savesToName();
}

std::optional<QString> savesToProblem(const QString &text, const SlotID &id,
                                      const ArchiveSettings &settings) {
    // The helper returns the rest of a sentence, so its text must read on after "The name ".
    if (const std::optional<QString> problem = SetupState::subfolderNameProblem(text))
        return QStringLiteral("The name ") + *problem;
    const QString wanted = FolderSlot::trimmedBlanks(text);
    for (const SlotID &other : settings.sourceIDs()) {
        // Without this skip, a source keeping its present name would clash with itself.
        if (other == id)
            continue;
        // Ignores case because "Photos" and "photos" are one folder on a case-insensitive file
        // system.
        if (settings.slot(other).savesToName().compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Another source already saves there.");
    }
    return std::nullopt;
}

QString savesToNote(const ArchiveSettings &settings) {
    const std::optional<QString> destination = settings.slot(SlotID::destination()).path;
    return QStringLiteral("Inside ") +
           (destination && !destination->isEmpty() ? *destination : QStringLiteral("the destination")) +
           QStringLiteral(". Files already backed up stay in the old folder.");
}

QString includeToolTip(const SlotID &id, const QString &shortLabel) {
    if (isFixed(id))
        return shortLabel + QStringLiteral(" is always enabled. Right-click to rename.");
    return QStringLiteral("Include ") + shortLabel + QStringLiteral(" in backups. Right-click to rename.");
}

QString shownLocation(const FolderSlot &slot) {
    // Only a slot with a plain path goes to ShareMounter; this test also guards the dereference
    // below.
    if (slot.isSSH() || !slot.path)
        return slot.locationText();
    return ShareMounter::shownLocation(*slot.path);
}

QString locationToolTip(const FolderSlot &slot, bool isOnThisMac) {
    if (slot.isSSH())
        return isOnThisMac ? QStringLiteral("Over SSH to this computer")
                           : QStringLiteral("Over SSH — nothing is mounted");
    if (slot.shareURL)
        return QStringLiteral("On ") + *slot.shareURL;
    return slot.path.value_or(QString());
}

QString revealToolTip(const FolderSlot &slot, bool isOnThisMac) {
    // An SSH folder on this computer can still be shown, so only one elsewhere gets the refusal.
    if (slot.isSSH() && !isOnThisMac)
        return QStringLiteral("Over SSH — the folder is on another computer");
    return QStringLiteral("Show in File Manager");
}

QString removalTitle(const QString &shortLabel) {
    return QStringLiteral("Stop backing up “") + shortLabel + QStringLiteral("”?");
}

QString removalMessage(const QString &savesToPath) {
    return QStringLiteral("Files already backed up in ") + savesToPath +
           QStringLiteral(" are kept. Nothing on the station is touched.");
}

bool isFixed(const SlotID &id) {
    return id == SlotID::destination() || id == SlotID::source1();
}

} // namespace FolderRowTexts
