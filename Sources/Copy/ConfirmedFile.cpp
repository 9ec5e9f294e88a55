#include "Copy/ConfirmedFile.h"

#include <fcntl.h>

namespace {

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ConfirmedFile ConfirmedFile::of(const struct stat &st) {
    ConfirmedFile file;
    file.size = int64_t(st.st_size);
    file.mtime = st.st_mtim;
    file.ctime = st.st_ctim;
    file.dev = st.st_dev;
    file.ino = st.st_ino;
    return file;
}

std::optional<ConfirmedFile> ConfirmedFile::ofOpen(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return of(st);
}

bool ConfirmedFile::matches(const struct stat &st) const {
    return S_ISREG(st.st_mode) && *this == of(st);
}

bool ConfirmedFile::stillIs(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && matches(st);
}

bool ConfirmedFile::stillIsAt(int dirFd, const char *name) const {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && matches(st);
}

bool operator==(const ConfirmedFile &a, const ConfirmedFile &b) {
    return a.size == b.size && sameTime(a.mtime, b.mtime) && sameTime(a.ctime, b.ctime) && a.dev == b.dev &&
           a.ino == b.ino;
}
