#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QString>

#include <optional>

class ArchiveSettings;

// The sentences of a folder row and its two popovers that depend on the settings: where a source
// saves, why a typed "Saves to" name cannot be used, and the tooltips of the row's controls.
namespace FolderRowTexts {

// The destination's path ("<destination>" without one) joined with the source's "Saves to" name.
QString savesToPath(const ArchiveSettings &settings, const FolderSlot &source);
// Why `text` cannot be the "Saves to" name of source `id`: an unusable name, or one another source
// (switched on or not) already saves under, ignoring case. None when it can be used.
std::optional<QString> savesToProblem(const QString &text, const SlotID &id, const ArchiveSettings &settings);
// "Inside <destination>. Files already backed up stay in the old folder."
QString savesToNote(const ArchiveSettings &settings);

// The include checkbox's tooltip, by whether the slot can be switched off.
QString includeToolTip(const SlotID &id, const QString &shortLabel);
// The location box's text: a folder on a GVfs share shows as the share's address with the folders
// below it ("smb://127.0.0.1:4450/photos/DCIM"), not as GVfs's own folder; any other slot as its
// location text.
QString shownLocation(const FolderSlot &slot);
// The location box's tooltip: how the folder is reached, or its path.
QString locationToolTip(const FolderSlot &slot, bool isOnThisMac);
// The reveal button's tooltip.
QString revealToolTip(const FolderSlot &slot, bool isOnThisMac);
// The title and message of the removal confirmation.
QString removalTitle(const QString &shortLabel);
QString removalMessage(const QString &savesToPath);

// "destination" and "source1" always take part and stay in the list.
bool isFixed(const SlotID &id);

} // namespace FolderRowTexts
