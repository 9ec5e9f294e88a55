#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Which file was read, and as what: taken from the very read that produced the bytes a backup was
// confirmed against, so that a deletion can tell whether the file under the name is still that one,
// with those bytes. The change time is what no one can set back: an edit in place that puts the date
// back still moves it. What it was when a backup was made is kept with that backup (SourceRecord). No Qt, so
// that a helper without it can hold files to the same rule.
struct ConfirmedFile {
    int64_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    dev_t dev = 0;
    ino_t ino = 0;

    static ConfirmedFile of(const struct stat &st);
    // Of an open file; nothing when it can't be looked at or is no regular file.
    static std::optional<ConfirmedFile> ofOpen(int fd);

    // A regular file that is this one, unchanged in size, date and change time.
    bool matches(const struct stat &st) const;
    // The same of what `fd` holds open.
    bool stillIs(int fd) const;
    // The same of what `name` in `dirFd` is now, no link followed.
    bool stillIsAt(int dirFd, const char *name) const;

    // Whether a file system of this statfs type keeps a change time that only the kernel sets, so that
    // a file whose every value is as recorded was not changed since. The one place this is asked.
    static bool changeTimeTrusted(unsigned long fileSystemType);

    // Reads as pread does; a caller passes its own to watch each read.
    using Read = std::function<ssize_t(int fd, void *buffer, size_t count, off_t offset)>;
    // Compares the first `size` bytes of two open files, and that neither holds more: 1 the same, 0 they
    // differ, -1 a read failed (errno set).
    static int sameBytes(int a, int b, int64_t size, const Read &readA, const Read &readB);

    friend bool operator==(const ConfirmedFile &a, const ConfirmedFile &b);
};
