/*
 * Checks how the folders where disks belong are worked out from plain text: the fstab, mount unit
 * names, the kernel's mount table and the account list. No test touches the real system; each
 * passes literal text, or a small lookup, and compares the answer. The first tests cover the
 * parsers, the next two the decision whether a folder lacks its disk, and the last two which mount
 * holds a path and how links in a path are resolved.
 */
#include "Copy/KnownMountPoints.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Missing = KnownMountPoints::Missing;

// Three of these rows count as places for disks. The root row, the swap row with no mount point,
// the indented comment and the row of one field are to be passed over. The rows also vary the
// writing: \040 for a space, a tab between fields, quotes around a UUID, a slash at the end and a
// by-label device path.
const std::string kFstab = "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                           "UUID=1a2b-3c4d / ext4 errors=remount-ro 0 1\n"
                           "LABEL=Photos\\040Disk\t/mnt/Photos\\040Disk  exfat noauto,user 0 0\n"
                           "UUID=\"77AA-0011\" /srv/archive/ ntfs defaults 0 0\n"
                           "/dev/sdb2 none swap sw 0 0\n"
                           "/dev/disk/by-label/Cards /media/cards vfat noauto 0 0\n"
                           "   # an indented comment\n"
                           "broken-line\n";

const std::string kAccounts = "root:x:0:0:root:/root:/bin/bash\nanna:x:1000:1000:Anna:/home/anna:/bin/bash\n";

// Builds a mount table in the kernel's mountinfo form, where the fifth field is the mount point
// and the source follows the type after the lone dash. The root row is there even for an empty
// list. Points go in unchanged, so a caller must write a space as \040, as the kernel does.
std::string mountInfoWith(const std::vector<std::string> &points) {
    std::string text = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
    int id = 40;
    for (const std::string &point : points)
        text += std::to_string(id++) + " 22 0:52 / " + point + " rw - fuseblk /dev/sdb1 rw\n";
    return text;
}

TEST(KnownMountPoints, FstabNamesWhereEachDiskBelongs) {
    // The name is the label, the UUID or the last part of a by-label path, with escapes and quotes
    // undone: LABEL=Photos\040Disk becomes "Photos Disk", and /srv/archive/ loses its last slash.
    const std::vector<KnownMountPoints::Entry> expected{
        {"/mnt/Photos Disk", "Photos Disk"}, {"/srv/archive", "77AA-0011"}, {"/media/cards", "Cards"}};
    EXPECT_EQ(KnownMountPoints::fstabEntries(kFstab), expected);
    EXPECT_EQ(KnownMountPoints::mountedPoints(mountInfoWith({"/mnt/Photos\\040Disk"})),
              (std::vector<std::string>{"/", "/mnt/Photos Disk"}));
}

// Slashes turn into dashes, so a real dash must become \x2d to keep the way back clear:
// /mnt/my-disk is mnt-my\x2ddisk. A dot is escaped only at the very start of the name, which is
// why /.top changes and /mnt/.hidden does not.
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
    // Each pair is checked in both directions, so escaping and unescaping cannot drift apart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KnownMountPoints::unitName(c.path), c.unit);
        EXPECT_EQ(KnownMountPoints::unitMountPoint(c.unit), std::optional<std::string>(c.path));
    }
    EXPECT_EQ(KnownMountPoints::unitMountPoint("srv-archive.service"), std::nullopt);
    // With the suffix taken off nothing is left to name a folder; the root is written "-.mount".
    EXPECT_EQ(KnownMountPoints::unitMountPoint(".mount"), std::nullopt);
    // This one is refused for its missing suffix, not for the cut-off escape: the next line shows
    // the same text accepted with .mount, its incomplete escape kept as it stands.
    EXPECT_EQ(KnownMountPoints::unitMountPoint("a\\x2"), std::nullopt);
    EXPECT_EQ(KnownMountPoints::unitMountPoint("a\\x2.mount"), std::optional<std::string>("/a\\x2"));
}

// A station folder at or below a folder where a disk belongs, with nothing mounted there, is refused in
// the disk's name; one whose disk is mounted, or that lies where no disk belongs, is not.
TEST(KnownMountPoints, AFolderWhereADiskBelongsWithNothingMountedIsMissingItsDisk) {
    // The mounted points are written as in the mount table (\040), while folder, units and the
    // expected answer use plain paths. A place known only from a mount unit has no disk name, so
    // its Missing carries an empty one. Where places are nested, as /mnt/Photos Disk and its inner
    // folder, the outer one is expected.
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
        // The fstab and the accounts stay the same for every case; only the units and the mounts
        // vary.
        KnownMountPoints::Facts facts{kFstab, c.units, mountInfoWith(c.mounted), kAccounts};
        EXPECT_EQ(KnownMountPoints::missingAt(c.folder, facts), c.missing);
    }
    // The disk's name is used only where it would mean something to a reader; an empty name or a
    // device path such as /dev/sdb1 gives way to the folder.
    EXPECT_EQ((Missing{"/media/anna/Archive", "Archive"}).described(), "the disk \"Archive\"");
    EXPECT_EQ((Missing{"/data/photos", ""}).described(), "the disk that belongs at /data/photos");
    EXPECT_EQ((Missing{"/x", "/dev/sdb1"}).described(), "the disk that belongs at /x");
}

} // namespace

