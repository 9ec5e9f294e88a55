#include "StationFixture.h"
#include "WorkingFolders.h"

#include "Copy/CancelFlag.h"
#include "Copy/DryRunCollector.h"
#include "FolderTwinsCase.h"
#include "FuseDiskImage.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHError.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHPauses.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"
#include "TrevantaKit/TransferError.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every file below a folder, relative, sorted.
QStringList filesBelow(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

bool hasHiddenFile(const QString &folder) {
    const QStringList names = filesBelow(folder);
    return std::any_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith('.'); });
}

// Station files with one step changed, for the failure paths.
class StepFiles : public StationFiles {
public:
    explicit StepFiles(StationFiles &inner) : inner_(inner), target_(inner.target()) {}
    const SSHTarget &target() const override { return target_; }
    QList<StationEntry> listFiles(QStringList *unusable, QStringList *unlisted) override {
        QList<StationEntry> listed = inner_.listFiles(unusable, unlisted);
        if (afterListing)
            afterListing();
        return listed;
    }
    StationFileState check(const QString &rel) override { return inner_.check(rel); }
    std::optional<QString> folderProblem(const QString &folderRel) override {
        return inner_.folderProblem(folderRel);
    }
    void forgetFolders() override { inner_.forgetFolders(); }
    void deleteFile(const QString &rel) override { inner_.deleteFile(rel); }
    bool removeFolderIfEmpty(const QString &rel, QString *refused) override {
        return inner_.removeFolderIfEmpty(rel, refused);
    }

    std::function<void()> afterListing;
    StationFiles &inner_;
    SSHTarget target_;
};

class Collection : public StationFixture {
protected:
    CopySummary collect(const CopyRules &rules, DryRunCollector *collector = nullptr,
                        StationFiles *files = nullptr, const CancelFlag *stop = nullptr,
                        const SSHProgressSink &sink = {}) {
        CancelFlag noStop;
        std::unique_ptr<SFTPStationFiles> own;
        if (!files) {
            own = std::make_unique<SFTPStationFiles>(target());
            files = own.get();
        }
        return collectOverSSH(QStringLiteral("Studio"), *files, QStringLiteral("Cam"), archive, rules,
                              stop ? *stop : noStop, sink, collector);
    }
    CopyRules rules(std::optional<int> deleteAfterDays = std::nullopt, double minAgeMinutes = 10) const {
        return CopyRules{minAgeMinutes, deleteAfterDays, now};
    }
    int rsyncRuns() const { return int(runner->programs().count(QStringLiteral("/usr/bin/rsync"))); }
};

TEST_F(Collection, CollectsTheStationTreeWithItsDatesAndThenHasNothingToDo) {
    stationFile("a.jpg", 1000, 40);
    stationFile("Day 1/b.jpg", 2000, 39);
    stationFile("Day 1/Deep/c.jpg", 30, 38);
    stationFile(".DS_Store", 5, 40);
    stationFile("Day 1/.DS_Store", 5, 40);
    stationFile("new.jpg", 10, 0);
    QDir().mkpath(server.dataFolder() + "/Outside");
    TestFiles::writeFile(server.dataFolder() + "/Outside/secret.jpg", "s");
    ASSERT_TRUE(QFile::link(server.dataFolder() + "/Outside", onStation("Linked")));

    QMutex mutex;
    QList<TransferProgress> reports;
    const CopySummary first = collect(rules(), nullptr, nullptr, nullptr, [&](const TransferProgress &p) {
        QMutexLocker lock(&mutex);
        reports << p;
    });
    EXPECT_EQ(first.failure, std::nullopt);
    EXPECT_EQ(first.copied, 3);
    EXPECT_EQ(first.copiedBytes, 3030);
    EXPECT_EQ(first.tooNew, 1);
    EXPECT_EQ(first.errors, 0);
    EXPECT_EQ(filesBelow(archive + "/Cam"), (QStringList{"Day 1/Deep/c.jpg", "Day 1/b.jpg", "a.jpg"}));
    for (const QString rel : {"a.jpg", "Day 1/b.jpg", "Day 1/Deep/c.jpg"})
        EXPECT_EQ(modifiedOf(inArchive(rel)), modifiedOf(onStation(rel))) << rel.toStdString();
    EXPECT_EQ(TestFiles::readFile(inArchive("Day 1/b.jpg")), QByteArray(2000, 'p'));
    EXPECT_EQ(rsyncRuns(), 1) << "one rsync carries every file";

    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first().phase, TransferProgress::Phase::listing);
    EXPECT_EQ(reports.last().phase, TransferProgress::Phase::finishing);
    EXPECT_EQ(reports.last().filesDone, 3);
    EXPECT_EQ(reports.last().bytesDone, 3030);
    EXPECT_EQ(reports[1].phase, TransferProgress::Phase::copying);
    EXPECT_EQ(reports[1].filesTotal, 3);
    EXPECT_TRUE(reports[1].copyStarted.has_value());
    // rsync's own report of the file it copies, with the size from the listing. Whether one reaches
    // the sink depends on timing: the relay passes one report per 0.25 s, and on a loaded machine the
    // arrival watcher's report can take that place while rsync's lines for all three files come
    // within it (the feed itself is tested in RsyncFeedTest). Every report that names a file names it
    // rightly.
    const QMap<QString, qint64> sizes{{"a.jpg", 1000}, {"Day 1/b.jpg", 2000}, {"Day 1/Deep/c.jpg", 30}};
    for (const TransferProgress &p : reports) {
        if (!p.currentFile)
            continue;
        EXPECT_TRUE(sizes.contains(*p.currentFile)) << p.currentFile->toStdString();
        EXPECT_EQ(p.currentFileSize, sizes.value(*p.currentFile));
    }

    runner->clear();
    const CopySummary second = collect(rules());
    EXPECT_EQ(second.copied, 0);
    EXPECT_EQ(second.unchanged, 3);
    EXPECT_EQ(second.tooNew, 1);
    EXPECT_EQ(rsyncRuns(), 0) << "nothing to copy starts no rsync";
    EXPECT_TRUE(QFileInfo::exists(onStation("a.jpg"))) << "no delete rule, nothing deleted";
}

