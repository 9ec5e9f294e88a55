// The record of what a source file was when its backup was made, read from whatever bytes an archive
// file's attribute holds. Whatever the bytes, the reading ends; a record it takes is written back to the
// very same bytes.
#include "FuzzCheck.h"

#include "Copy/SourceRecord.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<SourceRecord> read = SourceRecord::decode(text);
    if (!read)
        return 0;
    const std::string written = SourceRecord::encode(*read);
    FuzzCheck::require(written == text, "a record is read only from the bytes it is written as");
    const std::optional<SourceRecord> again = SourceRecord::decode(written);
    FuzzCheck::require(again.has_value() && *again == *read,
                       "a record written reads back as the same record");
    return 0;
}
