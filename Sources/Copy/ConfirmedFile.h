#pragma once

#include <cstdint>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Which file was read, and as what: taken from the very read that produced the bytes a backup was
// confirmed against, so that a deletion can tell whether the file under the name is still that one,
// with those bytes. The change time is what no one can set back: an edit in place that puts the date
// back still moves it. No Qt, so that a helper without it can hold files to the same rule.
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

    friend bool operator==(const ConfirmedFile &a, const ConfirmedFile &b);
};
