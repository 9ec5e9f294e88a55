#pragma once

#include <array>
#include <string_view>

// What the Backup Station keeps for itself in a folder that Remote Stations send into. The stations'
// check-in records are its bookkeeping, never photos: a backup that takes such a folder as its source
// leaves them where they are (a copy of them would list the stations again). The files that sends
// replaced, in ".kestrune-replaced", are photos and are backed up like any other file; the Backup
// Station's own backups keep the archive files they replace in the destination's kept folder. Files being
// received, the placing lock and the record of which station placed what live in ".kestrune-receiving";
// the mark that makes a folder this archive's station folder is ".kestrune-station-id".
//
// This is the one list of those names: every program of both roles asks it. A station never sends a
// folder of these names, a receive never places into one, and a listing never shows one. On a disk that
// folds letter case ".Kestrune-Stations" is the check-in folder too, so the names are compared without
// regard to ASCII case everywhere.
namespace ArchiveBookkeeping {

inline constexpr const char *checkInFolderName = ".kestrune-stations";
inline constexpr const char *keptFolderName = ".kestrune-replaced";
inline constexpr const char *receivingFolderName = ".kestrune-receiving";
// The file that marks a folder as this archive's station folder (StationFolderMark).
inline constexpr const char *stationMarkName = ".kestrune-station-id";

// In the receiving folder: a record of which station placed what that could not be read, kept aside under
// this name and the time, once a new one began in its place.
inline constexpr const char *brokenRecordPrefix = "writers.broken-";

inline constexpr std::array<std::string_view, 4> names = {checkInFolderName, keptFolderName,
                                                          receivingFolderName, stationMarkName};

// `name` is `bookkeeping` but for ASCII letter case.
inline bool sameName(std::string_view name, std::string_view bookkeeping) {
    if (name.size() != bookkeeping.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != bookkeeping[i])
            return false;
    }
    return true;
}

inline bool isCheckInFolder(std::string_view name) {
    return sameName(name, checkInFolderName);
}

inline bool isKeptFolder(std::string_view name) {
    return sameName(name, keptFolderName);
}

inline bool isReceivingFolder(std::string_view name) {
    return sameName(name, receivingFolderName);
}

// One of the names above.
inline bool isBookkeepingName(std::string_view name) {
    for (std::string_view bookkeeping : names)
        if (sameName(name, bookkeeping))
            return true;
    return false;
}

// A component of the relative path (components joined by "/") is one of the names above.
inline bool holdsBookkeepingName(std::string_view rel) {
    while (!rel.empty()) {
        const std::size_t slash = rel.find('/');
        if (isBookkeepingName(rel.substr(0, slash)))
            return true;
        if (slash == std::string_view::npos)
            break;
        rel.remove_prefix(slash + 1);
    }
    return false;
}

} // namespace ArchiveBookkeeping