// A folder on another computer that Remote Stations send into: their check-in records there are that
// Backup Station's bookkeeping, never collected nor deleted; the photos, and those its sends replaced,
// are collected.
TEST_F(Collection, RemoteStationsCheckInRecordsAreNeverCollectedAsPhotos) {
    stationFile("a.jpg", 1000, 40);
    stationFile(".kestrune-stations/Cam-One.json", 200, 40);
    stationFile("Day 1/.kestrune-stations/Far.json", 100, 40);
    stationFile(".kestrune-replaced/2025-01-02_030405_Cam-Two_7/a.jpg", 900, 40);
    const CopySummary summary = collect(rules(14));
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(filesBelow(archive + "/Cam"),
              (QStringList{".kestrune-replaced/2025-01-02_030405_Cam-Two_7/a.jpg", "a.jpg"}));
    for (const QString rel : {".kestrune-stations/Cam-One.json", "Day 1/.kestrune-stations/Far.json"})
        EXPECT_TRUE(QFileInfo::exists(onStation(rel))) << rel.toStdString();
}
// The collection replaces an archive file whose station original was deleted after its backup (the
// station's camera counted from 1 again): rsync moves the earlier file into the destination's kept folder,
// and the run's log names it.
TEST_F(Collection, ReplacedArchiveFileIsKeptByTheCollection) {
    stationFile("DCIM/IMG_0001.JPG", 1000, 40);
    ASSERT_EQ(collect(rules(14)).deleted, 1);
    ASSERT_EQ(TestFiles::readFile(inArchive("DCIM/IMG_0001.JPG")), QByteArray(1000, 'p'));

    TestFiles::writeFile(onStation("DCIM/IMG_0001.JPG"), QByteArray(1200, 'n'));
    setModified(onStation("DCIM/IMG_0001.JPG"), daysAgo(30));
    LogCapture log;
    const CopySummary summary = collect(rules(14));

    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(TestFiles::readFile(inArchive("DCIM/IMG_0001.JPG")), QByteArray(1200, 'n'));
    const QString runFolder = now.toUTC().toString("yyyy-MM-dd_HHmmss") + "_Cam_backup";
    const QString kept = archive + "/.kestrune-replaced/" + runFolder + "/Cam/DCIM/IMG_0001.JPG";
    EXPECT_EQ(TestFiles::readFile(kept), QByteArray(1000, 'p'));
    EXPECT_EQ(modifiedOf(kept), daysAgo(40));
    EXPECT_EQ(filesBelow(archive + "/.kestrune-replaced"), QStringList{runFolder + "/Cam/DCIM/IMG_0001.JPG"});
    EXPECT_EQ(filesBelow(archive + "/Cam"), QStringList{"DCIM/IMG_0001.JPG"});
    EXPECT_TRUE(log.contains(LogLevel::info, "Studio: the archive's earlier file " +
                                                 inArchive("DCIM/IMG_0001.JPG") + " is kept in " + kept))
        << log.lines().join('\n').toStdString();

    // Another collection of the same run into the same folder (a second station with its own first
    // IMG_0001.JPG) keeps the one it replaces beside the first, never over it.
    TestFiles::writeFile(onStation("DCIM/IMG_0001.JPG"), QByteArray(1300, 't'));
    setModified(onStation("DCIM/IMG_0001.JPG"), daysAgo(20));
    const CopySummary third = collect(rules(14));
    EXPECT_EQ(third.copied, 1);
    EXPECT_EQ(TestFiles::readFile(inArchive("DCIM/IMG_0001.JPG")), QByteArray(1300, 't'));
    EXPECT_EQ(TestFiles::readFile(kept), QByteArray(1000, 'p'));
    EXPECT_EQ(filesBelow(archive + "/.kestrune-replaced"),
              (QStringList{runFolder + "-2/Cam/DCIM/IMG_0001.JPG", runFolder + "/Cam/DCIM/IMG_0001.JPG"}));
    EXPECT_EQ(TestFiles::readFile(archive + "/.kestrune-replaced/" + runFolder + "-2/Cam/DCIM/IMG_0001.JPG"),
              QByteArray(1200, 'n'));
}

