#pragma once

#include "Copy/Fd.h"

#include <atomic>
#include <chrono>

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

    // Takes the lock of the station folder held open as `stationFd`, making the receiving folder and the
    // lock file where they are missing. Waits at most `limit` for another holder, and ends the wait early
    // once `cancel` is set. 0, or the errno: ETIMEDOUT when another holder kept it past the limit,
    // ECANCELED when cancelled, ELOOP when a link stands where the folder or the lock should be, ENOTDIR
    // when a file stands where the folder should be, EINVAL when the lock is no regular file.
    int take(int stationFd, std::chrono::milliseconds limit, const std::atomic<bool> *cancel = nullptr);
    bool held() const { return fd_.valid(); }
    // Gives the lock back; also done when the object goes.
    void release() { fd_.reset(); }

private:
    Fd fd_;
};
