/*
 * Checks how a station folder is tied to the disk it lies on, so that a folder left behind on
 * another disk is not taken for it. The first tests need no real disk: they pick a mount out of a
 * fixed mount table, compare disk identities and turn records into text and back. The others make
 * a station folder and a home in a temporary folder, plant a record and often a mark, open the
 * folder, then compare the wording of the problem and the record as stored afterwards. Much of
 * what they expect depends on the machine's own disk, so it is read at run time.
 */
#include "TestFiles.h"

#include "Copy/Fd.h"
#include "Copy/KnownMountPoints.h"
#include "Copy/MountText.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Identity = StationFolderDisk::Identity;
using Record = StationFolderDisk::Record;

// Sources that name no device here, so that nothing is read from a real disk.
const std::string kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/kestrune-none-a rw\n"
    "30 22 0:26 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw,size=100k\n"
    "41 30 0:52 / /tmp/Archive\\040Disk rw,relatime shared:9 - fuseblk /dev/kestrune-none-b rw,user_id=0\n"
    "57 30 0:52 / /tmp/Second rw,relatime shared:12 - fuseblk /dev/kestrune-none-c rw\n"
    "not a mount line\n"
    "60 22 0:61 / /short rw - \n";

// One lookup in kMountInfo: the mount id and device asked for, and the identity that must come
// out.
struct MountCase {
    const char *name;
    // 0 stands for an id that is not known, which leaves the device to decide.
    std::uint64_t mountId;
    dev_t device;
    // Empty where no mount may be found.
    std::optional<Identity> expected;
};

TEST(StationFolderDiskTest, TheMountOfAFolderIsFoundByItsIdElseByTheTopmostOfItsDevice) {
    const MountCase cases[] = {
        {"by id, its mount point unescaped", 41, ::makedev(0, 52),
         Identity{"", "", "fuseblk", "/dev/kestrune-none-b", "/tmp/Archive Disk"}},
        {"the id decides over the device number", 22, ::makedev(0, 52),
         Identity{"", "", "ext4", "/dev/kestrune-none-a", "/"}},
        {"without an id, the last mount of the device", 0, ::makedev(0, 52),
         Identity{"", "", "fuseblk", "/dev/kestrune-none-c", "/tmp/Second"}},
        {"without an id, a device of one mount", 0, ::makedev(0, 26),
         Identity{"", "", "tmpfs", "tmpfs", "/tmp"}},
        {"an id the table does not hold", 99, ::makedev(0, 26), std::nullopt},
        {"a line cut short is no mount", 60, ::makedev(0, 61), std::nullopt},
    };
    for (const MountCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StationFolderDisk::fromMountTable(kMountInfo, c.mountId, c.device), c.expected);
    }
}

TEST(StationFolderDiskTest, ADiskIsKnownByItsUuidAndOneWithoutByTypeSourceAndMountPointTogether) {
    // This disk has a UUID, so in the cases below nothing else may count: the first shares only
    // UUID and type with it and is the same disk, the second shares all but the UUID and is not.
    const Identity exfat{"1A2B-3C4D", "Photos", "exfat", "/dev/loop3", "/media/Photos"};
    struct Case {
        const char *name;
        Identity other;
        bool same;
    };
    const Case withUuid[] = {
        {"the same disk mounted elsewhere from another device",
         {"1A2B-3C4D", "", "exfat", "/dev/sdb1", "/mnt/x"},
         true},
        {"another disk at the same place",
         {"5E6F-7A8B", "Photos", "exfat", "/dev/loop3", "/media/Photos"},
         false},
        {"the system disk beneath, without a UUID read", {"", "", "ext4", "/dev/vda", "/"}, false},
    };
    for (const Case &c : withUuid) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exfat.sameDisk(c.other), c.same);
        // Asked both ways round, since the answer must not depend on which of the two was
        // recorded.
        EXPECT_EQ(c.other.sameDisk(exfat), c.same);
    }
    // Without a UUID, type, source and mount point must all agree; each case below that expects
    // false changes just one of them.
    const Identity tmpfs{"", "", "tmpfs", "tmpfs", "/srv/archive"};
    const Case without[] = {
        {"the same mount", {"", "", "tmpfs", "tmpfs", "/srv/archive"}, true},
        {"the file system beneath the mount point", {"", "", "tmpfs", "tmpfs", "/srv"}, false},
        {"another type at the same place", {"", "", "ramfs", "tmpfs", "/srv/archive"}, false},
        {"another source at the same place", {"", "", "tmpfs", "other", "/srv/archive"}, false},
    };
    for (const Case &c : without) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tmpfs.sameDisk(c.other), c.same);
    }
    // A disk with a UUID is described by its label and UUID, one without by its mount point. These
    // words reach the user inside the problems checked further down.
    EXPECT_EQ(exfat.described(), "the disk \"Photos\" (exFAT, UUID 1A2B-3C4D)");
    EXPECT_EQ(tmpfs.described(), "the disk mounted at /srv/archive (tmpfs, tmpfs)");
}

