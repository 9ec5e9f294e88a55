// Cases in which a run would otherwise delete a photograph whose only other copy is not safely in the
// archive. Each test fails when its guard is taken out.
#include "CopyTestSupport.h"
#include "LogCapture.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyTrace.h"
#include "Monitor/ShareMounter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using Safety = CopyFixture;

// 1. Overlap between the source and the archive.
TEST_F(Safety, ASourceThatHoldsOrIsInsideTheArchiveFailsBeforeAnythingIsTouched) {
    const qint64 old = nowNs - 30 * nsPerDay;
    writeFile(s("a.jpg"), "a", old);
    writeFile(dst + "/Other/b.jpg", "b", old);
    const QString link = dir.filePath("link-to-archive");
    ASSERT_EQ(::symlink(QFile::encodeName(dst).constData(), QFile::encodeName(link).constData()), 0);

    struct Case {
        QString source, destination;
        std::optional<QString> folderName;
    };
    const QList<Case> cases{
        {src, src + "/inner-archive", std::nullopt},     // destination inside the source
        {dst, dst, QStringLiteral("Cam")},               // source is the destination root
        {dst + "/Other", dst, QStringLiteral("Other")},  // source is its own archive folder
        {dst + "/Other", link, QStringLiteral("Other")}, // the same, through a link
        {dst + "/Other", dst, QStringLiteral("Photos")}, // source inside the destination root
    };
    QDir().mkpath(src + "/inner-archive");
    for (const Case &c : cases) {
        const auto before = snapshot(dir.path());
        CopyJob j = job();
        j.source = c.source;
        j.destinationRoot = c.destination;
        j.folderName = c.folderName;
        const CopySummary summary = run(j, rules(0, 0));
        ASSERT_TRUE(summary.failure) << c.source.toStdString() << " -> " << c.destination.toStdString();
        EXPECT_TRUE(summary.failure->startsWith("source and archive overlap"))
            << summary.failure->toStdString();
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST_F(Safety, ADeleteCheckRefusesABackupThatIsTheSourceFileItself) {
    // The backup is a second name (a hard link) of the source file: the same file, not a copy. (A link
    // in the archive back into the source is refused earlier; see ArchiveLinks.)
    const qint64 old = nowNs - 30 * nsPerDay;
    writeFile(s("sub/only-copy.jpg"), "precious", old);
    QDir().mkpath(b("sub"));
    ASSERT_EQ(::link(QFile::encodeName(s("sub/only-copy.jpg")).constData(),
                     QFile::encodeName(b("sub/only-copy.jpg")).constData()),
              0);
    LogCapture log(LogLevel::debug);

    const CopySummary summary = run(rules(0, 14));

    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(readAll(s("sub/only-copy.jpg")), "precious");
    EXPECT_TRUE(log.contains(LogLevel::info, "the backup is the source file itself"));
}

// 2. The archive folder name.
TEST_F(Safety, AnArchiveFolderNameMustBeOnePlainComponent) {
    writeFile(s("a.jpg"), "a", nowNs - 30 * nsPerDay);
    for (const QString &name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("x/..")}) {
        const auto before = snapshot(dir.path());
        CopyJob j = job();
        j.folderName = name;
        const CopySummary summary = run(j, rules(0, 0));
        ASSERT_TRUE(summary.failure) << name.toStdString();
        EXPECT_TRUE(summary.failure->startsWith("archive folder name not usable"))
            << summary.failure->toStdString();
        EXPECT_EQ(snapshot(dir.path()), before) << name.toStdString();
    }
}

// 3. The destination's identity.
TEST_F(Safety, ADestinationThatIsNotTheRecordedFolderIsNotTheArchive) {
    // An empty mount point where the archive share used to be.
    writeFile(s("a.jpg"), "a", nowNs - 30 * nsPerDay);
    CopyJob j = job();
    j.destinationFolderID = ShareMounter::folderID(dst).value() + 7;
    const auto before = snapshot(dir.path());

    const CopySummary summary = run(j, rules(0, 0));

    ASSERT_TRUE(summary.failure);
    EXPECT_TRUE(
        summary.failure->startsWith("destination is not the same folder — a different folder answers"));
    EXPECT_EQ(snapshot(dir.path()), before);

    j.destinationFolderID.reset();
    j.destinationShare = QStringLiteral("smb://nas._smb._tcp.local/Archive");
    EXPECT_EQ(run(j, rules(0, 0)).failure,
              QStringLiteral("destination is not the same folder — folder is not on a "
                             "network share any more. Nothing copied or deleted."));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// 4. Durability.
TEST_F(Safety, ACopyThatIsDeletedNextIsFlushedAndAFailedFlushDeletesNothing) {
    writeFile(s("old.jpg"), "old", nowNs - 30 * nsPerDay);
    writeFile(s("recent.jpg"), "recent", nowNs - nsPerDay);
    CopyFaults::inject(CopyFaults::Step::fileFlush, EIO);

    const CopySummary summary = run(rules(0, 14));

    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1) << "the copy to be deleted is flushed, and its flush failed";
    EXPECT_EQ(summary.copied, 1) << "a copy that stays in the source needs no flush";
    EXPECT_TRUE(exists(s("old.jpg")));
    EXPECT_FALSE(exists(b("old.jpg")));
    EXPECT_FALSE(exists(b(".old.jpg.kestrune-partial")));
}

// A write the archive disk fails or refuses reads as what it means for the photo, never as the system's
// bare word; the photo stays, and the run goes on with the next file.
TEST_F(Safety, AnArchiveWriteFailureSaysWhatItMeansForThePhoto) {
    for (const int error : {EIO, EINVAL}) {
        CopyFaults::clearAll();
        writeFile(s("a.jpg"), "aaaa", nowNs - 30 * nsPerDay);
        CopyFaults::injectFor(CopyFaults::Step::write, error, "a.jpg");
        LogCapture log;
        const CopySummary summary = run(rules(0, 14));
        EXPECT_EQ(summary.errors, 1);
        EXPECT_TRUE(exists(s("a.jpg")));
        const QStringList errors = log.messages(LogLevel::error);
        ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors.first().endsWith(
            QString::fromLocal8Bit(std::strerror(error)) +
            (error == EIO ? QStringLiteral(" — the archive disk failed to write the copy")
                          : QStringLiteral(" — the archive disk refused the copy")) +
            QStringLiteral("; the photo is not archived, and it stays where it is")))
            << errors.first().toStdString();
    }
}

