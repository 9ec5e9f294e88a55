// Whether a folder is on this computer's own disk: an archive disk formatted NTFS or exFAT, which the
// desktop mounts through a FUSE driver on its block device, is; shares and other FUSE file systems are not.
#include "Settings/VolumeLocality.h"
#include "Platform/MountTable.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace {
constexpr unsigned long kFuse = 0x65735546UL;
constexpr unsigned long kExt4 = 0xEF53UL;
constexpr unsigned long kCifs = 0xFF534D42UL;
constexpr unsigned long kNfs = 0x6969UL;
} // namespace

TEST(VolumeLocality, FuseblkLinesOfTheMountTableAreLocalNetworkFuseIsNot) {
    // Lines as a Debian desktop's /proc/self/mountinfo has them, mount points with blanks escaped.
    const struct {
        const char *line;
        quint32 major, minor;
        QString mountPoint;
        QString type;
        // What statfs reports for a path on it.
        unsigned long statfsType;
        bool local;
    } cases[] = {
        {"22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro", 259, 2,
         QStringLiteral("/"), QStringLiteral("ext4"), kExt4, true},
        {"301 29 8:17 / /media/anna/Archive\\040Disk rw,nosuid,nodev,relatime shared:160 - fuseblk /dev/sdb1 "
         "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096",
         8, 17, QStringLiteral("/media/anna/Archive Disk"), QStringLiteral("fuseblk"), kFuse, true},
        {"302 29 8:33 / /media/anna/EXFAT\\040Photos\\0402026 rw,nosuid,nodev,relatime shared:162 - fuseblk "
         "/dev/sdc1 rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096",
         8, 33, QStringLiteral("/media/anna/EXFAT Photos 2026"), QStringLiteral("fuseblk"), kFuse, true},
        {"303 29 7:3 / /mnt/ntfs rw,relatime shared:170 - fuseblk.ntfs-3g /dev/loop3 rw,user_id=0,group_id=0",
         7, 3, QStringLiteral("/mnt/ntfs"), QStringLiteral("fuseblk.ntfs-3g"), kFuse, true},
        {"88 30 0:52 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:180 - fuse.gvfsd-fuse gvfsd-fuse "
         "rw,user_id=1000,group_id=1000",
         0, 52, QStringLiteral("/run/user/1000/gvfs"), QStringLiteral("fuse.gvfsd-fuse"), kFuse, false},
        {"90 29 0:60 / /home/anna/Studio\\040NAS rw,nosuid,nodev,relatime shared:190 - fuse.sshfs "
         "anna@nas:/photos rw,user_id=1000,group_id=1000",
         0, 60, QStringLiteral("/home/anna/Studio NAS"), QStringLiteral("fuse.sshfs"), kFuse, false},
        {"91 29 0:61 / /mnt/plain rw,nosuid,nodev,relatime shared:191 - fuse /home/anna/disk.img "
         "rw,user_id=0,group_id=0,allow_other",
         0, 61, QStringLiteral("/mnt/plain"), QStringLiteral("fuse"), kFuse, false},
        {"92 29 0:62 / /mnt/studio\\040share rw,relatime shared:192 - cifs //nas/photos "
         "rw,vers=3.1.1,cache=strict,username=anna",
         0, 62, QStringLiteral("/mnt/studio share"), QStringLiteral("cifs"), kCifs, false},
        {"93 29 0:63 / /mnt/nfs rw,relatime shared:193 - nfs4 nas:/export/photos rw,vers=4.2,rsize=1048576",
         0, 63, QStringLiteral("/mnt/nfs"), QStringLiteral("nfs4"), kNfs, false},
    };
    QByteArray table;
    for (const auto &c : cases)
        table += QByteArray(c.line) + '\n';
    // A torn line and one without its type are passed over, not guessed at.
    table += "94 29 0:64 / /mnt/torn rw,relatime shared:194\n95 29 0:65 / /mnt/notype rw - \n\n";

    const QList<MountTable::Mount> mounts = MountTable::parseMounts(table);
    ASSERT_EQ(mounts.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(mounts[i], (MountTable::Mount{c.major, c.minor, c.mountPoint, c.type})) << c.line;
        // A file under the mount reports the mount's device.
        EXPECT_EQ(VolumeLocality::isLocalVolume(c.statfsType, makedev(c.major, c.minor), table), c.local)
            << c.line;
    }
    // A FUSE file system the table does not list cannot be told from a share.
    EXPECT_FALSE(VolumeLocality::isLocalVolume(kFuse, makedev(0, 99), table));
    EXPECT_FALSE(VolumeLocality::isLocalVolume(kFuse, makedev(8, 17), QByteArray()));
    // The same device numbers under other halves are other devices.
    EXPECT_FALSE(VolumeLocality::isLocalVolume(kFuse, makedev(17, 8), table));
}
