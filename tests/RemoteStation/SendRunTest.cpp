#include "EmptyWritersRecord.h"
#include "FuseDiskImage.h"
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "ProcessTree.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Platform/FakeHostNames.h"
#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/KeptCopies.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendFolderTree.h"
#include "RemoteStation/SendListFile.h"
#include "RemoteStation/SendRun.h"
#include "SSH/SSHTimeLimits.h"
#include "Settings/HostIdentity.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a watching thread looks at the receiving side. A tighter loop wins so many of a busy
// machine's turns that the helper, in a session of its own as under sshd, waits whole seconds behind it
// for one fork: long enough for a send to end before its receive begins.
constexpr auto lookEvery = std::chrono::milliseconds(5);

// Of these processes (every one when none are given), those whose command line starts with these words
// and names `mentioning` somewhere.
QList<pid_t> processesRunning(const QList<QByteArray> &start, const QByteArray &mentioning,
                              const std::optional<QList<pid_t>> &among = std::nullopt) {
    QList<pid_t> pids;
    if (among) {
        pids = *among;
    } else {
        for (const QString &entry :
             QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (number)
                pids << pid;
        }
    }
    QList<pid_t> found;
    for (const pid_t pid : std::as_const(pids)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = commandLine.readAll();
        const QList<QByteArray> words = bytes.split('\0');
        bool starts = words.size() > start.size();
        for (qsizetype i = 0; starts && i < start.size(); ++i)
            starts = words.at(i).endsWith(start.at(i));
        if (starts && bytes.contains(mentioning))
            found << pid;
    }
    return found;
}

// Sends the signal to each process; those it reached go into `reached`.
void signalEach(const QList<pid_t> &pids, int signal, QList<pid_t> &reached) {
    for (const pid_t pid : pids) {
        if (::kill(pid, signal) == 0)
            reached << pid;
    }
}

// Watches the receiving side on a thread of its own, every `lookEvery`, until it is ended or 90 s have
// passed: once `seen` holds, `act` runs, until it says it has done its part. What it stopped is killed
// after 40 s, so that a send that never ends still lets the test end.
class ReceiveWatch {
public:
    ReceiveWatch(std::function<bool()> seen, std::function<bool(QList<pid_t> &stopped)> act)
        : thread_([this, seen = std::move(seen), act = std::move(act)] {
              QElapsedTimer clock;
              clock.start();
              bool done = false;
              while (!ended_ && clock.elapsed() < 90000) {
                  if (!done && seen())
                      done = act(stopped_);
                  if (clock.elapsed() > 40000) {
                      for (const pid_t pid : std::as_const(stopped_))
                          ::kill(pid, SIGKILL);
                  }
                  std::this_thread::sleep_for(lookEvery);
              }
          }) {}
    ~ReceiveWatch() { end(); }

    void end() {
        ended_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // What `act` stopped; read once the watch has ended.
    const QList<pid_t> &stopped() const { return stopped_; }

private:
    std::atomic<bool> ended_{false};
    QList<pid_t> stopped_;
    std::thread thread_;
};

void setModified(const QString &path, const QDateTime &when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The files below a folder, but for what the receive keeps for itself (its lock, its record of who placed
// what).
QStringList filesBelow(const QString &folder) {
    QStringList found = TestFiles::listBelow(folder);
    // The receive's own folder, and the mark pairing put in.
    found.removeIf([](const QString &path) {
        return path.startsWith(QStringLiteral(".kestrune-receiving/")) ||
               path == QLatin1String(".kestrune-station-id");
    });
    return found;
}

struct ProgressLog {
    QMutex mutex;
    QList<std::pair<std::optional<double>, QString>> updates;
    SendRun::Progress function() {
        return [this](std::optional<double> fraction, const QString &line) {
            QMutexLocker lock(&mutex);
            updates.append({fraction, line});
        };
    }
};

// The station link with pause points: after the Backup Station has listed a folder, and before it is
// asked what files hold (for the folder and names asked). Everything else goes to the real link.
class PausingLink : public BackupStationLink {
public:
    explicit PausingLink(BackupStationLink &real) : real_(real) {}
    std::function<void(const QString &folder)> afterListing;
    std::function<void(const QString &folder, const QStringList &rels)> beforeHashes;

    StationListing listFiles(const QString &folder) override {
        StationListing listing = real_.listFiles(folder);
        if (afterListing)
            afterListing(folder);
        return listing;
    }
    QHash<QString, QByteArray> contentHashes(const QString &folder, const QStringList &rels,
                                             qint64 bytes) override {
        if (beforeHashes)
            beforeHashes(folder, rels);
        return real_.contentHashes(folder, rels, bytes);
    }
    StationListing listFilesWithHashes(const QString &folder, const QStringList &rels, qint64 bytes,
                                       QHash<QString, QByteArray> *hashes) override {
        if (beforeHashes)
            beforeHashes(folder, rels);
        StationListing listing = real_.listFilesWithHashes(folder, rels, bytes, hashes);
        if (afterListing)
            afterListing(folder);
        return listing;
    }
    SendOutcome send(const QString &localFolder, const QString &fileList, const QString &remoteFolder,
                     const CancelFlag *cancel) override {
        SendOutcome outcome = real_.send(localFolder, fileList, remoteFolder, cancel);
        if (afterSend)
            afterSend(outcome);
        return outcome;
    }
    std::function<void(const SendOutcome &)> afterSend;
    void writeCheckIn(const QByteArray &checkIn) override { real_.writeCheckIn(checkIn); }

private:
    BackupStationLink &real_;
};

// Rewrites a file in place (same inode, same size) and sets its date back to what it was.
void rewriteInPlaceKeepingItsDate(const QString &path, const QByteArray &bytes) {
    const QDateTime was = QFileInfo(path).lastModified();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_EQ(file.size(), bytes.size());
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(was, QFileDevice::FileModificationTime));
}

class SendRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid());
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        now = QDateTime::currentDateTimeUtc();
        old = now.addDays(-30);
        settings.backupStation = station.target();
        settings.olderThanMinutes = 10;
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    SendFolder addFolder(const QString &name, std::optional<QString> arrivesAs = std::nullopt,
                         bool enabled = true) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(name);
        QDir().mkpath(folder.path);
        folder.enabled = enabled;
        folder.arrivesAs = std::move(arrivesAs);
        settings.folders << folder;
        return folder;
    }
    void writeOld(const QString &path, const QByteArray &bytes,
                  std::optional<QDateTime> when = std::nullopt) {
        TestFiles::writeFile(path, bytes);
        setModified(path, when.value_or(old));
    }
    SendRunResult run(const CancelFlag &cancel) {
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        SendRun::Environment environment;
        environment.progress = progress.function();
        return SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, environment);
    }
    SendRunResult run() {
        CancelFlag cancel;
        return run(cancel);
    }
    // A run through the link with pause points.
    SendRunResult run(const std::function<void(PausingLink &)> &pauses) {
        SSHBackupStationLink real(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        PausingLink link(real);
        pauses(link);
        CancelFlag cancel;
        return SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now,
                                SendRun::Environment{});
    }
    std::optional<PushCheckIn> storedCheckIn() const {
        return PushCheckIn::decode(
            TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Studio.json")));
    }

    LoopbackStation station;
    QTemporaryDir local;
    std::shared_ptr<FakeHostNames> hostNames;
    RemoteStationSettings settings;
    QDateTime now;
    QDateTime old;
    ProgressLog progress;
};

TEST_F(SendRunTest, SendsNewFilesWithTheirDatesAndChecksIn) {
    LogCapture log;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const SendFolder cam = addFolder(QStringLiteral("Second"), QStringLiteral("Cam A"));
    addFolder(QStringLiteral("Off"), std::nullopt, false);
    writeOld(main.path + QStringLiteral("/2025/a.jpg"), "aaaa");
    writeOld(main.path + QStringLiteral("/b.jpg"), "bb");
    writeOld(main.path + QStringLiteral("/.DS_Store"), "finder");
    TestFiles::writeFile(main.path + QStringLiteral("/fresh.jpg"), "new");
    writeOld(cam.path + QStringLiteral("/c.jpg"), "c");
    ASSERT_EQ(::symlink("b.jpg", QFile::encodeName(main.path + QStringLiteral("/alias.jpg")).constData()), 0);

    const SendRunResult result = run();
    ASSERT_EQ(result.folders.size(), 2) << "switched-off folders are not part of the run";
    EXPECT_EQ(result.folders.at(0).name, QStringLiteral("Captures"));
    EXPECT_EQ(result.folders.at(0).summary.sent, 2);
    EXPECT_EQ(result.folders.at(0).summary.sentBytes, 6);
    EXPECT_EQ(result.folders.at(0).summary.tooNew, 1);
    EXPECT_EQ(result.folders.at(0).summary.errors, 0);
    EXPECT_EQ(result.folders.at(1).name, QStringLiteral("Cam A"));
    EXPECT_EQ(result.folders.at(1).summary.sent, 1);
    EXPECT_TRUE(result.checkInWritten);

    EXPECT_EQ(filesBelow(station.root()),
              (QStringList{".kestrune-stations/Studio.json", "2025/a.jpg", "Cam A/c.jpg", "b.jpg"}));
    EXPECT_EQ(QFileInfo(station.root() + QStringLiteral("/2025/a.jpg")).lastModified().toSecsSinceEpoch(),
              old.toSecsSinceEpoch());

    const auto checkIn = storedCheckIn();
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->station, QStringLiteral("Studio"));
    EXPECT_EQ(checkIn->stationHost, QStringLiteral("Studio Mac"));
    EXPECT_EQ(checkIn->filesSent, 3);
    EXPECT_EQ(checkIn->bytesSent, 7);
    EXPECT_EQ(checkIn->failures, 0);
    EXPECT_TRUE(checkIn->ok);
    EXPECT_EQ(checkIn->started, result.started);

    const QStringList lines = log.messages(QStringLiteral("send"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(),
              QStringLiteral("send of 2 folders to Backup Mac as \"Studio\" (1 switched off), older than "
                             "10 min, no delete"));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Captures → Backup Mac: sent 2 (6 bytes), already there 0, too new 1, "
                                      "deleted 0, errors 0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("check-in written on Backup Mac: sent 3 files (7 bytes)")));

    QMutexLocker lock(&progress.mutex);
    ASSERT_EQ(progress.updates.size(), 6);
    EXPECT_EQ(progress.updates.at(0),
              std::make_pair(std::optional<double>(), QStringLiteral("Captures: listing…")));
    EXPECT_EQ(progress.updates.at(1), std::make_pair(std::optional<double>(0.0),
                                                     QStringLiteral("Captures: sending 2 files (6 bytes)…")));
    EXPECT_EQ(progress.updates.at(2),
              std::make_pair(std::optional<double>(0.5), QStringLiteral("Captures: checking…")));
    EXPECT_EQ(progress.updates.at(4),
              std::make_pair(std::optional<double>(0.5), QStringLiteral("Cam A: sending 1 file (1 byte)…")));
}

