#include "Copy/KnownMountPoints.h"

#include <gtest/gtest.h>

namespace {

using Missing = KnownMountPoints::Missing;

const std::string kFstab = "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                           "UUID=1a2b-3c4d / ext4 errors=remount-ro 0 1\n"
                           "LABEL=Photos\\040Disk\t/mnt/Photos\\040Disk  exfat noauto,user 0 0\n"
                           "UUID=\"77AA-0011\" /srv/archive/ ntfs defaults 0 0\n"
                           "/dev/sdb2 none swap sw 0 0\n"
                           "/dev/disk/by-label/Cards /media/cards vfat noauto 0 0\n"
                           "   # an indented comment\n"
                           "broken-line\n";

std::string mountInfoWith(const std::vector<std::string> &points) {
    std::string text = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
    int id = 40;
    for (const std::string &point : points)
        text += std::to_string(id++) + " 22 0:52 / " + point + " rw - fuseblk /dev/sdb1 rw\n";
    return text;
}

TEST(KnownMountPoints, FstabNamesWhereEachDiskBelongs) {
    const std::vector<KnownMountPoints::Entry> expected{
        {"/mnt/Photos Disk", "Photos Disk"}, {"/srv/archive", "77AA-0011"}, {"/media/cards", "Cards"}};
    EXPECT_EQ(KnownMountPoints::fstabEntries(kFstab), expected);
    EXPECT_EQ(KnownMountPoints::mountedPoints(mountInfoWith({"/mnt/Photos\\040Disk"})),
              (std::vector<std::string>{"/", "/mnt/Photos Disk"}));
}

TEST(KnownMountPoints, MountUnitNamesAreSystemdsEscapedPaths) {
    const struct {
        const char *path;
        const char *unit;
    } cases[] = {
        {"/", "-.mount"},
        {"/srv/archive", "srv-archive.mount"},
        {"/media/anna/Photos Disk", "media-anna-Photos\\x20Disk.mount"},
        {"/mnt/my-disk", "mnt-my\\x2ddisk.mount"},
        {"/mnt/.hidden", "mnt-.hidden.mount"},
        {"/.top", "\\x2etop.mount"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KnownMountPoints::unitName(c.path), c.unit);
        EXPECT_EQ(KnownMountPoints::unitMountPoint(c.unit), std::optional<std::string>(c.path));
    }
    EXPECT_EQ(KnownMountPoints::unitMountPoint("srv-archive.service"), std::nullopt);
    EXPECT_EQ(KnownMountPoints::unitMountPoint(".mount"), std::nullopt);
    EXPECT_EQ(KnownMountPoints::unitMountPoint("a\\x2"), std::nullopt);
    EXPECT_EQ(KnownMountPoints::unitMountPoint("a\\x2.mount"), std::optional<std::string>("/a\\x2"));
}

// A station folder at or below a folder where a disk belongs, with nothing mounted there, is refused in
// the disk's name; one whose disk is mounted, or that lies where no disk belongs, is not.
TEST(KnownMountPoints, AFolderWhereADiskBelongsWithNothingMountedIsMissingItsDisk) {
    const struct {
        const char *name;
        std::string folder;
        std::vector<std::string> mounted;
        std::vector<std::string> units;
        std::optional<Missing> missing;
    } cases[] = {
        {"at an fstab mount point", "/mnt/Photos Disk", {}, {}, Missing{"/mnt/Photos Disk", "Photos Disk"}},
        {"below it", "/mnt/Photos Disk/Stations/Studio", {}, {}, Missing{"/mnt/Photos Disk", "Photos Disk"}},
        {"below it, mounted", "/mnt/Photos Disk/Stations", {"/mnt/Photos\\040Disk"}, {}, std::nullopt},
        {"a folder beside it", "/mnt/Photos", {}, {}, std::nullopt},
        {"a name that only begins like it", "/mnt/Photos Disks/x", {}, {}, std::nullopt},
        {"a mount point fstab writes with a slash at the end",
         "/srv/archive/Studio",
         {},
         {},
         Missing{"/srv/archive", "77AA-0011"}},
        {"a mount unit's folder", "/data/photos/Studio", {}, {"/data/photos"}, Missing{"/data/photos", ""}},
        {"a mount unit's folder, mounted",
         "/data/photos/Studio",
         {"/data/photos"},
         {"/data/photos"},
         std::nullopt},
        {"a removable-media folder",
         "/media/anna/Archive/Studio",
         {},
         {},
         Missing{"/media/anna/Archive", "Archive"}},
        {"the desktop's other removable-media folder",
         "/run/media/anna/Archive",
         {},
         {},
         Missing{"/run/media/anna/Archive", "Archive"}},
        {"a removable-media folder, mounted",
         "/media/anna/Archive/Studio",
         {"/media/anna/Archive"},
         {},
         std::nullopt},
        {"a folder of a disk fstab mounts in the media folder",
         "/media/cards/DCIM",
         {"/media/cards"},
         {},
         std::nullopt},
        {"the account's own media folder", "/media/anna", {}, {}, std::nullopt},
        {"the system disk", "/home/anna/Archive", {}, {}, std::nullopt},
        {"the outermost missing disk first",
         "/mnt/Photos Disk/inner/x",
         {},
         {"/mnt/Photos Disk/inner"},
         Missing{"/mnt/Photos Disk", "Photos Disk"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KnownMountPoints::Facts facts{kFstab, c.units, mountInfoWith(c.mounted)};
        EXPECT_EQ(KnownMountPoints::missingAt(c.folder, facts), c.missing);
    }
    EXPECT_EQ((Missing{"/media/anna/Archive", "Archive"}).described(), "the disk \"Archive\"");
    EXPECT_EQ((Missing{"/data/photos", ""}).described(), "the disk that belongs at /data/photos");
    EXPECT_EQ((Missing{"/x", "/dev/sdb1"}).described(), "the disk that belongs at /x");
}

} // namespace
