// The record of which disk holds a station folder, read from whatever bytes stand under its name. Whatever
// the bytes, the reading ends; a record it takes is written back to bytes that read as the same record.
#include "FuzzCheck.h"

#include "Copy/StationFolderDisk.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<StationFolderDisk::Record> read = StationFolderDisk::decode(text);
    if (!read)
        return 0;
    const std::string written = StationFolderDisk::encode(*read);
    const std::optional<StationFolderDisk::Record> again = StationFolderDisk::decode(written);
    FuzzCheck::require(again.has_value(), "a record read is written back readable");
    FuzzCheck::require(*again == *read, "a record read is written back as the same record");
    FuzzCheck::require(StationFolderDisk::encode(*again) == written,
                       "a record written reads back to its bytes");
    return 0;
}