// rsync reads a line of a local file list that begins with "#" or ";" as a comment: such names are
// sent all the same.
TEST_F(SendRunTest, NamesBeginningWithAHashOrASemicolonArrive) {
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QStringList names{"#1.jpg", ";2.jpg", "# 3.jpg", "sub/#4.jpg", "sub/;5.jpg"};
    for (const QString &name : names)
        writeOld(main.path + QLatin1Char('/') + name, name.toUtf8());

    const SendRunResult result = run();
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(result.folders.at(0).summary.sent, 5);
    EXPECT_EQ(result.folders.at(0).summary.errors, 0);
    for (const QString &name : names)
        EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + name), name.toUtf8())
            << name.toStdString();
}

TEST_F(SendRunTest, ASecondRunFindsEverythingThereAndStartsNoRsync) {
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "aaaa");
    ASSERT_EQ(run().filesSent(), 1);
    const int rsyncRuns = station.rsyncRuns();
    const SendRunResult again = run();
    EXPECT_EQ(station.rsyncRuns(), rsyncRuns);
    EXPECT_EQ(again.folders.first().summary.alreadyThere, 1);
    EXPECT_EQ(again.folders.first().summary.sent, 0);
    EXPECT_EQ(storedCheckIn()->filesSent, 0);
}

TEST_F(SendRunTest, DeletesOnlyFilesTheBackupStationConfirms) {
    LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 14;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a/b/c/deep.jpg"), "deep");
    writeOld(main.path + QStringLiteral("/a/b/c/.DS_Store"), "finder");
    writeOld(main.path + QStringLiteral("/there.jpg"), "there");
    writeOld(main.path + QStringLiteral("/recent.jpg"), "recent", now.addDays(-2));
    writeOld(main.path + QStringLiteral("/newer.jpg"), "same");
    writeOld(main.path + QStringLiteral("/changes.jpg"), "before");
    // Already on the Backup Station: one the same, one another photo of its size 3 s newer there.
    writeOld(station.root() + QStringLiteral("/there.jpg"), "there");
    writeOld(station.root() + QStringLiteral("/newer.jpg"), "SAME", old.addSecs(3));
    writeOld(station.root() + QStringLiteral("/changes.jpg"), "before");
    // A file that changes after it was listed is never deleted.
    station.onRsync([path = main.path + QStringLiteral("/changes.jpg"), when = old.addSecs(60)] {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(when, QFileDevice::FileModificationTime);
    });

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 3) << "two here, one beside another station's photo";
    EXPECT_EQ(summary.alreadyThere, 2);
    EXPECT_EQ(summary.backupNewer, 0);
    // The newer one there is another photo: this one is archived beside it, then deleted here.
    EXPECT_EQ(summary.keptApart, QStringList{"newer.jpg"});
    EXPECT_EQ(summary.apartFolder, QStringLiteral("Studio"));
    EXPECT_EQ(summary.deleted, 3) << summary.text().toStdString();
    EXPECT_EQ(summary.foldersRemoved, 3);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Studio/newer.jpg")), QByteArray("same"));

    EXPECT_EQ(filesBelow(main.path), (QStringList{"changes.jpg", "recent.jpg"}));
    EXPECT_TRUE(QFileInfo(main.path).isDir()) << "the send folder itself stays";
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/a")));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/a/b/c/deep.jpg")), QByteArray("deep"));
    const QStringList lines = log.messages(QStringLiteral("send"));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Captures: changed since it was listed, not deleted: changes.jpg")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Captures: archived beside another station's photo, in Studio: newer.jpg")));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "Captures: deleted here (confirmed on the Backup Station, older than 14 days): a/b/c/deep.jpg")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Captures: removed emptied folder a/b/c")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Captures: removed emptied folder a")));
}

// Two stations in one folder whose photos share a name and a second but not their size: each send
// used to replace the other's photo and keep it aside, round after round. The one that finds the other's
// there archives its own beside it, once.
TEST_F(SendRunTest, PhotosOfOneNameAndSecondFromTwoStationsStopReplacingEachOther) {
    const SendFolder first = addFolder(QStringLiteral("First"));
    const SendFolder second = addFolder(QStringLiteral("Second"));
    writeOld(first.path + QStringLiteral("/IMG_0001.CR3"), "first station");
    writeOld(second.path + QStringLiteral("/IMG_0001.CR3"), "second station, longer");
    const auto sendAs = [&](const QString &name, const SendFolder &folder) {
        station.sendAs(name);
        RemoteStationSettings own = settings;
        own.folders = {folder};
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        CancelFlag cancel;
        return SendRun::runSend(own, link, name, cancel, now, SendRun::Environment{}).folders.first().summary;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const SendFolderSummary one = sendAs(QStringLiteral("Studio"), first);
        const SendFolderSummary two = sendAs(QStringLiteral("Other"), second);
        EXPECT_EQ(one.errors + two.errors, 0) << one.text().toStdString() << "\n" << two.text().toStdString();
        EXPECT_EQ(two.keptApart, round == 0 ? QStringList{"IMG_0001.CR3"} : QStringList())
            << two.text().toStdString();
    }
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/IMG_0001.CR3")),
              QByteArray("first station"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Other/IMG_0001.CR3")),
              QByteArray("second station, longer"));
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/.kestrune-replaced")));
}

// A Backup Station whose receive helper an earlier version installed: it neither takes "send every
// listed file" nor answers what its files hold. The photos still arrive; none is deleted, and each is
// named as a problem.
TEST_F(SendRunTest, AnEarlierReceiveHelperStillReceivesAndNothingIsDeleted) {
    LogCapture log;
    QByteArray helper = TestFiles::readFile(station.helper());
    ASSERT_TRUE(helper.contains("*[!tIRrdv]*"));
    helper.replace("*[!tIRrdv]*", "*[!tRrdv]*");
    const QByteArray questions =
        "'kestrune-list '* | 'kestrune-sums '* | 'kestrune-list-sums '* | 'kestrune-list-named '*)";
    ASSERT_TRUE(helper.contains(questions));
    helper.replace(questions, "'kestrune-list '*)");
    TestFiles::writeFile(station.helper(), helper);
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 14;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "aaaa");

    const SendFolderSummary summary = run().folders.first().summary;
    EXPECT_EQ(summary.sent, 1) << summary.text().toStdString();
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/a.jpg")), QByteArray("aaaa"));
    EXPECT_EQ(TestFiles::readFile(main.path + QStringLiteral("/a.jpg")), QByteArray("aaaa"));
    EXPECT_EQ(station.rsyncRuns(), 2) << "tried once more without the option";
}

TEST_F(SendRunTest, AFolderSwappedForALinkWhileSendingCountsNoSendFromIt) {
    LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 14;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/top.jpg"), "top");
    writeOld(main.path + QStringLiteral("/sub/f.jpg"), "ours!");
    // The same name, size and date outside: only the path tells them apart.
    const QString outside = local.filePath(QStringLiteral("Outside"));
    writeOld(outside + QStringLiteral("/f.jpg"), "their");
    const QString moved = local.filePath(QStringLiteral("MovedAway"));
    station.onRsync([&] {
        ASSERT_EQ(::rename(QFile::encodeName(main.path + QStringLiteral("/sub")).constData(),
                           QFile::encodeName(moved).constData()),
                  0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(main.path + QStringLiteral("/sub")).constData()),
                  0);
    });

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 1) << "top.jpg only";
    EXPECT_EQ(summary.deleted, 1) << "top.jpg only";
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(
        log.contains(LogLevel::error, QStringLiteral("Captures: not confirmed: sub/f.jpg: it is gone or "
                                                     "reached through a link now — kept here")));
    EXPECT_EQ(TestFiles::readFile(moved + QStringLiteral("/f.jpg")), QByteArray("ours!"));
    EXPECT_EQ(TestFiles::readFile(outside + QStringLiteral("/f.jpg")), QByteArray("their"));
}

