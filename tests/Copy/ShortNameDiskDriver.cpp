// A disk whose names are at most a given number of bytes, as some network and older disks are: every call
// passes through to a folder beneath, and any name longer than the limit is refused as too long, as such
// a disk refuses it. statfs tells the limit. Used as a FUSE file system by the tests:
//     kestrune-short-name-disk FOLDER MOUNT_POINT LIMIT
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

int rootFd = -1;
size_t limit = 255;

// The path below the folder, or an error: a name over the limit is too long.
int relative(const char *path, std::string &out) {
    // An absolute path would make the *at calls ignore rootFd, so the leading slash goes: "/a/b"
    // becomes "a/b", and the root "/" becomes ".", since an empty path names nothing.
    out = path[0] == '/' && path[1] == '\0' ? std::string(".") : std::string(path + 1);
    size_t start = 0;
    // For "a/b", size 3, start goes 0, 2, 4 and the loop ends at 4. The last part has no slash
    // after it, so its end is the size of the path.
    while (start <= out.size()) {
        size_t end = out.find('/', start);
        if (end == std::string::npos)
            end = out.size();
        // The difference is the length of one part in bytes, not characters. With a limit of 100,
        // a part of 100 bytes passes and one of 101 is refused, whether it is a folder on the way
        // or the last name.
        if (end - start > limit)
            return -ENAMETOOLONG;
        start = end + 1;
    }
    return 0;
}

// Declares the string rel in the calling function and returns from that function when a name is
// refused, so it fits only functions that return an int error. The caller supplies the last
// semicolon. It can stand twice in one function, as in renameOf, because refused lives only within
// its if.
#define RELATIVE(path, rel)                                                                                  \
    std::string rel;                                                                                         \
    if (const int refused = relative(path, rel))                                                             \
    return refused

// FUSE wants errors as negative errno values. The system call must be the argument itself, so that
// nothing runs between it and the reading of errno.
int result(int value) {
    return value < 0 ? -errno : value;
}

