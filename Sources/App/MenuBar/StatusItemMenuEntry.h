#pragma once

#include "Monitor/FolderMonitor.h"
#include "Settings/SlotID.h"

#include <QString>

#include <optional>

// One line of the tray icon's right-click menu.
struct StatusItemMenuEntry {
    enum class Kind { status, separator, folder, backupNow, stopBackup, showWindow, quit };

    Kind kind = Kind::separator;
    QString title;
    bool enabled = false;
    // "Ctrl+Q" for Quit.
    QString shortcut;
    // Folder lines: the slot, and the status its dot shows (none: not looked at yet).
    std::optional<SlotID> slot;
    std::optional<FolderMonitor::Status> dotStatus;
};
