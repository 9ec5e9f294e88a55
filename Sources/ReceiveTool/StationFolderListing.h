#pragma once

#include <cstdio>
#include <string>

// The regular files below a folder of a station folder, as the receive helper lists them for a Remote
// Station: one "<size>\t<seconds since 1970>\t<path>\n" line each, paths below the folder. Walked from
// the folder's open descriptor one entry at a time, never through a link, and past the Backup Station's
// own folders. What goes while it is walked (another station's file in the making) is left out; a folder
// it can't read is named, and the walk goes on.
class StationFolderListing {
public:
    // The names of the folders that belong to the Backup Station, not to any station's photos.
    static bool isBookkeepingName(const std::string &name);

    StationFolderListing(std::FILE *out, std::FILE *problems) : out_(out), problems_(problems) {}

    // Lists the folder open at `folderFd` (the descriptor stays the caller's).
    void list(int folderFd);

private:
    void walk(int dirFd, const std::string &prefix, int depth);
    void problem(const std::string &path, int err);

    std::FILE *out_;
    std::FILE *problems_;
};
