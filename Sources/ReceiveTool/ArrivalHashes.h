#pragma once

#include "Copy/Fd.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The arrivals read while rsync still receives: each file the moment rsync moves it into the arrivals
// folder (inotify), so that placing after the transfer waits on no reading of what came early. Read on
// the receive's own thread while it waits for rsync: a receive killed outright ends at once, as one
// thread, and rsync meets its end as it always did. A hash
// counts only for the very file it was read from, untouched since: the same inode, size, modification
// and change time when placing opens it. What was not read in time (a queue that overflowed, a folder
// made before its watch) is read by the placing as before; nothing here decides what is placed.
class ArrivalHashes {
public:
    ArrivalHashes() = default;
    ArrivalHashes(const ArrivalHashes &) = delete;
    ArrivalHashes &operator=(const ArrivalHashes &) = delete;

    // Starts watching the arrivals folder held open as arrivedFd (and each folder made below it). False
    // where no watch can be had: the placing then reads every arrival itself.
    bool start(int arrivedFd);
    // What to wait on: readable once files came in.
    int waitable() const { return notify_.get(); }
    // Reads what came in since the last call, without waiting for more.
    void readArrived();
    // Ends the watch. What was read stays for `of`.
    void stop();

    // The hash read here of the file at `rel` below the arrivals, if it is that very file, unchanged.
    std::optional<std::string> of(const std::string &rel, const struct stat &st) const;
    // How many files were read so far (a test waits on it).
    std::size_t filesRead() const { return filesRead_; }

private:
    struct Read {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        struct timespec changed {};
        std::string hash;
    };
    struct Watched {
        Fd folder;
        std::string rel;
    };

    void handle(const char *events, long length);
    void watchFolder(int folderFd, const std::string &rel);
    void readFile(int folderFd, const std::string &rel, const char *name);

    Fd notify_;
    // Watch descriptor → the folder it watches.
    std::map<int, Watched> watched_;
    std::map<std::string, Read> read_;
    std::size_t filesRead_ = 0;
};
