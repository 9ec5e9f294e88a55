/*
 * Records which file was read by its size, times, device and inode, and tells later whether an
 * open file or a name still leads to it. matches turns a fresh stat result into a second record
 * through of and compares the two; stillIs and stillIsAt supply that result. sameBytes stands
 * apart and compares the contents of two open files through the caller's read functions.
 */
#include "Copy/ConfirmedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads up to `count` bytes at `offset`, retrying short reads; the bytes read, or -1.
ssize_t readFully(const ConfirmedFile::Read &read, int fd, char *buffer, size_t count, off_t offset) {
    size_t got = 0;
    // A read may come back short before the end of the file; looping makes a result below count
    // mean that the end was reached, which sameBytes relies on.
    while (got < count) {
        const ssize_t n = read(fd, buffer + got, count - got, offset + off_t(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace

bool ConfirmedFile::changeTimeTrusted(unsigned long fileSystemType) {
    switch (fileSystemType) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // F2FS
        return true;
    default:
        // FUSE (GVfs, sshfs, ntfs-3g), CIFS, NFS, exFAT, FAT, NTFS and the rest.
        return false;
    }
}

int ConfirmedFile::sameBytes(int a, int b, int64_t size, const Read &readA, const Read &readB) {
    constexpr size_t chunk = 256 * 1024;
    const std::unique_ptr<char[]> bufferA(new char[chunk]);
    const std::unique_ptr<char[]> bufferB(new char[chunk]);
    // One byte past the size on either side says that file holds more.
    for (int64_t at = 0; at <= size; at += int64_t(chunk)) {
        // For a size of 262144 the first round asks for 262144 bytes and the second for 1; if both
        // files end there, that read gives 0 and the answer is 1. A size of 0 asks for 1 byte at
        // once.
        const size_t want = size_t(std::min<int64_t>(int64_t(chunk), size - at + 1));
        const ssize_t gotA = readFully(readA, a, bufferA.get(), want, off_t(at));
        if (gotA < 0)
            return -1;
        const ssize_t gotB = readFully(readB, b, bufferB.get(), want, off_t(at));
        if (gotB < 0)
            return -1;
        if (gotA != gotB || std::memcmp(bufferA.get(), bufferB.get(), size_t(gotA)) != 0)
            return 0;
        // Either holds more than the size that was confirmed.
        if (at + gotA > size)
            return 0;
        // Both files ended here, with equal bytes so far; two files cut short alike, before the
        // confirmed size, still count as different.
        if (size_t(gotA) < want)
            return at + gotA == size ? 1 : 0;
    }
    return 1;
}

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
    // A link is looked at itself and so fails the regular-file test in matches, even when it
    // points at the recorded file.
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && matches(st);
}

bool operator==(const ConfirmedFile &a, const ConfirmedFile &b) {
    return a.size == b.size && sameTime(a.mtime, b.mtime) && sameTime(a.ctime, b.ctime) && a.dev == b.dev &&
           a.ino == b.ino;
}