// A kept folder that a link stands in for: the file that would replace an archive file is not copied, the
// archive file stays, and nothing goes through the link.
TEST_F(Collection, ReplacedArchiveFileIsKeptNeverThroughALink) {
    stationFile("a.jpg", 1000, 40);
    stationFile("new.jpg", 10, 40);
    TestFiles::writeFile(inArchive("a.jpg"), QByteArray(900, 'o'));
    setModified(inArchive("a.jpg"), daysAgo(41));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), archive + "/.kestrune-replaced"));

    LogCapture log;
    const CopySummary summary = collect(rules(14));

    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(TestFiles::readFile(inArchive("a.jpg")), QByteArray(900, 'o'));
    EXPECT_TRUE(QFileInfo::exists(onStation("a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(onStation("new.jpg")));
    EXPECT_EQ(filesBelow(elsewhere.path()), QStringList());
    EXPECT_EQ(log.messages(LogLevel::error).filter("not copied: a.jpg").size(), 1)
        << log.lines().join('\n').toStdString();
}

TEST_F(Collection, TheDeleteRuleDeletesOldCollectedFilesAndPrunesEmptiedFolders) {
    stationFile("old.jpg", 10, 40);
    stationFile("2024/05/a.jpg", 10, 40);
    stationFile("2024/05/b.jpg", 10, 40);
    stationFile("2024/05/.DS_Store", 3, 40);
    stationFile("2024/06/keep.jpg", 10, 5);
    stationFile("recent.jpg", 10, 5);
    // Already backed up and unchanged: deleted without a copy.
    stationFile("backed.jpg", 7, 50);
    TestFiles::writeFile(inArchive("backed.jpg"), QByteArray(7, 'p'));
    setModified(inArchive("backed.jpg"), daysAgo(50));

    LogCapture log(LogLevel::debug);
    const CopySummary summary = collect(rules(30));
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 5);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.deleted, 4);
    EXPECT_EQ(summary.foldersRemoved, 1) << "2024/05 goes; 2024 still holds 06";
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(filesBelow(station), (QStringList{"2024/06/keep.jpg", "recent.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(onStation("2024/05")));
    EXPECT_TRUE(QFileInfo(station).isDir());
    EXPECT_EQ(filesBelow(archive + "/Cam"), (QStringList{"2024/05/a.jpg", "2024/05/b.jpg", "2024/06/keep.jpg",
                                                         "backed.jpg", "old.jpg", "recent.jpg"}));
    EXPECT_TRUE(log.contains(LogLevel::debug, "Studio: deleted 2024/05/a.jpg"));
    EXPECT_TRUE(log.contains(LogLevel::debug, "Studio: copied old.jpg"));

    // Once everything old is gone, the next run removes the last emptied folder chain.
    QFile::remove(onStation("2024/06/keep.jpg"));
    stationFile("2024/06/late.jpg", 1, 40);
    const CopySummary again = collect(rules(30));
    EXPECT_EQ(again.deleted, 1);
    EXPECT_EQ(again.foldersRemoved, 2) << "2024/06, then 2024";
    EXPECT_EQ(filesBelow(station), QStringList{"recent.jpg"});
    EXPECT_FALSE(QFileInfo::exists(onStation("2024")));
}

TEST_F(Collection, ADryRunGivesTheVerdictsAndChangesNothing) {
    stationFile("copy-then-delete.jpg", 10, 40);
    stationFile("copy-only.jpg", 10, 5);
    stationFile("delete.jpg", 10, 40);
    TestFiles::writeFile(inArchive("delete.jpg"), QByteArray(10, 'p'));
    setModified(inArchive("delete.jpg"), daysAgo(40));
    stationFile("unchanged.jpg", 10, 5);
    TestFiles::writeFile(inArchive("unchanged.jpg"), QByteArray(10, 'p'));
    setModified(inArchive("unchanged.jpg"), daysAgo(5));
    stationFile("newer-backup.jpg", 10, 40);
    TestFiles::writeFile(inArchive("newer-backup.jpg"), QByteArray(99, 'p'));
    setModified(inArchive("newer-backup.jpg"), daysAgo(1));
    stationFile("too-new.jpg", 10, 0);
    stationFile("at-cut-off.jpg", 10, 30);
    setModified(onStation("at-cut-off.jpg"), daysAgo(30));

    const QStringList stationBefore = filesBelow(station);
    const QStringList archiveBefore = filesBelow(archive);
    DryRunCollector collector;
    const CopySummary summary = collect(rules(30), &collector);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.tooNew, 1);
    EXPECT_EQ(summary.backupNewer, 1);
    EXPECT_EQ(summary.unchanged, 2);
    EXPECT_EQ(rsyncRuns(), 0);
    EXPECT_EQ(filesBelow(station), stationBefore);
    EXPECT_EQ(filesBelow(archive), archiveBefore);

    QMap<QString, DryRunVerdict> verdicts;
    for (const DryRunEntry &entry : collector.entries())
        verdicts.insert(entry.rel, entry.verdict);
    const QMap<QString, DryRunVerdict> expected{
        {"copy-then-delete.jpg", DryRunVerdict::wouldCopyThenDelete},
        {"copy-only.jpg", DryRunVerdict::wouldCopy},
        {"delete.jpg", DryRunVerdict::wouldDelete},
        {"unchanged.jpg", DryRunVerdict::unchanged},
        {"newer-backup.jpg", DryRunVerdict::keptBackupNewer},
        {"too-new.jpg", DryRunVerdict::tooNew},
        {"at-cut-off.jpg", DryRunVerdict::wouldCopy},
    };
    EXPECT_EQ(verdicts, expected);
}

TEST_F(Collection, OddNamesArriveOrAreCountedAndSkipped) {
    const QStringList copied{"cr\rname.jpg",   "#hash.jpg",    ";semi.jpg",      "it's.jpg",
                             "a b/c'd #;.jpg", "-dash.jpg",    "--rsh=evil.jpg", "back\\slash.jpg",
                             "quote\".jpg",    "ünï cödé.jpg", "dollar$(x).jpg", "star*?.jpg"};
    for (const QString &rel : copied)
        stationFile(rel, 4, 40);
    stationFile("line\nbreak.jpg", 4, 40);
    stationFile("sub\nfolder/x.jpg", 4, 40);

    LogCapture log;
    const CopySummary summary = collect(rules(30));
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, copied.size());
    EXPECT_EQ(summary.errors, 2);
    EXPECT_EQ(summary.deleted, copied.size());
    for (const QString &rel : copied)
        EXPECT_TRUE(QFileInfo::exists(inArchive(rel))) << rel.toStdString();
    EXPECT_FALSE(QFileInfo::exists(inArchive("line\nbreak.jpg")));
    EXPECT_TRUE(QFileInfo::exists(onStation("line\nbreak.jpg"))) << "never copied, never deleted";
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "Studio: skipped a file with a line break in its name: \"line\\nbreak.jpg\""));
    EXPECT_EQ(filesBelow(archive + "/Cam").size(), copied.size());
}

TEST_F(Collection, NamesThatCouldLeaveTheSourceFolderAreErrors) {
    // A listing as a hostile server could make it.
    class HostileFiles : public StepFiles {
    public:
        using StepFiles::StepFiles;
        QList<StationEntry> listFiles(QStringList *unusable, QStringList *) override {
            if (unusable)
                *unusable << "Day 1/"
                          << "bad\u0000name";
            const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-40);
            return {{"../escape.jpg", 3, old},
                    {"a/../../b.jpg", 3, old},
                    {"/etc/x", 3, old},
                    {"", 3, old},
                    {"ok.jpg", 3, old}};
        }
    };
    stationFile("ok.jpg", 3, 40);
    setModified(onStation("ok.jpg"), QDateTime::currentDateTimeUtc().addDays(-40));
    SFTPStationFiles real(target());
    HostileFiles files(real);
    LogCapture log;
    const CopySummary summary = collect(rules(), nullptr, &files);
    EXPECT_EQ(summary.errors, 6);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(filesBelow(archive), QStringList{"Cam/ok.jpg"});
    EXPECT_FALSE(QFileInfo::exists(home.filePath("escape.jpg")));
    EXPECT_TRUE(log.contains(
        LogLevel::error,
        QStringLiteral("Studio: skipped a file whose name can’t be a file name here: \"../escape.jpg\"")));
}

TEST_F(Collection, AHomeFolderWithAnApostropheAndBlanks) {
    // The key and known-hosts paths in rsync's ssh command then hold both.
    const QString odd = home.filePath("Ann's Mac home");
    QDir().mkpath(odd);
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(odd));
    server.authorize(SSHKey::masterPublicKey().toUtf8());
    recordHostKeys(server.host());
    stationFile("a.jpg", 3, 40);
    const CopySummary summary = collect(rules());
    qputenv("HOME", saved);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_TRUE(QFileInfo::exists(odd + "/Library/Application Support/Kestrune/ssh/known_hosts"));
}

TEST_F(Collection, AStationFolderWithBlanksAndApostrophes) {
    station = server.dataFolder() + "/Ann's Photos #1; (2024)";
    QDir().mkpath(station);
    stationFile("a.jpg", 3, 40);
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_TRUE(QFileInfo::exists(inArchive("a.jpg")));
}

