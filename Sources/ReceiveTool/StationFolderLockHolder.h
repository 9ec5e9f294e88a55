#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

// Who holds a station folder's placing lock, as far as this computer tells another account: the process
// that took it (from the kernel's list of file locks), its account and its program. Words for a receive
// that waited too long, so that a station is told what really held it up.
namespace StationFolderLockHolder {

struct Holder {
    // 0 where the kernel shows the lock held by a process it does not name (one of another pid
    // namespace, or gone while its descriptor lives on).
    pid_t pid = 0;
    std::optional<uid_t> uid;
    // The last part of its first word, reduced to letters, digits and ".-_+"; "" when unknown.
    std::string program;
    // Its account's name, reduced the same way; "" when unknown.
    std::string account;
};

// The process number of the first holder of a whole-file lock (flock) on the file of that device and
// inode in the text of /proc/locks; nothing where the text shows none. A waiter ("->") holds nothing.
std::optional<pid_t> holderIn(const std::string &locks, unsigned deviceMajor, unsigned deviceMinor,
                              unsigned long long inode);

// The holder of the lock on that file now, read from /proc; nothing when none shows.
std::optional<Holder> find(dev_t device, ino_t inode);

// The words for a receive of this very account.
inline constexpr const char *ownReceive = "another receive of this account";

// What held the lock, as the station reads it: "another receive of this account", "a receive of another
// account (“bob”)", "the program “flock” (process 42) of another account (“bob”)", … `self` is this
// receive's own account.
std::string words(const std::optional<Holder> &holder, uid_t self);

// Letters, digits and ".-_+" kept, at most 64 of them; every other byte a "?". Nothing another account
// names its program can make a line of its own, or words a station reads for something else.
std::string plain(const std::string &text);

} // namespace StationFolderLockHolder
