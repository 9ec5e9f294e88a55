// The record of which disk holds the Backup Station's destination, read from whatever bytes stand under
// its name. Whatever the bytes, the reading ends; a record it takes names a disk and no mark, and is
// written back to bytes that read as the same record. What it says of a path beneath it never crashes.
#include "FuzzCheck.h"

#include "Copy/ArchiveDestinationDisk.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<ArchiveDestinationDisk::Record> read = ArchiveDestinationDisk::decode(text);
    if (!read)
        return 0;
    FuzzCheck::require(read->state == ArchiveDestinationDisk::Record::State::recorded && read->mark.empty(),
                       "a destination's record names a disk and no mark");
    const std::string written = ArchiveDestinationDisk::encode(*read);
    const std::optional<ArchiveDestinationDisk::Record> again = ArchiveDestinationDisk::decode(written);
    FuzzCheck::require(again.has_value() && *again == *read,
                       "a record read is written back as the same record");
    FuzzCheck::require(ArchiveDestinationDisk::holds(*read, read->folder), "the destination holds itself");
    const std::string inside = read->folder + "/Studio";
    FuzzCheck::require(ArchiveDestinationDisk::holds(*read, inside), "the destination holds a folder in it");
    // An empty mount table mounts nothing: every disk but the system's is away.
    const auto missing = ArchiveDestinationDisk::missingAt(inside, *read, std::string());
    FuzzCheck::require(missing.has_value() == (read->disk.mountPoint != "/"),
                       "with nothing mounted the destination's disk is away");
    return 0;
}
