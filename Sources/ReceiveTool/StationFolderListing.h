#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
    // Lists only the entries the names give below the folder open at `folderFd`, each a regular file
    // reached through real folders alone, as list() would show them: what a station asks about its own
    // files costs what they are, whatever else the folder holds. On a disk that folds letter case a
    // name is shown as the disk lists it ("shoot/a.jpg" asked as "Shoot/a.jpg"), which is then not the
    // name asked. The names are plain paths (StationFolderSums::plainNames).
    void listNamed(int folderFd, const std::vector<std::string> &asked);

private:
    // The folder's listings, by path below the listed folder, as a disk that folds letter case needs
    // them.
    using Listings = std::map<std::string, std::optional<std::vector<std::string>>>;
    // The name as the disk lists it, component by component; nothing when a component is not there.
    static std::optional<std::string> asListed(int folderFd, const std::string &name, Listings &listings);
    void line(const std::string &path, const struct stat &st);
    void walk(int dirFd, const std::string &prefix, int depth);
    void problem(const std::string &path, int err);

    std::FILE *out_;
    std::FILE *problems_;
};