TEST_F(Collection, AStopDuringTheTransferDeletesNothing) {
    for (int i = 0; i < 20; ++i)
        stationFile(QStringLiteral("a-%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 1024, 40);
    // rsync sends files in name order: this one keeps it busy long after the first report.
    {
        QFile big(onStation("z-big.raw"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(16) << 30));
    }
    setModified(onStation("z-big.raw"), daysAgo(40));
    stationFile("backed.jpg", 7, 50);
    TestFiles::writeFile(inArchive("backed.jpg"), QByteArray(7, 'p'));
    setModified(inArchive("backed.jpg"), daysAgo(50));

    CancelFlag stop;
    LogCapture log;
    const CopySummary summary =
        collect(rules(30), nullptr, nullptr, &stop, [&stop](const TransferProgress &progress) {
            // Stop at the first report of the transfer: it names the file rsync copies, or, when the
            // arrival watcher reports first, counts files that have arrived. Reports are paced, so
            // waiting for a named one could let all small files pass unreported.
            if (progress.currentFile || progress.filesDone > 0)
                stop.cancel();
        });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 0) << "files that did not arrive are no errors after a stop";
    EXPECT_LT(summary.copied, 21);
    EXPECT_EQ(filesBelow(station).size(), 22) << "nothing deleted on the station";
    EXPECT_FALSE(log.contains(LogLevel::error, "not copied"));
    // No half-written file ever stands under a final name, and none is left hidden.
    ASSERT_TRUE(WorkingFolders::noneInside(archive + "/Cam"));
    EXPECT_FALSE(hasHiddenFile(archive + "/Cam"));
    EXPECT_FALSE(hasHiddenFile(archive)) << "nothing of the transfer is left beside the archive folder";
    for (const QString &rel : filesBelow(archive + "/Cam"))
        EXPECT_EQ(QFileInfo(inArchive(rel)).size(), rel == "backed.jpg" ? 7 : 1024) << rel.toStdString();
}

TEST_F(Collection, ABigFileReportsItsBytesWhileItIsCopiedAndAStopThereLeavesNoPartOfIt) {
    const qint64 size = qint64(4) << 30;
    {
        QFile big(onStation("big.raw"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(size));
    }
    setModified(onStation("big.raw"), daysAgo(40));

    CancelFlag stop;
    std::atomic<qint64> partWay = 0;
    const CopySummary summary =
        collect(rules(30), nullptr, nullptr, &stop, [&](const TransferProgress &progress) {
            if (progress.currentFile == QStringLiteral("big.raw") && progress.currentFileSize == size &&
                progress.currentFileDone > 0 && progress.currentFileDone < size) {
                partWay = progress.currentFileDone;
                stop.cancel();
            }
        });
    EXPECT_GT(partWay.load(), 0) << "no report of the file's bytes while rsync copied it";
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(QFileInfo(onStation("big.raw")).size(), size);
    ASSERT_TRUE(WorkingFolders::noneInside(archive + "/Cam"));
    EXPECT_EQ(filesBelow(archive + "/Cam"), QStringList()) << "neither the file nor its temporary";
}

// The processes the test's sshd started for its connections, and theirs (its listener stays).
QList<pid_t> sshdSessions() {
    QHash<pid_t, pid_t> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold blanks, so read after its closing parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1)
            parentOf.insert(pid, pid_t(after.at(1).toInt()));
    }
    QList<pid_t> listeners;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (it.value() == ::getpid() && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(it.key())) ==
                                            QLatin1String("/usr/sbin/sshd"))
            listeners << it.key();
    }
    QList<pid_t> sessions;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        for (pid_t up = it.value(), steps = 0; up > 1 && steps < 64; up = parentOf.value(up, 0), ++steps) {
            if (listeners.contains(up)) {
                sessions << it.key();
                break;
            }
        }
    }
    return sessions;
}

