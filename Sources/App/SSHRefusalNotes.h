#pragma once

#include "App/SourceWork.h"
#include "Copy/CopyEngine.h"
#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QString>

class FolderMonitor;

// What a run or a login test by hand found out about an SSH source's station refusing its logins,
// handed to the monitor, which shows the refusal on the source until a login gets through.
class SSHRefusalNotes {
public:
    static void afterSource(FolderMonitor &monitor, const SourceWorkList &work, const SlotID &slot,
                            const CopySummary &summary);
    static void afterLoginTest(FolderMonitor &monitor, const SlotID &id, const SSHTarget &target,
                               bool hostKeyRefused, bool worked, const QString &message);
};
