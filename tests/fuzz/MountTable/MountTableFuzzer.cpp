// The kernel's mount table text, as the folder monitor reads it at every change and the destination
// check reads it for a FUSE file system: at most one mount a line, a mount read with its type is one
// the plain reading lists too, and a FUSE file system counts as this computer's own disk only where a
// "fuseblk" line names its device.
#include "FuzzCheck.h"

#include "Platform/MountTable.h"
#include "Settings/VolumeLocality.h"

#include <sys/sysmacros.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text = FuzzCheck::bytes(data, size);
    const QStringList points = MountTable::parseMountPoints(text);
    FuzzCheck::require(points.size() <= text.count('\n') + 1, "at most one mount point a line");

    const QList<MountTable::Mount> mounts = MountTable::parseMounts(text);
    FuzzCheck::require(mounts.size() <= points.size(), "a mount with its type is a listed mount");
    for (const MountTable::Mount &mount : mounts) {
        FuzzCheck::require(points.contains(mount.mountPoint), "its mount point is the one listed");
        FuzzCheck::require(!mount.type.isEmpty(), "a mount has a type");
    }

    constexpr unsigned long fuse = 0x65735546UL;
    constexpr unsigned long cifs = 0xFF534D42UL;
    // The devices the table names, and one it may not.
    QList<dev_t> devices{makedev(0, 1)};
    for (const MountTable::Mount &mount : mounts.mid(0, 16))
        devices.append(makedev(mount.major, mount.minor));
    for (const dev_t device : devices) {
        FuzzCheck::require(!VolumeLocality::isLocalVolume(cifs, device, text),
                           "a share's type is never local");
        if (!VolumeLocality::isLocalVolume(fuse, device, text))
            continue;
        bool named = false;
        for (const MountTable::Mount &mount : mounts) {
            named = named || (mount.major == ::major(device) && mount.minor == ::minor(device) &&
                              mount.type.startsWith(QLatin1String("fuseblk")));
        }
        FuzzCheck::require(named, "a local FUSE file system is a fuseblk line's device");
    }
    return 0;
}
