#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <sys/types.h>

// Whether the block device under the archive writes: a flush that waits while its disk writes is slow,
// not stuck. Read from the kernel's counters of the device (/sys/dev/block/<major>:<minor>/stat); a
// file system on no block device of its own (a network share, a plain FUSE mount) tells nothing.
class ArchiveDiskActivity {
public:
    explicit ArchiveDiskActivity(dev_t device = 0) : device_(device) {}

    dev_t device() const { return device_; }
    // True when the device wrote or finished a request since the last call; false the first time.
    bool moved();

    // The device's counters of sectors written and requests finished, or nothing.
    static std::optional<std::uint64_t> progressOf(dev_t device);
    // The same from the text of the device's "stat" file; nothing for text that is not one.
    static std::optional<std::uint64_t> progressIn(const char *text, size_t size);

private:
    dev_t device_;
    std::optional<std::uint64_t> last_;
};
