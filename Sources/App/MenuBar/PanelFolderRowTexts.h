#pragma once

#include "App/MenuBar/PanelTint.h"
#include "Monitor/FolderMonitor.h"
#include "Settings/FolderSlot.h"

#include <QString>

#include <optional>

// The texts and the status symbol of one folder line in the small windows' status list.
namespace PanelFolderRowTexts {

struct Symbol {
    QString name;
    PanelTint tint = PanelTint::yellow;
    friend bool operator==(const Symbol &, const Symbol &) = default;
};
// Gray "minus.circle.fill" when off or not set, yellow "ellipsis.circle.fill" while checking or not
// looked at yet, green "checkmark.circle.fill" when found, red "xmark.circle.fill" when unreachable.
Symbol statusSymbol(bool off, const std::optional<FolderMonitor::Status> &status);

// Where a source lives: "not set", "This computer", the SSH station's name or the share's server.
QString folderPlaceText(const FolderSlot &slot, bool isOnThisMac);
// The volume that holds the path: "This computer" for the system's own disk (or no path, or an
// unreadable one), else the volume's label or, without one, its mount point's name.
QString volumeName(const std::optional<QString> &path);
// The destination row's volume line, "on " + the volume's name; the system's own disk reads
// "on this computer" there, lower case in the middle of a sentence.
QString volumeLine(const std::optional<QString> &path);
// The same for a volume name volumeName gave away from the main thread: "not responding" while the
// look is late, nothing before its first answer.
QString shownVolumeLine(const std::optional<QString> &name, bool late);
// The head of a failure text: cut before " (", then before " — ", then before a line break.
QString shortReason(const QString &reason);
// The same with its first letter upper-cased, as the row shows it.
QString shownReason(const QString &reason);
// The tooltip: label, location, connection, "Not reachable: …" and "Click to show in the file manager".
QString folderHelpText(const FolderSlot &slot, const std::optional<QString> &reason,
                       const QString &shortLabel, const QString &connectionLabel,
                       const QString &connectionHelp, bool hasLocalPath);

} // namespace PanelFolderRowTexts