TEST_F(SendRunTest, FilesThatDoNotArriveAreCountedAndKept) {
    LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/good.jpg"), "good");
    writeOld(main.path + QStringLiteral("/blocked.jpg"), "blocked");
    // A folder where the file should go: rsync can't put the file there and exits non-zero.
    ASSERT_TRUE(QDir().mkpath(station.root() + QStringLiteral("/blocked.jpg/inside")));

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 1);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/blocked.jpg")));
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/good.jpg")));
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Captures: rsync exit ")));
    EXPECT_TRUE(log.contains(
        LogLevel::error, QStringLiteral("Captures: 1 file not confirmed on the Backup Station — kept here")));
    EXPECT_EQ(result.failures(), 1);
    EXPECT_FALSE(storedCheckIn()->ok);
}

// The line about files that did not arrive names the first few, each with why (rsync's own words
// about it), and counts the rest.
TEST_F(SendRunTest, FilesThatDoNotArriveAreNamedWithWhy) {
    LogCapture log;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    for (const QString &name : names) {
        writeOld(main.path + QLatin1Char('/') + name, "photo");
        ASSERT_TRUE(QDir().mkpath(station.root() + QLatin1Char('/') + name + QStringLiteral("/inside")));
    }
    const SendRunResult result = run();
    EXPECT_EQ(result.folders.first().summary.errors, 4);
    const QStringList lines =
        log.messages(LogLevel::error).filter(QStringLiteral("not confirmed on the Backup"));
    ASSERT_EQ(lines.size(), 1) << log.allText().toStdString();
    const QString line = lines.first();
    EXPECT_TRUE(line.startsWith(
        QStringLiteral("Captures: 4 files not confirmed on the Backup Station — kept here: ")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", and 1 more"))) << line.toStdString();
    qsizetype named = 0;
    for (const QString &name : names) {
        const qsizetype at = line.indexOf(name + QStringLiteral(" ("));
        if (at < 0)
            continue;
        ++named;
        const qsizetype close = line.indexOf(QStringLiteral("), "), at);
        const QString why = line.mid(at + name.size() + 2, close - at - name.size() - 2);
        EXPECT_TRUE(why.contains(name))
            << "rsync's words about " << name.toStdString() << ": " << why.toStdString();
    }
    EXPECT_EQ(named, 3) << line.toStdString();
}

TEST_F(SendRunTest, AStopBeforeTheRunStillChecksIn) {
    LogCapture log;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "a");
    CancelFlag cancel;
    cancel.cancel();
    const SendRunResult result = run(cancel);
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_TRUE(result.folders.first().summary.cancelled);
    EXPECT_EQ(result.folders.first().summary.sent, 0);
    EXPECT_TRUE(result.checkInWritten);
    EXPECT_FALSE(storedCheckIn()->ok);
    for (const QString &line : log.messages(QStringLiteral("send")))
        EXPECT_FALSE(line.startsWith(QStringLiteral("Captures → "))) << "a stopped folder writes no line";
}

TEST_F(SendRunTest, AStopDuringRsyncDeletesNothing) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/there.jpg"), "there");
    writeOld(station.root() + QStringLiteral("/there.jpg"), "there");
    writeOld(main.path + QStringLiteral("/a.jpg"), "a");
    CancelFlag cancel;
    station.onRsync([&cancel] { cancel.cancel(); });
    const SendRunResult result = run(cancel);
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.errors, 0) << "nothing counts as unconfirmed after a stop";
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/there.jpg")));
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(result.stopped());
}

TEST_F(SendRunTest, FolderFailuresAndPerFileProblems) {
    LogCapture log;
    SendFolder missing;
    missing.id = QUuid::createUuid();
    missing.path = local.filePath(QStringLiteral("gone"));
    settings.folders << missing;
    const SendFolder odd = addFolder(QStringLiteral("Odd"), QStringLiteral("Odd"));
    writeOld(odd.path + QStringLiteral("/two\nlines.jpg"), "x");
    writeOld(odd.path + QStringLiteral("/fine.jpg"), "y");

    const SendRunResult result = run();
    EXPECT_EQ(result.folders.at(0).summary.failure, QStringLiteral("folder not available: ") + missing.path);
    EXPECT_EQ(result.folders.at(1).summary.errors, 1);
    EXPECT_EQ(result.folders.at(1).summary.sent, 1);
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Odd: name with a line break can't be sent: ")));
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/Odd/two\nlines.jpg")));
    EXPECT_EQ(result.failures(), 2);
}

TEST_F(SendRunTest, TwoFoldersArrivingInOnePlaceNeverMix) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder first = addFolder(QStringLiteral("One"), QStringLiteral("Cam A"));
    const SendFolder second = addFolder(QStringLiteral("Two"), QStringLiteral("Cam A/"));
    writeOld(first.path + QStringLiteral("/same.jpg"), "from one");
    writeOld(second.path + QStringLiteral("/same.jpg"), "from two, longer");
    const SendRunResult result = run();
    EXPECT_EQ(result.folders.at(0).summary.sent, 1);
    EXPECT_EQ(
        result.folders.at(1).summary.failure,
        QStringLiteral("arrives in the same folder on the Backup Station as Cam A — give each folder its own "
                       "arrival folder"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Cam A/same.jpg")),
              QByteArray("from one"));
    EXPECT_TRUE(QFileInfo::exists(second.path + QStringLiteral("/same.jpg")))
        << "nothing of the later one is deleted";
}

// A send folder copied from an archive holds the Backup Station's own folders: they are never sent,
// so another station's record stays as it was, and they count as no error.
TEST_F(SendRunTest, TheBackupStationsOwnFoldersInASendFolderAreNeverSent) {
    LogCapture log;
    const QByteArray otherRecord = "{\"station\":\"Cam-One\"}";
    TestFiles::writeFile(station.root() + QStringLiteral("/.kestrune-stations/Cam-One.json"), otherRecord);
    const SendFolder main = addFolder(QStringLiteral("Copied archive"));
    writeOld(main.path + QStringLiteral("/.kestrune-stations/Cam-One.json"), "{\"station\":\"copied\"}");
    writeOld(main.path + QStringLiteral("/Day 2/.kestrune-stations/Cam-Two.json"), "{}");
    writeOld(main.path + QStringLiteral("/.kestrune-replaced/run/IMG_0001.CR3"), "kept elsewhere");
    writeOld(main.path + QStringLiteral("/Day 2/IMG_0001.CR3"), "photo");
    // What another receive has in the making, and names of those folders in another letter case.
    writeOld(main.path + QStringLiteral("/.kestrune-receiving/4242/arrived/IMG_B.JPG"), "another's");
    writeOld(main.path + QStringLiteral("/Day 2/.Kestrune-Replaced"), "a file of that name");

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 1) << summary.text().toStdString();
    EXPECT_EQ(summary.errors, 0) << summary.text().toStdString();
    EXPECT_FALSE(summary.hasProblem());
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-stations/Cam-One.json")),
              otherRecord);
    EXPECT_EQ(filesBelow(station.root()),
              (QStringList{".kestrune-stations/Cam-One.json", ".kestrune-stations/Studio.json",
                           "Day 2/IMG_0001.CR3"}));
    EXPECT_TRUE(log.contains(LogLevel::info,
                             QStringLiteral("Copied archive: a folder the Backup Station keeps for itself is "
                                            "not sent: ") +
                                 main.path + QStringLiteral("/.kestrune-stations")));
    EXPECT_TRUE(log.contains(LogLevel::info,
                             QStringLiteral("Copied archive: a folder the Backup Station keeps for itself is "
                                            "not sent: ") +
                                 main.path + QStringLiteral("/.kestrune-receiving")));
    EXPECT_TRUE(log.contains(
        LogLevel::info, QStringLiteral("Copied archive: a file named as a folder the Backup Station keeps "
                                       "for itself is not sent: ") +
                            main.path + QStringLiteral("/Day 2/.Kestrune-Replaced")));
}

// A transfer the receive helper refuses says why in the folder's result, in the helper's words.
TEST_F(SendRunTest, AFolderRefusedByTheReceiveHelperShowsItsReason) {
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "a");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(station.root()));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere.path()).constData(),
                  QFile::encodeName(station.root() + QStringLiteral("/.kestrune-stations")).constData()),
        0);
    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(
        summary.refusal,
        QStringLiteral("the check-in folder is a link — the Backup Station has to replace it with a folder"));
    EXPECT_TRUE(summary.text().endsWith(QStringLiteral(
        ", errors 1, refused by the Backup Station: the check-in folder is a link — the Backup "
        "Station has to replace it with a folder")))
        << summary.text().toStdString();
}

// rsync on the Backup Station ran out of room: the station says so first, where it shows the folder's
// result and in the send's summary, rather than only counting errors, and deletes nothing.
TEST_F(SendRunTest, ABackupStationWhoseDiskIsFullIsSaidSo) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/IMG.CR3"), QByteArray(3000, 'i'));
    writeOld(main.path + QStringLiteral("/IMG2.CR3"), QByteArray(3000, 'j'));
    station.setDiskFull(true);
    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_TRUE(summary.backupStationDiskFull);
    EXPECT_EQ(summary.errors, 2);
    EXPECT_TRUE(summary.text().startsWith(
        QStringLiteral("the Backup Station’s disk is full — free space there, then send again, sent 0 ")))
        << summary.text().toStdString();
    EXPECT_TRUE(result.summaryText().endsWith(
        QStringLiteral(" — the Backup Station’s disk is full — free space there, then send again")))
        << result.summaryText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/IMG.CR3")));

    station.setDiskFull(false);
    const SendRunResult again = run();
    EXPECT_FALSE(again.folders.first().summary.backupStationDiskFull);
    EXPECT_EQ(again.folders.first().summary.sent, 2);
    EXPECT_FALSE(again.summaryText().contains(QStringLiteral("disk is full")));
}