// The computer goes away part way through a transfer (its sshd's connections end at once, as when
// it restarts): the source says that the connection was lost, nothing is deleted at the station and
// no part of the file stays in the archive.
TEST_F(Collection, AConnectionLostPartWaySaysSoAndLeavesNoPart) {
    const qint64 size = qint64(2) << 30;
    {
        QFile big(onStation("big.raw"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(size));
    }
    setModified(onStation("big.raw"), daysAgo(40));
    std::atomic<bool> cut = false;
    std::atomic<int> ended = 0;
    LogCapture log;
    const CopySummary summary =
        collect(rules(30), nullptr, nullptr, nullptr, [&](const TransferProgress &progress) {
            if (progress.currentFile == QStringLiteral("big.raw") && progress.currentFileDone > 0 &&
                progress.currentFileDone < size && !cut.exchange(true)) {
                for (const pid_t pid : sshdSessions())
                    ended += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
            }
        });
    ASSERT_TRUE(cut.load()) << "the transfer was never seen part way";
    EXPECT_GT(ended.load(), 0) << "no connection of the test's sshd was found";
    ASSERT_TRUE(summary.failure);
    EXPECT_TRUE(summary.failure->startsWith(
        QStringLiteral("the connection to Test Mac was lost during the transfer (rsync exit ")))
        << summary.failure->toStdString();
    EXPECT_TRUE(summary.failure->endsWith(QStringLiteral(
        "the copies that could not be checked were removed and are fetched again at the next run")));
    EXPECT_FALSE(summary.failure->contains(QStringLiteral("protocol data stream")));
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(QFileInfo(onStation("big.raw")).size(), size);
    ASSERT_TRUE(WorkingFolders::noneInside(archive + "/Cam"));
    EXPECT_EQ(filesBelow(archive + "/Cam"), QStringList()) << "neither the file nor its temporary";
    EXPECT_TRUE(
        log.contains(LogLevel::error, "Studio: not copied: big.raw: the connection to Test Mac was lost"))
        << log.allText().toStdString();
}

// Which rsync ends are a connection lost part way, and which are not.
TEST(RsyncTexts, ALostConnectionIsToldFromOtherEnds) {
    const struct {
        int status;
        const char *error;
        bool lost;
    } cases[] = {
        {12,
         "rsync: connection unexpectedly closed (3407872 bytes received so far) [receiver]\nrsync error: "
         "error in rsync protocol data stream (code 12) at io.c(231) [receiver=3.2.7]\n",
         true},
        {255, "Connection to 10.0.0.5 closed by remote host.\r\nrsync: connection unexpectedly closed\n",
         true},
        {255, "client_loop: send disconnect: Broken pipe\r\n", true},
        {30, "rsync error: timeout in data send/receive (code 30) at io.c(201)\n", true},
        {12,
         "bash: line 1: rsync: command not found\nrsync: connection unexpectedly closed (0 bytes received "
         "so far) [Receiver]\nrsync error: error in rsync protocol data stream (code 12)\n",
         false},
        {255,
         "ssh: connect to host 10.0.0.5 port 22: Connection timed out\r\nrsync: connection unexpectedly "
         "closed (0 bytes received so far)\n",
         false},
        {23, "rsync: [sender] send_files failed to open \"/x/a.jpg\": Permission denied (13)\n", false},
        {0, "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SSHErrorText::lostConnection(c.status, QString::fromUtf8(c.error)), c.lost) << c.error;
}

TEST_F(Collection, AFileThatVanishesBeforeTheTransferIsAnErrorNotAFailure) {
    stationFile("a.jpg", 5, 40);
    stationFile("b.jpg", 5, 40);
    stationFile("c.jpg", 5, 40);
    SFTPStationFiles real(target());
    StepFiles files(real);
    files.afterListing = [this] { QFile::remove(onStation("b.jpg")); };
    LogCapture log;
    const CopySummary summary = collect(rules(), nullptr, &files);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_TRUE(log.contains(LogLevel::error, "Studio: not copied: b.jpg"));
    EXPECT_TRUE(log.contains(LogLevel::error, "Studio: rsync exit 23: "));
    for (const QString &line : log.messages(LogLevel::error)) {
        if (line.contains("rsync exit 23")) {
            EXPECT_FALSE(line.contains("\\n")) << "rsync's lines stay readable: " << line.toStdString();
        }
    }
}

// rsync names some refused files bare, after a colon ("could not make way for new regular file:
// Day 3/blocked.JPG"): that reason reaches the file's own line, whatever else went in the same run.
TEST_F(Collection, RsyncsReasonForARefusedFileReachesItsOwnLine) {
    // The second one's path is longer than the part of rsync's text that the "rsync exit" line keeps.
    const QString longRel = QStringLiteral("Day 3/") + QString(200, QLatin1Char('l')) + QLatin1Char('/') +
                            QString(200, QLatin1Char('m')) + QLatin1Char('/') +
                            QString(200, QLatin1Char('n')) + QStringLiteral(".JPG");
    const QStringList blocked{QStringLiteral("Day 3/blocked.JPG"), longRel};
    for (const QString &rel : QStringList{QStringLiteral("a.jpg"), QStringLiteral("Day 3/c.jpg")} + blocked)
        stationFile(rel, 5, 40);
    // A folder (not empty) where each blocked file should go: rsync cannot put the file in its place.
    for (const QString &rel : blocked)
        ASSERT_TRUE(QDir().mkpath(inArchive(rel) + QStringLiteral("/inside")));
    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.errors, 2);
    const QString all = log.messages(LogLevel::error).join(QLatin1Char('\n'));
    for (const QString &rel : blocked) {
        SCOPED_TRACE(rel.left(40).toStdString());
        const QStringList lines =
            log.messages(LogLevel::error)
                .filter(QStringLiteral("Studio: not copied: ") + rel + QStringLiteral(": "));
        ASSERT_EQ(lines.size(), 1) << all.toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("Studio: not copied: ") + rel +
                                     QStringLiteral(": could not make way for new regular file: ") + rel)
            << all.toStdString();
    }
    EXPECT_FALSE(all.contains(QStringLiteral("not copied: Day 3/c.jpg")));
}

// A relative path of exactly `bytes` bytes below `prefix`, in names of at most 200 bytes.
QString pathOfLength(const QString &prefix, int bytes, char fill) {
    QString path = prefix;
    while (path.size() + 1 + 200 < bytes)
        path += (path.isEmpty() ? QString() : QStringLiteral("/")) + QString(200, QLatin1Char(fill));
    const int rest = bytes - int(path.size()) - (path.isEmpty() ? 0 : 1);
    return path + (path.isEmpty() ? QString() : QStringLiteral("/")) +
           QString(rest, QLatin1Char(fill)).toUpper();
}

TEST_F(Collection, LongPathsOnOneBranchAreCollectedWithTheRestAndOnlyWhatCannotArriveFails) {
    // rsync turns down a whole list that holds these two (3,521 and 3,772 bytes, on one branch),
    // though it takes either alone.
    const QString branch = pathOfLength(QString(), 3300, 'd');
    const QString first = pathOfLength(branch, 3521, 'e');
    const QString second = pathOfLength(branch, 3772, 'f');
    const QString blocked = pathOfLength(branch, 3400, 'g');
    ASSERT_LT(QFile::encodeName(onStation(second)).size(), 4000) << "the fixture's folders are short";
    ASSERT_LT(QFile::encodeName(inArchive(second)).size(), 4000);
    for (const QString &rel :
         {QStringLiteral("a.jpg"), QStringLiteral("Day 1/b.jpg"), first, second, blocked})
        stationFile(rel, 10, 40);
    // The archive holds a folder where one of them should go: that file alone cannot arrive.
    ASSERT_TRUE(QDir().mkpath(inArchive(blocked) + QStringLiteral("/inside")));
    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 4);
    for (const QString &rel : {QStringLiteral("a.jpg"), QStringLiteral("Day 1/b.jpg"), first, second})
        EXPECT_EQ(TestFiles::readFile(inArchive(rel)), QByteArray(10, 'p')) << rel.size();
    EXPECT_TRUE(log.contains(LogLevel::info, "rsync turned down the list of 5 files"));
    EXPECT_TRUE(log.contains(LogLevel::error, "Studio: not copied: " + blocked.left(200)));
    EXPECT_GT(rsyncRuns(), 1);
    EXPECT_LT(rsyncRuns(), 10) << "split where rsync needs it, not file by file";
    EXPECT_EQ(summary.errors, 1) << "the blocked file alone";
}

TEST_F(Collection, AnRsyncThatCannotConnectFailsTheSourceButStillDeletesUnchangedOldFiles) {
    stationFile("new-to-copy.jpg", 5, 40);
    stationFile("backed.jpg", 7, 50);
    TestFiles::writeFile(inArchive("backed.jpg"), QByteArray(7, 'p'));
    setModified(inArchive("backed.jpg"), daysAgo(50));
    SFTPStationFiles real(target());
    StepFiles files(real);
    files.target_.port = 1; // nothing listens there
    // The comparison before the deletions reaches the station again.
    SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
        if (point == SSHPauses::Pause::afterTransfer)
            files.target_.port = real.target().port;
    });
    const auto unhook = qScopeGuard([] { SSHPauses::setHook({}); });
    const CopySummary summary = collect(rules(30), nullptr, &files);
    ASSERT_TRUE(summary.failure.has_value());
    EXPECT_TRUE(summary.failure->startsWith("rsync failed (exit ")) << summary.failure->toStdString();
    // The last line of rsync's error output.
    EXPECT_TRUE(summary.failure->contains("rsync error")) << summary.failure->toStdString();
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_FALSE(QFileInfo::exists(onStation("backed.jpg")));
    EXPECT_TRUE(QFileInfo::exists(onStation("new-to-copy.jpg")));
}

