// An archive copy changed after its backup while its source stayed as it was: rewritten in place with its
// times put back, zero-filled, another file put over it (by `cp --preserve=all`, or by a reflink on a disk
// that shares blocks), or bytes changed on the disk beneath the file system. Each keeps the copy's inode,
// size and date, and so its record of the source; only its bytes tell. The source never goes then: it
// is copied again and kept, with words in the log and the summary, and the preview says the same.
#include "CopyTestSupport.h"
#include "KernelDiskImage.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopyTime.h"
#include "Copy/DeletePreview.h"
#include "Copy/Fd.h"
#include "Copy/FileCopy.h"
#include "Copy/SourceRecord.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

// Named: the test files are compiled together, where helpers of the same names meet.
namespace ChangedArchiveCopyCases {

const QString kChanged = QStringLiteral("DCIM/IMG_0001.JPG");
const QString kUntouched = QStringLiteral("DCIM/IMG_0002.JPG");
const QString kWords = QStringLiteral("its archive copy no longer holds its bytes");

QByteArray photoBytes(char fill) {
    QByteArray bytes(3 * 4096 + 1000, fill);
    for (qsizetype i = 0; i < bytes.size(); i += 97)
        bytes[i] = char(i % 251);
    return bytes;
}

// Waits (bounded) until the clock is more than a tick past the file's last change: from then on a run
// relies on what it reads of the file while its change time stays as it was (a record made of a photo's
// bytes, the walk's read of an archive copy).
void waitPastItsTick(const QString &path) {
    const struct stat st = lstatOf(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CopyTime::nsOf(SourceRecord::now()) - CopyTime::nsOf(st.st_ctim) <=
               SourceRecord::tickNs(st.st_ctim) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Writes over the open file's bytes at the offset, its size kept and its times put back.
void overwriteKeepingTimes(const QString &path, qint64 offset, const QByteArray &bytes, bool truncateFirst) {
    const struct stat before = lstatOf(path);
    Fd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | (truncateFirst ? O_TRUNC : 0)));
    ASSERT_TRUE(fd.valid()) << std::strerror(errno);
    if (truncateFirst) {
        ASSERT_EQ(::ftruncate(fd.get(), before.st_size), 0);
    }
    if (!bytes.isEmpty()) {
        ASSERT_EQ(::pwrite(fd.get(), bytes.constData(), size_t(bytes.size()), offset), bytes.size());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// The record as written before records held a digest of the bytes.
void dropDigest(const QString &path) {
    std::optional<SourceRecord> record = recordOf(path);
    ASSERT_TRUE(record && record->sha256);
    record->sha256.reset();
    const std::string text = SourceRecord::encode(*record);
    ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), SourceRecord::attributeName, text.data(),
                          text.size(), 0),
              0);
}

enum class Change {
    nothing,
    rewrittenTimesPutBack,
    zeroFilled,
    cpPreserveAll,
    cpReflink,
    beneathTheFileSystem,
    oldRecordRewritten,
    oldRecordNothing,
};

struct ChangeCase {
    const char *name;
    Change change;
    // Where the archive is: a folder beside the source, or a disk image of its own.
    std::optional<KernelDiskImage::Format> disk;
    // The source stays and is copied again.
    bool kept;
    // The words say its archive copy changed (where no record tells which side did, the bytes of both
    // are compared, and it is said to have changed).
    bool copyWords;
};

void PrintTo(const ChangeCase &c, std::ostream *out) {
    *out << c.name;
}