TEST(StationFolderDiskTest, RecordsReadBackAsWrittenAndADamagedOneIsNoRecord) {
    Record recorded;
    recorded.state = Record::State::recorded;
    // The line break in the folder, and the backslash in the label below, are there to test the
    // escaping: written raw, the line break would split the folder's line in two.
    recorded.folder = "/media/Archive Disk/Stations/Studio\nA";
    recorded.disk = Identity{"1A2B-3C4D", "My \\ Photos", "exfat", "/dev/loop3", "/media/Archive Disk"};
    // The state is left at its default, which stands for chosen, and a chosen record has no disk
    // yet.
    Record chosen;
    chosen.folder = "/srv/Stations/Studio";
    for (const Record &record : {recorded, chosen})
        EXPECT_EQ(StationFolderDisk::decode(StationFolderDisk::encode(record)), record);
    const std::string text = StationFolderDisk::encode(recorded);
    // Eight lines: the heading, folder, state, and the disk's UUID, label, type, source and mount
    // point. The mark is empty here and adds no line; an unescaped line break in the folder would
    // make a ninth.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << "no value breaks a line: " << text;

    const std::string first = "kestrune station folder disk 1\n";
    // Among these are a heading with another number, a last line without its line break, as a cut
    // file leaves it, a repeated key, an unknown key, a disk's field in a chosen record, a
    // recorded one whose mount line is absent or empty, and a key run together with its value.
    // Each must give no record at all rather than a partly filled one.
    const std::string damaged[] = {
        "",
        first,
        "kestrune station folder disk 2\nfolder /a\nstate chosen\n",
        first + "folder /a\nstate chosen",
        first + "folder /a\nstate chosen\nstate chosen\n",
        first + "folder /a\nstate chosen\nwho knows\n",
        first + "folder /a\nstate chosen\nuuid 1A2B\n",
        first + "state chosen\n",
        first + "folder /a\nstate recorded\nuuid 1A2B\nlabel \ntype exfat\nsource /dev/x\n",
        first + "folder /a\nstate recorded\nuuid 1A2B\nlabel \ntype exfat\nsource /dev/x\nmount \n",
        first + "folder /a\nstate lost\n",
        first + "folder /a\nstatechosen\n",
    };
    for (const std::string &bytes : damaged) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(StationFolderDisk::decode(bytes), std::nullopt);
    }
    EXPECT_EQ(StationFolderDisk::recordName("/a").size(), 64u);
    // Paths that differ only in case can be two folders, so they must not share a record.
    EXPECT_NE(StationFolderDisk::recordName("/a"), StationFolderDisk::recordName("/A"));
}

