/*
 * Tells whether a disk has written by comparing the sum of its write counters with the sum from
 * the previous call. progressOf reads the kernel's text, progressIn parses it, and moved keeps the
 * last sum.
 */
#include "Copy/ArchiveDiskActivity.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::optional<std::uint64_t> ArchiveDiskActivity::progressOf(dev_t device) {
    if (device == 0)
        return std::nullopt;
    char path[64];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/stat", ::major(device), ::minor(device));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    return progressIn(text, static_cast<size_t>(got));
}

std::optional<std::uint64_t> ArchiveDiskActivity::progressIn(const char *text, size_t size) {
    // Reads: requests, merged, sectors, ticks; writes: requests, merged, sectors, …, each a decimal count.
    std::uint64_t fields[7] = {};
    size_t at = 0;
    for (std::uint64_t &field : fields) {
        while (at < size && text[at] == ' ')
            ++at;
        const size_t start = at;
        // Nineteen digits always fit in 64 bits; a twentieth fails the check below and the whole
        // text is refused.
        while (at < size && text[at] >= '0' && text[at] <= '9' && at - start < 19)
            field = field * 10 + static_cast<std::uint64_t>(text[at++] - '0');
        if (at == start || (at < size && text[at] != ' ' && text[at] != '\n'))
            return std::nullopt;
    }
    // For "5 0 40 3 7 1 56" this is 7 + 56 = 63.
    return fields[4] + fields[6];
}

bool ArchiveDiskActivity::moved() {
    const std::optional<std::uint64_t> now = progressOf(device_);
    const bool changed = now && last_ && *now != *last_;
    // A failed read clears last_, so the next good one only sets a new baseline.
    last_ = now;
    return changed;
}