namespace {

// A disk mounted one level under /media ("/media/<disk>") is told from an account's media folder
// ("/media/<account>/<disk>"): by being mounted there now, or by its name being no account's.
TEST(KnownMountPoints, AMediaFolderOfOneLevel) {
    // For /media/Photos/Stations the account list decides: Photos is no account, so it is the disk
    // itself. With an empty list that cannot be told, and the usual two levels apply, making
    // Stations the disk. A mount at /media/anna outweighs the account of that name, or Stations
    // below it would be taken for a missing disk.
    const struct {
        const char *name;
        std::string folder;
        std::vector<std::string> mounted;
        std::string accounts;
        std::optional<Missing> missing;
    } cases[] = {
        {"a one-level disk, mounted",
         "/media/Photos/Stations/Studio",
         {"/media/Photos"},
         kAccounts,
         std::nullopt},
        {"a one-level disk, away",
         "/media/Photos/Stations",
         {},
         kAccounts,
         Missing{"/media/Photos", "Photos"}},
        {"the bare one-level folder, away",
         "/media/Photos",
         {},
         kAccounts,
         Missing{"/media/Photos", "Photos"}},
        {"an account's disk, away",
         "/media/anna/Photos/Stations",
         {},
         kAccounts,
         Missing{"/media/anna/Photos", "Photos"}},
        {"an account's disk, mounted",
         "/media/anna/Photos/x",
         {"/media/anna/Photos"},
         kAccounts,
         std::nullopt},
        {"a one-level disk named like an account, mounted",
         "/media/anna/Stations",
         {"/media/anna"},
         kAccounts,
         std::nullopt},
        {"the account's own media folder", "/media/anna", {}, kAccounts, std::nullopt},
        {"no accounts read: the account's level",
         "/media/Photos/Stations",
         {},
         "",
         Missing{"/media/Photos/Stations", "Stations"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No fstab and no units here, so the answer rests on the media folder rule alone.
        KnownMountPoints::Facts facts{"", {}, mountInfoWith(c.mounted), c.accounts};
        EXPECT_EQ(KnownMountPoints::missingAt(c.folder, facts), c.missing);
    }
}

// Of the mounts at or above a path the deepest holds it, the last one where two share a folder; the root
// file system is the system disk wherever it is mounted.
TEST(KnownMountPoints, TheMountHoldingAPathAndTheSystemDisk) {
    // Row 33 covers row 30 at the same folder, and row 32 shows a folder of the root's own device,
    // 254:0, at a second place.
    const std::string table = "22 1 254:0 / / rw - ext4 /dev/vda rw\n"
                              "30 22 8:17 / /srv rw - ext4 /dev/sdb1 rw\n"
                              "31 30 0:52 / /srv/Photos\\040Disk rw - fuseblk /dev/loop3 rw\n"
                              "32 22 254:0 /data /mnt/bound rw - ext4 /dev/vda rw\n"
                              "33 30 0:60 / /srv rw - fuseblk /dev/loop4 rw\n";
    // Gives the source of the mount found, or "none" where no mount holds the path.
    const auto holding = [&](const std::string &path) {
        const auto mount = KnownMountPoints::mountHolding(path, table);
        return mount ? mount->source : std::string("none");
    };
    EXPECT_EQ(holding("/home/anna"), "/dev/vda");
    EXPECT_EQ(holding("/srv/Archive"), "/dev/loop4") << "the later mount over /srv hides the earlier";
    // The deeper mount wins although the later row for /srv comes after it in the table.
    EXPECT_EQ(holding("/srv/Photos Disk/Stations"), "/dev/loop3");
    EXPECT_EQ(holding("/srvx/a"), "/dev/vda") << "a name that only begins like a mount point";
    // A path without a leading slash belongs to no mount, not even the root.
    EXPECT_EQ(holding("relative"), "none");
    // The result is dereferenced unchecked, so this may be asked only for absolute paths, which
    // the root row at least holds.
    const auto systemDisk = [&](const std::string &path) {
        return KnownMountPoints::isSystemDisk(*KnownMountPoints::mountHolding(path, table), table);
    };
    EXPECT_TRUE(systemDisk("/home"));
    EXPECT_TRUE(systemDisk("/mnt/bound/x")) << "the root file system mounted again";
    EXPECT_FALSE(systemDisk("/srv/Archive"));
}

// Links are followed as the kernel follows them, up to the folders that are there; what is not there
// yet is kept as written.
TEST(KnownMountPoints, APathIsResolvedAsFarAsItIsThere) {
    // Stands in for the file system: a key is a folder that exists, its value the path with links
    // followed. Whatever is not listed counts as not there.
    const std::map<std::string, std::string> there{
        {"/home/anna/SrvLink", "/srv"}, {"/", "/"}, {"/home/anna", "/home/anna"}};
    const auto resolve = [&](const std::string &folder) -> std::optional<std::string> {
        const auto it = there.find(folder);
        return it == there.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // The deepest known folder is SrvLink, which leads to /srv; the remaining Stations/Studio is
    // put behind it.
    EXPECT_EQ(KnownMountPoints::resolvedBy("/home/anna/SrvLink/Stations/Studio", resolve),
              "/srv/Stations/Studio");
    EXPECT_EQ(KnownMountPoints::resolvedBy("/home/anna/SrvLink", resolve), "/srv");
    // Only the root is known here, and joining the rest to it must not double the slash.
    EXPECT_EQ(KnownMountPoints::resolvedBy("/nowhere/x", resolve), "/nowhere/x");
    // The lookup has no key with a slash at the end, so the slash has to go for the folder to be
    // found.
    EXPECT_EQ(KnownMountPoints::resolvedBy("/home/anna/", resolve), "/home/anna");
}

} // namespace