class ChangedArchiveCopy : public CopyFixture, public ::testing::WithParamInterface<ChangeCase> {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        if (const std::optional<KernelDiskImage::Format> format = GetParam().disk) {
            disk = std::make_unique<KernelDiskImage>(*format);
            if (!disk->unavailableReason().isEmpty())
                GTEST_SKIP() << disk->unavailableReason().toStdString();
            dst = disk->mountPoint() + QStringLiteral("/Archive");
            ASSERT_TRUE(QDir().mkpath(dst));
        }
    }
    void TearDown() override {
        disk.reset();
        CopyFixture::TearDown();
    }

    void change(const QString &copy) {
        const qint64 size = lstatOf(copy).st_size;
        // Another photo of the same size and date, as another card's file of that name may be.
        const QString other = QFileInfo(copy).absolutePath() + QStringLiteral("/other.bin");
        auto writeOther = [&] {
            writeFile(other, photoBytes('z'), mtimeOf(copy));
            ASSERT_EQ(QFileInfo(other).size(), size);
        };
        switch (GetParam().change) {
        case Change::nothing:
        case Change::oldRecordNothing:
            break;
        case Change::rewrittenTimesPutBack:
        case Change::oldRecordRewritten:
            overwriteKeepingTimes(copy, size / 2, QByteArray(64, 'E'), false);
            break;
        case Change::zeroFilled:
            overwriteKeepingTimes(copy, 0, {}, true);
            break;
        case Change::cpPreserveAll:
            writeOther();
            ASSERT_EQ(runTool(QStringLiteral("/usr/bin/cp"), {QStringLiteral("--preserve=all"), other, copy}),
                      QString());
            break;
        case Change::cpReflink:
            writeOther();
            ASSERT_EQ(runTool(QStringLiteral("/usr/bin/cp"), {QStringLiteral("--reflink=always"),
                                                              QStringLiteral("--preserve=all"), other, copy}),
                      QString());
            break;
        case Change::beneathTheFileSystem: {
            const qint64 offset = disk->diskOffsetOf(copy);
            ASSERT_GE(offset, 0);
            ASSERT_EQ(disk->writeBeneath(offset + 4096, QByteArray(4096, 'X')), QString());
            break;
        }
        }
        QFile::remove(other);
        if (GetParam().change == Change::oldRecordNothing || GetParam().change == Change::oldRecordRewritten)
            dropDigest(copy);
    }

    std::unique_ptr<KernelDiskImage> disk;
};

