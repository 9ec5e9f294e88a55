#pragma once

#include "Copy/Fd.h"

#include <atomic>
#include <chrono>

#include <sys/types.h>

// The lock that lets one program at a time change what a station folder holds: a receive placing what it
// received, the application removing kept copies. It lives in the station folder's own receiving folder,
// so it holds up that folder only, is the same lock for every account that receives into the folder, and
// moves with the archive. Taken through the station folder held open, never through a link.
class StationFolderLock {
public:
    StationFolderLock() = default;
    StationFolderLock(StationFolderLock &&) = default;
    StationFolderLock &operator=(StationFolderLock &&) = default;
    ~StationFolderLock() = default;

    // The lock's file name in the receiving folder.
    static constexpr const char *fileName = "placing.lock";

    // The bits of the receiving folder of a station folder of `stationMode`: its owner's and group's
    // access and its setgid bit, nothing for other accounts, whose every hold on the lock would stop the
    // folder's receives and whose reading of the record would tell who placed what.
    static mode_t receivingFolderMode(mode_t stationMode);
    // Opens the receiving folder of the station folder held open as `stationFd`, making it with those bits
    // where it is missing, and taking other accounts' access away where this account owns it. 0 or the
    // errno: ELOOP when a link stands there, ENOTDIR when a file does.
    static int openReceivingFolder(int stationFd, Fd &out);

    // Takes the lock of the station folder held open as `stationFd`, making the receiving folder and the
    // lock file where they are missing. Waits at most `limit` for another holder, and ends the wait early
    // once `cancel` is set. 0, or the errno: ETIMEDOUT when another holder kept it past the limit,
    // ECANCELED when cancelled, ELOOP when a link stands where the folder or the lock should be, ENOTDIR
    // when a file stands where the folder should be, EINVAL when the lock is no regular file.
    int take(int stationFd, std::chrono::milliseconds limit, const std::atomic<bool> *cancel = nullptr);
    bool held() const { return fd_.valid(); }
    // The device and inode of the lock file the last take() opened (0 and 0 before one did): with them,
    // whoever holds the lock can be looked up once a wait for it ends.
    dev_t lockDevice() const { return lockDevice_; }
    ino_t lockInode() const { return lockInode_; }
    // Gives the lock back; also done when the object goes.
    void release() { fd_.reset(); }

private:
    Fd fd_;
    dev_t lockDevice_ = 0;
    ino_t lockInode_ = 0;
};
