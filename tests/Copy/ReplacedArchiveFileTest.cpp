// A backup that replaces an archive file moves the earlier file aside, into the destination's kept folder,
// instead of destroying what may be the only copy left of a photo.
#include "CopyTestSupport.h"

#include "Copy/CopyFaults.h"
#include "RemoteStation/CheckInScanner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// Every file below the folder, hidden ones too, by its path below it.
QStringList everyFileBelow(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct ReplaceCase {
    const char *name;
    // The earlier photo's source is deleted by the first run (its backup is then the only copy).
    bool deleteRule;
    // The second source file: its size and how many seconds newer than the first.
    int secondSize;
    qint64 secondsNewer;
};

void PrintTo(const ReplaceCase &c, std::ostream *out) {
    *out << c.name;
}

class ReplacedArchiveFile : public CopyFixture, public ::testing::WithParamInterface<ReplaceCase> {
protected:
    // The fixture's run writes the files it replaces here (the run's time is the fixture's "now").
    QString kept(const QString &rel) const {
        return dst + QStringLiteral("/.kestrune-replaced/2026-06-15_120000_Cam_backup/Cam/") + rel;
    }
};

// The earlier archive file's bytes are kept, named in the run's log, and counted where the destination's
// kept folder is measured; the archive shows the new file under the path.
TEST_P(ReplacedArchiveFile, ReplacedArchiveFileIsKept) {
    const ReplaceCase c = GetParam();
    const QString rel = QStringLiteral("DCIM/100CANON/IMG_0001.JPG");
    const qint64 firstNs = nowNs - 20 * nsPerDay;
    const QByteArray first(9000, 'a');
    writeFile(s(rel), first, firstNs);
    writeFile(s(QStringLiteral("other.jpg")), "other", firstNs);
    const std::optional<int> deleteAfter = c.deleteRule ? std::optional<int>(10) : std::nullopt;
    const CopySummary one = run(rules(10, deleteAfter));
    ASSERT_EQ(one.copied, 2);
    ASSERT_EQ(exists(s(rel)), !c.deleteRule);

    // A changed file, or another card whose camera counted from 1 again.
    const QByteArray second(c.secondSize, 'b');
    const qint64 secondNs = firstNs + c.secondsNewer * nsPerSecond;
    writeFile(s(rel), second, secondNs);
    LogCapture log;
    const CopySummary two = run(rules(10, deleteAfter));

    EXPECT_FALSE(two.failure);
    EXPECT_EQ(two.copied, 1);
    EXPECT_EQ(two.errors, 0);
    EXPECT_EQ(readAll(b(rel)), second);
    EXPECT_EQ(mtimeOf(b(rel)), secondNs);
    EXPECT_EQ(readAll(kept(rel)), first);
    EXPECT_EQ(mtimeOf(kept(rel)), firstNs);
    EXPECT_EQ(exists(s(rel)), !c.deleteRule);
    EXPECT_EQ(everyFileBelow(dst + QStringLiteral("/.kestrune-replaced")),
              QStringList{QStringLiteral("2026-06-15_120000_Cam_backup/Cam/") + rel});
    EXPECT_EQ(everyFileBelow(dst + QStringLiteral("/Cam")), (QStringList{rel, QStringLiteral("other.jpg")}));

    const QString line =
        QStringLiteral("Main Images: the archive's earlier file %1 is kept in %2").arg(b(rel), kept(rel));
    EXPECT_TRUE(log.contains(LogLevel::info, line)) << log.lines().join(QLatin1Char('\n')).toStdString();

    // Measured with the files that sends replaced, where the destination's kept folder is shown.
    CheckInScanner scanner;
    scanner.setCopyFolders({QStringLiteral("Cam")});
    const CheckInScanner::Result scanned = scanner.scan(dst);
    EXPECT_EQ(scanned.keptFolders, QStringList{dst + QStringLiteral("/.kestrune-replaced")});
    EXPECT_EQ(scanned.keptBytes, QList<qint64>{first.size()});

    // Nothing more to keep on the next run.
    const CopySummary three = run(rules(10, deleteAfter));
    EXPECT_EQ(three.copied, 0);
    EXPECT_EQ(everyFileBelow(dst + QStringLiteral("/.kestrune-replaced")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Copies, ReplacedArchiveFile,
                         ::testing::Values(ReplaceCase{"ChangedFile", false, 12000, 60},
                                           ReplaceCase{"CounterStartedAgainSameSize", true, 9000, 3600},
                                           ReplaceCase{"CounterStartedAgainOtherSize", true, 7000, 3600}),
                         [](const auto &info) { return std::string(info.param.name); });

// The new copy that cannot take the name after the earlier file went aside puts the earlier file back:
// the archive is as before, and the kept folder holds nothing.
TEST_F(ReplacedArchiveFile, ReplacedArchiveFileIsKeptInPlaceWhenTheNewCopyFails) {
    const QString rel = QStringLiteral("a.jpg");
    writeFile(s(rel), "earlier", nowNs - 20 * nsPerDay);
    ASSERT_EQ(run(rules(10)).copied, 1);
    writeFile(s(rel), "the new one", nowNs - 19 * nsPerDay);
    CopyFaults::inject(CopyFaults::Step::rename, EIO);
    LogCapture log;
    const CopySummary failed = run(rules(10, 10));
    CopyFaults::clearAll();

    EXPECT_EQ(failed.errors, 1);
    EXPECT_EQ(failed.deleted, 0);
    EXPECT_EQ(readAll(b(rel)), QByteArray("earlier"));
    EXPECT_EQ(everyFileBelow(dst), QStringList{QStringLiteral("Cam/a.jpg")});
    EXPECT_EQ(log.messages(LogLevel::info).filter(QStringLiteral("is kept in")), QStringList());

    const CopySummary again = run(rules(10, 10));
    EXPECT_EQ(again.copied, 1);
    EXPECT_EQ(again.deleted, 1);
    EXPECT_EQ(readAll(b(rel)), QByteArray("the new one"));
    EXPECT_EQ(readAll(kept(rel)), QByteArray("earlier"));
}

// A kept folder that a link stands in for is never written through: the copy fails and the archive file
// stays as it was.
TEST_F(ReplacedArchiveFile, ReplacedArchiveFileIsKeptNeverThroughALink) {
    const QString rel = QStringLiteral("a.jpg");
    writeFile(s(rel), "earlier", nowNs - 20 * nsPerDay);
    ASSERT_EQ(run(rules(10)).copied, 1);
    const QString elsewhere = dir.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, dst + QStringLiteral("/.kestrune-replaced")));
    writeFile(s(rel), "the new one", nowNs - 19 * nsPerDay);

    LogCapture log;
    const CopySummary summary = run(rules(10, 10));

    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(readAll(b(rel)), QByteArray("earlier"));
    EXPECT_EQ(readAll(s(rel)), QByteArray("the new one"));
    EXPECT_EQ(everyFileBelow(elsewhere), QStringList());
    EXPECT_EQ(everyFileBelow(dst + QStringLiteral("/Cam")), QStringList{rel});
    const QStringList errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("cannot keep the archive's earlier file")))
        << errors[0].toStdString();
}

} // namespace
