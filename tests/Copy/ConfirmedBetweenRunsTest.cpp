// A source file is deleted only while it is still what its backup holds, also when that backup was made
// by an earlier run: an edit in place at the same size, its date put back as `touch -r` does, passes the
// comparison by size and date, but the photo is copied again (the backup it replaces kept) and stays.
#include "CopyTestSupport.h"

#include "Copy/ConfirmedFile.h"
#include "Copy/CopyFaults.h"
#include "Copy/Fd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 tenDaysUnit = nsPerDay;

bool ctimeLater(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Rewrites the middle of the file at the same size and puts its dates back, as an editor followed by
// `touch -r` does; made again until its change time is past `after` (the clock moves by ticks).
void editInPlaceDatePutBack(const QString &path, const struct timespec &after) {
    const QByteArray name = QFile::encodeName(path);
    const struct stat before = lstatOf(path);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Fd fd(::open(name.constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid()) << std::strerror(errno);
        const QByteArray edit(64, char('A' + attempt % 26));
        ASSERT_EQ(::pwrite(fd.get(), edit.constData(), size_t(edit.size()), before.st_size / 2), edit.size());
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd.get(), times), 0);
        struct stat now {};
        ASSERT_EQ(::fstat(fd.get(), &now), 0);
        ASSERT_EQ(now.st_size, before.st_size);
        if (ctimeLater(now.st_ctim, after))
            return;
        ::usleep(2000);
    }
    FAIL() << "the change time never moved past the backup's";
}

