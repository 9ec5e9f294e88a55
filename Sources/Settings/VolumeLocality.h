#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Whether a path lies on a disk of this machine rather than on a network or user-space (FUSE)
// file system, judged by the file-system type the kernel reports and, for FUSE, by what the mount
// table says is mounted there.
namespace VolumeLocality {

// True when the path's volume is local, and when it cannot be asked (for instance because the
// path does not exist).
bool volumeIsLocal(const QString &path);
// The judgement for one statfs f_type value; unknown types count as local. FUSE counts as not
// local here: the type alone cannot tell an NTFS disk from a share.
bool isLocalFileSystemType(unsigned long type);
// The judgement for a file system by its statfs type and, for FUSE, by the line of the mount table
// (a mountinfo text) for its device (what a stat of a path on it reports): a FUSE file system carried
// by a block device ("fuseblk": ntfs-3g, exfat-fuse) is this computer's own disk; GVfs, sshfs, every
// other FUSE file system and one the table does not list are not. The table is read only for FUSE.
bool isLocalVolume(unsigned long type, dev_t device, const QByteArray &mountInfo);

} // namespace VolumeLocality