// The comparison by content before the deletions fails closed: when it can't reach the station,
// nothing is deleted, though every look over SFTP finds the files as they were copied.
TEST_F(Collection, NothingIsDeletedWhenTheContentComparisonFails) {
    stationFile("copied.jpg", 5, 40);
    stationFile("backed.jpg", 7, 50);
    TestFiles::writeFile(inArchive("backed.jpg"), QByteArray(7, 'p'));
    setModified(inArchive("backed.jpg"), daysAgo(50));
    SFTPStationFiles real(target());
    StepFiles files(real);
    SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
        if (point == SSHPauses::Pause::afterTransfer)
            files.target_.port = 1; // nothing listens there
    });
    const auto unhook = qScopeGuard([] { SSHPauses::setHook({}); });
    LogCapture log;
    const CopySummary summary = collect(rules(30), nullptr, &files);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(QFileInfo::exists(onStation("copied.jpg")));
    EXPECT_TRUE(QFileInfo::exists(onStation("backed.jpg")));
    EXPECT_TRUE(QFileInfo::exists(inArchive("copied.jpg")));
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "Studio: 2 files not deleted: they could not be compared with their backups: "))
        << log.lines().join('\n').toStdString();
}

// The comparison goes over the very ssh of the transfer (key, known-hosts file, host-key name, strict
// checking: one "-e" text), and a stop while it runs deletes nothing and ends the run as stopped.
TEST_F(Collection, TheContentComparisonUsesTheTransfersSshAndAStopDuringItDeletesNothing) {
    stationFile("a.jpg", 5, 40);
    stationFile("b.jpg", 5, 40);
    CancelFlag stop;
    // Presses Stop as the comparison starts.
    class StoppingRunner : public ProcessRunner {
    public:
        StoppingRunner(std::shared_ptr<ProcessRunner> inner, CancelFlag &stop) : inner_(inner), stop_(stop) {}
        ProcessResult run(const ProcessRequest &request) override {
            if (request.arguments.contains(QStringLiteral("--checksum")))
                stop_.cancel();
            return inner_->run(request);
        }

    private:
        std::shared_ptr<ProcessRunner> inner_;
        CancelFlag &stop_;
    };
    SSHProcess::setRunner(std::make_shared<StoppingRunner>(runner, stop));
    const CopySummary summary = collect(rules(30), nullptr, nullptr, &stop);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_TRUE(QFileInfo::exists(onStation("a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(onStation("b.jpg")));

    const QList<QStringList> runs = runner->arguments();
    ASSERT_EQ(runs.size(), 2);
    const auto sshOf = [](const QStringList &arguments) {
        const qsizetype at = arguments.indexOf(QStringLiteral("-e"));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    EXPECT_FALSE(runs.at(0).contains(QStringLiteral("--checksum")));
    EXPECT_TRUE(runs.at(1).contains(QStringLiteral("--dry-run")));
    EXPECT_FALSE(sshOf(runs.at(0)).isEmpty());
    EXPECT_EQ(sshOf(runs.at(1)), sshOf(runs.at(0)));
    EXPECT_TRUE(sshOf(runs.at(1)).contains(QStringLiteral("StrictHostKeyChecking=yes")))
        << sshOf(runs.at(1)).toStdString();
    EXPECT_TRUE(sshOf(runs.at(1)).contains(QStringLiteral("HostKeyAlias=")));
}

TEST_F(Collection, AFileChangedOnTheStationAfterItsCopyIsNotDeleted) {
    stationFile("a.jpg", 5, 40);
    stationFile("b.jpg", 5, 40);
    // Changes the station file between the decisions and the pre-delete check.
    class ChangingFiles : public StepFiles {
    public:
        using StepFiles::StepFiles;
        StationFileState check(const QString &rel) override {
            if (beforeInfo)
                beforeInfo(rel);
            return StepFiles::check(rel);
        }
        std::function<void(const QString &)> beforeInfo;
    };
    SFTPStationFiles real(target());
    ChangingFiles files(real);
    files.beforeInfo = [this](const QString &rel) {
        if (rel == "a.jpg")
            TestFiles::writeFile(onStation("a.jpg"), "grown!");
    };
    LogCapture log;
    const CopySummary summary = collect(rules(30), nullptr, &files);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_TRUE(QFileInfo::exists(onStation("a.jpg")));
    EXPECT_TRUE(log.contains(LogLevel::info, "Studio: changed since copied, not deleted: a.jpg"));
}

// The look just before a deletion weighs the size and the date each on its own: a file rewritten to
// another size with its old date put back, or given another date at its old size, stays; so does one
// whose date moved by a single second, all the server tells of a date.
TEST_F(Collection, AStationFileWithOnlyItsSizeOrOnlyItsDateChangedIsNotDeleted) {
    stationFile("resized.jpg", 5, 40);
    stationFile("redated.jpg", 5, 40);
    stationFile("nudged.jpg", 5, 40);
    stationFile("same.jpg", 5, 40);
    class ChangingFiles : public StepFiles {
    public:
        using StepFiles::StepFiles;
        StationFileState check(const QString &rel) override {
            if (beforeInfo)
                beforeInfo(rel);
            return StepFiles::check(rel);
        }
        std::function<void(const QString &)> beforeInfo;
    };
    SFTPStationFiles real(target());
    ChangingFiles files(real);
    files.beforeInfo = [this](const QString &rel) {
        if (rel == "resized.jpg") {
            TestFiles::writeFile(onStation(rel), "grown!");
            setModified(onStation(rel), daysAgo(40));
        } else if (rel == "redated.jpg") {
            // Still old enough to delete: only the changed date keeps it.
            setModified(onStation(rel), daysAgo(35));
        } else if (rel == "nudged.jpg") {
            setModified(onStation(rel), daysAgo(40).addSecs(1));
        }
    };
    LogCapture log;
    const CopySummary summary = collect(rules(30), nullptr, &files);
    EXPECT_EQ(summary.copied, 4);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_FALSE(QFileInfo::exists(onStation("same.jpg")));
    EXPECT_TRUE(QFileInfo::exists(onStation("nudged.jpg")));
    EXPECT_TRUE(log.contains(LogLevel::info, "Studio: changed since copied, not deleted: nudged.jpg"));
    EXPECT_EQ(TestFiles::readFile(onStation("resized.jpg")), "grown!");
    EXPECT_TRUE(QFileInfo::exists(onStation("redated.jpg")));
    EXPECT_TRUE(log.contains(LogLevel::info, "Studio: changed since copied, not deleted: resized.jpg"));
    EXPECT_TRUE(log.contains(LogLevel::info, "Studio: changed since copied, not deleted: redated.jpg"));
}

TEST_F(Collection, ADestinationThatIsNotAFolderEndsAtOnce) {
    CancelFlag noStop;
    SFTPStationFiles files(target());
    TestFiles::writeFile(home.filePath("file"), "x");
    for (const QString &root : {home.filePath("missing"), home.filePath("file")}) {
        const CopySummary summary =
            collectOverSSH("Studio", files, "Cam", root, rules(), noStop, {}, nullptr);
        EXPECT_EQ(summary.failure, "destination not available: " + root);
    }
    const CopySummary escaping =
        collectOverSSH("Studio", files, "../Elsewhere", archive, rules(), noStop, {}, nullptr);
    EXPECT_EQ(escaping.failure,
              "archive folder name not usable (\"../Elsewhere\"). Nothing copied or deleted.");
}

TEST_F(Collection, TheWholeSourceRunChecksTheLoginFirst) {
    stationFile("a.jpg", 5, 40);
    CancelFlag noStop;
    const CopySummary ok =
        SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
    EXPECT_EQ(ok.failure, std::nullopt);
    EXPECT_EQ(ok.copied, 1);

    SSHTarget closed = target();
    closed.port = 1;
    recordHostKeys(server.host(), 1);
    const CopySummary refused =
        SSHSourceRun::collect("Studio", closed, "Cam", archive, rules(), noStop, {}, nullptr);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_TRUE(refused.failure->startsWith("station not reachable (")) << refused.failure->toStdString();

    SSHTarget stranger = target();
    stranger.user = "nobody-here";
    const CopySummary denied =
        SSHSourceRun::collect("Studio", stranger, "Cam", archive, rules(), noStop, {}, nullptr);
    EXPECT_EQ(denied.failure, QStringLiteral("the station doesn’t accept the master key yet — use Change… ▾ "
                                             "\"Computer over SSH (no mounting)…\""));
}

TEST_F(Collection, LoginChecksAgainstTheRealServer) {
    const AmpleSSHTimeLimits ample;
    EXPECT_EQ(SSHStation::check(target()), SSHStation::LoginResult::ok());

    // Another machine answering to the same name and port.
    ASSERT_TRUE(server.regenerateHostKeys());
    ASSERT_TRUE(server.restart());
    EXPECT_EQ(SSHStation::check(target()), SSHStation::LoginResult::hostKeyChanged());
    EXPECT_THROW(SFTPStationFiles files(target()), TrevantaKit::TransferError)
        << "the SFTP access refuses it too";

    // Without a record, ssh records nothing either: only the sheet does, on a person's word.
    SSHKey::forgetHost(server.host(), server.port());
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port()));
    EXPECT_EQ(SSHStation::check(target()),
              SSHStation::LoginResult::other(SSHStation::notOnRecordText(target(), SSHKey::knownHostsURL())));
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port()));
    recordHostKeys(server.host());
    EXPECT_EQ(SSHStation::check(target()), SSHStation::LoginResult::ok());
}

