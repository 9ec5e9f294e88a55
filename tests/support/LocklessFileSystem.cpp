// A FUSE file system that shows a folder as it is but keeps no flock locks, as a home on a network
// file system whose lock service does not answer ("No locks available"). With --no-byte-range-locks it
// refuses byte-range locks as well, so that no lock at all holds on it.
//   kestrune-lockless-fs <backing folder> <mount point> [--no-byte-range-locks]
// Runs in the foreground until unmounted.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string backing;

std::string real(const char *path) {
    return backing + path;
}

int result(int value) {
    return value < 0 ? -errno : 0;
}

// What a caller makes is the caller's, as on a real disk: the daemon runs as root.
int owned(const char *path, int value) {
    if (value < 0)
        return -errno;
    const fuse_context *caller = fuse_get_context();
    if (::lchown(real(path).c_str(), caller->uid, caller->gid) != 0)
        return -errno;
    return 0;
}

int getattrOp(const char *path, struct stat *info, fuse_file_info *file) {
    if (file)
        return result(::fstat(int(file->fh), info));
    return result(::lstat(real(path).c_str(), info));
}

int readlinkOp(const char *path, char *buffer, size_t size) {
    const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int mkdirOp(const char *path, mode_t mode) {
    return owned(path, ::mkdir(real(path).c_str(), mode));
}

int unlinkOp(const char *path) {
    return result(::unlink(real(path).c_str()));
}

int rmdirOp(const char *path) {
    return result(::rmdir(real(path).c_str()));
}

int symlinkOp(const char *target, const char *path) {
    return owned(path, ::symlink(target, real(path).c_str()));
}

int renameOp(const char *from, const char *to, unsigned int flags) {
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int linkOp(const char *from, const char *to) {
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int chmodOp(const char *path, mode_t mode, fuse_file_info *) {
    return result(::chmod(real(path).c_str(), mode));
}

int chownOp(const char *path, uid_t uid, gid_t gid, fuse_file_info *) {
    return result(::lchown(real(path).c_str(), uid, gid));
}

int truncateOp(const char *path, off_t size, fuse_file_info *file) {
    if (file)
        return result(::ftruncate(int(file->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int openOp(const char *path, fuse_file_info *file) {
    const int fd = ::open(real(path).c_str(), file->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    return 0;
}

int createOp(const char *path, mode_t mode, fuse_file_info *file) {
    const int fd = ::open(real(path).c_str(), file->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    return owned(path, 0);
}

int readOp(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *file) {
    const ssize_t n = ::pread(int(file->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int writeOp(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *file) {
    const ssize_t n = ::pwrite(int(file->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int statfsOp(const char *path, struct statvfs *info) {
    return result(::statvfs(real(path).c_str(), info));
}

int releaseOp(const char *, fuse_file_info *file) {
    ::close(int(file->fh));
    return 0;
}

int fsyncOp(const char *, int dataOnly, fuse_file_info *file) {
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int readdirOp(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
              fuse_readdir_flags) {
    DIR *folder = ::opendir(real(path).c_str());
    if (!folder)
        return -errno;
    while (dirent *entry = ::readdir(folder)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int utimensOp(const char *path, const timespec times[2], fuse_file_info *file) {
    if (file)
        return result(::futimens(int(file->fh), times));
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int setxattrOp(const char *path, const char *name, const char *value, size_t size, int flags) {
    return result(::lsetxattr(real(path).c_str(), name, value, size, flags));
}

int getxattrOp(const char *path, const char *name, char *value, size_t size) {
    const ssize_t n = ::lgetxattr(real(path).c_str(), name, value, size);
    return n < 0 ? -errno : int(n);
}

int listxattrOp(const char *path, char *list, size_t size) {
    const ssize_t n = ::llistxattr(real(path).c_str(), list, size);
    return n < 0 ? -errno : int(n);
}

int removexattrOp(const char *path, const char *name) {
    return result(::lremovexattr(real(path).c_str(), name));
}

int flockOp(const char *, fuse_file_info *, int) {
    return -ENOLCK;
}

int lockOp(const char *, fuse_file_info *, int, struct flock *) {
    return -ENOLCK;
}

void *initOp(fuse_conn_info *, fuse_config *config) {
    // The kernel asks again for every look, as a network file system's client does.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <backing folder> <mount point> [--no-byte-range-locks]\n", argv[0]);
        return 2;
    }
    backing = argv[1];
    const bool noByteRangeLocks = argc > 3 && std::strcmp(argv[3], "--no-byte-range-locks") == 0;
    fuse_operations operations{};
    operations.init = initOp;
    operations.getattr = getattrOp;
    operations.readlink = readlinkOp;
    operations.mkdir = mkdirOp;
    operations.unlink = unlinkOp;
    operations.rmdir = rmdirOp;
    operations.symlink = symlinkOp;
    operations.rename = renameOp;
    operations.link = linkOp;
    operations.chmod = chmodOp;
    operations.chown = chownOp;
    operations.truncate = truncateOp;
    operations.open = openOp;
    operations.create = createOp;
    operations.read = readOp;
    operations.write = writeOp;
    operations.statfs = statfsOp;
    operations.release = releaseOp;
    operations.fsync = fsyncOp;
    operations.readdir = readdirOp;
    operations.utimens = utimensOp;
    operations.setxattr = setxattrOp;
    operations.getxattr = getxattrOp;
    operations.listxattr = listxattrOp;
    operations.removexattr = removexattrOp;
    operations.flock = flockOp;
    if (noByteRangeLocks)
        operations.lock = lockOp;
    char *arguments[] = {argv[0],
                         argv[2],
                         const_cast<char *>("-f"),
                         const_cast<char *>("-s"),
                         const_cast<char *>("-o"),
                         const_cast<char *>("default_permissions,allow_other,fsname=lockless")};
    return fuse_main(6, arguments, &operations, nullptr);
}