// Two stations send photos of the same names at the same moment: the other station's transfer arrives
// right after this one's, before the listing could confirm it. This station's photos are never
// replaced: the other's are archived beside them, in that station's own folder, this station confirms
// and deletes its own, and nothing is kept aside.
TEST_F(SendRunTest, PhotosMetAtTheSameMomentAreNeverReplaced) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QStringList names{QStringLiteral("IMG_0001.CR3"), QStringLiteral("IMG_0002.CR3"),
                            QStringLiteral("IMG_0003.CR3"), QStringLiteral("IMG_0004.CR3")};
    for (const QString &name : names)
        writeOld(main.path + QLatin1Char('/') + name, QByteArray(3000, 'o'));

    // The link of this run, and right after its transfer, the other station's.
    class Meeting : public BackupStationLink {
    public:
        Meeting(LoopbackStation &station, const QStringList &names) : station_(station), names_(names) {}
        StationListing listFiles(const QString &folder) override { return own_.listFiles(folder); }
        QHash<QString, QByteArray> contentHashes(const QString &folder, const QStringList &rels,
                                                 qint64 bytes) override {
            return own_.contentHashes(folder, rels, bytes);
        }
        StationListing listFilesWithHashes(const QString &folder, const QStringList &rels, qint64 bytes,
                                           QHash<QString, QByteArray> *hashes) override {
            return own_.listFilesWithHashes(folder, rels, bytes, hashes);
        }
        SendOutcome send(const QString &localFolder, const QString &fileList, const QString &remoteFolder,
                         const CancelFlag *cancel) override {
            const SendOutcome outcome = own_.send(localFolder, fileList, remoteFolder, cancel);
            QTemporaryDir other;
            QByteArray list;
            for (const QString &name : names_) {
                TestFiles::writeFile(other.filePath(name), QByteArray(4000, 'x'));
                list += "./" + name.toUtf8() + '\0';
            }
            TestFiles::writeFile(other.filePath(QStringLiteral("list")), list);
            station_.sendAs(QStringLiteral("Cam-Two"));
            otherOutcome =
                own_.send(other.path(), other.filePath(QStringLiteral("list")), remoteFolder, nullptr);
            station_.sendAs(QStringLiteral("Studio"));
            return outcome;
        }
        void writeCheckIn(const QByteArray &checkIn) override { own_.writeCheckIn(checkIn); }
        SendOutcome otherOutcome;

    private:
        LoopbackStation &station_;
        QStringList names_;
        SSHBackupStationLink own_{SSHBackupStationLink(station_.target(), QStringLiteral("/nonexistent/key"),
                                                       station_.knownHosts())};
    } link(station, names);

    CancelFlag cancel;
    const SendRunResult result =
        SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, SendRun::Environment{});
    ASSERT_EQ(link.otherOutcome.status, 0) << link.otherOutcome.error.toStdString();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 4);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.deleted, 4);
    EXPECT_TRUE(summary.replacedMeanwhile.isEmpty()) << summary.text().toStdString();
    EXPECT_FALSE(summary.hasProblem()) << summary.text().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QFileInfo::exists(main.path + QLatin1Char('/') + name));
        EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + name), QByteArray(3000, 'o'));
        EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Cam-Two/") + name),
                  QByteArray(4000, 'x'));
        EXPECT_TRUE(link.otherOutcome.error.contains(QStringLiteral("kestrune receive: archived beside ") +
                                                     name + QLatin1Char('\n')))
            << link.otherOutcome.error.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(station.root() + QStringLiteral("/.kestrune-replaced")))
        << "nothing was replaced";
}

// A station whose camera counter started again (its earlier photo put in a folder that has its record):
// the new photo takes the name in the archive, the earlier one is kept aside there, and the result names
// the file.
TEST_F(SendRunTest, AFileThatMetAnotherOfTheSameNameIsNamed) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QByteArray earlier(22222, 'e');
    ASSERT_TRUE(beginEmptyWritersRecord(station.root()));
    TestFiles::writeFile(station.root() + QStringLiteral("/IMG_0002.CR3"), earlier);
    setModified(station.root() + QStringLiteral("/IMG_0002.CR3"), now.addDays(-40));
    writeOld(main.path + QStringLiteral("/IMG_0002.CR3"), QByteArray(33333, 'n'));
    writeOld(main.path + QStringLiteral("/IMG_0003.CR3"), "three");

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.sent, 2);
    EXPECT_EQ(summary.replaced, QStringList{QStringLiteral("IMG_0002.CR3")});
    EXPECT_TRUE(summary.text().contains(QStringLiteral(
        "same name as another file there 1 (that one kept in .kestrune-replaced on the Backup Station): "
        "IMG_0002.CR3")))
        << summary.text().toStdString();
    QStringList keptCopies;
    for (const QString &rel : filesBelow(station.root())) {
        if (rel.startsWith(QStringLiteral(".kestrune-replaced/"))) {
            keptCopies << rel.section(QLatin1Char('/'), 2);
            EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + rel), earlier);
        }
    }
    EXPECT_EQ(keptCopies, QStringList{QStringLiteral("IMG_0002.CR3")});
}

TEST_F(SendRunTest, ARefusedKeyFailsEachFolderAndTheCheckIn) {
    LogCapture log;
    const SendFolder main = addFolder(QStringLiteral("Captures"), QStringLiteral("Cam A"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "a");
    station.setKeyRefused(true);
    const SendRunResult result = run();
    // As the ping reads it: the program's words and the way on, said once.
    const QString refused = RemoteStationTexts::keyNotAcceptedText(QStringLiteral("Backup Mac"));
    EXPECT_EQ(result.folders.first().summary.failure,
              QStringLiteral("can't list Cam A on Backup Mac: ") + refused);
    EXPECT_FALSE(result.checkInWritten);
    EXPECT_EQ(result.checkInError, QStringLiteral("check-in not written: ") + refused);
    EXPECT_EQ(result.linkRefusal, LinkError::Refusal::keyNotAccepted);
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("check-in NOT written: ") + refused));
    EXPECT_FALSE(log.allText().contains(QStringLiteral("check-in not written")));
    EXPECT_FALSE(log.allText().contains(QStringLiteral("Permission denied")));
}

// The Backup Station's copy is rewritten in place (same size, its date put back) once it has answered
// what arrived. Until this station's photo is deleted, what the Backup Station holds under its name is
// asked again: its bytes are not there any more, so the photo is archived beside, and only what the
// Backup Station was seen to hold goes here.
TEST_F(SendRunTest, ABackupStationFileChangedAfterItsHashIsAskedAgainBeforeAnythingGoes) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "photo one");
    writeOld(main.path + QStringLiteral("/b.jpg"), "photo two");
    const QString there = station.root() + QStringLiteral("/a.jpg");
    int rewritten = 0;
    const auto rewriteOnce = [&] {
        if (QFileInfo::exists(there) && rewritten == 0) {
            ++rewritten;
            rewriteInPlaceKeepingItsDate(there, "PHOTO ONE");
        }
    };
    const SendRunResult result = run([&](PausingLink &link) {
        // Answered by the receive itself, or by a listing after it.
        link.afterSend = [&](const BackupStationLink::SendOutcome &outcome) {
            if (outcome.arrived)
                rewriteOnce();
        };
        link.afterListing = [&](const QString &folder) {
            if (folder.isEmpty())
                rewriteOnce();
        };
    });
    ASSERT_EQ(rewritten, 1) << "nothing answered what arrived";
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(TestFiles::readFile(there), QByteArray("PHOTO ONE"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/b.jpg")), QByteArray("photo two"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Studio/a.jpg")), QByteArray("photo one"));
    EXPECT_EQ(summary.keptApart, QStringList{"a.jpg"});
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/b.jpg")));
    EXPECT_EQ(summary.errors, 0) << summary.text().toStdString();
}

// A file edited in place here after it was read, with its size and date put back, while the Backup
// Station is asked what it holds: the bytes compared are no longer the file's, so it stays.
TEST_F(SendRunTest, ALocalFileChangedAfterItsHashWithItsDatePutBackStays) {
    LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "photo one");
    writeOld(main.path + QStringLiteral("/b.jpg"), "photo two");
    writeOld(station.root() + QStringLiteral("/a.jpg"), "photo one");
    writeOld(station.root() + QStringLiteral("/b.jpg"), "photo two");
    int asked = 0;
    const SendRunResult result = run([&](PausingLink &link) {
        link.beforeHashes = [&](const QString &, const QStringList &rels) {
            if (rels.contains(QStringLiteral("a.jpg")) && asked++ == 0)
                rewriteInPlaceKeepingItsDate(main.path + QStringLiteral("/a.jpg"), "EDITED 01");
        };
    });
    ASSERT_EQ(asked, 1);
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(TestFiles::readFile(main.path + QStringLiteral("/a.jpg")), QByteArray("EDITED 01"));
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/b.jpg")));
    EXPECT_EQ(summary.deleted, 1) << summary.text().toStdString();
    EXPECT_TRUE(log.contains(LogLevel::info, "changed since it was listed, not deleted: a.jpg"))
        << log.allText().toStdString();
}

