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
#include <unistd.h>

mode_t StationFolderLock::receivingFolderMode(mode_t stationMode) {
    return (stationMode & (S_ISGID | S_IRWXG)) | S_IRWXU;
}

int StationFolderLock::openReceivingFolder(int stationFd, Fd &out) {
    struct stat station {};
    if (::fstat(stationFd, &station) != 0)
        return errno;
    const mode_t mode = receivingFolderMode(station.st_mode);
    const char *name = ArchiveBookkeeping::receivingFolderName;
    if (::mkdirat(stationFd, name, 0700) != 0 && errno != EEXIST)
        return errno;
    Fd folder(BeneathRoot::open(stationFd, name, O_RDONLY | O_DIRECTORY));
    if (!folder.valid())
        return errno;
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0)
        return errno;
    // Made here: the bits the umask took away, and the setgid bit. Made by an earlier version open to
    // every account, or closed to the group that receives into the station folder too: the station
    // folder's group access, and none for those outside the group. Another account's folder stays as
    // that account keeps it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        (void)::fchmod(folder.get(), mode);
    out = std::move(folder);
    return 0;
}

int StationFolderLock::take(int stationFd, std::chrono::milliseconds limit, const std::atomic<bool> *cancel) {
    release();
    Fd folder;
    if (const int error = openReceivingFolder(stationFd, folder))
        return error;
    // O_NONBLOCK: a pipe planted under the lock's name opens without waiting for a writer, and is then
    // refused for what it is. Open to the group, whose accounts receive into the folder too.
    Fd lock(::openat(folder.get(), fileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0660));
    if (!lock.valid())
        return errno;
    struct stat st {};
    if (::fstat(lock.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    lockDevice_ = st.st_dev;
    lockInode_ = st.st_ino;
    // A lock an earlier version made open to every account: closed to those outside the group, where it is
    // this account's to change.
    if ((st.st_mode & S_IRWXO) != 0 && st.st_uid == ::geteuid())
        (void)::fchmod(lock.get(), st.st_mode & 0660);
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
