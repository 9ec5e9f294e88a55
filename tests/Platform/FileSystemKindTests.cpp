/*
 * Checks how a mounted disk's file system is found and named: a device number is looked up in a
 * mount table given as text, and the kernel's type name is turned into the one people read. The
 * lookup and the naming run on fixed tables, so they need no real mounts. A last test goes through
 * an open folder on the machine itself and can only ask that some kind comes back.
 */
#include "Platform/FileSystemKind.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A mount table as the kernel writes it: a FUSE disk on a loop device, one on a device whose path holds a
// blank (written as \040), and a kernel exFAT disk.
const QByteArray kMountTable =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "46 28 7:0 / /media/studio/Archive rw,nosuid - fuseblk /dev/loop0 rw,allow_other\n"
    "47 28 7:1 / /media/x rw - fuseblk /dev/disk/by-label/My\\040Disk rw\n"
    "48 28 8:17 / /media/card rw - exfat /dev/sdb1 rw\n"
    "garbage line\n";

TEST(FileSystemKindTests, ReadsTheMountOfADeviceAndNamesItsKind) {
    const struct {
        dev_t device;
        QByteArray type;
        QByteArray source;
    } cases[] = {
        {makedev(7, 0), "fuseblk", "/dev/loop0"},
        {makedev(7, 1), "fuseblk", "/dev/disk/by-label/My Disk"},
        {makedev(8, 17), "exfat", "/dev/sdb1"},
        {makedev(9, 9), "", ""},
    };
    for (const auto &c : cases) {
        // The device number is matched with the table's third field: makedev(7, 1) finds the line
        // with 7:1, whose \040 comes back as a blank. Device 9:9 has no line and gives an empty
        // type and source.
        const FileSystemKind::Mount mount = FileSystemKind::mountOf(c.device, kMountTable);
        EXPECT_EQ(mount.type, c.type) << c.source.toStdString();
        EXPECT_EQ(mount.source, c.source);
    }
    const struct {
        QByteArray type;
        QString shown;
    } names[] = {{"exfat", "exFAT"}, {"ntfs", "NTFS"},    {"ntfs3", "NTFS"}, {"vfat", "FAT"},
                 {"ext4", "ext4"},   {"hfsplus", "HFS+"}, {"", ""}};
    for (const auto &n : names)
        EXPECT_EQ(FileSystemKind::shownName(n.type), n.shown) << n.type.toStdString();
}

TEST(FileSystemKindTests, AFolderOnThisComputersDiskHasTheKindTheKernelGives) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QString kind = FileSystemKind::ofFolder(fd);
    ::close(fd);
    EXPECT_FALSE(kind.isEmpty());
    // A descriptor that is not open gives an empty name.
    EXPECT_EQ(FileSystemKind::ofFolder(-1), QString());
}

} // namespace
