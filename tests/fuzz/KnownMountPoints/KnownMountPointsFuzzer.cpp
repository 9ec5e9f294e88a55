// Where the system says a disk belongs, read from any bytes as fstab, as mount unit names and as the
// mount table and as the accounts. Whatever the bytes, the reading ends; every mount point found is a full
// path; a unit's name read back names the same mount point; a station folder is refused only at or below a
// mount point that was read; and the mount that holds a path is at or above it.
#include "FuzzCheck.h"

#include "Copy/KnownMountPoints.h"
#include "Copy/MountText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const KnownMountPoints::Entry &entry : KnownMountPoints::fstabEntries(text))
        FuzzCheck::require(!entry.mountPoint.empty() && entry.mountPoint[0] == '/', "a full path");
    KnownMountPoints::Facts facts;
    facts.fstab = text;
    facts.mountInfo = text;
    facts.accounts = text;
    for (const std::string &line : MountText::split(text, '\n')) {
        const std::optional<std::string> point = KnownMountPoints::unitMountPoint(line);
        if (!point)
            continue;
        FuzzCheck::require(!point->empty() && (*point)[0] == '/', "a unit names a full path");
        if (point->find('\0') == std::string::npos && point->find("//") == std::string::npos &&
            (point->size() == 1 || point->back() != '/'))
            FuzzCheck::require(KnownMountPoints::unitMountPoint(KnownMountPoints::unitName(*point)) == *point,
                               "a unit's name names its mount point");
        facts.unitMountPoints.push_back(*point);
    }
    const std::string folder = '/' + text.substr(0, text.find('\n'));
    if (const auto mount = KnownMountPoints::mountHolding(folder, text)) {
        FuzzCheck::require(mount->mountPoint == "/" ||
                               folder.compare(0, mount->mountPoint.size(), mount->mountPoint) == 0,
                           "a path is held by a mount at or above it");
        KnownMountPoints::isSystemDisk(*mount, text);
    }
    if (const auto missing = KnownMountPoints::missingAt(folder, facts))
        FuzzCheck::require(folder.compare(0, missing->mountPoint.size(), missing->mountPoint) == 0,
                           "refused only at or below the mount point");
    return 0;
}