// Gives each test a fresh station folder, root, and a fresh home under which its record is kept. A
// test plants a record with writeRecord, calls open, and reads what became of the record with
// storedRecord.
class StationFolderDiskOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The station folder lies one level down so that Backups can play the mount point in the
        // tests that write an fstab, with the station folder inside it.
        root = dir.filePath(QStringLiteral("Backups/Studio")).toStdString();
        home = dir.filePath(QStringLiteral("home")).toStdString();
        QDir().mkpath(QString::fromStdString(root));
        QDir().mkpath(QString::fromStdString(home));
    }
    QString recordPath(const std::string &folder) const {
        // The file's name is derived from the folder's path, so each station folder has its own
        // record under the same home.
        return QString::fromStdString(home) + QLatin1Char('/') + StationFolderDisk::recordFolder +
               QLatin1Char('/') + QString::fromStdString(StationFolderDisk::recordName(folder));
    }
    void writeRecord(const Record &record) const {
        // The place follows the folder named in the record, so only a record whose folder is root
        // is found when root is opened.
        TestFiles::writeFile(recordPath(record.folder),
                             QByteArray::fromStdString(StationFolderDisk::encode(record)));
    }
    std::optional<Record> storedRecord() const {
        // Decoded afresh from the file on each call, so it shows what open left on disk; a damaged
        // record gives nullopt.
        return StationFolderDisk::decode(TestFiles::readFile(recordPath(root)).toStdString());
    }
    // As a pairing leaves it: the folder marked, and noted as chosen with its mark.
    Record chosen() const {
        Record record;
        record.folder = root;
        // Each call makes a new identifier, so the records of two calls differ in their mark.
        record.mark = StationFolderMark::newIdentifier();
        Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(StationFolderMark::writeInto(folder.get(), record.mark));
        return record;
    }
    // The disk that holds the test's folder, as the program sees it.
    Identity hereDisk() const {
        Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto identity = StationFolderDisk::of(folder.get());
        EXPECT_TRUE(identity);
        // An empty identity after a failed check lets the test report the failure and go on,
        // instead of reading an empty optional.
        return identity.value_or(Identity{});
    }
    QTemporaryDir dir;
    std::string root;
    std::string home;
};