// More names than one question about contents may carry: the Backup Station is asked in several
// questions, some out at once, and each answer decides for its own names only. A file edited here while
// the last question is out stays; every other goes.
TEST_F(SendRunTest, ManyFilesAreAskedAboutInSeveralQuestionsEachAnswerForItsOwnNames) {
    const LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    // Long names fill a question's names well before its bytes.
    const QString stem(220, QLatin1Char('n'));
    constexpr int count = 12000;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << stem + QStringLiteral("_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray bytes = "photo " + QByteArray::number(i);
        writeOld(main.path + QLatin1Char('/') + names.last(), bytes);
        writeOld(station.root() + QLatin1Char('/') + names.last(), bytes);
    }
    const QString edited = names.last();
    QMutex mutex;
    QList<QStringList> questions;
    const SendRunResult result = run([&](PausingLink &link) {
        link.beforeHashes = [&](const QString &, const QStringList &rels) {
            QMutexLocker lock(&mutex);
            questions << rels;
            if (rels.contains(edited))
                rewriteInPlaceKeepingItsDate(main.path + QLatin1Char('/') + edited, "PHOTO 11999");
        };
    });
    ASSERT_EQ(result.folders.size(), 1);
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_GE(questions.size(), 3);
    QStringList asked;
    for (const QStringList &question : std::as_const(questions))
        asked += question;
    asked.sort();
    EXPECT_TRUE(asked == names) << "every name is asked about once; " << asked.size() << " asked";
    EXPECT_EQ(summary.deleted, count - 1) << summary.text().toStdString();
    EXPECT_EQ(summary.errors, 0) << summary.text().toStdString();
    EXPECT_EQ(TestFiles::readFile(main.path + QLatin1Char('/') + edited), QByteArray("PHOTO 11999"));
    QStringList left = QDir(main.path).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{edited});
}

// Another photo with this one's name, size and second, met while other files are sent in the same run:
// only the bytes tell them apart. This one is archived beside it and goes here only then; the other
// stays as it was.
TEST_F(SendRunTest, APhotoOfTheSameNameSizeAndSecondWithOtherBytesIsArchivedBesideBeforeItGoes) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/IMG_0001.JPG"), "this station");
    writeOld(station.root() + QStringLiteral("/IMG_0001.JPG"), "other camera");
    for (int i = 0; i < 5; ++i)
        writeOld(main.path + QStringLiteral("/new/%1.jpg").arg(i), QByteArray::number(i));

    const SendRunResult result = run();
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(summary.errors, 0) << summary.text().toStdString();
    EXPECT_EQ(summary.keptApart, QStringList{"IMG_0001.JPG"});
    EXPECT_EQ(summary.sent, 6) << "a photo archived beside is sent";
    EXPECT_EQ(summary.deleted, 6);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/IMG_0001.JPG")),
              QByteArray("other camera"));
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Studio/IMG_0001.JPG")),
              QByteArray("this station"));
    EXPECT_TRUE(summary.text().contains(QStringLiteral("sent 6 (")));
}

// The copy archived beside another station's photo is read back there before this one goes: one that
// holds other bytes by then keeps the photo here, and is named.
TEST_F(SendRunTest, ACopyArchivedBesideThatHoldsOtherBytesKeepsThePhoto) {
    LogCapture log;
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/IMG_0001.JPG"), "this station");
    writeOld(station.root() + QStringLiteral("/IMG_0001.JPG"), "other camera, longer");
    const QString beside = station.root() + QStringLiteral("/Studio/IMG_0001.JPG");
    const SendRunResult result = run([&](PausingLink &link) {
        link.beforeHashes = [&](const QString &folder, const QStringList &) {
            if (folder == QLatin1String("Studio") && QFileInfo::exists(beside))
                rewriteInPlaceKeepingItsDate(beside, "THIS STATION");
        };
    });
    const SendFolderSummary &summary = result.folders.first().summary;
    EXPECT_EQ(TestFiles::readFile(main.path + QStringLiteral("/IMG_0001.JPG")), QByteArray("this station"));
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.errors, 1) << summary.text().toStdString();
    EXPECT_TRUE(log.contains(LogLevel::error, "Captures: not confirmed in Studio — kept here: IMG_0001.JPG"))
        << log.allText().toStdString();
}

TEST(SendFolderTreeTest, RemovesEmptiedFoldersBottomUpAndNeverTheRoot) {
    QTemporaryDir dir;
    TestFiles::writeFile(dir.filePath("a/b/c/.DS_Store"), "x");
    TestFiles::writeFile(dir.filePath("a/keep/file.jpg"), "x");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("solo")));
    const SendFolderTree tree(dir.path());
    LogCapture log;
    EXPECT_EQ(SendRun::removeEmptiedFolders({"a/b/c", "", "solo"}, tree, "F"), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a/b")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a/keep/file.jpg")));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(SendFolderTreeTest, NeverWorksThroughALinkBelowTheRoot) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    TestFiles::writeFile(outside.filePath("victim/photo.jpg"), "keep me");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    const SendFolderTree tree(dir.path());
    TestFiles::writeFile(dir.filePath("sub/photo.jpg"), "keep me");
    const auto stamp = tree.stamp("sub/photo.jpg");
    ASSERT_TRUE(stamp);
    // The folder is swapped for a link to another folder holding a file of the same name.
    ASSERT_TRUE(QDir(dir.filePath("sub")).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("victim")).constData(),
                        QFile::encodeName(dir.filePath("sub")).constData()),
              0);
    QString error;
    bool changed = false;
    EXPECT_FALSE(tree.removeFile("sub/photo.jpg", *stamp, &error, &changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("victim/photo.jpg")));
    EXPECT_FALSE(tree.names("sub"));
    EXPECT_FALSE(tree.removeEmptyFolder("sub", &error));
}

const QString kStaleList = QStringLiteral("kestrune-send-6F9619FF-8B86-D011-B42D-00C04FC964FF.txt");

TEST_F(SendRunTest, ASendRemovesTheListsThatKilledSendsLeftBehind) {
    const QString folder = PrivateTempFiles::folder();
    ASSERT_TRUE(PrivateTempFiles::isPrivateFolder(QFile::encodeName(folder)));
    TestFiles::writeFile(folder + QLatin1Char('/') + kStaleList, "./a.jpg");
    const SendFolder folderToSend = addFolder(QStringLiteral("Card"));
    writeOld(folderToSend.path + QStringLiteral("/a.jpg"), "jpeg");

    LogCapture log;
    const SendRunResult result = run();
    EXPECT_EQ(result.filesSent(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + kStaleList));
    EXPECT_TRUE(log.contains(LogLevel::info, "removed 1 file list left behind by earlier sends"));
    const QStringList left = QDir(folder).entryList({QStringLiteral("kestrune-send-*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST(SendListFileTest, OnlyUnheldListsOfThisAccountInTheExactNameFormGo) {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
    const auto at = [&](const QString &name) { return folder.filePath(name); };
    const QString upper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QStringList kept{"kestrune-send-" + upper.toLower() + ".txt",
                           "kestrune-send-" + upper + ".txt.part",
                           "kestrune-send-.txt",
                           "kestrune-" + upper + ".txt",
                           "kestrune-send-" + upper + "X.txt",
                           "kestrune-send-6F9619FF-8B86-D011-B42D_00C04FC964FF.txt"};
    for (const QString &name : kept)
        TestFiles::writeFile(at(name), "odd name");
    const QString stale = "kestrune-send-" + upper + ".txt";
    TestFiles::writeFile(at(stale), "stale");
    // The exact name form, but a link, a folder and a pipe: none of them is a list.
    TestFiles::writeFile(elsewhere.filePath("target.txt"), "not ours to remove");
    const QString link = QStringLiteral("kestrune-send-11111111-2222-3333-4444-555555555555.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.filePath("target.txt")).constData(),
                        QFile::encodeName(at(link)).constData()),
              0);
    const QString folderName = QStringLiteral("kestrune-send-22222222-2222-3333-4444-555555555555.txt");
    ASSERT_TRUE(QDir().mkpath(at(folderName)));
    const QString pipe = QStringLiteral("kestrune-send-33333333-2222-3333-4444-555555555555.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(pipe)).constData(), 0600), 0);
    // Another account's list stays (root can make one here).
    const QString foreign = QStringLiteral("kestrune-send-44444444-2222-3333-4444-555555555555.txt");
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        TestFiles::writeFile(at(foreign), "someone else's");
        ASSERT_EQ(::chown(QFile::encodeName(at(foreign)).constData(), 65534, 65534), 0);
    }
    // A list that a running send holds.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    SendListFile held;
    const auto written = held.write("./held.jpg");
    qputenv("XDG_RUNTIME_DIR", runtime);
    ASSERT_EQ(written, std::nullopt);
    ASSERT_TRUE(held.path().startsWith(folder.path()));

    EXPECT_EQ(SendListFile::removeStale(folder.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(at(stale)));
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(at(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(at(link)).isSymLink());
    EXPECT_EQ(TestFiles::readFile(elsewhere.filePath("target.txt")), "not ours to remove");
    EXPECT_TRUE(QFileInfo(at(folderName)).isDir());
    EXPECT_TRUE(QFileInfo::exists(at(pipe)));
    if (canChown) {
        EXPECT_TRUE(QFileInfo::exists(at(foreign)));
    }
    EXPECT_EQ(TestFiles::readFile(held.path()), "./held.jpg") << "a list in use stays";

    const QString heldPath = held.path();
    held.remove();
    EXPECT_FALSE(QFileInfo::exists(heldPath));
    EXPECT_EQ(SendListFile::removeStale(folder.path()), 0);
    EXPECT_EQ(SendListFile::removeStale(QString()), 0);
    TestFiles::writeFile(elsewhere.filePath(stale), "stale, but behind a link");
    const QString folderLink = folder.filePath("linked");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(folderLink).constData()),
        0);
    EXPECT_EQ(SendListFile::removeStale(folderLink), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(stale))) << "never through a link";
}

} // namespace

