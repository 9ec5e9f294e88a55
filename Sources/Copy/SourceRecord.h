#pragma once

#include "Copy/ConfirmedFile.h"
#include "Copy/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/vfs.h>

// What a source file was at the moment its backup was made: which file (its disk and inode), its size,
// and its modification and change times as its disk gives them. Kept on the archive file itself, as an
// extended attribute, so that it goes wherever the archive file goes with its attributes (a hard link, a
// copy by `cp -a` or `rsync -X`) and nothing done to the archive file's own permissions, owner or times
// moves it. An archive copied without it, or a disk that keeps none, simply has no record: the photo's
// bytes are then compared before it is deleted. It also holds the SHA-256 of the bytes as they were read
// from the source for the copy (records written before there was one hold none): what the archive copy
// must still hold for its source to go. No Qt, so that a helper without it can read the same
// record the same way.
struct SourceRecord {
    // The disk as its file system names itself (stable across plugging it in again), or 0 when it gives
    // no such name; then the device number stands for it.
    uint64_t fileSystem = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    // The clock just before the last look that found the source unchanged while its bytes were read.
    struct timespec copied {};
    std::optional<Sha256::Digest> sha256;

    static constexpr const char *attributeName = "user.kestrune.source";
    // Far above any record written; a longer value is no record of ours.
    static constexpr size_t largest = 384;

    static SourceRecord of(const ConfirmedFile &file, uint64_t fileSystem, const struct timespec &copied,
                           const std::optional<Sha256::Digest> &sha256 = std::nullopt);
    // The clock as file times are taken.
    static struct timespec now();
    // The name a file system gives itself, as statfs reports it (0: none).
    static uint64_t fileSystemOf(const struct statfs &fs);

    static std::string encode(const SourceRecord &record);
    // Exactly what encode writes, else nothing.
    static std::optional<SourceRecord> decode(std::string_view text);

    // Puts the record on the open file. Returns 0 or the errno (ENOTSUP on a disk that keeps no user
    // attributes).
    static int put(int fd, const SourceRecord &record);
    // The record on `name` in the folder `dirFd`, no link followed; nothing when there is none or it
    // cannot be read. One call, without opening the file: a deletion asks it of every photo.
    static std::optional<SourceRecord> readAt(int dirFd, const char *name);

    // Whether the source file, as it is now, is the very file this record was made of, unchanged: the
    // same disk and inode, and every value equal (never an order of times, which two clocks or two
    // granularities can put either way). Only where the source's disk keeps change times that nobody
    // can set (`changeTimesTrusted`), and only when the recorded change time is more than the disk's own
    // tick before the copy: an edit in the same tick as the copy may carry the very same change time.
    bool tellsUnchanged(const ConfirmedFile &now, uint64_t fileSystemNow, bool changeTimesTrusted) const;
    // How far apart two change times on this disk must be to tell two changes apart.
    static int64_t tickNs(const struct timespec &ctime);

    friend bool operator==(const SourceRecord &a, const SourceRecord &b);
};