TEST_F(Safety, AFailedCloseOrFolderFlushDeletesNothing) {
    writeFile(s("old.jpg"), "old", nowNs - 30 * nsPerDay);
    CopyFaults::inject(CopyFaults::Step::close, EIO);
    CopySummary summary = run(rules(0, 14));
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_FALSE(exists(b("old.jpg")));

    CopyFaults::clearAll();
    CopyFaults::inject(CopyFaults::Step::folderFlush, EIO);
    summary = run(rules(0, 14));
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(exists(s("old.jpg")));

    // Backed up in an earlier run: the archive is flushed before the first deletion too.
    summary = run(rules(0, 14));
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_TRUE(exists(s("old.jpg")));

    CopyFaults::clearAll();
    summary = run(rules(0, 14));
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_FALSE(exists(s("old.jpg")));
}

// Every flush a deletion depends on really happened, before it: the copy itself, the folder it was
// renamed into, and the parent of every folder this run made on the way (the archive folder included).
TEST_F(Safety, TheFlushesADeletionDependsOnComeBeforeIt) {
    const qint64 old = nowNs - 30 * nsPerDay;
    writeFile(s("new/deep/a.jpg"), "a", old);
    writeFile(s("new/deep/b.jpg"), "b", old);
    auto identity = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return std::pair(st.st_dev, st.st_ino);
    };
    const auto sourceA = identity(s("new/deep/a.jpg"));
    const auto sourceB = identity(s("new/deep/b.jpg"));

    CopyTrace::start();
    const CopySummary summary = run(rules(0, 0));
    std::vector<CopyTrace::Record> trace = CopyTrace::stop();

    ASSERT_EQ(summary.deleted, 2);
    auto first = [&](CopyTrace::Call call, std::pair<dev_t, ino_t> what) {
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].call == call && trace[i].dev == what.first && trace[i].ino == what.second)
                return int(i);
        return -1;
    };
    using Call = CopyTrace::Call;
    const struct {
        const char *what;
        Call call;
        QString path;
        std::pair<dev_t, ino_t> deletion;
    } needs[] = {
        {"copy of a.jpg", Call::fileFlush, b("new/deep/a.jpg"), sourceA},
        {"copy of b.jpg", Call::fileFlush, b("new/deep/b.jpg"), sourceB},
        {"its folder", Call::folderFlush, b("new/deep"), sourceA},
        {"parent of made folder deep", Call::folderFlush, b("new"), sourceA},
        {"parent of made folder new", Call::folderFlush, dst + "/Cam", sourceA},
        {"parent of the made archive folder", Call::folderFlush, dst, sourceA},
    };
    for (const auto &need : needs) {
        const int flush = first(need.call, identity(need.path));
        const int deletion = first(Call::sourceUnlink, need.deletion);
        ASSERT_GE(deletion, 0);
        EXPECT_GE(flush, 0) << need.what << " never flushed";
        EXPECT_LT(flush, deletion) << need.what << " flushed after the deletion";
    }

    // Backups of an earlier run: the archive's file system is flushed before the first deletion.
    writeFile(s("kept.jpg"), "k", old);
    writeFile(b("kept.jpg"), "k", old);
    const auto sourceKept = identity(s("kept.jpg"));
    CopyTrace::start();
    EXPECT_EQ(run(rules(0, 0)).deleted, 1);
    trace = CopyTrace::stop();
    const int sync = first(Call::fileSystemFlush, identity(dst + "/Cam"));
    EXPECT_GE(sync, 0);
    EXPECT_LT(sync, first(Call::sourceUnlink, sourceKept));
}

