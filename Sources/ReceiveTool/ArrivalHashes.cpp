#include "ReceiveTool/ArrivalHashes.h"

#include "ReceiveTool/StationFolderSums.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Each folder watched holds a descriptor; a deeper or wider tree is read by the placing.
constexpr std::size_t kMostFolders = 256;
constexpr std::uint32_t kFolderEvents =
    IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string joined(const std::string &folder, const std::string &name) {
    return folder.empty() ? name : folder + '/' + name;
}

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool ArrivalHashes::start(int arrivedFd) {
    notify_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify_.valid())
        return false;
    watchFolder(::fcntl(arrivedFd, F_DUPFD_CLOEXEC, 0), std::string());
    if (watched_.empty()) {
        notify_.reset();
        return false;
    }
    return true;
}

void ArrivalHashes::stop() {
    watched_.clear();
    notify_.reset();
}

std::optional<std::string> ArrivalHashes::of(const std::string &rel, const struct stat &st) const {
    const auto found = read_.find(rel);
    if (found == read_.end())
        return std::nullopt;
    const Read &read = found->second;
    // Any write since, or another file moved under the name, changes one of these.
    if (read.device != st.st_dev || read.inode != st.st_ino || read.size != st.st_size ||
        !sameTime(read.modified, st.st_mtim) || !sameTime(read.changed, st.st_ctim))
        return std::nullopt;
    return read.hash;
}

void ArrivalHashes::readArrived() {
    if (!notify_.valid())
        return;
    alignas(struct inotify_event) char events[16384];
    // One buffer of events a call: the wait for rsync's end comes between them.
    ssize_t got = -1;
    do
        got = ::read(notify_.get(), events, sizeof events);
    while (got < 0 && errno == EINTR);
    if (got > 0)
        handle(events, long(got));
}

void ArrivalHashes::handle(const char *events, long length) {
    for (long at = 0; at + long(sizeof(struct inotify_event)) <= length;) {
        struct inotify_event event {};
        std::memcpy(&event, events + at, sizeof event);
        const char *name = events + at + sizeof event;
        at += long(sizeof event + event.len);
        const auto folder = watched_.find(event.wd);
        if (event.len == 0 || folder == watched_.end())
            continue;
        const int folderFd = folder->second.folder.get();
        const std::string rel = joined(folder->second.rel, name);
        if (event.mask & IN_ISDIR) {
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                watchFolder(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), rel);
        } else if (event.mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) {
            readFile(folderFd, rel, name);
        }
    }
}

// Takes folderFd over.
void ArrivalHashes::watchFolder(int folderFd, const std::string &rel) {
    Fd folder(folderFd);
    if (!folder.valid() || watched_.size() >= kMostFolders)
        return;
    // Watched by the folder held open, never by a path looked up again: the descriptor's own link, which
    // leads to that folder whatever stands under its name by now.
    const std::string held = "/proc/self/fd/" + std::to_string(folder.get());
    const int wd = ::inotify_add_watch(notify_.get(), held.c_str(), kFolderEvents);
    if (wd < 0)
        return;
    watched_[wd] = Watched{std::move(folder), rel};
}

void ArrivalHashes::readFile(int folderFd, const std::string &rel, const char *name) {
    Fd file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    if (!file.valid() || ::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode))
        return;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    const std::optional<std::string> hash = StationFolderSums::sha256Hex(file.get());
    struct stat after {};
    // Written while it was read: rsync is not done with it, and the placing reads it.
    if (!hash || ::fstat(file.get(), &after) != 0 || after.st_size != before.st_size ||
        !sameTime(after.st_mtim, before.st_mtim) || !sameTime(after.st_ctim, before.st_ctim)) {
        read_.erase(rel);
        return;
    }
    read_[rel] = Read{after.st_dev, after.st_ino, after.st_size, after.st_mtim, after.st_ctim, *hash};
    ++filesRead_;
}