TEST_F(StationFolderDiskOpenTest, AFolderChosenByAPairingIsHeldToTheDiskItIsOnAtTheFirstLook) {
    // The record says chosen and names no disk, so the first open has nothing to compare and must
    // fill in the disk.
    writeRecord(chosen());
    EXPECT_EQ(StationFolderDisk::heldTo(root, home), "") << "no disk held before the first look";
    StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
    EXPECT_EQ(opened.problem, "");
    ASSERT_TRUE(opened.folder.valid());
    struct stat held {};
    struct stat there {};
    ASSERT_EQ(::fstat(opened.folder.get(), &held), 0);
    ASSERT_EQ(::stat(root.c_str(), &there), 0);
    // The same inode shows that the handle is the station folder itself, not a folder above it.
    EXPECT_EQ(held.st_ino, there.st_ino);

    const auto stored = storedRecord();
    ASSERT_TRUE(stored);
    // The first open has turned the record from chosen to recorded and stored the disk, which
    // later opens are held to.
    EXPECT_EQ(stored->state, Record::State::recorded);
    EXPECT_EQ(stored->disk, hereDisk());
    EXPECT_FALSE(stored->disk.mountPoint.empty());
    // Qt's permission flags are hexadecimal digits: 0x0070 is the group's and 0x0007 everyone
    // else's, so the mask covers both.
    EXPECT_EQ(QFile::permissions(recordPath(root)) & 0x0077, 0) << "the record is the account's own";
    // This open takes the other path: the record now names a disk, and the folder's disk is
    // compared with it.
    EXPECT_EQ(StationFolderDisk::open(root, home).problem, "") << "and the next look finds the same disk";
    EXPECT_EQ(StationFolderDisk::problemOf(root, home), "");
    Fd top(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> system = StationFolderDisk::of(top.get());
    ASSERT_TRUE(system);
    // Whether the temporary folder is on the system disk depends on the machine, so the wording
    // expected is chosen by comparing the two.
    EXPECT_EQ(StationFolderDisk::heldTo(root, home),
              system->sameDisk(hereDisk()) ? "the system disk" : hereDisk().described())
        << "the window lists the folder with its disk";

    // Its disk still there, but not the folder: the words say which of the two went.
    const Identity here = hereDisk();
    // The disk was read just before this, because hereDisk opens root, which is gone from here on.
    ASSERT_TRUE(QDir(QString::fromStdString(root)).removeRecursively());
    EXPECT_EQ(StationFolderDisk::open(root, home).problem,
              "the station folder " + root + " is missing on " + here.described() +
                  ", which is connected — it was moved or removed there; put it back, or, if the archive "
                  "was moved on purpose, pair this station again");
}

// The root file system recorded where it was mounted again (a folder fstab mounts it at), with nothing
// mounted there now: the system disk is connected, only that mount is gone, and the words say so.
TEST_F(StationFolderDiskOpenTest, TheSystemDiskAtAnotherMountPointIsNotANotConnectedDisk) {
    // An ordinary folder that exists and holds root, but on which nothing is mounted.
    const std::string mountPoint = dir.filePath(QStringLiteral("Backups")).toStdString();
    const std::string fstab = dir.filePath(QStringLiteral("fstab")).toStdString();
    // A bind line names a folder as its source, not a disk. The mount point is escaped, as fstab
    // separates its fields by spaces.
    TestFiles::writeFile(
        QString::fromStdString(fstab),
        QByteArray::fromStdString("/data " + MountText::escaped(mountPoint) + " none bind 0 0\n"));
    KnownMountPoints::Sources mounts;
    mounts.fstabPath = fstab;
    // Only the test's fstab is to count: with the unit folders cleared, the machine's own mount
    // units can't change the outcome.
    mounts.unitFolders.clear();
    Fd top(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> system = StationFolderDisk::of(top.get());
    ASSERT_TRUE(system);
    Record bound = chosen();
    bound.state = Record::State::recorded;
    // The system disk's own identity with only the mount point changed, as if the record was made
    // while it was also mounted at Backups.
    bound.disk = *system;
    bound.disk.mountPoint = mountPoint;
    writeRecord(bound);
    const StationFolderDisk::Opened opened =
        StationFolderDisk::open(root, home, StationFolderDisk::Use::write, mounts);
    EXPECT_FALSE(opened.folder.valid());
    EXPECT_EQ(opened.problem, "the station folder " + root + " is on the system disk, mounted at " +
                                  mountPoint + ", and nothing is mounted at " + mountPoint +
                                  " now — mount it there again");
}

TEST_F(StationFolderDiskOpenTest, AFolderOffItsRecordedDiskIsRefusedInWordsThatNameTheDisk) {
    Record elsewhere = chosen();
    elsewhere.state = Record::State::recorded;
    // A made-up disk that is not the one the folder is on, so the comparison must fail although
    // the folder exists and has the right mark.
    elsewhere.disk = Identity{"0F0F-1234", "Archive", "exfat", "/dev/loop9", "/media/Archive"};
    writeRecord(elsewhere);
    const std::string named =
        "the disk \"Archive\" (exFAT, UUID 0F0F-1234) is not connected to the Backup Station";
    const std::string moved = "if the archive was moved on purpose, pair this station again";

    StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
    EXPECT_FALSE(opened.folder.valid());
    EXPECT_NE(opened.problem.find("the station folder " + root + " is not on its disk: " + named),
              std::string::npos)
        << opened.problem;
    // The words name both disks, the one recorded and the one the folder is on now, so that a user
    // can see what happened.
    EXPECT_NE(opened.problem.find("(the folder there now is on " + hereDisk().described() + ")"),
              std::string::npos)
        << opened.problem;
    EXPECT_NE(opened.problem.find(moved), std::string::npos) << opened.problem;
    // problemOf must give the very words of open, so that the two never tell different stories
    // about one folder.
    EXPECT_EQ(StationFolderDisk::problemOf(root, home), opened.problem);
    EXPECT_EQ(storedRecord(), elsewhere) << "a refusal never records the disk beneath";

    // With the folder gone as well, the words change from "is not on its disk" to "is missing",
    // but still name the recorded disk.
    ASSERT_TRUE(QDir(QString::fromStdString(root)).removeRecursively());
    opened = StationFolderDisk::open(root, home);
    EXPECT_FALSE(opened.folder.valid());
    EXPECT_EQ(opened.problem,
              "the station folder " + root + " is missing: " + named + " — connect it; " + moved);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root))) << "a missing station folder is never made";
}

