#pragma once

#include <cstring>

// The folders the receive helper keeps for the Backup Station in a folder that Remote Stations send
// into: the stations' check-in records and the files that sends replaced. The records are the
// Backup Station's bookkeeping, never photos: a backup that takes such a folder as its source leaves
// them where they are (and a copy of them would list the stations again). The kept files are photos
// and are backed up like any other file.
namespace ArchiveBookkeeping {

inline constexpr const char *checkInFolderName = ".kestrune-stations";
inline constexpr const char *keptFolderName = ".kestrune-replaced";

inline bool isCheckInFolder(const char *name) {
    return std::strcmp(name, checkInFolderName) == 0;
}

} // namespace ArchiveBookkeeping