QStringList filesLeftIn(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct ChangeTimeCase {
    const char *name;
    // The source's disk is taken for one whose change times tell nothing: the bytes are compared.
    bool bytesCompared;
};

class ConfirmedBetweenRuns : public CopyFixture, public ::testing::WithParamInterface<ChangeTimeCase> {
protected:
    void SetUp() override {
        CopyFixture::SetUp();
        if (GetParam().bytesCompared)
            CopyFaults::inject(CopyFaults::Step::changeTimes, 1);
    }
    QString kept(const QString &rel) const {
        return dst + QStringLiteral("/.kestrune-replaced/2026-06-15_120000_Cam_backup/Cam/") + rel;
    }
};

// 24 photos ten days old, backed up while the delete rule (14 days) is not due; 12 of them then edited in
// place. With the rule at 5 days the 12 untouched ones go, the 12 edited ones stay, their new bytes are
// archived and their old backups kept; the run after that confirms the new backups and deletes them.
TEST_P(ConfirmedBetweenRuns, EditedInPlaceBetweenRunsIsCopiedAgainAndNeverDeleted) {
    constexpr int photos = 24;
    const qint64 taken = nowNs - 10 * tenDaysUnit;
    auto rel = [](int i) {
        return QStringLiteral("DCIM/%1/IMG_%2.JPG").arg(100 + i % 3).arg(i, 4, 10, QChar('0'));
    };
    auto original = [](int i) { return QByteArray(20000 + i, char('a' + i % 26)); };
    for (int i = 0; i < photos; ++i)
        writeFile(s(rel(i)), original(i), taken);

    const CopySummary first = run(rules(0, 14));
    ASSERT_FALSE(first.failure);
    ASSERT_EQ(first.copied, photos);
    ASSERT_EQ(first.deleted, 0);

    QMap<int, QByteArray> edited;
    for (int i = 0; i < photos; i += 2) {
        editInPlaceDatePutBack(s(rel(i)), lstatOf(b(rel(i))).st_ctim);
        edited.insert(i, readAll(s(rel(i))));
        ASSERT_NE(edited[i], original(i));
        ASSERT_EQ(mtimeOf(s(rel(i))), taken);
    }
    LogCapture log;

    const CopySummary second = run(rules(0, 5));

    EXPECT_FALSE(second.failure);
    EXPECT_EQ(second.errors, 0);
    EXPECT_EQ(second.deleted, photos / 2) << "only the photos left as they were";
    EXPECT_EQ(second.copied, photos / 2) << "each edited photo copied again";
    EXPECT_EQ(second.unchanged, photos / 2);
    for (int i = 0; i < photos; ++i) {
        if (edited.contains(i)) {
            EXPECT_TRUE(readAll(s(rel(i))) == edited[i]) << "the source stays: " << rel(i).toStdString();
            EXPECT_TRUE(readAll(b(rel(i))) == edited[i])
                << "the new bytes archived: " << rel(i).toStdString();
            EXPECT_TRUE(readAll(kept(rel(i))) == original(i))
                << "the old backup kept: " << rel(i).toStdString();
            EXPECT_TRUE(log.contains(
                LogLevel::info, QStringLiteral("Main Images: changed since its backup, copied again and not "
                                               "deleted: ") +
                                    s(rel(i))));
        } else {
            EXPECT_FALSE(exists(s(rel(i)))) << rel(i).toStdString();
            EXPECT_TRUE(readAll(b(rel(i))) == original(i)) << rel(i).toStdString();
            EXPECT_FALSE(exists(kept(rel(i)))) << rel(i).toStdString();
        }
    }
    EXPECT_EQ(reports.last().filesDone, reports.last().filesTotal);

    // The new backups were made by the run before: now they hold the photos, which go.
    const CopySummary third = run(rules(0, 5));
    EXPECT_FALSE(third.failure);
    EXPECT_EQ(third.copied, 0);
    EXPECT_EQ(third.deleted, photos / 2);
    EXPECT_TRUE(filesLeftIn(src).isEmpty()) << filesLeftIn(src).join(' ').toStdString();
    for (int i : edited.keys())
        EXPECT_TRUE(readAll(b(rel(i))) == edited[i]);
}

INSTANTIATE_TEST_SUITE_P(Disks, ConfirmedBetweenRuns,
                         ::testing::Values(ChangeTimeCase{"changeTimesTold", false},
                                           ChangeTimeCase{"bytesCompared", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Edited in place while it is copied, its date put back: what the copy read may be neither version, and
// the backup it would make, renamed after the edit, would look newer than the photo's change. It is not
// taken; the next run copies the new bytes, and only then does the photo go.
using CopiedWhileEdited = CopyFixture;

TEST_F(CopiedWhileEdited, AnEditInPlaceDuringTheCopyIsNotTakenForItsBackup) {
    const QByteArray before(50000, 'o');
    writeFile(s("DCIM/IMG_0001.JPG"), before, nowNs - 10 * nsPerDay);
    CopyFaults::setPauseHook([&](CopyFaults::Pause at, const std::string &name) {
        if (at == CopyFaults::Pause::afterCopyBytes && name == "IMG_0001.JPG")
            editInPlaceDatePutBack(s("DCIM/IMG_0001.JPG"), lstatOf(s("DCIM/IMG_0001.JPG")).st_ctim);
    });
    LogCapture log;

    const CopySummary first = run(rules(0, 14));

    CopyFaults::setPauseHook({});
    EXPECT_FALSE(first.failure);
    EXPECT_EQ(first.copied, 0);
    EXPECT_EQ(first.errors, 1);
    EXPECT_FALSE(exists(b("DCIM/IMG_0001.JPG")));
    EXPECT_FALSE(exists(b("DCIM/.IMG_0001.JPG.kestrune-partial")));
    EXPECT_TRUE(log.contains(LogLevel::error,
                             QStringLiteral("Main Images: copy failed %1: changed while it was copied")
                                 .arg(s("DCIM/IMG_0001.JPG"))))
        << log.allText().toStdString();
    const QByteArray edited = readAll(s("DCIM/IMG_0001.JPG"));
    ASSERT_NE(edited, before);

    const CopySummary second = run(rules(0, 5));
    EXPECT_FALSE(second.failure);
    EXPECT_EQ(second.copied, 1);
    EXPECT_EQ(second.deleted, 1);
    EXPECT_TRUE(readAll(b("DCIM/IMG_0001.JPG")) == edited);
}

// The bytes of two files, read from the start: where they differ, and where one holds more than the size
// that was confirmed, at the edges of the reads.
TEST(ConfirmedFileBytes, SameOnlyWhereEveryByteAndTheLengthAgree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 chunk = 256 * 1024;
    struct Case {
        const char *name;
        qint64 size;
        // The second file: a byte changed at this place (-1: none), and bytes added or taken at its end.
        qint64 changedAt;
        qint64 lengthDelta;
        int expected;
    } const cases[] = {
        {"emptyAlike", 0, -1, 0, 1},
        {"emptyAgainstOneByte", 0, -1, 1, 0},
        {"oneReadAlike", 1000, -1, 0, 1},
        {"exactlyOneReadAlike", chunk, -1, 0, 1},
        {"severalReadsAlike", 3 * chunk + 17, -1, 0, 1},
        {"firstByte", 3 * chunk + 17, 0, 0, 0},
        {"lastByteOfARead", 3 * chunk + 17, chunk - 1, 0, 0},
        {"lastByte", 3 * chunk + 17, 3 * chunk + 16, 0, 0},
        {"oneMoreAfterAWholeRead", chunk, -1, 1, 0},
        {"oneLess", 3 * chunk + 17, -1, -1, 0},
    };
    const ConfirmedFile::Read read = [](int fd, void *buffer, size_t count, off_t offset) {
        return ::pread(fd, buffer, count, offset);
    };
    for (const Case &c : cases) {
        QByteArray bytes(c.size, 'x');
        for (qint64 i = 0; i < c.size; ++i)
            bytes[i] = char(i * 31 % 251);
        QByteArray other = bytes;
        if (c.changedAt >= 0)
            other[c.changedAt] = char(other[c.changedAt] ^ 0x40);
        if (c.lengthDelta > 0)
            other.append(QByteArray(c.lengthDelta, 'y'));
        else if (c.lengthDelta < 0)
            other.chop(-c.lengthDelta);
        const QString a = dir.filePath(QStringLiteral("a"));
        const QString b = dir.filePath(QStringLiteral("b"));
        writeFile(a, bytes, 0);
        writeFile(b, other, 0);
        Fd fa(::open(QFile::encodeName(a).constData(), O_RDONLY | O_CLOEXEC));
        Fd fb(::open(QFile::encodeName(b).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fa.valid() && fb.valid());
        EXPECT_EQ(ConfirmedFile::sameBytes(fa.get(), fb.get(), c.size, read, read), c.expected) << c.name;
        EXPECT_EQ(ConfirmedFile::sameBytes(fb.get(), fa.get(), c.size, read, read), c.expected) << c.name;
    }
}

} // namespace
