#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The kind of disk a folder lies on, as a person names it ("exFAT", "NTFS", "FAT", "ext4"), for messages
// about what that disk refuses. A disk mounted through a FUSE driver (ntfs-3g, exfat-fuse) reports only
// "fuseblk"; its kind is then read from the device: udev's record of it, else its own first blocks.
namespace FileSystemKind {

// Empty when it cannot be told.
QString ofFolder(int folderFd);

// The name a person knows for a file-system type as udev, blkid or the mount table write it ("exfat",
// "ntfs3", "vfat"); the type itself for one without such a name; empty for an empty type.
QString shownName(const QByteArray &type);

// The type and source device of the mount table line (a mountinfo text) for a device number.
struct Mount {
    QByteArray type;
    QByteArray source;
};
Mount mountOf(dev_t device, const QByteArray &mountInfo);

} // namespace FileSystemKind
