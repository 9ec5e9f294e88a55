#pragma once

#include "Monitor/FolderMonitor.h"
#include "Settings/FolderSlot.h"

#include <QString>

// The look at a local or share folder that decides whether the monitor calls it usable, and the slot
// a folder picked afresh makes. File-system work only: any thread, no state.
class FolderProbe {
public:
    // Exists, is a folder, is on a network volume when it should be, can be listed, and is still the
    // recorded share and folder.
    static FolderMonitor::ProbeResult probe(const FolderMonitor::ProbeRequest &request);
    // Its share and, away from GVfs, its folder number.
    static FolderSlot pickedSlot(const QString &path, bool enabled);
};