TEST_F(Collection, AProcessEndsCleanlyWhileItsSessionDisconnects) {
    stationFile("a.jpg", 5, 40);
    for (int run = 0; run < 5; ++run) {
        QProcess probe;
        probe.start(SSH_EXIT_PROBE,
                    {server.userName(), server.host(), QString::number(server.port()), station});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_TRUE(probe.readAllStandardOutput().contains("listed 1 file"))
            << "the log goes to standard output too";
    }
}

// A process that ends right after an SSH source run, many times: the session's disconnect still runs
// as main returns, and neither it nor anything it logs meets a global already destroyed (under the
// sanitizer any such use is a report and a failed exit); every log line is whole, its time included.
TEST_F(Collection, ExitAfterAnSSHRunEndsCleanlyWithEveryLogLineWhole) {
    stationFile("a.jpg", 5, 40);
    const QRegularExpression wholeLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[EIDW]\\] \\[[^]]+\\] \\S"));
    int disconnects = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const QString into = home.filePath(QStringLiteral("exit-%1").arg(run));
        QDir().mkpath(into);
        QProcess probe;
        probe.start(SSH_EXIT_PROBE,
                    {server.userName(), server.host(), QString::number(server.port()), station, into});
        ASSERT_TRUE(probe.waitForFinished(120000));
        const QByteArray errors = probe.readAllStandardError();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        ASSERT_EQ(probe.exitCode(), 0) << errors.toStdString();
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_TRUE(lines.contains(QStringLiteral("copied 1 file"))) << lines.join('\n').toStdString();
        for (const QString &line : lines) {
            if (line != QLatin1String("copied 1 file")) {
                EXPECT_TRUE(wholeLine.match(line).hasMatch()) << line.toStdString();
            }
            if (line.contains(QLatin1String("Disconnected from")))
                ++disconnects;
        }
    }
    EXPECT_EQ(disconnects, 20) << "every session's disconnect ended before the process did";
}

// The station's SFTP server as a process of its own, so that a test can make it stop answering.
class HangingStation : public ::testing::Test {
protected:
    void SetUp() override {
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        script = scriptDir.filePath("sftp.sh");
        pidFile = scriptDir.filePath("sftp.pid");
        TestFiles::writeFile(script,
                             ("echo $$ > '" + pidFile + "'\nexec /usr/lib/openssh/sftp-server\n").toUtf8());
        SshServer::Options options;
        options.sftpServerCommand = {"/bin/sh", script};
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        server->authorize(SSHKey::masterPublicKey().toUtf8());
        recordHostKeysOf(*server, server->host(), server->port());
        QDir().mkpath(server->dataFolder() + "/station/sub");
        TestFiles::writeFile(server->dataFolder() + "/station/sub/a.jpg", "a");
    }
    void TearDown() override {
        if (stopped > 0)
            ::kill(stopped, SIGCONT);
    }
    SSHTarget target() const {
        return SSHTarget{server->userName(), server->host(), qint64(server->port()), "Test Mac",
                         server->dataFolder() + "/station/"};
    }
    void stopServer() {
        const QByteArray text = TestFiles::readFile(pidFile).trimmed();
        stopped = text.toInt();
        ASSERT_GT(stopped, 0);
        ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    }
    void resumeServer() {
        ::kill(stopped, SIGCONT);
        stopped = 0;
    }
    // Logged in and answering a first listing without a tight limit (on a busy machine the login alone
    // can take longer than a second), then held to one second for what follows.
    std::unique_ptr<SFTPStationFiles> answeringStation() {
        try {
            auto files = std::make_unique<SFTPStationFiles>(target(), 180.0);
            if (files->listFiles().size() != 1)
                return nullptr;
            files->setWaitSeconds(1.0);
            return files;
        } catch (const SSHError &) {
            return nullptr;
        }
    }

    AmpleSSHTimeLimits ample;
    TempHome home;
    QTemporaryDir scriptDir;
    QString script;
    QString pidFile;
    std::unique_ptr<SshServer> server;
    pid_t stopped = 0;
};