// 5. The backup is looked at again just before the deletion.
struct SpoilCase {
    const char *name;
    std::function<void(const QString &backup, qint64 date)> spoil;
    const char *why;
};

class BackupRecheck : public CopyFixture, public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(BackupRecheck, ABackupSpoiledAfterTheComparisonKeepsTheSource) {
    const qint64 old = nowNs - 30 * nsPerDay;
    writeFile(s("a.jpg"), "photo", old);
    writeFile(b("a.jpg"), "photo", old);
    LogCapture log(LogLevel::debug);
    CancelFlag cancel;
    bool spoiled = false;
    const CopySummary summary = CopyEngine::run(job(), rules(0, 14), cancel, [&](const TransferProgress &p) {
        if (p.phase == TransferProgress::Phase::copying && !spoiled) {
            spoiled = true;
            GetParam().spoil(b("a.jpg"), old);
        }
    });
    ASSERT_TRUE(spoiled);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(readAll(s("a.jpg")), "photo");
    EXPECT_TRUE(log.contains(LogLevel::info, QStringLiteral("backup not confirmed, not deleted: ")));
    EXPECT_TRUE(log.contains(LogLevel::info, GetParam().why));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRecheck,
    ::testing::Values(
        SpoilCase{"removed", [](const QString &backup, qint64) { QFile::remove(backup); }, "no backup file"},
        SpoilCase{"truncated", [](const QString &backup, qint64 date) { writeFile(backup, "ph", date); },
                  "backup size 2"},
        SpoilCase{"redated",
                  [](const QString &backup, qint64 date) { setMtime(backup, date - 3 * nsPerSecond); },
                  "another date"},
        SpoilCase{"replacedByALink",
                  [](const QString &backup, qint64) {
                      QFile::remove(backup);
                      ::symlink("/dev/null", QFile::encodeName(backup).constData());
                  },
                  "not a regular file"}),
    [](const auto &info) { return std::string(info.param.name); });

