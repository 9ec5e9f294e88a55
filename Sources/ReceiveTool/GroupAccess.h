#pragma once

#include <sys/stat.h>

// What the receive tool makes in a station folder is open to the folder's group as far as the folder
// itself is (group-writable: so are the folders made), so that the accounts of one group can receive into
// one station folder; the folder's setgid bit passes its group on to each. Other accounts get no more
// than before.
namespace GroupAccess {

// Sets this process's umask from the station folder held open; false when the folder can't be asked.
inline bool takeFrom(int stationFd) {
    struct stat folder {};
    if (::fstat(stationFd, &folder) != 0)
        return false;
    ::umask((folder.st_mode & S_IWGRP) ? 002 : 022);
    return true;
}

} // namespace GroupAccess
