// The mark of a station folder, read from whatever bytes stand under its name. Whatever the bytes, the
// reading ends; a mark it takes is an identifier, written back to the very bytes it was read from.
#include "FuzzCheck.h"

#include "Copy/StationFolderMark.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> mark = StationFolderMark::decode(text);
    if (!mark)
        return 0;
    FuzzCheck::require(StationFolderMark::isIdentifier(*mark), "a mark read is an identifier");
    FuzzCheck::require(StationFolderMark::encode(*mark) == text, "a mark read is written back to its bytes");
    return 0;
}
