#include "Copy/StationFolderLock.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

int StationFolderLock::take(int stationFd, std::chrono::milliseconds limit, const std::atomic<bool> *cancel) {
    release();
    Fd folder;
    std::vector<std::string> created;
    std::string failedAt;
    if (const int error = BeneathRoot::openFolderCreating(stationFd, ArchiveBookkeeping::receivingFolderName,
                                                          folder, created, failedAt))
        return error;
    // O_NONBLOCK: a pipe planted under the lock's name opens without waiting for a writer, and is then
    // refused for what it is.
    Fd lock(::openat(folder.get(), fileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!lock.valid())
        return errno;
    struct stat st {};
    if (::fstat(lock.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    const auto until = std::chrono::steady_clock::now() + limit;
    // A short sleep between tries: a placing takes milliseconds to seconds, and flock has no timed wait.
    auto pause = std::chrono::milliseconds(2);
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (cancel && cancel->load())
            return ECANCELED;
        if (std::chrono::steady_clock::now() >= until)
            return ETIMEDOUT;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    fd_ = std::move(lock);
    return 0;
}