TEST_F(HangingStation, AStationThatStopsAnsweringIsGivenUpOnceAndThenFailsAtOnce) {
    const auto station = answeringStation();
    ASSERT_TRUE(station) << "the station never answered";
    SFTPStationFiles &files = *station;
    stopServer();
    try {
        files.listFiles();
        ADD_FAILURE() << "no time-out";
    } catch (const SSHError &error) {
        EXPECT_EQ(error.errorDescription(), "the station stopped answering (1 s)");
    }
    EXPECT_TRUE(files.isDead());
    // Even with the station back, the access stays given up: no second wait behind the hung request.
    resumeServer();
    EXPECT_THROW(files.info("sub/a.jpg"), SSHError);
    EXPECT_THROW(files.deleteFile("sub/a.jpg"), SSHError);
    EXPECT_TRUE(QFileInfo::exists(server->dataFolder() + "/station/sub/a.jpg"));
}

TEST_F(HangingStation, ACollectionOverADeadStationFailsItsListing) {
    const auto station = answeringStation();
    ASSERT_TRUE(station) << "the station never answered";
    SFTPStationFiles &files = *station;
    stopServer();
    CancelFlag noStop;
    QDir().mkpath(home.filePath("Archive"));
    const CopySummary summary =
        collectOverSSH("Studio", files, "Cam", home.filePath("Archive"),
                       CopyRules{0, 0, QDateTime::currentDateTimeUtc()}, noStop, {}, nullptr);
    EXPECT_EQ(summary.failure, "cannot list the station folder: the station stopped answering (1 s)");
}

// An archive disk that ignores letter case (exFAT through its FUSE driver): station photos whose names
// differ only in case, of equal and of different sizes, over two runs with the delete rule on. Every
// photo's bytes end in the archive or stay on the station, and each clash is named.
TEST_F(Collection, LetterCaseTwinsOnAnExfatArchiveNeverCostAPhoto) {
    const FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    archive = disk.mountPoint();
    const QStringList names = {"IMG_0001.CR3", "img_0001.cr3", "IMG_1.JPG", "img_1.jpg",
                               "shoot/a.jpg",  "shoot/A.jpg",  "other.jpg"};
    const QList<int> sizes = {20000, 20000, 3000, 3100, 500, 600, 700};
    for (qsizetype i = 0; i < names.size(); ++i) {
        TestFiles::writeFile(onStation(names[i]), namedContent(names[i], sizes[i]));
        setModified(onStation(names[i]), daysAgo(20));
    }

    LogCapture log;
    const CopySummary first = collect(rules(10));
    const CopySummary second = collect(rules(10));
    EXPECT_EQ(first.failure, std::nullopt);
    EXPECT_EQ(second.failure, std::nullopt);

    QSet<QByteArray> kept;
    for (const QString &folder : {archive + QStringLiteral("/Cam"), station}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                kept.insert(file.readAll());
        }
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_TRUE(kept.contains(namedContent(names[i], sizes[i])))
            << names[i].toStdString() << " is neither in the archive nor on the station";
    EXPECT_GE(second.errors, 3);
    const QStringList errors = log.messages(LogLevel::error);
    EXPECT_GE(std::count_if(errors.begin(), errors.end(),
                            [](const QString &line) {
                                return line.contains(QStringLiteral("the archive disk does not tell"));
                            }),
              3)
        << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(onStation("other.jpg")));
}

} // namespace

namespace {

class FolderTwins : public Collection, public ::testing::WithParamInterface<FolderTwinsCase> {};

// Station folders whose names differ only in letter case, collected into disks that fold case with the
// delete rule on: a folder that the disk takes for another is never a way into that one, whatever the
// disk's driver does with a rename onto a twin. Every photo ends in the archive or stays on the station,
// the clash is told with both folders, and the driver lives on.
TEST_P(FolderTwins, FolderNamesThatDifferOnlyInLetterCase) {
    const FolderTwinsCase c = GetParam();
    const FuseDiskImage disk(c.format, FuseDiskImage::Attach::loopDevice);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    archive = disk.mountPoint();
    const QList<FolderTwinPhoto> photos = folderTwinPhotos();
    auto put = [&](const QString &rel, const QByteArray &bytes) {
        TestFiles::writeFile(onStation(rel), bytes);
        setModified(onStation(rel), daysAgo(20));
    };
    QList<QByteArray> contents;
    for (const FolderTwinPhoto &photo : photos) {
        put(photo.first, namedContent(photo.first, photo.size));
        contents << namedContent(photo.first, photo.size) << folderTwinSecondContent(c, photo);
    }

    LogCapture log;
    QList<CopySummary> runs;
    if (!c.oneRun)
        runs << collect(rules(10));
    for (const FolderTwinPhoto &photo : photos)
        put(photo.second, folderTwinSecondContent(c, photo));
    runs << collect(rules(10));
    runs << collect(rules(10));

    ASSERT_TRUE(QFileInfo(archive).isDir()) << "the disk's driver ended";
    for (const CopySummary &summary : runs)
        EXPECT_EQ(summary.failure, std::nullopt);

    QSet<QByteArray> kept;
    for (const QString &folder : {archive, station}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                kept.insert(file.readAll());
        }
    }
    for (qsizetype i = 0; i < contents.size(); ++i)
        EXPECT_TRUE(kept.contains(contents.at(i)))
            << photos.at(i / 2).first.toStdString() << (i % 2 ? " (the second folder's)" : "")
            << " is neither in the archive nor on the station\n"
            << filesBelow(archive).join(QLatin1Char(' ')).toStdString() << "\n"
            << filesBelow(station).join(QLatin1Char(' ')).toStdString() << "\n"
            << log.messages(LogLevel::error).join(QLatin1Char('\n')).toStdString();

    const QStringList errors = log.messages(LogLevel::error);
    for (const FolderTwinPhoto &photo : photos) {
        const bool firstStays = QFileInfo::exists(onStation(photo.first));
        EXPECT_NE(firstStays, QFileInfo::exists(onStation(photo.second))) << photo.first.toStdString();
        const QString stays = firstStays ? photo.first : photo.second;
        const QString other = firstStays ? photo.second : photo.first;
        // The top folders, where the two paths part.
        const QString stayingFolder = stays.section(QLatin1Char('/'), 0, 0);
        const QString otherFolder = other.section(QLatin1Char('/'), 0, 0);
        const qsizetype named = std::count_if(errors.begin(), errors.end(), [&](const QString &line) {
            return line.contains(stays) &&
                   line.contains(QStringLiteral(" ") + otherFolder + QStringLiteral(" ")) &&
                   line.contains(QStringLiteral("the archive disk does not tell"));
        });
        EXPECT_GE(named, 2) << stays.toStdString() << " named as a clash with " << stayingFolder.toStdString()
                            << " and " << otherFolder.toStdString() << " on each run\n"
                            << errors.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, FolderTwins, ::testing::ValuesIn(folderTwinsCases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
