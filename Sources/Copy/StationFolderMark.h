#pragma once

#include "Copy/ArchiveBookkeeping.h"

#include <optional>
#include <string>

// What makes a folder this archive's station folder: a mark inside it, which pairing writes and the
// Backup Station account's home records beside the disk's identity. A folder of that path on another
// disk of the same label, or an empty mount point holding what an earlier check-in left there, has no
// mark or another one, and is never taken for the station folder. Stations that choose one folder share
// its mark. Every program reads and writes the mark here.
class StationFolderMark {
public:
    // A file at the top of the station folder; one of the archive's bookkeeping names.
    static constexpr const char *fileName = ArchiveBookkeeping::stationMarkName;
    static constexpr std::size_t kLargestMark = 4096;

    static std::string encode(const std::string &id);
    // The mark's identifier: an upper-case UUID; nothing for any other bytes.
    static std::optional<std::string> decode(const std::string &text);
    static bool isIdentifier(const std::string &id);
    // A new identifier from the system's random source; empty when it gives none.
    static std::string newIdentifier();

    enum class Found { absent, unreadable, read };
    // The mark in the open folder: never through a link, never waiting on a pipe.
    static Found readFrom(int folderFd, std::string &id);
    // Writes the mark by a temporary file renamed into place, readable by every account.
    static bool writeInto(int folderFd, const std::string &id);
};
