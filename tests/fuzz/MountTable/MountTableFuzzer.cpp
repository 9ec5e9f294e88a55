// The kernel's mount table text, as the folder monitor reads it at every change.
#include "FuzzCheck.h"

#include "Platform/MountTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text = FuzzCheck::bytes(data, size);
    const QStringList points = MountTable::parseMountPoints(text);
    FuzzCheck::require(points.size() <= text.count('\n') + 1, "at most one mount point a line");
    return 0;
}
