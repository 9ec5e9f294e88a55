#include "Copy/BeneathRoot.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> kernelHasOpenat2{true};
std::atomic<bool> chainForced{false};
std::atomic<bool> fallbackForced{false};

// The components of `rel`; false for a path that could leave the root.
bool splitBeneath(const std::string &rel, std::vector<std::string> &parts) {
    if (!rel.empty() && rel.front() == '/')
        return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        parts.push_back(std::move(part));
    }
    return true;
}

// The same test without taking the path apart: no leading "/" and no ".." component.
bool staysBeneath(const std::string &rel) {
    if (!rel.empty() && rel.front() == '/')
        return false;
    for (size_t at = rel.find(".."); at != std::string::npos; at = rel.find("..", at + 1)) {
        const bool startsComponent = at == 0 || rel[at - 1] == '/';
        const bool endsComponent = at + 2 == rel.size() || rel[at + 2] == '/';
        if (startsComponent && endsComponent)
            return false;
    }
    return true;
}

// ENOTDIR from a no-follow open may mean a link; the caller wants to tell a link apart.
int refineNotDir(int dirFd, const char *name, int err) {
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return err;
}

// One component below `dirFd`, never through a link. A descriptor opened only as a path (O_PATH) could
// name the link itself, so what came back is looked at.
int openComponent(int dirFd, const char *name, int flags, mode_t mode) {
    const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        errno = refineNotDir(dirFd, name, errno);
        return -1;
    }
    if (flags & O_PATH) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) || ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode))) {
            const int err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            ::close(fd);
            errno = err;
            return -1;
        }
    }
    return fd;
}

int openByChain(int rootFd, const std::vector<std::string> &parts, int flags, mode_t mode) {
    if (parts.empty())
        return ::openat(rootFd, ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC, mode);
    Fd current;
    int at = rootFd;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(openComponent(at, parts[i].c_str(), O_PATH | O_DIRECTORY, 0));
        if (!next.valid())
            return -1;
        current = std::move(next);
        at = current.get();
    }
    return openComponent(at, parts.back().c_str(), flags, mode);
}

int openByKernel(int rootFd, const std::string &rel, int flags, mode_t mode) {
    struct open_how how {};
    // A trailing link must meet RESOLVE_NO_SYMLINKS (an error), not O_NOFOLLOW (which opens the link
    // itself as a path).
    how.flags = static_cast<__u64>((flags & ~O_NOFOLLOW) | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char *path = rel.empty() ? "." : rel.c_str();
    // A rename elsewhere in the tree during the lookup asks for a retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, path, &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno != EAGAIN)
            return -1;
    }
    return -1;
}

std::function<void(int, const char *)> &fallbackHook() {
    static std::function<void(int, const char *)> hook;
    return hook;
}

// The entry `to` still is what was made as `made` (an empty file, or a folder), so that a move onto it
// replaces nothing but that.
bool stillTheOneMade(int toDir, const char *to, int made) {
    struct stat mine {};
    struct stat there {};
    if (::fstat(made, &mine) != 0 || ::fstatat(toDir, to, &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return there.st_dev == mine.st_dev && there.st_ino == mine.st_ino &&
           (S_ISDIR(there.st_mode) || there.st_size == 0);
}

// A move for a disk whose renames can't be told not to replace (FUSE): the name is taken first, by an
// exclusive create that fails where anything stands, and the move then replaces only what was made for
// it. Something renamed onto the name meanwhile, or written into what was made, stays, and the move is
// not made. A move killed in between leaves an empty entry under the name, never a lost one.
int moveIntoTakenName(int fromDir, const char *from, int toDir, const char *to) {
    struct stat source {};
    if (::fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(source.st_mode);
    Fd made;
    if (folder) {
        if (::mkdirat(toDir, to, 0700) != 0)
            return errno;
        made = Fd(::openat(toDir, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid()) {
            const int error = errno;
            ::unlinkat(toDir, to, AT_REMOVEDIR);
            return error;
        }
    } else {
        made = Fd(::openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made.valid())
            return errno;
        // Left behind by a move killed in between, it must never pass for a newer copy of what was to
        // come there (a backup newer than its photo is left alone): it carries the oldest date.
        const struct timespec oldest[2] = {{0, 0}, {0, 0}};
        ::futimens(made.get(), oldest);
    }
    if (fallbackHook())
        fallbackHook()(toDir, to);
    if (!stillTheOneMade(toDir, to, made.get()))
        return EEXIST;
    if (::renameat(fromDir, from, toDir, to) == 0)
        return 0;
    const int error = errno;
    if (stillTheOneMade(toDir, to, made.get()))
        ::unlinkat(toDir, to, folder ? AT_REMOVEDIR : 0);
    return error;
}

} // namespace

int BeneathRoot::open(int rootFd, const std::string &rel, int flags, mode_t mode) {
    if (!staysBeneath(rel)) {
        errno = EXDEV;
        return -1;
    }
    if (!chainForced.load(std::memory_order_relaxed) && kernelHasOpenat2.load(std::memory_order_relaxed)) {
        const int fd = openByKernel(rootFd, rel, flags, mode);
        if (fd >= 0 || errno != ENOSYS)
            return fd;
        kernelHasOpenat2.store(false, std::memory_order_relaxed);
    }
    std::vector<std::string> parts;
    splitBeneath(rel, parts);
    return openByChain(rootFd, parts, flags, mode);
}

int BeneathRoot::openFolderCreating(int rootFd, const std::string &rel, Fd &out,
                                    std::vector<std::string> &created, std::string &failedAt) {
    // Most folders exist already: one lookup.
    Fd whole(open(rootFd, rel, O_RDONLY | O_DIRECTORY));
    if (whole.valid()) {
        out = std::move(whole);
        return 0;
    }
    // Otherwise one component at a time, which also tells where a link or a file is in the way.
    std::vector<std::string> parts;
    if (!splitBeneath(rel, parts)) {
        failedAt = rel;
        return EXDEV;
    }
    Fd current(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        failedAt.clear();
        return errno;
    }
    std::string path;
    for (const std::string &part : parts) {
        path = path.empty() ? part : path + '/' + part;
        bool made = false;
        if (::mkdirat(current.get(), part.c_str(), 0777) == 0)
            made = true;
        else if (errno != EEXIST) {
            failedAt = path;
            return errno;
        }
        Fd next(openComponent(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY, 0));
        if (!next.valid()) {
            failedAt = path;
            return errno;
        }
        if (made)
            created.push_back(path);
        current = std::move(next);
    }
    out = std::move(current);
    return 0;
}

bool BeneathRoot::kernelResolves() {
    return !chainForced.load(std::memory_order_relaxed) && kernelHasOpenat2.load(std::memory_order_relaxed);
}

void BeneathRoot::forceComponentChain(bool force) {
    chainForced.store(force, std::memory_order_relaxed);
}

int BeneathRoot::moveNoReplace(int fromDir, const char *from, int toDir, const char *to) {
    if (!moveFallbackForced()) {
        if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
            return 0;
        const int error = errno;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            return error;
    }
    return moveIntoTakenName(fromDir, from, toDir, to);
}

void BeneathRoot::forceMoveFallback(bool force, std::function<void(int toDir, const char *to)> beforeMove) {
    fallbackHook() = std::move(beforeMove);
    fallbackForced.store(force, std::memory_order_relaxed);
}

bool BeneathRoot::moveFallbackForced() {
    return fallbackForced.load(std::memory_order_relaxed);
}
