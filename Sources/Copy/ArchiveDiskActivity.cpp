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
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = 0;
    // Reads: requests, merged, sectors, ticks; writes: requests, merged, sectors, …
    unsigned long long fields[7] = {};
    if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2],
                    &fields[3], &fields[4], &fields[5], &fields[6]) != 7)
        return std::nullopt;
    return static_cast<std::uint64_t>(fields[4] + fields[6]);
}

bool ArchiveDiskActivity::moved() {
    const std::optional<std::uint64_t> now = progressOf(device_);
    const bool changed = now && last_ && *now != *last_;
    last_ = now;
    return changed;
}
