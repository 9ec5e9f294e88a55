#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// One receive of a Remote Station's send: the receiving side of rsync runs as this program's child into
// a folder of this receive's own below the station folder's receiving folder, and what arrived whole is
// placed once rsync has ended. Every step on the station folder goes through it held open.
class ReceiveSession {
public:
    // How long placing waits for another receive (or the kept-copies removal) that holds the station
    // folder's lock. A station gives up once nothing has moved for 60 s, and then tells of a Backup
    // Station that stopped answering; from the end of the transfer, that time has to cover reading what
    // arrived, this wait and the placing itself. Half of it for the wait leaves the other half for the
    // rest, so that what held the receive up reaches the station in its own words.
    static constexpr std::chrono::seconds kPlacingLockLimit{30};
    // The same share of a shorter idle limit that the station passes on to rsync.
    static constexpr int kLockShareOfIdleLimitPercent = 50;
    static constexpr const char *rsyncPath = "/usr/bin/rsync";
    // rsync's own idle limit where a station of an earlier version gives none: a station that stopped
    // answering while its connection stays up never holds a receive for good.
    static constexpr long kIdleSecondsWithoutTheStations = 300;

    ReceiveSession(std::string station, std::string root, std::string folder,
                   std::vector<std::string> rsyncWords)
        : station_(std::move(station)), root_(std::move(root)), folder_(std::move(folder)),
          rsyncWords_(std::move(rsyncWords)) {}

    // The receive's exit status: rsync's, or 23 when something arrived that could not be placed.
    int run();

    // How long placing waits for the station folder's lock, given the station's idle limit (0: none).
    static std::chrono::milliseconds lockLimit(long idleSeconds);
    // The name of this receive's kept folder: "<date>_<time>_<station>_<pid>", the time in UTC.
    static std::string keptRunName(const std::string &station);

private:
    int refuse(const std::string &why) const;
    // rsync's receiving side's words: the station's, with the receive's own limits.
    std::vector<std::string> rsyncArguments(long idleSeconds, bool confine,
                                            const std::string &realRoot) const;

    std::string station_;
    std::string root_;
    std::string folder_;
    std::vector<std::string> rsyncWords_;
};
