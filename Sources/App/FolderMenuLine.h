#pragma once

#include "Settings/SlotID.h"

#include <QString>

#include <optional>

class ArchiveSettings;
class FolderMonitor;

// A folder's line in the tray menu: its label and what the monitor says of it.
class FolderMenuLine {
public:
    static QString text(const ArchiveSettings &settings, const FolderMonitor &monitor, const SlotID &id);
    // The station's name as announced for a share on a station, else the share's host.
    static std::optional<QString> shareDisplayName(const FolderMonitor &monitor, const QString &shareURL);
};
