/*
 * Builds the words and the symbol of a folder row from a slot, its last status and the volume
 * behind its path. The volume's name is found first and worded afterwards, so a caller can do the
 * disk look elsewhere and pass only its result to the wording step. Failure texts are shortened
 * for the row, while the tooltip takes the reason as given.
 */
#include "App/MenuBar/PanelFolderRowTexts.h"

#include <QDir>
#include <QStorageInfo>

namespace PanelFolderRowTexts {

Symbol statusSymbol(bool off, const std::optional<FolderMonitor::Status> &status) {
    using Kind = FolderMonitor::Status::Kind;
    // Being off is tested first, so a switched-off folder stays gray whatever its last status
    // says.
    if (off || (status && status->kind == Kind::notSet))
        return {QStringLiteral("minus.circle.fill"), PanelTint::gray};
    if (!status || status->kind == Kind::checking)
        return {QStringLiteral("ellipsis.circle.fill"), PanelTint::yellow};
    if (status->kind == Kind::ok)
        return {QStringLiteral("checkmark.circle.fill"), PanelTint::green};
    return {QStringLiteral("xmark.circle.fill"), PanelTint::red};
}

QString folderPlaceText(const FolderSlot &slot, bool isOnThisMac) {
    const bool ssh = slot.isSSH();
    // Only a slot without SSH needs a path here; an SSH slot with none still shows its place.
    if (!ssh && (!slot.path || slot.path->isEmpty()))
        return QStringLiteral("not set");
    if (ssh && isOnThisMac)
        return QStringLiteral("This computer");
    if (ssh)
        return slot.placeName();
    if (!slot.shareURL)
        return QStringLiteral("This computer");
    return slot.placeName();
}

QString volumeName(const std::optional<QString> &path) {
    const QString thisMac = QStringLiteral("This computer");
    if (!path || path->isEmpty())
        return thisMac;
    const QStorageInfo volume(*path);
    if (!volume.isValid() || !volume.isReady() || volume.isRoot())
        return thisMac;
    const QString label = volume.name();
    if (!label.isEmpty())
        return label;
    // An unlabelled volume mounted at "/media/usb" is called "usb".
    const QString mountName = QDir(volume.rootPath()).dirName();
    return mountName.isEmpty() ? thisMac : mountName;
}

QString volumeLine(const std::optional<QString> &path) {
    return shownVolumeLine(volumeName(path), false);
}

QString shownVolumeLine(const std::optional<QString> &name, bool late) {
    if (late)
        return QStringLiteral("not responding");
    if (!name)
        return QString();
    // volumeName's answer for the system disk is recognised by its exact text, so both literals
    // must change together.
    return QStringLiteral("on ") +
           (*name == QStringLiteral("This computer") ? QStringLiteral("this computer") : *name);
}

QString shortReason(const QString &reason) {
    QString text = reason;
    // Each cut works on what the previous one left: "Timed out (5 s) — retry" becomes "Timed out".
    for (const QString &separator : {QStringLiteral(" ("), QStringLiteral(" — "), QStringLiteral("\n")}) {
        const qsizetype at = text.indexOf(separator);
        if (at >= 0)
            text.truncate(at);
    }
    return text;
}

QString shownReason(const QString &reason) {
    QString text = shortReason(reason);
    // A reason that begins with a separator is cut to nothing, and writing to index 0 of an empty
    // string is not allowed.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString folderHelpText(const FolderSlot &slot, const std::optional<QString> &reason,
                       const QString &shortLabel, const QString &connectionLabel,
                       const QString &connectionHelp, bool hasLocalPath) {
    if (!slot.isConfigured())
        return shortLabel + QStringLiteral("\nNo folder chosen");
    QString text = shortLabel + QLatin1Char('\n') + slot.locationText() + QLatin1Char('\n') +
                   connectionLabel + QStringLiteral(" — ") + connectionHelp;
    if (reason)
        text += QStringLiteral("\nNot reachable: ") + *reason;
    if (hasLocalPath)
        text += QStringLiteral("\nClick to show in the file manager");
    return text;
}

} // namespace PanelFolderRowTexts
