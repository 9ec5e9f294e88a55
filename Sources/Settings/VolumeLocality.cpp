#include "Settings/VolumeLocality.h"

#include <QFile>

#include <sys/vfs.h>

namespace VolumeLocality {

bool isLocalFileSystemType(unsigned long type) {
    switch (type) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB (old)
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2/3
    case 0x65735546UL: // FUSE (GVfs, sshfs, ...)
    case 0x564CUL:     // NCP
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
    case 0x013111A8UL: // IBRIX
    case 0xBACBACBCUL: // VMware host share
    case 0x786F4256UL: // VirtualBox shared folder
        return false;
    default:
        return true;
    }
}

bool volumeIsLocal(const QString &path) {
    if (path.isEmpty())
        return true;
    struct statfs info {};
    if (statfs(QFile::encodeName(path).constData(), &info) != 0)
        return true;
    return isLocalFileSystemType(static_cast<unsigned long>(info.f_type));
}

} // namespace VolumeLocality
