#pragma once

#include <cstring>

// What the receive helper keeps for the Backup Station in a folder that Remote Stations send into. The
// stations' check-in records are its bookkeeping, never photos: a backup that takes such a folder as
// its source leaves them where they are (a copy of them would list the stations again). The files
// that sends replaced, in ".kestrune-replaced", are photos and are backed up like any other file; the
// Backup Station's own backups keep the archive files they replace in the destination's kept folder.
namespace ArchiveBookkeeping {

inline constexpr const char *checkInFolderName = ".kestrune-stations";
inline constexpr const char *keptFolderName = ".kestrune-replaced";

inline bool isCheckInFolder(const char *name) {
    return std::strcmp(name, checkInFolderName) == 0;
}

} // namespace ArchiveBookkeeping
