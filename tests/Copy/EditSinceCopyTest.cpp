// A photo backed up by one run and edited in place before a later one, its size and date put back, is
// deleted by no run while the archive holds only its old bytes: whatever happened meanwhile to the archive
// copy (its permissions, owner or attributes changed, hard-linked, copied elsewhere with or without its
// attributes), to the clocks (an edit under a clock that is behind), and on disks whose times tell less
// (whole seconds, exFAT, a user-space file system). The photos left as they were still go.
#include "CopyTestSupport.h"
#include "FuseDiskImage.h"

#include "Copy/ConfirmedFile.h"
#include "Copy/Fd.h"
#include "Copy/SourceRecord.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// Named: the test files are compiled together, where helpers of the same names meet.
namespace EditSinceCopyCases {

// Rewrites the middle of the file at the same size and puts its dates back, as an editor followed by
// `touch -r` does.
void editInPlaceDatePutBack(const QString &path) {
    const struct stat before = lstatOf(path);
    Fd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid()) << std::strerror(errno);
    const QByteArray edit(64, 'E');
    ASSERT_EQ(::pwrite(fd.get(), edit.constData(), size_t(edit.size()), before.st_size / 2), edit.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// A small ext4 disk image on a loop device, mounted; `wholeSeconds` makes it keep times to the second
// only (128-byte inodes), as older cards and disks do.
class Ext4Image {
public:
    Ext4Image(const QString &folder, bool wholeSeconds)
        : image_(folder + QStringLiteral("/disk.img")), mountPoint_(folder + QStringLiteral("/disk")) {
        QDir().mkpath(mountPoint_);
        QFile file(image_);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            reason_ = QStringLiteral("no image file");
            return;
        }
        file.close();
        QStringList format{QStringLiteral("-q"), QStringLiteral("-F")};
        if (wholeSeconds)
            format << QStringLiteral("-I") << QStringLiteral("128");
        reason_ = runTool(QStringLiteral("/usr/sbin/mkfs.ext4"), format << image_);
        if (reason_.isEmpty())
            reason_ = mount();
    }
    ~Ext4Image() {
        if (mounted_)
            runTool(QStringLiteral("/usr/bin/umount"), {mountPoint_});
    }
    QString reason() const { return reason_; }
    QString mountPoint() const { return mountPoint_; }

    // Sets a file's change time while the disk is not mounted, as a computer whose clock is elsewhere
    // would have: `rel` below the disk's root, `seconds` since 1970.
    QString setChangeTime(const QString &rel, qint64 seconds) {
        if (QString problem = runTool(QStringLiteral("/usr/bin/umount"), {mountPoint_}); !problem.isEmpty())
            return problem;
        mounted_ = false;
        const QString command = QStringLiteral("set_inode_field /%1 ctime @%2").arg(rel).arg(seconds);
        if (QString problem = runTool(QStringLiteral("/usr/sbin/debugfs"),
                                      {QStringLiteral("-w"), QStringLiteral("-R"), command, image_});
            !problem.isEmpty())
            return problem;
        return mount();
    }

private:
    QString mount() {
        // Atimes kept on every read: a read of a photo's bytes shows.
        QString problem =
            runTool(QStringLiteral("/usr/bin/mount"),
                    {QStringLiteral("-o"), QStringLiteral("loop,strictatime"), image_, mountPoint_});
        mounted_ = problem.isEmpty();
        return problem;
    }
    QString image_;
    QString mountPoint_;
    QString reason_;
    bool mounted_ = false;
};

enum class SourceDisk { folder, ext4, ext4WholeSeconds, exfat, fuse };
enum class Meanwhile {
    nothing,
    archiveChmod,
    archiveChown,
    archiveAttribute,
    archiveHardLinked,
    archiveCopiedWithAttributes,
    archiveCopiedWithout,
    editUnderClockBehind,
    editInTheCopysSecond,
    edit,
    // Backed up while no delete rule was set: no record was kept for a deletion.
    editAfterACopyThatDeletesNothing,
};

struct EditCase {
    const char *name;
    SourceDisk disk;
    Meanwhile meanwhile;
    // Half the photos are edited in place after the first run.
    bool edits;
    // The untouched photos' bytes are read before they go (no record tells they are unchanged).
    bool untouchedRead;
};

void PrintTo(const EditCase &c, std::ostream *out) {
    *out << c.name;
}

class EditSinceCopy : public CopyFixture, public ::testing::WithParamInterface<EditCase> {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        switch (GetParam().disk) {
        case SourceDisk::folder:
            return;
        case SourceDisk::ext4:
        case SourceDisk::ext4WholeSeconds:
            ext4 = std::make_unique<Ext4Image>(dir.path(), GetParam().disk == SourceDisk::ext4WholeSeconds);
            skipReason = ext4->reason();
            diskRoot = ext4->mountPoint();
            break;
        case SourceDisk::exfat:
        case SourceDisk::fuse:
            // exFAT as a plugged-in card is mounted ("fuseblk"); NTFS straight from its image is a plain
            // user-space file system ("fuse"), as sshfs is.
            if (GetParam().disk == SourceDisk::exfat)
                fuse = std::make_unique<FuseDiskImage>(FuseDiskImage::Format::exfat,
                                                       FuseDiskImage::Attach::loopDevice);
            else
                fuse = std::make_unique<FuseDiskImage>(FuseDiskImage::Format::ntfs,
                                                       FuseDiskImage::Attach::imageFile);
            skipReason = fuse->unavailableReason();
            diskRoot = fuse->mountPoint();
            break;
        }
        if (!skipReason.isEmpty())
            return;
        src = diskRoot + QStringLiteral("/Cam");
        ASSERT_TRUE(QDir().mkpath(src));
    }
    void TearDown() override {
        ext4.reset();
        fuse.reset();
        CopyFixture::TearDown();
    }
    // Puts the photos' bytes in place, backs them up with the delete rule not yet due and edits those
    // that `edited` names (into `editedBytes`). On a disk of whole seconds all of it in one second, so
    // that the edits keep the change time that the backups recorded.
    void backUpThenEdit(int photos, const std::function<QString(int)> &rel,
                        const std::function<QByteArray(int)> &bytes, const std::function<bool(int)> &edited,
                        qint64 taken, QMap<int, QByteArray> &editedBytes) {
        const bool sameSecond = GetParam().meanwhile == Meanwhile::editInTheCopysSecond;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (sameSecond) {
                QDir(dst).removeRecursively();
                QDir().mkpath(dst);
                struct timespec clock {};
                ::clock_gettime(CLOCK_REALTIME, &clock);
                std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - clock.tv_nsec));
            }
            for (int i = 0; i < photos; ++i)
                writeFile(s(rel(i)), bytes(i), taken);
            // Copied more than a tick after their last change, unless the very second is the point.
            if (!sameSecond)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool deletes = GetParam().meanwhile != Meanwhile::editAfterACopyThatDeletesNothing;
            const CopySummary first = run(deletes ? rules(0, 14) : rules(0));
            ASSERT_FALSE(first.failure) << first.failure->toStdString();
            ASSERT_EQ(first.copied, photos);
            editedBytes.clear();
            bool inOneSecond = true;
            for (int i = 0; i < photos; ++i) {
                if (!edited(i))
                    continue;
                editInPlaceDatePutBack(s(rel(i)));
                editedBytes.insert(i, readAll(s(rel(i))));
                ASSERT_NE(editedBytes[i], bytes(i));
                const std::optional<SourceRecord> record = recordOf(b(rel(i)));
                ASSERT_EQ(record.has_value(), deletes) << rel(i).toStdString();
                if (!record)
                    continue;
                inOneSecond = inOneSecond && record->ctime.tv_nsec == 0 &&
                              record->copied.tv_sec == record->ctime.tv_sec &&
                              lstatOf(s(rel(i))).st_ctim.tv_sec == record->ctime.tv_sec;
            }
            if (!sameSecond || inOneSecond)
                return;
        }
        FAIL() << "never backed up and edited within the second of the photos' change";
    }

    std::unique_ptr<Ext4Image> ext4;
    std::unique_ptr<FuseDiskImage> fuse;
    QString diskRoot;
    QString skipReason;
};