// Older than marks, a folder's contents prove nothing: an empty mount point holds what an earlier
// check-in left there as readily as the disk does. On the system disk, without a record naming its disk,
// no folder is taken, however much it holds, and nothing is written into it.
TEST_F(StationFolderDiskOpenTest, WithoutARecordAFolderIsNeverTakenForWhatItHolds) {
    StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
    EXPECT_FALSE(opened.folder.valid()) << "an empty folder may be a mount point whose disk is away";
    EXPECT_NE(opened.problem.find("has no record of its disk and holds no earlier send"), std::string::npos)
        << opened.problem;
    EXPECT_FALSE(QFileInfo::exists(recordPath(root)));
    // open refuses this folder, yet problemOf stays silent, since there is no record that names a
    // disk.
    EXPECT_EQ(StationFolderDisk::problemOf(root, home), "") << "the window tells only of recorded disks";

    // What an earlier send leaves behind. It changes the words of the refusal, not the refusal.
    QDir().mkpath(QString::fromStdString(root) + QStringLiteral("/.kestrune-stations"));
    for (const bool chosenBeforeMarks : {false, true}) {
        SCOPED_TRACE(chosenBeforeMarks ? "noted as chosen by a pairing older than marks" : "no record");
        if (chosenBeforeMarks) {
            Record older;
            // Neither a mark nor a disk is set, so this record says only that the folder was once
            // chosen.
            older.folder = root;
            writeRecord(older);
        }
        opened = StationFolderDisk::open(root, home);
        EXPECT_FALSE(opened.folder.valid());
        EXPECT_EQ(opened.problem,
                  "the station folder " + root +
                      " has no mark of this archive, and its disk can't be told from another — "
                      "connect the disk that holds it, then pair this station again");
        // Opening must not leave a mark behind: a mark written now would make the folder pass as
        // the station folder next time.
        EXPECT_FALSE(
            QFileInfo::exists(QString::fromStdString(root) + QStringLiteral("/.kestrune-station-id")));
    }

    ASSERT_TRUE(QDir(QString::fromStdString(root)).removeRecursively());
    // With folder and record both gone, no disk can be named, so the words ask about it instead.
    QFile::remove(recordPath(root));
    opened = StationFolderDisk::open(root, home);
    EXPECT_NE(opened.problem.find("is missing — is its disk connected to the Backup Station?"),
              std::string::npos)
        << opened.problem;
}

