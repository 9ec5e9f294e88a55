#pragma once

#include <QString>

// Whether a path lies on a disk of this machine rather than on a network or user-space (FUSE)
// file system, judged by the file-system type the kernel reports.
namespace VolumeLocality {

// True when the path's volume is local, and when it cannot be asked (for instance because the
// path does not exist).
bool volumeIsLocal(const QString &path);
// The judgement for one statfs f_type value; unknown types count as local.
bool isLocalFileSystemType(unsigned long type);

} // namespace VolumeLocality
