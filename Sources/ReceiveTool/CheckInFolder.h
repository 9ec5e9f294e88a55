#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// The check-in folder of a station folder, ".kestrune-stations": one "<station>.json" record per station
// that sends into the folder. Reached through the station folder held open, never through a link.
class CheckInFolder {
public:
    static constexpr std::size_t kLargestRecord = 65536;
    // A check-in's partial file older than this belongs to a check-in that was killed.
    static constexpr std::chrono::minutes kStalePartial{10};
    // How long the record may take to arrive: well within the station's 30 s for the whole check-in.
    static constexpr std::chrono::seconds kReadLimit{20};
    static constexpr const char *linkRefusal =
        "the check-in folder is a link — the Backup Station has to replace it with a folder";

    explicit CheckInFolder(int stationFd) : stationFd_(stationFd) {}

    // Stores the record read from `inFd` as `<station>.json`, by a partial file in the folder renamed
    // over the record. The problem in the helper's words, or none.
    std::optional<std::string> store(const std::string &station, int inFd);
    // Stations that share a station folder share its check-in folder: every station's record stays, as
    // does a check-in still being written. What no check-in writes (links, folders, other kinds of files,
    // other names) was planted, and goes.
    void clean();

private:
    int stationFd_;
};