int getattrOf(const char *path, struct stat *st, fuse_file_info *fi) {
    // With an open handle the descriptor answers, which still works after the file was renamed or
    // unlinked. The name is neither used nor checked then.
    if (fi)
        return result(::fstat(int(fi->fh), st));
    RELATIVE(path, rel);
    // A symbolic link must be reported as a link, not as its target; the kernel follows links
    // itself by way of readlinkOf.
    return result(::fstatat(rootFd, rel.c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int readdirOf(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
              fuse_readdir_flags) {
    RELATIVE(path, rel);
    const int fd = ::openat(rootFd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // From here the stream owns fd and closedir closes it; only when fdopendir fails is fd still
    // to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    // Offset 0 for each entry tells libfuse that the whole listing comes in one call, which is why
    // the offset passed in can be ignored.
    while (const dirent *entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    return 0;
}

int openOf(const char *path, fuse_file_info *fi) {
    RELATIVE(path, rel);
    const int fd = ::openat(rootFd, rel.c_str(), fi->flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The descriptor is the handle for later reads, writes and attribute calls, and stays open
    // until releaseOf closes it.
    fi->fh = uint64_t(fd);
    return 0;
}

int createOf(const char *path, mode_t mode, fuse_file_info *fi) {
    RELATIVE(path, rel);
    const int fd = ::openat(rootFd, rel.c_str(), fi->flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int readOf(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *fi) {
    return result(int(::pread(int(fi->fh), buffer, size, offset)));
}

int writeOf(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *fi) {
    // The offset comes with each call, so the descriptor's own position is never used. A short
    // count is passed on as it is.
    return result(int(::pwrite(int(fi->fh), buffer, size, offset)));
}

int releaseOf(const char *, fuse_file_info *fi) {
    ::close(int(fi->fh));
    return 0;
}

int fsyncOf(const char *, int, fuse_file_info *fi) {
    // The data-only flag is ignored: a full fsync also covers what such a request asks for.
    return result(::fsync(int(fi->fh)));
}

int mkdirOf(const char *path, mode_t mode) {
    RELATIVE(path, rel);
    return result(::mkdirat(rootFd, rel.c_str(), mode));
}

int unlinkOf(const char *path) {
    RELATIVE(path, rel);
    return result(::unlinkat(rootFd, rel.c_str(), 0));
}

int rmdirOf(const char *path) {
    RELATIVE(path, rel);
    return result(::unlinkat(rootFd, rel.c_str(), AT_REMOVEDIR));
}

int renameOf(const char *from, const char *to, unsigned int flags) {
    RELATIVE(from, relFrom);
    RELATIVE(to, relTo);
    // Both names have passed the limit before anything moves. The flags, such as RENAME_NOREPLACE,
    // go on to the file system beneath, which decides whether it supports them.
    return result(::renameat2(rootFd, relFrom.c_str(), rootFd, relTo.c_str(), flags));
}

int linkOf(const char *from, const char *to) {
    RELATIVE(from, relFrom);
    RELATIVE(to, relTo);
    return result(::linkat(rootFd, relFrom.c_str(), rootFd, relTo.c_str(), 0));
}

int symlinkOf(const char *target, const char *path) {
    RELATIVE(path, rel);
    // Only the link's own name is held to the limit; the target is stored as text and not checked.
    return result(::symlinkat(target, rootFd, rel.c_str()));
}

int readlinkOf(const char *path, char *buffer, size_t size) {
    RELATIVE(path, rel);
    // readlinkat adds no terminator, so one byte is kept back for it. A longer target is cut
    // short, and success is 0, not the length.
    const ssize_t n = ::readlinkat(rootFd, rel.c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int chmodOf(const char *path, mode_t mode, fuse_file_info *fi) {
    if (fi)
        return result(::fchmod(int(fi->fh), mode));
    RELATIVE(path, rel);
    return result(::fchmodat(rootFd, rel.c_str(), mode, 0));
}

int chownOf(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi) {
    if (fi)
        return result(::fchown(int(fi->fh), uid, gid));
    RELATIVE(path, rel);
    return result(::fchownat(rootFd, rel.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int truncateOf(const char *path, off_t size, fuse_file_info *fi) {
    if (fi)
        return result(::ftruncate(int(fi->fh), size));
    RELATIVE(path, rel);
    const int fd = ::openat(rootFd, rel.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The result is taken before close, which could change errno.
    const int done = result(::ftruncate(fd, size));
    ::close(fd);
    return done;
}

int utimensOf(const char *path, const struct timespec times[2], fuse_file_info *fi) {
    if (fi)
        return result(::futimens(int(fi->fh), times));
    RELATIVE(path, rel);
    return result(::utimensat(rootFd, rel.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int statfsOf(const char *, struct statvfs *st) {
    if (::fstatvfs(rootFd, st) != 0)
        return -errno;
    // The figures for space are those of the folder beneath; only the name length is replaced. It
    // reaches callers of statfs as f_namelen, by which a test can tell that this disk is mounted.
    st->f_namemax = limit;
    return 0;
}

// Attributes through the folder's entry in /proc, which takes the name as a path.
std::string procPath(const std::string &rel) {
    // The l*xattr calls take no folder descriptor, so the path goes through the open one: with
    // rootFd 3 and "a/b" it is "/proc/self/fd/3/a/b". Those calls leave a link in the last part
    // unfollowed, but the descriptor's own entry is followed.
    return "/proc/self/fd/" + std::to_string(rootFd) + "/" + rel;
}

int setxattrOf(const char *path, const char *name, const char *value, size_t size, int flags) {
    RELATIVE(path, rel);
    return result(::lsetxattr(procPath(rel).c_str(), name, value, size, flags));
}

int getxattrOf(const char *path, const char *name, char *value, size_t size) {
    RELATIVE(path, rel);
    // A size of 0 asks only for the length needed, which comes back as the result like any other
    // count.
    return result(int(::lgetxattr(procPath(rel).c_str(), name, value, size)));
}

int listxattrOf(const char *path, char *list, size_t size) {
    RELATIVE(path, rel);
    return result(int(::llistxattr(procPath(rel).c_str(), list, size)));
}

int removexattrOf(const char *path, const char *name) {
    RELATIVE(path, rel);
    return result(::lremovexattr(procPath(rel).c_str(), name));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER MOUNT_POINT LIMIT\n", argv[0]);
        return 2;
    }
    rootFd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    limit = size_t(std::strtoul(argv[3], nullptr, 10));
    // strtoul gives 0 for text without leading digits, so such a limit is refused here too.
    if (rootFd < 0 || limit == 0 || limit > 255) {
        std::fprintf(stderr, "%s: no folder %s, or a limit outside 1-255\n", argv[0], argv[1]);
        return 2;
    }
    // Operations left null are answered by libfuse itself.
    fuse_operations ops{};
    ops.getattr = getattrOf;
    ops.readdir = readdirOf;
    ops.open = openOf;
    ops.create = createOf;
    ops.read = readOf;
    ops.write = writeOf;
    ops.release = releaseOf;
    ops.fsync = fsyncOf;
    ops.mkdir = mkdirOf;
    ops.unlink = unlinkOf;
    ops.rmdir = rmdirOf;
    ops.rename = renameOf;
    ops.link = linkOf;
    ops.symlink = symlinkOf;
    ops.readlink = readlinkOf;
    ops.chmod = chmodOf;
    ops.chown = chownOf;
    ops.truncate = truncateOf;
    ops.utimens = utimensOf;
    ops.statfs = statfsOf;
    ops.setxattr = setxattrOf;
    ops.getxattr = getxattrOf;
    ops.listxattr = listxattrOf;
    ops.removexattr = removexattrOf;
    char name[] = "kestrune-short-name-disk";
    char foreground[] = "-f";
    char single[] = "-s";
    char option[] = "-o";
    char options[] = "fsname=shortnames,subtype=shortnames";
    // "-f" keeps the driver in the process that was started, so its parent can watch it and wait
    // for it; "-s" serves one request at a time, on one thread. The count of 6 leaves out the
    // closing null.
    char *fuseArgs[] = {name, foreground, single, option, options, argv[2], nullptr};
    return fuse_main(6, fuseArgs, &ops, nullptr);
}
