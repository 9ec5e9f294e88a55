#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include <QString>

// What the log and the person are told when a folder goes away, stays away or comes back. The
// notices of one slot share one identifier, so that each replaces the one before.
class FolderNotices {
public:
    static void wentAway(const SlotID &id, const QString &label, const QString &reason,
                         const FolderSlot &slot);
    static void stillAway(const QString &label, const QString &reason);
    // `after` is the outage's " after <duration>", or empty.
    static void cameBack(const SlotID &id, const QString &label, const QString &after);
    // The "is not available" notice alone, without a log line.
    static void postAway(const SlotID &id, const QString &label, const QString &reason,
                         const FolderSlot &slot);
};
