#pragma once

#include <QString>

// What the map reads of one Remote Station that sends to this Backup Station: its key, the folder
// its files land in, what its last check-in said and whether it is sending or overdue now.
struct SendingStationInfo {
    QString key;
    QString folderName;
    // The check-in's station name and host; empty when the check-in named none.
    QString station;
    QString stationHost;
    int failures = 0;
    bool ok = true;
    bool sendingNow = false;
    bool stale = false;
    // The station's description, lines joined by "\n".
    QString helpText;

    friend bool operator==(const SendingStationInfo &, const SendingStationInfo &) = default;
};