// A receiving side that stops answering in the middle of a file while its connection stays up, as a
// killed receive helper can leave it: the send ends within its idle limit and says why, nothing is
// deleted, and the next send goes on and ends what the killed receive left behind (its note, its partial
// file, and the "start" in the log without an end).
TEST_F(SendRunTest, ReceiverGoneMidSendEndsWithinItsLimitAndTheNextSendGoesOn) {
    const SSHTimeLimits saved = SSHTimeLimits::current();
    SSHTimeLimits quick = saved;
    // Long enough for the helper to start on a busy machine, where no byte moves until it has.
    quick.sendIdleSeconds = 5;
    SSHTimeLimits::set(quick);
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    constexpr qsizetype size = 96 * 1024 * 1024;
    writeOld(main.path + QStringLiteral("/a.jpg"), QByteArray(size, 'a'));
    const QByteArray root = QFile::encodeName(station.root());
    // rsync writes the file in the making in the receive's own folder of them.
    const auto partials = [&] {
        QStringList found;
        QDirIterator it(station.root() + QStringLiteral("/.kestrune-receiving"),
                        {QStringLiteral("a.jpg.*"), QStringLiteral(".a.jpg.*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(station.root()).relativeFilePath(it.next());
        return found;
    };

    // The receiving side is stopped as soon as it runs, then let go a millisecond at a time until it has
    // begun to write the file: a look every few milliseconds could miss a whole fast transfer. Should the
    // send never end, it is killed after a bound so that the test ends.
    ReceiveWatch watch(
        [&] {
            return !processesRunning({"rsync", "--server"}, root, ProcessTree::descendants()).isEmpty();
        },
        [&](QList<pid_t> &stopped) {
            // Every process of the receiving rsync, the one it forks while running included: looked for
            // again until a look finds no new one.
            // Those stopped before are stopped again first, so that they run no longer than the
            // millisecond they were let go for.
            QList<pid_t> alive;
            const auto stopAll = [&] {
                alive.clear();
                signalEach(stopped, SIGSTOP, alive);
                for (int look = 0; look < 20; ++look) {
                    QList<pid_t> reached;
                    signalEach(processesRunning({"rsync", "--server"}, root, ProcessTree::descendants()),
                               SIGSTOP, reached);
                    const qsizetype before = stopped.size();
                    for (const pid_t pid : std::as_const(reached)) {
                        if (!stopped.contains(pid))
                            stopped << pid;
                        if (!alive.contains(pid))
                            alive << pid;
                    }
                    if (stopped.size() == before)
                        return;
                }
            };
            for (int step = 0; step < 5000; ++step) {
                stopAll();
                if (!partials().isEmpty())
                    break;
                // The receiving side ended before it was seen writing (a transfer over between two
                // looks): there is nothing to hold, and the watch looks for the next one.
                if (alive.isEmpty()) {
                    stopped.clear();
                    return false;
                }
                for (const pid_t pid : std::as_const(stopped))
                    ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Its helper too: one that sees the station hang up ends its rsync and clears its own
            // folder, and what a killed receive leaves is what this test is about.
            QList<pid_t> helpers;
            signalEach(processesRunning({"kestrune-receive", "receive"}, root), SIGSTOP, helpers);
            return !stopped.isEmpty();
        });
    LogCapture log;
    QElapsedTimer took;
    took.start();
    const SendRunResult stalled = run();
    const qint64 elapsed = took.elapsed();
    watch.end();
    const QList<pid_t> &stopped = watch.stopped();
    // The receive is killed: its helper first, then its rsync.
    for (const pid_t pid : processesRunning({"kestrune-receive", "receive"}, root))
        ::kill(pid, SIGKILL);
    for (const pid_t pid : stopped)
        ::kill(pid, SIGKILL);
    for (int i = 0; i < 200 && !processesRunning({"rsync", "--server"}, root).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SSHTimeLimits::set(saved);

    ASSERT_FALSE(stopped.isEmpty()) << "the receiving side was never seen writing";
    EXPECT_LT(elapsed, 20000) << "the send waited on a Backup Station that had stopped answering";
    ASSERT_EQ(stalled.folders.size(), 1);
    EXPECT_EQ(stalled.folders.first().summary.sent, 0);
    EXPECT_EQ(stalled.folders.first().summary.errors, 1);
    EXPECT_EQ(stalled.folders.first().summary.deleted, 0);
    EXPECT_TRUE(log.contains(LogLevel::error, "Backup Mac stopped answering: nothing moved for 5 s"))
        << log.allText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/a.jpg")));

    // What the killed receive left: its note, its partial file, a "start" without
    // an end. The note and the partial file are made older, as they are once a while has passed.
    const QString logFolder = QDir::homePath() + QStringLiteral("/Library/Logs/Quor");
    const QStringList notes =
        QDir(logFolder + QStringLiteral("/receive-push.running")).entryList(QDir::Files);
    ASSERT_EQ(notes.size(), 1);
    const QString note = logFolder + QStringLiteral("/receive-push.running/") + notes.first();
    const QList<QByteArray> noted = TestFiles::readFile(note).split('\n');
    ASSERT_GE(noted.size(), 3);
    // Its station and its station folder: the next receive anywhere ends it where it was.
    EXPECT_EQ(noted.at(0), QByteArray("Studio"));
    EXPECT_EQ(QFile::decodeName(noted.at(1)), QFileInfo(station.root()).canonicalFilePath());
    const QStringList left = partials();
    ASSERT_EQ(left.size(), 1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setModified(note, now.addSecs(-30 * 60));
    setModified(station.root() + QLatin1Char('/') + left.first(), now.addSecs(-20 * 60));
    // A file of that form that arrived before the killed receive began is a photo like any other.
    const QString photo = station.root() + QStringLiteral("/.b.jpg.Kept01");
    writeOld(photo, "photo");
    // The test's home and its receive log are the whole test program's: what earlier tests' receives
    // logged (a receive they killed is ended by the next receive, the stalled one here) comes before
    // the stalled receive's start.
    const auto receiveLog = [&] {
        return QString::fromUtf8(TestFiles::readFile(logFolder + QStringLiteral("/receive-push.log")));
    };
    const qsizetype stalledStart = receiveLog().lastIndexOf(QStringLiteral(" Studio start\n"));
    ASSERT_GE(stalledStart, 0);
    const auto logged = [&](const QString &words) { return receiveLog().mid(stalledStart).count(words); };
    ASSERT_EQ(logged(" Studio start"), logged(" Studio finish exit=") + 1);

    const SendRunResult next = run();
    ASSERT_EQ(next.folders.size(), 1);
    EXPECT_EQ(next.folders.first().summary.sent, 1);
    EXPECT_EQ(next.folders.first().summary.errors, 0);
    EXPECT_TRUE(next.checkInWritten);
    EXPECT_EQ(QFileInfo(station.root() + QStringLiteral("/a.jpg")).size(), size);
    EXPECT_FALSE(QFileInfo::exists(note)) << "the killed receive's note stays";
    EXPECT_TRUE(partials().isEmpty()) << "the killed receive's partial file stays";
    EXPECT_TRUE(QFileInfo::exists(photo));
    EXPECT_EQ(logged(" Studio start"), logged(" Studio finish exit=")) << "a start stays without its end";
    EXPECT_EQ(logged(" Studio finish exit=killed"), 1)
        << TestFiles::readFile(logFolder + QStringLiteral("/receive-push.log")).toStdString();
}

// The Backup Station's receiving side stops once the last file has arrived (as a hung disk leaves it)
// while its connection stays up: rsync's own idle limit does not cover its wait for the receiver's last
// word, yet the send ends within its idle limit, in the words of a Backup Station that stopped
// answering.
TEST_F(SendRunTest, AFrozenReceiverAfterTheLastFileEndsTheSendWithinItsIdleLimit) {
    const SSHTimeLimits saved = SSHTimeLimits::current();
    SSHTimeLimits quick = saved;
    // Long enough for the helper to start on a busy machine, where no byte moves until it has.
    quick.sendIdleSeconds = 5;
    SSHTimeLimits::set(quick);
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QByteArray bytes(4 * 1024 * 1024, 'a');
    writeOld(main.path + QStringLiteral("/a.jpg"), bytes);
    const QByteArray root = QFile::encodeName(station.root());
    const QString arrived = station.root() + QStringLiteral("/a.jpg");

    // The helper waits for the lock it places files under while the test holds it, so that it is still
    // there, however fast it would be, once the file has arrived whole in the receive's own folder.
    const QString records = station.root() + QStringLiteral("/.kestrune-receiving");
    ASSERT_TRUE(QDir().mkpath(records));
    int placing = ::open(QFile::encodeName(records + QStringLiteral("/placing.lock")).constData(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(placing, 0);
    ASSERT_EQ(::flock(placing, LOCK_EX), 0);
    const auto arrivedWhole = [&] {
        if (QFileInfo(arrived).size() == bytes.size())
            return true;
        QDirIterator it(station.root() + QStringLiteral("/.kestrune-receiving"), {QStringLiteral("a.jpg")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).size() == bytes.size())
                return true;
        return false;
    };

    // Once the file has arrived whole, the receiving rsync and its helper are stopped (and the lock given
    // back, which the stopped helper can no longer take); should the send never end, they are killed
    // after a bound so that the test ends.
    ReceiveWatch watch(arrivedWhole, [&](QList<pid_t> &stopped) {
        signalEach(processesRunning({"rsync", "--server"}, root) +
                       processesRunning({"kestrune-receive", "receive"}, root),
                   SIGSTOP, stopped);
        ::close(placing);
        placing = -1;
        return true;
    });
    LogCapture log;
    QElapsedTimer took;
    took.start();
    const SendRunResult result = run();
    const qint64 elapsed = took.elapsed();
    watch.end();
    const QList<pid_t> &stopped = watch.stopped();
    if (placing >= 0)
        ::close(placing);
    for (const pid_t pid : stopped)
        ::kill(pid, SIGKILL);
    SSHTimeLimits::set(saved);

    ASSERT_FALSE(stopped.isEmpty()) << "the file never arrived";
    EXPECT_LT(elapsed, 5000 + 10000) << "the send waited on a receiver that had stopped";
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_TRUE(log.contains(LogLevel::error, "Backup Mac stopped answering: nothing moved for 5 s"))
        << log.allText().toStdString();
    EXPECT_TRUE(result.checkInWritten);
}

// The Backup Station is still placing what it received when the idle limit ends the send (here it waits
// for the lock that another station's placing holds), and places every file a moment later: the send went
// on and ended well, the files are confirmed and deleted, and nothing is logged as an error.
TEST_F(SendRunTest, ABackupStationStillPlacingWhenTheIdleLimitEndsTheSendLogsNoError) {
    const SSHTimeLimits saved = SSHTimeLimits::current();
    SSHTimeLimits quick = saved;
    // Long enough for the helper to start on a busy machine, where no byte moves until it has.
    quick.sendIdleSeconds = 5;
    SSHTimeLimits::set(quick);
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    const QByteArray bytes(1024 * 1024, 'a');
    writeOld(main.path + QStringLiteral("/a.jpg"), bytes);
    writeOld(main.path + QStringLiteral("/b.jpg"), QByteArray(2048, 'b'));
    // The receive stops once both files have arrived, as one whose placing outlasts the station's idle
    // limit: the transfer is over, and nothing more comes back until it ends.
    std::atomic<bool> sending{true};
    std::atomic<pid_t> frozen{0};
    std::thread freezer([&] {
        const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");
        for (int look = 0; look < 6000 && sending && !frozen; ++look) {
            QDirIterator it(receiving, QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString folder = it.next();
                bool number = false;
                const pid_t pid = QFileInfo(folder).fileName().toInt(&number);
                if (number && pid > 0 &&
                    QFileInfo(folder + QStringLiteral("/arrived/a.jpg")).size() == bytes.size() &&
                    QFileInfo::exists(folder + QStringLiteral("/arrived/b.jpg")) &&
                    ::kill(pid, SIGSTOP) == 0) {
                    frozen = pid;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    LogCapture log;
    std::optional<int> sendStatus;
    const SendRunResult result = run([&](PausingLink &link) {
        link.afterSend = [&](const BackupStationLink::SendOutcome &outcome) {
            sendStatus = outcome.status;
            sending = false;
            if (const pid_t pid = frozen)
                ::kill(pid, SIGCONT);
            // Behind sshd the receive goes on placing; the loopback's stand-in for ssh may end it with
            // the transfer, so what arrived and is still unplaced is placed here as the receive places it.
            QDirIterator it(station.root() + QStringLiteral("/.kestrune-receiving"),
                            {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString arrived = it.next();
                if (QFileInfo(arrived).dir().dirName() == QLatin1String("arrived"))
                    QFile::rename(arrived, station.root() + QLatin1Char('/') + QFileInfo(arrived).fileName());
            }
            // The receive placed them itself when it went on first.
            for (int look = 0; look < 400 && !QFileInfo::exists(station.root() + QStringLiteral("/b.jpg"));
                 ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    });
    sending = false;
    freezer.join();
    if (const pid_t pid = frozen)
        ::kill(pid, SIGCONT);
    SSHTimeLimits::set(saved);

    ASSERT_NE(frozen.load(), 0) << "the receive was never seen with both files arrived";
    ASSERT_EQ(sendStatus, std::optional<int>(30)) << "the idle limit never ended the send";
    EXPECT_EQ(QFileInfo(station.root() + QStringLiteral("/a.jpg")).size(), bytes.size());
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(result.folders.first().summary.sent, 2);
    EXPECT_EQ(result.folders.first().summary.errors, 0);
    EXPECT_EQ(result.folders.first().summary.deleted, 2);
    EXPECT_FALSE(QFileInfo::exists(main.path + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(log.messages(LogLevel::error).isEmpty()) << log.allText().toStdString();
    EXPECT_TRUE(log.contains(LogLevel::info,
                             "Captures: the Backup Station answered nothing for a while after "
                             "the files (rsync was ended), yet every file sent is there"))
        << log.allText().toStdString();
}

// The receive killed in the middle of a file (its rsync ends at once, the connection with it): the send
// says so in its own words first, rsync's lines after them, and nothing is deleted here.
TEST_F(SendRunTest, AReceiveKilledMidSendIsToldInOurWordsFirst) {
    settings.deleteEnabled = true;
    settings.deleteAfterDays = 1;
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    constexpr qsizetype size = 96 * 1024 * 1024;
    writeOld(main.path + QStringLiteral("/a.jpg"), QByteArray(size, 'a'));
    const QByteArray root = QFile::encodeName(station.root());
    // rsync writes the file in the making in the receive's own folder of them.
    const auto partials = [&] {
        QStringList found;
        QDirIterator it(station.root() + QStringLiteral("/.kestrune-receiving"),
                        {QStringLiteral("a.jpg.*"), QStringLiteral(".a.jpg.*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    std::atomic<int> killed{0};
    ReceiveWatch watch([&] { return !partials().isEmpty(); },
                       [&](QList<pid_t> &) {
                           QList<pid_t> reached;
                           signalEach(processesRunning({"rsync", "--server"}, root), SIGKILL, reached);
                           killed += int(reached.size());
                           return killed > 0;
                       });
    LogCapture log;
    const SendRunResult result = run();
    watch.end();

    ASSERT_GT(killed.load(), 0) << "the receiving side was never seen writing";
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(result.folders.first().summary.sent, 0);
    EXPECT_EQ(result.folders.first().summary.deleted, 0);
    EXPECT_TRUE(QFileInfo::exists(main.path + QStringLiteral("/a.jpg")));
    QString told;
    for (const QString &line : log.messages(LogLevel::error)) {
        if (line.contains(QStringLiteral(": rsync exit ")))
            told = line;
    }
    ASSERT_FALSE(told.isEmpty()) << log.allText().toStdString();
    const QString afterStatus = told.mid(told.indexOf(QStringLiteral(": rsync exit ")));
    const QString words = afterStatus.mid(afterStatus.indexOf(QStringLiteral(": "), 2) + 2);
    EXPECT_TRUE(
        words.startsWith(QStringLiteral("the connection to Backup Mac was lost in the middle of the send")))
        << told.toStdString();
}

// A Backup Station paired by an earlier version has a receive helper that refuses the idle limit
// before anything is sent: the send goes on without it, and the log says how to update the helper.
TEST_F(SendRunTest, AReceiveHelperFromAnEarlierVersionStillReceives) {
    QByteArray helper = TestFiles::readFile(station.helper());
    ASSERT_TRUE(helper.contains("    --timeout=*)\n"));
    helper.replace("    --timeout=*)\n", "    --timeout-unknown=*)\n");
    TestFiles::writeFile(station.helper(), helper);
    const SendFolder main = addFolder(QStringLiteral("Captures"));
    writeOld(main.path + QStringLiteral("/a.jpg"), "photo");
    LogCapture log;
    const SendRunResult result = run();
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(result.folders.first().summary.sent, 1);
    EXPECT_EQ(result.folders.first().summary.errors, 0);
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/a.jpg")), QByteArray("photo"));
    EXPECT_TRUE(log.contains(LogLevel::info, "its receive helper is from an earlier version"))
        << log.allText().toStdString();
}

// ---------------------------------------------------------------------------------------------------

namespace {

struct FoldingSendCase {
    const char *name;
    qsizetype sizeA;
    qsizetype sizeB;
    bool atOnce;
};

void PrintTo(const FoldingSendCase &c, std::ostream *out) {
    *out << c.name;
}

// A photo of `size` bytes that is `label`'s alone.
QByteArray photoOf(const QByteArray &label, qsizetype size) {
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += label + ' ';
    bytes.truncate(size);
    return bytes;
}

// Every file below the station folder but for the receive's own bookkeeping, with its bytes.
QMap<QString, QByteArray> contentsBelow(const QString &root) {
    QMap<QString, QByteArray> found;
    for (const QString &rel : filesBelow(root)) {
        if (!rel.startsWith(QStringLiteral(".kestrune-stations/")) &&
            rel != QLatin1String(".kestrune-station-id"))
            found.insert(rel, TestFiles::readFile(root + QLatin1Char('/') + rel));
    }
    return found;
}

class TwoStationsOnAFoldingDisk : public ::testing::TestWithParam<FoldingSendCase> {
protected:
    void SetUp() override {
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    struct Station {
        QString name;
        QString rel;
        QByteArray bytes;
        QTemporaryDir local;
        QString source() const { return local.filePath(QStringLiteral("Photos/") + rel); }
        SendFolderSummary summary;
    };

    void send(LoopbackStation &loopback, Station &station, const QDateTime &now) {
        LoopbackStation::sendAsOnThisThread(station.name);
        RemoteStationSettings settings;
        settings.backupStation = loopback.target();
        settings.olderThanMinutes = 10;
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = station.local.filePath(QStringLiteral("Photos"));
        folder.enabled = true;
        settings.folders = {folder};
        SSHBackupStationLink link(loopback.target(), QStringLiteral("/nonexistent/key"),
                                  loopback.knownHosts());
        CancelFlag cancel;
        const SendRunResult result =
            SendRun::runSend(settings, link, station.name, cancel, now, SendRun::Environment{});
        if (!result.folders.isEmpty())
            station.summary = result.folders.first().summary;
        LoopbackStation::sendAsOnThisThread(QString());
    }

    // Every station's bytes are on the Backup Station or still on the station; a station's original is
    // gone only where its own bytes lie in the archive (visible or beside), not merely kept aside; what
    // is kept aside is one of the stations' photos.
    static void expectNothingLost(const QString &root, const QList<Station *> &stations) {
        const QMap<QString, QByteArray> contents = contentsBelow(root);
        for (const Station *station : stations) {
            SCOPED_TRACE(station->name.toStdString());
            bool archived = false;
            bool kept = false;
            for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
                if (it.value() != station->bytes)
                    continue;
                (it.key().startsWith(QStringLiteral(".kestrune-replaced/")) ? kept : archived) = true;
            }
            const bool stillThere = QFileInfo::exists(station->source());
            EXPECT_TRUE(archived || kept || stillThere)
                << "lost; the station folder holds " << contents.keys().join(u' ').toStdString();
            if (!stillThere) {
                EXPECT_TRUE(archived) << "the original went without its bytes in the archive; the station "
                                         "folder holds "
                                      << contents.keys().join(u' ').toStdString();
            }
            if (stillThere) {
                EXPECT_EQ(TestFiles::readFile(station->source()), station->bytes);
            }
        }
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            EXPECT_TRUE(
                std::ranges::any_of(stations, [&](const Station *s) { return s->bytes == it.value(); }))
                << it.key().toStdString() << " holds bytes no station sent";
        }
    }

    std::shared_ptr<FakeHostNames> hostNames;
};

} // namespace

// Station A sends Shoot/a.jpg and station B shoot/a.jpg into one station folder on an exFAT disk, which
// takes both spellings for one name, with the delete rule on; then the kept copies the archive holds
// too are removed. No photo is lost, also after a remount (the disk served the replaced bytes for a
// while), no original goes without its bytes in the archive, and the station whose photo could not
// take the name is told so with both spellings.
TEST_P(TwoStationsOnAFoldingDisk, TwoStationsSendingReceiveOnAFoldingDiskLoseNothing) {
    const FoldingSendCase c = GetParam();
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation loopback(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(loopback.isValid());
    ASSERT_TRUE(QDir().mkpath(loopback.destination()));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    Station a;
    a.name = QStringLiteral("Cam-A");
    a.rel = QStringLiteral("Shoot/a.jpg");
    a.bytes = photoOf("station A", c.sizeA);
    Station b;
    b.name = QStringLiteral("Cam-B");
    b.rel = QStringLiteral("shoot/a.jpg");
    b.bytes = photoOf("station B", c.sizeB);
    for (Station *station : {&a, &b}) {
        TestFiles::writeFile(station->source(), station->bytes);
        setModified(station->source(), now.addDays(-30));
    }

    LogCapture log;
    if (c.atOnce) {
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::thread first([&] {
            start.wait();
            send(loopback, a, now);
        });
        std::thread second([&] {
            start.wait();
            send(loopback, b, now);
        });
        go.set_value();
        first.join();
        second.join();
    } else {
        send(loopback, a, now);
        send(loopback, b, now);
    }
    const QString root = loopback.root();
    const QMap<QString, QByteArray> placed = contentsBelow(root);

    // Whoever did not take the name is told, with both spellings; whoever did is told nothing of it.
    Station *placedOne = nullptr;
    for (Station *station : {&a, &b}) {
        for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
            if (it.value() == station->bytes && it.key().compare(a.rel, Qt::CaseInsensitive) == 0)
                placedOne = station;
        }
    }
    ASSERT_NE(placedOne, nullptr) << placed.keys().join(u' ').toStdString();
    Station &other = placedOne == &a ? b : a;
    EXPECT_EQ(other.summary.errors, 1) << other.summary.text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(other.source())) << "its photo is not in the archive";
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [&](const QString &line) {
        return line.contains(QLatin1Char('"') + other.rel + QStringLiteral("\" not placed")) &&
               line.contains(placedOne->rel);
    })) << log.allText().toStdString();
    EXPECT_FALSE(placedOne->summary.hasProblem()) << placedOne->summary.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(placedOne->source())) << "its photo is in the archive";
    EXPECT_EQ(filesBelow(root + QStringLiteral("/.kestrune-replaced")), QStringList())
        << "nothing was replaced";
    expectNothingLost(root, {&a, &b});

    const KeptCopies::Found found = KeptCopies::find(root);
    KeptCopies::remove(found);
    expectNothingLost(root, {&a, &b});

    ASSERT_TRUE(disk.killDriver());
    ASSERT_TRUE(disk.remount());
    {
        SCOPED_TRACE("after a remount");
        expectNothingLost(root, {&a, &b});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Twins, TwoStationsOnAFoldingDisk,
    ::testing::Values(FoldingSendCase{"EqualSizesOneAfterTheOther", 49152, 49152, false},
                      FoldingSendCase{"OtherSizesOneAfterTheOther", 50000, 3000000, false},
                      FoldingSendCase{"EqualSizesAtOnce", 49152, 49152, true},
                      FoldingSendCase{"OtherSizesAtOnce", 3000000, 50000, true}),
    [](const ::testing::TestParamInfo<FoldingSendCase> &info) { return std::string(info.param.name); });

// Stations "studio" and "Studio" send into one station folder on an exFAT disk after a third took the
// name: studio's photo goes beside, into studio/, which is Studio's beside folder to the disk. Studio's
// photo is never placed into studio's folder nor confirmed by studio's photo there: it stays on Studio,
// and nothing is lost, also after the kept copies are removed and the disk is mounted again.
TEST_F(TwoStationsOnAFoldingDisk, StudioAndstudioSendingReceiveOnAFoldingDiskLoseNothing) {
    FuseDiskImage disk(FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice);
    ASSERT_TRUE(disk.unavailableReason().isEmpty()) << disk.unavailableReason().toStdString();
    LoopbackStation loopback(QStringLiteral("Studio"), disk.mountPoint() + QStringLiteral("/Backups"));
    ASSERT_TRUE(loopback.isValid());
    ASSERT_TRUE(QDir().mkpath(loopback.destination()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Station cam, lower, upper;
    const QList<Station *> stations{&cam, &lower, &upper};
    const QStringList names{QStringLiteral("Cam"), QStringLiteral("studio"), QStringLiteral("Studio")};
    for (qsizetype i = 0; i < stations.size(); ++i) {
        stations[i]->name = names[i];
        stations[i]->rel = QStringLiteral("a.jpg");
        stations[i]->bytes = photoOf(names[i].toUtf8() + QByteArray::number(i), 20000);
        TestFiles::writeFile(stations[i]->source(), stations[i]->bytes);
        setModified(stations[i]->source(), now.addDays(-30));
    }
    LogCapture log;
    for (Station *station : stations)
        send(loopback, *station, now);
    const QString root = loopback.root();
    EXPECT_EQ(TestFiles::readFile(root + QStringLiteral("/a.jpg")), cam.bytes);
    EXPECT_EQ(TestFiles::readFile(root + QStringLiteral("/studio/a.jpg")), lower.bytes);
    EXPECT_FALSE(lower.summary.hasProblem()) << lower.summary.text().toStdString();
    EXPECT_EQ(upper.summary.errors, 1) << upper.summary.text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(upper.source()));
    // The folder Studio asks about is studio's: to Studio it is not there yet, and the clash is named by
    // both paths when Studio's photo would go into it.
    EXPECT_TRUE(
        log.allText().contains(QStringLiteral("\"Studio/a.jpg\" not placed: the Backup Station's disk "
                                              "takes it for studio/a.jpg")))
        << log.allText().toStdString();
    EXPECT_FALSE(filesBelow(root).contains(QStringLiteral("Studio/a.jpg")))
        << "only studio's folder is there";
    expectNothingLost(root, stations);

    KeptCopies::remove(KeptCopies::find(root));
    expectNothingLost(root, stations);
    ASSERT_TRUE(disk.killDriver());
    ASSERT_TRUE(disk.remount());
    SCOPED_TRACE("after a remount");
    expectNothingLost(root, stations);
}