TEST_P(ChangedArchiveCopy, AnArchiveCopyChangedSinceItsBackupNeverLetsItsSourceGo) {
    const ChangeCase &c = GetParam();
    const qint64 taken = nowNs - 10 * nsPerDay;
    writeFile(s(kChanged), photoBytes('a'), taken);
    writeFile(s(kUntouched), photoBytes('b'), taken);
    // Copied more than a tick after the photos' last change, so that their records tell.
    waitPastItsTick(s(kChanged));
    waitPastItsTick(s(kUntouched));
    const CopySummary first = run(rules(0, 14));
    ASSERT_FALSE(first.failure) << first.failure->toStdString();
    ASSERT_EQ(first.copied, 2);
    const struct stat before = lstatOf(b(kChanged));
    change(b(kChanged));
    if (HasFatalFailure())
        return;
    const struct stat after = lstatOf(b(kChanged));
    ASSERT_EQ(after.st_ino, before.st_ino) << "the copy is still the file its record is on";
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(mtimeOf(b(kChanged)), taken);
    waitPastItsTick(b(kChanged));
    waitPastItsTick(b(kUntouched));
    if (c.change != Change::nothing && c.change != Change::oldRecordNothing) {
        ASSERT_NE(readAll(b(kChanged)), photoBytes('a')) << "the case changes the copy's bytes";
    }

    // The preview asks the same question and says why it keeps the photo.
    DryRunCollector collector;
    const CopySummary preview = run(rules(0, 5), &collector);
    ASSERT_FALSE(preview.failure);
    QMap<QString, DryRunEntry> entries;
    for (const DryRunEntry &entry : collector.entries())
        entries.insert(entry.rel, entry);
    EXPECT_EQ(entries.value(kChanged).verdict,
              c.kept ? DryRunVerdict::wouldCopy : DryRunVerdict::wouldDelete);
    EXPECT_EQ(entries.value(kChanged).archiveCopyDiffers, c.kept && c.copyWords);
    EXPECT_EQ(entries.value(kUntouched).verdict, DryRunVerdict::wouldDelete);
    DeletePreview::SourceResult result;
    result.summary = preview;
    result.entries = collector.entries();
    EXPECT_EQ(result.logSummary().contains(kWords), c.kept && c.copyWords)
        << result.logSummary().toStdString();

    LogCapture log;
    const CopySummary deleting = run(rules(0, 5));
    ASSERT_FALSE(deleting.failure) << deleting.failure->toStdString();
    EXPECT_EQ(deleting.errors, 0) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(exists(s(kUntouched)));
    EXPECT_EQ(readAll(b(kUntouched)), photoBytes('b'));
    EXPECT_EQ(exists(s(kChanged)), c.kept);
    EXPECT_EQ(readAll(b(kChanged)), photoBytes('a')) << "the photo's bytes are in the archive";
    EXPECT_EQ(deleting.deleted, c.kept ? 1 : 2);
    EXPECT_EQ(deleting.copied, c.kept ? 1 : 0) << "copied again";
    const QString shownSource = CopyPaths::shown(QFile::encodeName(s(kChanged)).toStdString());
    const QString line =
        (c.copyWords ? kWords + QStringLiteral(", copied again and not deleted: ")
                     : QStringLiteral("changed since its backup, copied again and not deleted: ")) +
        shownSource;
    EXPECT_EQ(log.messages(QStringLiteral("copy")).contains(QStringLiteral("Main Images: ") + line), c.kept)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(deleting.archiveCopyDiffers, c.kept && c.copyWords ? 1 : 0);
    EXPECT_EQ(deleting.text().contains(QStringLiteral("kept 1: ") + kWords), c.kept && c.copyWords)
        << deleting.text().toStdString();

    // The copy made again holds the photo: the next run lets it go.
    if (c.kept) {
        const CopySummary next = run(rules(0, 5));
        EXPECT_EQ(next.deleted, 1);
        EXPECT_FALSE(exists(s(kChanged)));
        EXPECT_EQ(readAll(b(kChanged)), photoBytes('a'));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedArchiveCopy,
    ::testing::Values(
        ChangeCase{"untouched", Change::nothing, std::nullopt, false, false},
        ChangeCase{"rewrittenInPlaceTimesPutBack", Change::rewrittenTimesPutBack, std::nullopt, true, true},
        ChangeCase{"zeroFilled", Change::zeroFilled, std::nullopt, true, true},
        ChangeCase{"cpPreserveAllOfAnotherFile", Change::cpPreserveAll, std::nullopt, true, true},
        ChangeCase{"cpReflinkOfAnotherFileOnBtrfs", Change::cpReflink, KernelDiskImage::Format::btrfs, true,
                   true},
        ChangeCase{"bytesChangedBeneathTheFileSystem", Change::beneathTheFileSystem,
                   KernelDiskImage::Format::ext4, true, true},
        ChangeCase{"recordWithoutDigestCopyRewritten", Change::oldRecordRewritten, std::nullopt, true, false},
        ChangeCase{"recordWithoutDigestUntouched", Change::oldRecordNothing, std::nullopt, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The digest a deletion holds an archive copy to: of exactly the bytes the file holds, its size as
// confirmed; a file that holds a byte more or less has none. One hash reads file after file.
TEST(ArchiveCopyDigest, IsOfExactlyTheConfirmedSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto pread = [](int fd, void *buffer, size_t count, off_t offset) {
        return ::pread(fd, buffer, count, offset);
    };
    Sha256 hash;
    const struct {
        const char *name;
        qint64 size;
    } files[] = {{"empty", 0},
                 {"small", 3},
                 {"a whole room", 1024 * 1024},
                 {"over a room", 3 * 1024 * 1024 + 7},
                 {"small after large", 5000}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        QByteArray bytes(f.size, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131) % 256);
        const QString path = dir.filePath(QString::fromUtf8(f.name));
        writeFile(path, bytes, 0);
        Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        const std::optional<Sha256::Digest> digest = hash.ofFile(fd.get(), f.size, pread);
        ASSERT_TRUE(digest);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(digest->data()), 32), expected);
        EXPECT_EQ(Sha256::fromHex(Sha256::hex(*digest)), digest);
        EXPECT_FALSE(hash.ofFile(fd.get(), f.size + 1, pread)) << "a byte short";
        EXPECT_EQ(errno, 0);
        if (f.size > 0) {
            EXPECT_FALSE(hash.ofFile(fd.get(), f.size - 1, pread)) << "a byte more";
            EXPECT_EQ(errno, 0);
        }
    }
    EXPECT_FALSE(hash.ofFile(-1, 10, pread)) << "a read that fails";
    EXPECT_EQ(errno, EBADF);
    for (const std::string &bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'), std::string(64, 'g')})
        EXPECT_FALSE(Sha256::fromHex(bad)) << bad;
}

// Between the walk, which read the backup's record and bytes, and the deletion, the backup is replaced by
// another file of the same size and date, or rewritten in place with its times put back: what the walk read
// speaks only of the file it read, as it was, and the file now under the name is read before the source
// goes. Only one that holds the photo's bytes lets it go.
using ArchiveCopyReplacedAfterTheWalk = CopyFixture;

TEST_F(ArchiveCopyReplacedAfterTheWalk, TheShortcutHoldsOnlyForTheFileTheWalkRead) {
    enum class Put {
        otherBytesWithItsRecord,
        otherBytesWithoutRecord,
        itsOwnBytesWithoutRecord,
        rewrittenInPlace
    };
    const struct {
        const char *name;
        Put put;
        bool kept;
        bool copyWords;
    } cases[] = {
        {"other bytes, carrying the record the walk read", Put::otherBytesWithItsRecord, true, true},
        {"other bytes, without a record", Put::otherBytesWithoutRecord, true, false},
        {"the photo's own bytes, without a record", Put::itsOwnBytesWithoutRecord, false, false},
        {"rewritten in place, its times put back", Put::rewrittenInPlace, true, true},
    };
    const qint64 taken = nowNs - 10 * nsPerDay;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(src).removeRecursively();
        QDir(dst).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dst));
        writeFile(s(kChanged), photoBytes('a'), taken);
        writeFile(s(kUntouched), photoBytes('b'), taken);
        waitPastItsTick(s(kChanged));
        waitPastItsTick(s(kUntouched));
        ASSERT_EQ(run(rules(0, 14)).copied, 2);
        waitPastItsTick(b(kChanged));

        bool replaced = false;
        CopyFaults::setPauseHook([&](CopyFaults::Pause at, const std::string &rel) {
            if (at != CopyFaults::Pause::beforeDelete || rel != QFile::encodeName(kChanged).toStdString())
                return;
            const QString copy = b(kChanged);
            if (c.put == Put::rewrittenInPlace) {
                overwriteKeepingTimes(copy, 100, QByteArray(64, 'E'), false);
                replaced = true;
                return;
            }
            const QString swap = b(QStringLiteral("DCIM/swap.bin"));
            writeFile(swap, c.put == Put::itsOwnBytesWithoutRecord ? photoBytes('a') : photoBytes('z'),
                      mtimeOf(copy));
            if (c.put == Put::otherBytesWithItsRecord) {
                char value[SourceRecord::largest + 1];
                const ssize_t got = ::lgetxattr(QFile::encodeName(copy).constData(),
                                                SourceRecord::attributeName, value, sizeof value);
                ASSERT_GT(got, 0);
                ASSERT_EQ(::lsetxattr(QFile::encodeName(swap).constData(), SourceRecord::attributeName, value,
                                      size_t(got), 0),
                          0);
            }
            ASSERT_EQ(::rename(QFile::encodeName(swap).constData(), QFile::encodeName(copy).constData()), 0);
            replaced = true;
        });
        LogCapture log;
        const CopySummary deleting = run(rules(0, 5));
        CopyFaults::setPauseHook({});
        ASSERT_TRUE(replaced);
        ASSERT_FALSE(deleting.failure) << deleting.failure->toStdString();
        EXPECT_EQ(deleting.errors, 0) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(exists(s(kUntouched)));
        EXPECT_EQ(exists(s(kChanged)), c.kept);
        EXPECT_EQ(readAll(b(kChanged)), photoBytes('a'));
        EXPECT_EQ(deleting.copied, c.kept ? 1 : 0);
        EXPECT_EQ(deleting.archiveCopyDiffers, c.copyWords ? 1 : 0)
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// A disk that does not keep what it is given: the copy's bytes change between their write and the copy's
// rename. The copy is read back before its source goes, so the source stays, with words; the next run,
// its source as recorded and its copy not, copies it again, and the one after lets it go.
TEST_F(ArchiveCopyReplacedAfterTheWalk, ACopyReadBackAsOtherBytesKeepsItsSource) {
    writeFile(s(kChanged), photoBytes('a'), nowNs - 10 * nsPerDay);
    waitPastItsTick(s(kChanged));
    const std::string name = QFile::encodeName(QFileInfo(kChanged).fileName()).toStdString();
    const QString partial =
        b(QStringLiteral("DCIM/")) + QString::fromStdString(FileCopy::partialNameOf(name));
    bool changed = false;
    CopyFaults::setPauseHook([&](CopyFaults::Pause at, const std::string &copied) {
        if (at != CopyFaults::Pause::afterCopyBytes || copied != name || changed)
            return;
        Fd fd(::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid()) << partial.toStdString();
        ASSERT_EQ(::pwrite(fd.get(), "XXXX", 4, 10), 4);
        changed = true;
    });
    LogCapture log;
    const CopySummary first = run(rules(0, 5));
    CopyFaults::setPauseHook({});
    ASSERT_TRUE(changed);
    EXPECT_EQ(first.copied, 1);
    EXPECT_EQ(first.deleted, 0);
    EXPECT_EQ(first.errors, 1);
    EXPECT_EQ(first.archiveCopyDiffers, 1);
    EXPECT_TRUE(exists(s(kChanged)));
    const QString shownSource = CopyPaths::shown(QFile::encodeName(s(kChanged)).toStdString());
    EXPECT_TRUE(log.messages(QStringLiteral("copy"))
                    .contains(QStringLiteral("Main Images: ") + kWords + QStringLiteral(", not deleted: ") +
                              shownSource))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    waitPastItsTick(b(kChanged));
    const CopySummary again = run(rules(0, 5));
    EXPECT_EQ(again.copied, 1);
    EXPECT_EQ(again.deleted, 0);
    EXPECT_EQ(again.archiveCopyDiffers, 1);
    EXPECT_EQ(readAll(b(kChanged)), photoBytes('a'));
    const CopySummary last = run(rules(0, 5));
    EXPECT_EQ(last.deleted, 1);
    EXPECT_FALSE(exists(s(kChanged)));
}

// A photo's archive copy is read once in the photo's life, by the run that deletes it: runs before, while
// the photo is not old enough to go, read neither it nor its copy. (Its access time tells: the copy's is
// older than its change time, so any read moves it.)
using ArchiveCopyReads = CopyFixture;

TEST_F(ArchiveCopyReads, OnlyTheRunThatDeletesAPhotoReadsItsArchiveCopy) {
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dst).constData(), &fs), 0);
    if (fs.f_flag & ST_NOATIME)
        GTEST_SKIP() << "the test folder's disk keeps no access times";
    writeFile(s(kChanged), photoBytes('a'), nowNs - 10 * nsPerDay);
    waitPastItsTick(s(kChanged));
    ASSERT_EQ(run(rules(0, 30)).copied, 1);
    waitPastItsTick(b(kChanged));
    const struct stat copied = lstatOf(b(kChanged));
    const struct stat source = lstatOf(s(kChanged));
    ASSERT_LT(CopyTime::nsOf(copied.st_atim), CopyTime::nsOf(copied.st_ctim));
    auto sameAccess = [](const struct stat &a, const struct stat &b) {
        return CopyTime::nsOf(a.st_atim) == CopyTime::nsOf(b.st_atim);
    };
    for (int i = 0; i < 2; ++i) {
        const CopySummary again = run(rules(0, 30));
        EXPECT_EQ(again.unchanged, 1);
        EXPECT_EQ(again.deleted, 0);
        EXPECT_TRUE(sameAccess(lstatOf(b(kChanged)), copied)) << "no byte of the copy read";
        EXPECT_TRUE(sameAccess(lstatOf(s(kChanged)), source)) << "no byte of the photo read";
    }
    // Held open, the copy tells after the deletion that it was read; the photo, that it was not.
    Fd sourceHeld(::open(QFile::encodeName(s(kChanged)).constData(), O_PATH | O_CLOEXEC));
    const CopySummary deleting = run(rules(0, 5));
    EXPECT_EQ(deleting.deleted, 1);
    EXPECT_FALSE(sameAccess(lstatOf(b(kChanged)), copied)) << "the copy read before its source went";
    struct stat held {};
    ASSERT_EQ(::fstat(sourceHeld.get(), &held), 0);
    EXPECT_TRUE(sameAccess(held, source)) << "the record vouches for the photo: its bytes are not read";
}

} // namespace ChangedArchiveCopyCases
