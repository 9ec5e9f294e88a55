// The kernel's counters of a block device (/sys/dev/block/<major>:<minor>/stat), read while a flush on
// the archive waits: any bytes end their reading, text that is not seven counts first is no reading, and
// what follows the seven counts never changes what they say.
#include "FuzzCheck.h"

#include "Copy/ArchiveDiskActivity.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const std::optional<std::uint64_t> read = ArchiveDiskActivity::progressIn(text, size);
    if (read) {
        std::string longer(text, size);
        longer += " 1 2 3\n";
        FuzzCheck::require(ArchiveDiskActivity::progressIn(longer.data(), longer.size()) == read,
                           "what follows the counts changes nothing");
    }
    return 0;
}
