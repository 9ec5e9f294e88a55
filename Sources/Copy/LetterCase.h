#pragma once

#include <string>

// Whether an archive disk takes names that differ only in letter case for one entry (exFAT, FAT, NTFS
// as some drivers mount it, a folder marked case-insensitive on ext4), and whether its listings show
// names as they were given. Asked once per destination by every copy and collection; only where the disk
// folds are names held to its own listings, which is where they can differ from what a look-up by name
// answers.
namespace LetterCase {

struct Disk {
    bool folds = false;
    // Listings show each name as it was given. A driver that shows every name in lower case (NTFS through
    // lowntfs-3g with "ignore_case") cannot tell "Shoot" from "shoot" in any listing: there only a name
    // that it shows as it is can be held to a listing.
    bool showsNames = true;
};

// The disk holding the folder, asked through the folder held open. `mayWrite`: a hidden, empty folder
// of a unique name may be made there and removed again for the question, where the kind of file system
// does not tell; without it (a dry run) listings are only read. A disk that cannot be told counts as
// folding: the listings then cost time, never a photo.
Disk ask(int folderFd, bool mayWrite);

// Whether a listing of the disk can show `name` as it is.
bool canShow(const Disk &disk, const std::string &name);

} // namespace LetterCase
