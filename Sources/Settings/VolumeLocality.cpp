#include "Settings/VolumeLocality.h"

#include "Platform/MountTable.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {
constexpr unsigned long kFuseType = 0x65735546UL;
// Far above the mount table of any machine, even one running many containers.
constexpr qsizetype kMaxMountInfoSize = 16 * 1024 * 1024;
constexpr qint64 kMountInfoPiece = 64 * 1024;
} // namespace

namespace VolumeLocality {

bool isLocalFileSystemType(unsigned long type) {
    switch (type) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB (old)
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2/3
    case kFuseType:    // FUSE (GVfs, sshfs, ntfs-3g, ...)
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

bool isLocalVolume(unsigned long type, dev_t device, const QByteArray &mountInfo) {
    if (type != kFuseType)
        return isLocalFileSystemType(type);
    for (const MountTable::Mount &mount : MountTable::parseMounts(mountInfo)) {
        if (mount.major != ::major(device) || mount.minor != ::minor(device))
            continue;
        // The kernel gives "fuseblk" only to a FUSE file system it mounted on a block device.
        return mount.type == QLatin1String("fuseblk") || mount.type.startsWith(QLatin1String("fuseblk."));
    }
    return false;
}

bool volumeIsLocal(const QString &path) {
    if (path.isEmpty())
        return true;
    const QByteArray encoded = QFile::encodeName(path);
    struct statfs info {};
    if (statfs(encoded.constData(), &info) != 0)
        return true;
    const auto type = static_cast<unsigned long>(info.f_type);
    if (type != kFuseType)
        return isLocalVolume(type, 0, {});
    struct stat file {};
    if (::stat(encoded.constData(), &file) != 0)
        return false;
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return false;
    // The kernel's file reports no size: read in pieces, up to the limit.
    QByteArray table;
    while (table.size() < kMaxMountInfoSize) {
        const QByteArray piece = mountInfo.read(kMountInfoPiece);
        if (piece.isEmpty())
            break;
        table += piece;
    }
    return isLocalVolume(type, file.st_dev, table);
}

} // namespace VolumeLocality