// 6. A partial being written by another copy is not taken over.
TEST_F(Safety, APartialHeldByAnotherCopyIsLeftAlone) {
    writeFile(s("a.jpg"), "mine", nowNs - nsPerDay);
    writeFile(b(".a.jpg.kestrune-partial"), "theirs, in progress", nowNs);
    const int held = ::open(QFile::encodeName(b(".a.jpg.kestrune-partial")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    LogCapture log(LogLevel::debug);

    const CopySummary summary = run(rules());

    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(readAll(b(".a.jpg.kestrune-partial")), "theirs, in progress");
    EXPECT_TRUE(log.contains(LogLevel::error, "another copy is writing"));
    ::close(held);

    EXPECT_EQ(run(rules()).copied, 1) << "once released it is a stale leftover";
    EXPECT_EQ(readAll(b("a.jpg")), "mine");
}

// 7. A destination that takes no writes at all (a read-only file system) ends the source at the first
// refusal; a refused write anywhere else is that file's error, and the run goes on.
TEST_F(Safety, OnlyAReadOnlyDestinationEndsTheSource) {
    for (int i = 0; i < 3; ++i)
        writeFile(s(QStringLiteral("f%1.jpg").arg(i)), "x", nowNs - 30 * nsPerDay);
    CopyFaults::inject(CopyFaults::Step::createPartial, EROFS);
    CopySummary summary = run(rules(0, 14));
    ASSERT_TRUE(summary.failure);
    EXPECT_EQ(*summary.failure,
              QStringLiteral("destination not writable: ") + QString::fromLocal8Bit(strerror(EROFS)));
    EXPECT_EQ(summary.errors, 1) << "it ends at the first refusal";
    EXPECT_EQ(summary.deleted, 0);

    for (int code : {EACCES, EPERM}) {
        CopyFaults::inject(CopyFaults::Step::createPartial, code);
        summary = run(rules(0, 14));
        EXPECT_FALSE(summary.failure) << code;
        EXPECT_EQ(summary.errors, 3) << code;
        EXPECT_EQ(summary.deleted, 0) << code;
    }
    EXPECT_EQ(QDir(src).entryList(QDir::Files).size(), 3);
}

// While it lives, the calling thread (and every thread it starts) reaches files with the identity of an
// ordinary account when the test runs as root, whom no mode stops; the test's folders are given to that
// account first. Its own checks use the same identity. Without root it changes nothing.
class OrdinaryFileAccess {
public:
    explicit OrdinaryFileAccess(const QString &tree) {
        if (::geteuid() != 0)
            return;
        constexpr uid_t nobody = 65534;
        std::vector<QByteArray> paths{QFile::encodeName(tree)};
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.push_back(QFile::encodeName(it.next()));
        for (const QByteArray &path : paths)
            EXPECT_EQ(::lchown(path.constData(), nobody, nobody), 0) << path.constData();
        ::setfsgid(nobody);
        ::setfsuid(nobody);
        active_ = true;
    }
    ~OrdinaryFileAccess() {
        if (!active_)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    OrdinaryFileAccess(const OrdinaryFileAccess &) = delete;
    OrdinaryFileAccess &operator=(const OrdinaryFileAccess &) = delete;

private:
    bool active_ = false;
};

// 7b. A folder of the archive this account may not write (mode 0555) fails the copies into it, each
// counted and logged as that file's error, with no delete; every other file is copied and the source
// does not end.
TEST_F(Safety, AnArchiveFolderThatCannotBeWrittenFailsOnlyItsOwnFiles) {
    const qint64 old = nowNs - 30 * nsPerDay;
    for (int i = 0; i < 10; ++i)
        writeFile(s(QStringLiteral("photos/f%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), "x", old);
    writeFile(s("photos/locked/a.jpg"), "a", old);
    writeFile(s("photos/locked/b.jpg"), "b", old);
    ASSERT_TRUE(QDir().mkpath(b("photos/locked")));
    ASSERT_EQ(::chmod(QFile::encodeName(b("photos/locked")).constData(), 0555), 0);
    LogCapture log;
    CopySummary summary;
    {
        OrdinaryFileAccess ordinary(dir.path());
        const QByteArray probe = QFile::encodeName(b("photos/locked/probe"));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_LT(fd, 0) << "the folder takes writes; the case shows nothing";
        ASSERT_EQ(errno, EACCES);
        summary = run(rules(0, 14));
    }
    ::chmod(QFile::encodeName(b("photos/locked")).constData(), 0755);

    EXPECT_FALSE(summary.failure) << summary.failure->toStdString();
    EXPECT_EQ(summary.errors, 2);
    EXPECT_EQ(summary.copied, 10);
    EXPECT_EQ(summary.deleted, 10);
    EXPECT_TRUE(exists(s("photos/locked/a.jpg")));
    EXPECT_TRUE(exists(s("photos/locked/b.jpg")));
    EXPECT_FALSE(exists(b("photos/locked/a.jpg")));
    EXPECT_EQ(readAll(b("photos/f09.jpg")), "x");
    for (const char *name : {"a.jpg", "b.jpg"})
        EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("copy failed ") + s("photos/locked/") +
                                                      name + QStringLiteral(": ") +
                                                      QString::fromLocal8Bit(strerror(EACCES))))
            << name;
}

// 7c. A destination folder this account may not write, in which the archive folder cannot be made,
// takes no file at all: the source ends at the first refusal.
TEST_F(Safety, ADestinationTheArchiveCannotBeMadeInEndsTheSource) {
    for (int i = 0; i < 3; ++i)
        writeFile(s(QStringLiteral("f%1.jpg").arg(i)), "x", nowNs - 30 * nsPerDay);
    ASSERT_EQ(::chmod(QFile::encodeName(dst).constData(), 0555), 0);
    CopySummary summary;
    {
        OrdinaryFileAccess ordinary(dir.path());
        summary = run(rules(0, 14));
    }
    ::chmod(QFile::encodeName(dst).constData(), 0755);
    ASSERT_TRUE(summary.failure);
    EXPECT_EQ(*summary.failure,
              QStringLiteral("destination not writable: ") + QString::fromLocal8Bit(strerror(EACCES)));
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_FALSE(exists(dst + "/Cam"));
}

// Spans and dates that do not fit in nanoseconds must not wrap round into "old enough to delete".
TEST_F(Safety, ADeleteRuleTooLongToCountDeletesNothing) {
    writeFile(s("old.jpg"), "old", nowNs - 3650 * nsPerDay);
    for (int days : {106'752, 999'999, INT_MAX}) {
        const CopySummary summary = run(rules(0, days));
        EXPECT_FALSE(summary.failure) << days;
        EXPECT_EQ(summary.deleted, 0) << days;
        EXPECT_TRUE(exists(s("old.jpg"))) << days;
    }
    EXPECT_EQ(readAll(b("old.jpg")), "old");

    writeFile(s("older.jpg"), "older", nowNs - 3650 * nsPerDay);
    const CopySummary summary = run(rules(1e300, 0));
    EXPECT_EQ(summary.tooNew, 2) << "a minimum age beyond counting leaves every file for later";
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_FALSE(exists(b("older.jpg")));

    // A negative span is none: no cut-off moves past the run's "now".
    writeFile(s("tomorrow.jpg"), "from a clock a day ahead", nowNs + nsPerDay);
    const CopySummary negative = run(rules(-10 * 24 * 60, -5));
    EXPECT_EQ(negative.tooNew, 1);
    EXPECT_EQ(negative.deleted, 2) << "the two ten-year-old files go";
    EXPECT_TRUE(exists(s("tomorrow.jpg")));
    EXPECT_FALSE(exists(b("tomorrow.jpg")));
}

TEST_F(Safety, AFileDatedCenturiesAheadIsTooNewAndABackupSoDatedIsNewer) {
    constexpr time_t year2400 = 13'569'465'600;
    auto dateAhead = [&](const QString &path) {
        const struct timespec times[2] = {{year2400, 0}, {year2400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    writeFile(s("ahead.jpg"), "from a camera with a broken clock", nowNs);
    dateAhead(s("ahead.jpg"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(s("ahead.jpg")).constData(), &st), 0);
    if (st.st_mtim.tv_sec != year2400)
        GTEST_SKIP() << "the file system cannot keep a date in 2400";
    writeFile(s("old.jpg"), "old", nowNs - 30 * nsPerDay);
    writeFile(b("old.jpg"), "a different, later file", nowNs);
    dateAhead(b("old.jpg"));

    const CopySummary summary = run(rules(0, 0));

    EXPECT_EQ(summary.tooNew, 1);
    EXPECT_EQ(summary.backupNewer, 1);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(readAll(s("ahead.jpg")), "from a camera with a broken clock");
    EXPECT_EQ(readAll(s("old.jpg")), "old");
    EXPECT_EQ(readAll(b("old.jpg")), "a different, later file");
    EXPECT_FALSE(exists(b("ahead.jpg")));
}

} // namespace