TEST_P(EditSinceCopy, AnEditSinceTheCopyIsNeverDeleted) {
    const EditCase &c = GetParam();
    if (!skipReason.isEmpty())
        GTEST_SKIP() << skipReason.toStdString();
    constexpr int photos = 8;
    const qint64 taken = nowNs - 10 * nsPerDay;
    auto rel = [](int i) {
        return QStringLiteral("DCIM/10%1/IMG_%2.JPG").arg(i % 2).arg(i, 4, 10, QChar('0'));
    };
    auto original = [](int i) { return QByteArray(30000 + i, char('a' + i)); };
    auto edited = [&](int i) { return c.edits && i % 2 == 0; };
    QMap<int, QByteArray> editedBytes;
    backUpThenEdit(photos, rel, original, edited, taken, editedBytes);
    if (HasFatalFailure())
        return;
    const QString archive = dst + QStringLiteral("/Cam");
    const QString elsewhere = dir.filePath(QStringLiteral("Bigger disk"));
    switch (c.meanwhile) {
    case Meanwhile::nothing:
    case Meanwhile::edit:
    case Meanwhile::editInTheCopysSecond:
    case Meanwhile::editAfterACopyThatDeletesNothing:
        break;
    case Meanwhile::archiveChmod:
        ASSERT_EQ(
            runTool(QStringLiteral("/usr/bin/chmod"), {QStringLiteral("-R"), QStringLiteral("g+w"), archive}),
            QString());
        break;
    case Meanwhile::archiveChown:
        ASSERT_EQ(runTool(QStringLiteral("/usr/bin/chown"),
                          {QStringLiteral("-R"), QStringLiteral("1234:1234"), archive}),
                  QString());
        break;
    case Meanwhile::archiveAttribute:
        for (int i = 0; i < photos; ++i)
            ASSERT_EQ(::setxattr(QFile::encodeName(b(rel(i))).constData(), "user.rating", "5", 1, 0), 0);
        break;
    case Meanwhile::archiveHardLinked:
        ASSERT_EQ(runTool(QStringLiteral("/usr/bin/cp"), {QStringLiteral("-al"), archive, elsewhere}),
                  QString());
        break;
    case Meanwhile::archiveCopiedWithAttributes:
        ASSERT_EQ(runTool(QStringLiteral("/usr/bin/cp"), {QStringLiteral("-a"), dst, elsewhere}), QString());
        dst = elsewhere;
        break;
    case Meanwhile::archiveCopiedWithout:
        ASSERT_EQ(runTool(QStringLiteral("/usr/bin/rsync"),
                          {QStringLiteral("-a"), dst + QLatin1Char('/'), elsewhere}),
                  QString());
        dst = elsewhere;
        break;
    case Meanwhile::editUnderClockBehind:
        // Edited on a computer whose clock is a day behind: its change time comes before the backup's.
        for (int i : editedBytes.keys())
            ASSERT_EQ(ext4->setChangeTime(QStringLiteral("Cam/") + rel(i),
                                          lstatOf(b(rel(i))).st_ctim.tv_sec - 86'400),
                      QString());
        break;
    }
    // Held open, the untouched photos still tell after their deletion whether their bytes were read.
    std::map<int, Fd> untouched;
    std::map<int, struct timespec> readBefore;
    for (int i = 0; i < photos; ++i) {
        if (edited(i))
            continue;
        untouched[i] = Fd(::open(QFile::encodeName(s(rel(i))).constData(), O_PATH | O_CLOEXEC));
        readBefore[i] = lstatOf(s(rel(i))).st_atim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const CopySummary second = run(rules(0, 5));

    ASSERT_FALSE(second.failure) << second.failure->toStdString();
    EXPECT_EQ(second.errors, 0);
    EXPECT_EQ(second.deleted, photos - editedBytes.size()) << "the photos left as they were go";
    for (int i = 0; i < photos; ++i) {
        if (edited(i)) {
            EXPECT_TRUE(exists(s(rel(i)))) << "an edited photo stays: " << rel(i).toStdString();
            EXPECT_TRUE(readAll(s(rel(i))) == editedBytes[i]) << rel(i).toStdString();
            EXPECT_TRUE(readAll(b(rel(i))) == editedBytes[i])
                << "its new bytes archived: " << rel(i).toStdString();
            continue;
        }
        EXPECT_FALSE(exists(s(rel(i)))) << rel(i).toStdString();
        EXPECT_TRUE(readAll(b(rel(i))) == original(i)) << rel(i).toStdString();
        if (c.disk == SourceDisk::ext4) {
            struct stat st {};
            ASSERT_EQ(::fstat(untouched[i].get(), &st), 0);
            const bool read =
                st.st_atim.tv_sec != readBefore[i].tv_sec || st.st_atim.tv_nsec != readBefore[i].tv_nsec;
            EXPECT_EQ(read, c.untouchedRead) << "bytes read: " << rel(i).toStdString();
        }
        // Compared once, its source goes: no record is written onto its backup for runs that will not
        // ask it.
        if (c.meanwhile == Meanwhile::archiveCopiedWithout ||
            c.meanwhile == Meanwhile::editAfterACopyThatDeletesNothing) {
            EXPECT_FALSE(recordOf(b(rel(i)))) << rel(i).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditSinceCopy,
    ::testing::Values(
        EditCase{"untouched", SourceDisk::folder, Meanwhile::nothing, false, false},
        EditCase{"untouchedOnAnExt4Disk", SourceDisk::ext4, Meanwhile::nothing, false, false},
        EditCase{"edited", SourceDisk::folder, Meanwhile::edit, true, false},
        EditCase{"archiveChmod", SourceDisk::folder, Meanwhile::archiveChmod, true, false},
        EditCase{"archiveChown", SourceDisk::folder, Meanwhile::archiveChown, true, false},
        EditCase{"archiveSetfattr", SourceDisk::folder, Meanwhile::archiveAttribute, true, false},
        EditCase{"archiveHardLinked", SourceDisk::folder, Meanwhile::archiveHardLinked, true, false},
        EditCase{"archiveCopiedCpA", SourceDisk::folder, Meanwhile::archiveCopiedWithAttributes, true, false},
        EditCase{"archiveCopiedRsyncA", SourceDisk::folder, Meanwhile::archiveCopiedWithout, true, true},
        EditCase{"editUnderAClockBehind", SourceDisk::ext4, Meanwhile::editUnderClockBehind, true, false},
        EditCase{"wholeSecondsEditInTheCopysSecond", SourceDisk::ext4WholeSeconds,
                 Meanwhile::editInTheCopysSecond, true, false},
        EditCase{"backedUpWithoutADeleteRule", SourceDisk::folder,
                 Meanwhile::editAfterACopyThatDeletesNothing, true, true},
        EditCase{"exfatSource", SourceDisk::exfat, Meanwhile::edit, true, true},
        EditCase{"fuseSource", SourceDisk::fuse, Meanwhile::edit, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The preview asks what the deleting run asks, of the same files, and writes nothing: an edited photo is
// one the run would copy again and keep, an untouched one one it would delete, whether its backup carries
// the record of its source or (copied without it) only its bytes tell.
using EditedPreview = CopyFixture;

TEST_F(EditedPreview, ThePreviewSaysWhatTheDeletingRunWouldDo) {
    constexpr int photos = 6;
    const qint64 taken = nowNs - 10 * nsPerDay;
    auto rel = [](int i) { return QStringLiteral("DCIM/IMG_%1.JPG").arg(i); };
    for (int i = 0; i < photos; ++i)
        writeFile(s(rel(i)), QByteArray(20000, char('a' + i)), taken);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(run(rules(0, 14)).copied, photos);
    for (int i = 0; i < photos; i += 2)
        editInPlaceDatePutBack(s(rel(i)));

    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "with its record" : "archive copied without its record");
        if (!withRecord) {
            const QString elsewhere = dir.filePath(QStringLiteral("Bigger disk"));
            ASSERT_EQ(runTool(QStringLiteral("/usr/bin/rsync"),
                              {QStringLiteral("-a"), dst + QLatin1Char('/'), elsewhere}),
                      QString());
            dst = elsewhere;
        }
        DryRunCollector collector;
        const CopySummary preview = run(rules(0, 5), &collector);
        ASSERT_FALSE(preview.failure);
        EXPECT_EQ(preview.errors, 0);
        QMap<QString, DryRunVerdict> verdicts;
        for (const DryRunEntry &entry : collector.entries())
            verdicts.insert(entry.rel, entry.verdict);
        for (int i = 0; i < photos; ++i) {
            EXPECT_EQ(verdicts.value(rel(i)),
                      i % 2 == 0 ? DryRunVerdict::wouldCopy : DryRunVerdict::wouldDelete)
                << rel(i).toStdString();
            EXPECT_EQ(recordOf(b(rel(i))).has_value(), withRecord) << "a preview writes no record";
        }
        EXPECT_TRUE(exists(s(rel(1))));
    }
    const CopySummary deleting = run(rules(0, 5));
    EXPECT_EQ(deleting.deleted, photos / 2);
    EXPECT_EQ(deleting.copied, photos / 2);
}

// Which disks keep a change time that tells an edit: only those whose kernel driver alone sets it. Shares
// (CIFS, SMB, NFS), user-space file systems (sshfs, GVfs, ntfs-3g, exfat-fuse), FAT, exFAT, NTFS and any
// disk not known have their bytes compared.
TEST(ChangeTimeTrust, OnlyDisksWhoseOwnDriverKeepsTheChangeTime) {
    const struct {
        const char *name;
        unsigned long type;
        bool trusted;
    } cases[] = {
        {"ext4", 0xEF53UL, true},       {"XFS", 0x58465342UL, true},      {"Btrfs", 0x9123683EUL, true},
        {"tmpfs", 0x01021994UL, true},  {"CIFS", 0xFF534D42UL, false},    {"SMB2", 0xFE534D42UL, false},
        {"SMB", 0x517BUL, false},       {"NFS", 0x6969UL, false},         {"FUSE", 0x65735546UL, false},
        {"exFAT", 0x2011BAB0UL, false}, {"FAT", 0x4D44UL, false},         {"NTFS", 0x5346544EUL, false},
        {"ntfs3", 0x7366746EUL, false}, {"unknown", 0x12345678UL, false}, {"none", 0UL, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConfirmedFile::changeTimeTrusted(c.type), c.trusted) << c.name;
}

// Only a record equal in every value tells a photo unchanged, and only more than a tick after its last
// change; an earlier or later change time, another file or disk, a disk whose times are not trusted, a
// change in the copy's own tick: the bytes are compared.
TEST(SourceRecordRule, UnchangedOnlyWhenEqualAndPastTheTick) {
    ConfirmedFile file;
    file.size = 4000;
    file.mtime = {1'700'000'000, 0};
    file.ctime = {1'760'000'000, 123'456'789};
    file.dev = 2049;
    file.ino = 77;
    const uint64_t disk = 0x1122334455667788ULL;
    const SourceRecord record = SourceRecord::of(file, disk, {1'760'000'100, 0});
    auto with = [&](auto change) {
        ConfirmedFile now = file;
        change(now);
        return now;
    };
    const struct {
        const char *name;
        ConfirmedFile now;
        uint64_t disk;
        bool trusted;
        bool unchanged;
    } cases[] = {
        {"equal", file, disk, true, true},
        {"plugged in again under another device number", with([](ConfirmedFile &f) { f.dev = 2065; }), disk,
         true, true},
        {"change time earlier (a clock behind)", with([](ConfirmedFile &f) { f.ctime.tv_sec -= 86'400; }),
         disk, true, false},
        {"change time a nanosecond earlier", with([](ConfirmedFile &f) { f.ctime.tv_nsec -= 1; }), disk, true,
         false},
        {"change time later", with([](ConfirmedFile &f) { f.ctime.tv_sec += 1; }), disk, true, false},
        {"another inode", with([](ConfirmedFile &f) { f.ino = 78; }), disk, true, false},
        {"another size", with([](ConfirmedFile &f) { f.size = 4001; }), disk, true, false},
        {"another date", with([](ConfirmedFile &f) { f.mtime.tv_nsec = 1; }), disk, true, false},
        {"another disk", file, disk + 1, true, false},
        {"times not trusted", file, disk, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(record.tellsUnchanged(c.now, c.disk, c.trusted), c.unchanged) << c.name;

    // A disk without a name of its own is known by its device number.
    const SourceRecord unnamed = SourceRecord::of(file, 0, {1'760'000'100, 0});
    EXPECT_TRUE(unnamed.tellsUnchanged(file, 0, true));
    EXPECT_FALSE(unnamed.tellsUnchanged(with([](ConfirmedFile &f) { f.dev = 2065; }), 0, true));

    // Copied in the tick of the change, or (whole seconds) in its second: an edit after the copy may
    // carry the same change time.
    const struct {
        const char *name;
        struct timespec ctime;
        struct timespec copied;
        bool unchanged;
    } ticks[] = {
        {"in the same tick", {1'760'000'000, 123'456'789}, {1'760'000'000, 124'000'000}, false},
        {"a second later", {1'760'000'000, 123'456'789}, {1'760'000'001, 123'456'789}, true},
        {"copied before the change (a clock ahead)", {1'760'000'000, 123'456'789}, {1'759'999'000, 0}, false},
        {"whole seconds, the same second", {1'760'000'000, 0}, {1'760'000'000, 900'000'000}, false},
        {"whole seconds, just into the next second", {1'760'000'000, 0}, {1'760'000'001, 0}, false},
        {"whole seconds, two seconds later", {1'760'000'000, 0}, {1'760'000'002, 0}, true},
    };
    for (const auto &t : ticks) {
        ConfirmedFile changed = file;
        changed.ctime = t.ctime;
        EXPECT_EQ(SourceRecord::of(changed, disk, t.copied).tellsUnchanged(changed, disk, true), t.unchanged)
            << t.name;
    }
}

// The record as the archive file carries it: what is written reads back the same; anything else, cut
// short, padded, spelt otherwise or far too long, is no record.
TEST(SourceRecordText, ReadsExactlyWhatIsWritten) {
    ConfirmedFile file;
    file.size = 123456;
    file.mtime = {-86'400, 5};
    file.ctime = {1'760'000'000, 999'999'999};
    file.dev = 66306;
    file.ino = 18'446'744'073'709'551'615ULL;
    const SourceRecord record = SourceRecord::of(file, 0xABCDEF0012345678ULL, {1'760'000'009, 0});
    const std::string text = SourceRecord::encode(record);
    EXPECT_EQ(text, "kestrune source 1 fs=abcdef0012345678 dev=66306 ino=18446744073709551615 size=123456 "
                    "mtime=-86400.000000005 ctime=1760000000.999999999 copied=1760000009.000000000");
    ASSERT_TRUE(SourceRecord::decode(text));
    EXPECT_TRUE(*SourceRecord::decode(text) == record);
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string out = text;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    for (const std::string &bad : {std::string(), text.substr(0, text.size() - 1), text + " ", text + "0",
                                   replaced("source 1", "source 2"), replaced("source 1", "source 3"),
                                   text + " sha256=" + std::string(64, 'a'), replaced("abcdef", "ABCDEF"),
                                   replaced("dev=66306", "dev=066306"), replaced("dev=66306", "dev=+66306"),
                                   replaced("dev=66306", "dev=-1"), replaced("size=123456", "size=-5"),
                                   replaced(".000000005", ".5"), replaced(".000000005", ".0000000050"),
                                   replaced("ino=18446744073709551615", "ino=18446744073709551616"),
                                   replaced("mtime=-86400", "mtime=-0"), std::string(300, 'k')})
        EXPECT_FALSE(SourceRecord::decode(bad)) << bad;

    // With the SHA-256 of the bytes as copied: the second form, the digest last.
    SourceRecord hashed = record;
    hashed.sha256 = Sha256::Digest{};
    for (size_t i = 0; i < hashed.sha256->size(); ++i)
        (*hashed.sha256)[i] = uint8_t(i * 17 + 3);
    const std::string hashedText = SourceRecord::encode(hashed);
    EXPECT_EQ(hashedText, "kestrune source 2" + text.substr(17) +
                              " sha256=031425364758697a8b9cadbecfe0f102132435465768798a9bacbdcedff00112");
    EXPECT_LE(hashedText.size(), SourceRecord::largest);
    ASSERT_TRUE(SourceRecord::decode(hashedText));
    EXPECT_TRUE(*SourceRecord::decode(hashedText) == hashed);
    EXPECT_FALSE(*SourceRecord::decode(text) == hashed) << "the digest is part of the record";
    for (const std::string &bad :
         {hashedText.substr(0, hashedText.size() - 1), hashedText + "0", hashedText + " ",
          "kestrune source 1" + hashedText.substr(17), "kestrune source 2" + text.substr(17),
          hashedText.substr(0, hashedText.size() - 64) + std::string(64, 'A'),
          hashedText.substr(0, hashedText.size() - 64) + std::string(63, 'a') + "g"})
        EXPECT_FALSE(SourceRecord::decode(bad)) << bad;
}
} // namespace EditSinceCopyCases