// The mark is what makes the folder the station folder: another mark, none, or one that can't be read
// is refused, whatever disk the folder is on; a record of the disk older than marks gets the folder's
// mark where the UUID it names is the disk's now.
TEST_F(StationFolderDiskOpenTest, AFolderIsTheStationFolderOnlyByItsMark) {
    const Record record = chosen();
    writeRecord(record);
    const std::string own = record.mark;
    // This open must come before the cases: it turns the chosen record into a recorded one, so
    // that from here on only the mark differs.
    ASSERT_EQ(StationFolderDisk::open(root, home).problem, "");
    const std::string markPath = root + "/.kestrune-station-id";
    const std::string refused = "the folder at " + root + " is not this archive's station folder: it has ";
    // plant puts something in the mark's place, and words is how the problem must begin.
    const struct {
        const char *name;
        std::function<void()> plant;
        std::string words;
    } cases[] = {
        {"another mark",
         [&] {
             TestFiles::writeFile(
                 QString::fromStdString(markPath),
                 QByteArray::fromStdString(StationFolderMark::encode(StationFolderMark::newIdentifier())));
         },
         refused + "another station folder mark"},
        {"a mark that differs from its own only in its last character",
         [&] {
             std::string near = own;
             // Swapping the last character for 1 if it is 0, and for 0 otherwise, always gives a
             // different mark of the same length, so a comparison that stops early would be
             // caught.
             near.back() = near.back() == '0' ? '1' : '0';
             TestFiles::writeFile(QString::fromStdString(markPath),
                                  QByteArray::fromStdString(StationFolderMark::encode(near)));
         },
         refused + "another station folder mark"},
        {"no mark", [&] { QFile::remove(QString::fromStdString(markPath)); },
         refused + "no station folder mark"},
        {"a damaged mark",
         [&] {
             // The heading is right but the identifier is not, which must be told apart from a
             // different, well-formed mark.
             TestFiles::writeFile(QString::fromStdString(markPath), "kestrune station folder mark 1\nx\n");
         },
         StationFolderDisk::damagedMarkWords(root)},
        {"a link for a mark",
         [&] {
             // The file linked to holds the folder's own mark, so the refusal can only come from
             // its being a link.
             TestFiles::writeFile(QString::fromStdString(root + "/elsewhere"),
                                  QByteArray::fromStdString(StationFolderMark::encode(own)));
             QFile::link(QString::fromStdString(root + "/elsewhere"), QString::fromStdString(markPath));
         },
         "the mark of the station folder " + root + " can't be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a mark; besides, QFile::link doesn't replace an existing file.
        QFile::remove(QString::fromStdString(markPath));
        c.plant();
        const StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
        EXPECT_FALSE(opened.folder.valid());
        // rfind with position 0 finds the words only at the very start, so this checks how the
        // problem begins and leaves the rest open.
        EXPECT_EQ(opened.problem.rfind(c.words, 0), 0u) << opened.problem;
        ASSERT_TRUE(storedRecord());
        EXPECT_EQ(storedRecord()->mark, own) << "a refusal changes no record";
    }

    // A record older than marks: the UUID it names, the disk's now, proves the folder, which gets a mark;
    // one without a UUID (none can be read of this disk here) proves nothing.
    QFile::remove(QString::fromStdString(markPath));
    Record older = *storedRecord();
    // The disk on record stays the one the folder is on; only the mark is taken away, as in a
    // record written before there were marks.
    older.mark.clear();
    writeRecord(older);
    const StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
    std::string mark;
    // Which half of the test runs depends on the machine: where no UUID can be read of the disk,
    // the folder must be refused and the test ends here.
    if (older.disk.uuid.empty()) {
        EXPECT_EQ(opened.problem.rfind("the station folder " + root + " has no mark of this archive", 0), 0u)
            << opened.problem;
        // The refused open returned no valid folder, so reading a mark through its handle must
        // fail too.
        EXPECT_EQ(StationFolderMark::readFrom(opened.folder.get(), mark),
                  StationFolderMark::Found::unreadable);
        EXPECT_EQ(storedRecord(), older);
        return;
    }
    EXPECT_EQ(opened.problem, "");
    ASSERT_EQ(StationFolderMark::readFrom(opened.folder.get(), mark), StationFolderMark::Found::read);
    ASSERT_TRUE(storedRecord());
    EXPECT_EQ(storedRecord()->mark, mark) << "recorded beside the disk";
    // The mark is a newly made one: the old was removed from both folder and record, so nothing
    // could bring it back.
    EXPECT_NE(mark, own);
}

// A UUID on record is the disk: a folder on a disk with another, or with none that can be read now, is
// not on it, whatever else they share.
TEST(StationFolderDiskIdentity, AUuidOnRecordIsComparedWhetherOrNotOneIsReadNow) {
    // The last case below shares label, type, source and mount point with this disk and lacks only
    // the UUID, so a comparison that fell back to those would wrongly call it the same.
    const Identity recorded{"0F0F-1234", "Archive", "exfat", "/dev/loop9", "/media/anna/Archive"};
    const struct {
        const char *name;
        Identity now;
        bool same;
    } cases[] = {
        {"the same disk", recorded, true},
        {"the same disk mounted elsewhere",
         {"0F0F-1234", "Archive", "exfat", "/dev/loop3", "/media/anna/A"},
         true},
        {"another disk of the same label",
         {"1111-2222", "Archive", "exfat", "/dev/loop9", "/media/anna/Archive"},
         false},
        {"no UUID readable now", {"", "Archive", "exfat", "/dev/loop9", "/media/anna/Archive"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recorded.sameDisk(c.now), c.same);
        EXPECT_EQ(c.now.sameDisk(recorded), c.same);
    }
    // Where neither side has a UUID, the mount point decides between two mounts that are otherwise
    // alike.
    const Identity bare{"", "", "tmpfs", "tmpfs", "/tmp"};
    EXPECT_TRUE(bare.sameDisk(bare));
    EXPECT_FALSE(bare.sameDisk(Identity{"", "", "tmpfs", "tmpfs", "/run"}));
}

// A station folder in a folder where the system's fstab mounts a disk, with nothing mounted there: refused
// in words that name the disk, before anything is read or made there.
TEST_F(StationFolderDiskOpenTest, AFolderInAKnownMountPointWithNothingMountedIsRefused) {
    const QString fstab = dir.filePath(QStringLiteral("fstab"));
    const std::string mountPoint = dir.filePath(QStringLiteral("Backups")).toStdString();
    // The first line is a comment to be skipped. In the second, \040 is fstab's way of writing a
    // space, so the label must come out as "Photos Disk" in the words below.
    TestFiles::writeFile(fstab, QByteArray::fromStdString("# archive\nLABEL=Photos\\040Disk " +
                                                          MountText::escaped(mountPoint) +
                                                          " exfat noauto,user 0 0\n"));
    KnownMountPoints::Sources mounts;
    mounts.fstabPath = fstab.toStdString();
    mounts.unitFolders.clear();
    // Noted as chosen by a pairing, or recorded with the disk beneath, as a pairing made while the disk
    // was away left it: either way the words name the missing disk, never the system disk, which is
    // always there.
    Record recordedBeneath = chosen();
    recordedBeneath.state = Record::State::recorded;
    // This record agrees with the disk the folder is on now, so comparing disks alone would let it
    // pass; only the known mount point with nothing mounted on it gives the refusal.
    recordedBeneath.disk = hereDisk();
    for (const Record &record : {chosen(), recordedBeneath}) {
        SCOPED_TRACE(record.state == Record::State::chosen ? "chosen" : "recorded beneath");
        writeRecord(record);
        const StationFolderDisk::Opened opened =
            StationFolderDisk::open(root, home, StationFolderDisk::Use::write, mounts);
        EXPECT_FALSE(opened.folder.valid());
        EXPECT_EQ(opened.problem, "the station folder " + root +
                                      " is on the disk \"Photos Disk\", which is not connected to the Backup "
                                      "Station (nothing is mounted at " +
                                      mountPoint + ") — connect it");
        EXPECT_EQ(storedRecord(), record) << "a refusal records nothing";
    }
}

TEST_F(StationFolderDiskOpenTest, ARecordThatCannotBeReadRefusesTheFolder) {
    const std::string refusal =
        "the record of which disk holds the station folder " + root + " can't be read";
    // Signs of an earlier send are there as well, to show that the contents don't make up for a
    // record that can't be read.
    QDir().mkpath(QString::fromStdString(root) + QStringLiteral("/.kestrune-stations"));
    // A well-formed record, but for another folder, so it can be refused only by comparing the
    // folder it names with the one being opened.
    Record other;
    other.folder = "/somewhere/else";
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"damaged",
         [&] { TestFiles::writeFile(recordPath(root), "kestrune station folder disk 1\nfolder "); }},
        {"another folder's record under this name",
         [&] {
             // Written straight to root's place, because writeRecord would put it where the other
             // folder's record belongs.
             TestFiles::writeFile(recordPath(root),
                                  QByteArray::fromStdString(StationFolderDisk::encode(other)));
         }},
        {"a folder in its place", [&] { QDir().mkpath(recordPath(root)); }},
        {"a link in its place",
         [&] {
             // The record behind the link is a valid one for root, so it is the link itself that
             // must be refused.
             writeRecord(chosen());
             QFile::rename(recordPath(root), recordPath(root) + QStringLiteral(".real"));
             QFile::link(recordPath(root) + QStringLiteral(".real"), recordPath(root));
         }},
        {"a pipe in its place",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(recordPath(root)).constData(), 0600), 0); }},
        {"too large", [&] { TestFiles::writeFile(recordPath(root), QByteArray(20000, 'x')); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder, link or pipe from the case before would get in the way of the next, so
        // everything is cleared and the record's folder made again before planting.
        QDir(QString::fromStdString(home) + QStringLiteral("/Library")).removeRecursively();
        QDir().mkpath(QFileInfo(recordPath(root)).absolutePath());
        c.plant();
        // A plain open of a pipe for reading waits until something opens it for writing, and
        // nothing here does, so the time taken is checked too.
        QElapsedTimer took;
        took.start();
        const StationFolderDisk::Opened opened = StationFolderDisk::open(root, home);
        EXPECT_LT(took.elapsed(), 5000) << "nothing waits on what stands in the record's place";
        EXPECT_FALSE(opened.folder.valid());
        EXPECT_EQ(opened.problem.rfind(refusal, 0), 0u) << opened.problem;
    }
    // An empty home gives no place to look for a record. That must count as one that can't be
    // read, not as a folder that has none.
    EXPECT_EQ(StationFolderDisk::open(root, std::string()).problem.rfind(refusal, 0), 0u)
        << "without a home there is no record";
}

} // namespace
