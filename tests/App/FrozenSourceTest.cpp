// A source folder on a FUSE disk whose driver stops answering (SIGSTOP), under the real application
// started as a person starts it, with a fresh HOME and its full window: while the application is idle and
// in the middle of a run, its main thread keeps answering (a request on its single-instance socket is
// answered within a second, all the time), a later copy's run URL is taken, and the run ends within the
// source's silence limit instead of when the disk answers again.
// The same disk holding the archive instead leaves the window and the hand-overs answering as well, and a
// run into it ends within the same limit, losing nothing.
#include "App/SingleInstanceGuard.h"
#include "Copy/CopyRules.h"
#include "Monitor/FolderMonitor.h"
#include "Platform/PropertyList.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include "FuseDiskImage.h"
#include "LaunchedApp.h"
#include "PolledWait.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "ThreadCpuTimes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using PolledWait::waitFor;

// Asks the running copy something it refuses ("ping" is no request it takes), over and over: the
// answer comes from its main thread. How long the main thread was held from answering is each wait for
// an answer less what a busy machine took of it: the main thread's time running and waiting for a CPU,
// and this thread's own wait for a CPU. A main thread that waits on a disk is neither running nor
// waiting for a CPU, and all of that wait counts.
class MainThreadPinger {
public:
    MainThreadPinger(QString socketPath, qint64 pid)
        : path_(QFile::encodeName(socketPath)), mainThread_(QStringLiteral("/proc/%1/task/%1").arg(pid)) {}
    ~MainThreadPinger() { stop(); }

    void start() {
        stopping_ = false;
        thread_ = std::thread([this] {
            const QString self = ThreadCpuTimes::taskOfThisThread();
            // Bounded by the stop and by its own count: a ping every 100 ms for at most ten minutes.
            for (int i = 0; i < 6000 && !stopping_; ++i) {
                const ThreadCpuTimes appBefore = ThreadCpuTimes::of(mainThread_);
                const ThreadCpuTimes selfBefore = ThreadCpuTimes::of(self);
                const auto began = Clock::now();
                const bool answered = pingOnce(5000);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
                const ThreadCpuTimes appAfter = ThreadCpuTimes::of(mainThread_);
                const ThreadCpuTimes selfAfter = ThreadCpuTimes::of(self);
                const qint64 busyNs = ThreadCpuTimes::busyBetween(appBefore, appAfter) +
                                      (selfAfter.waitedForCpu - selfBefore.waitedForCpu);
                const auto held = std::max(took - std::chrono::milliseconds(busyNs / 1000000),
                                           std::chrono::milliseconds(0));
                {
                    const std::lock_guard lock(mutex_);
                    ++sent_;
                    if (!answered)
                        ++unanswered_;
                    longest_ = std::max(longest_, took);
                    longestHeld_ = std::max(longestHeld_, held);
                }
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int sent() const {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    int unanswered() const {
        const std::lock_guard lock(mutex_);
        return unanswered_;
    }
    // The longest wait for an answer, as a clock on the wall tells it.
    std::chrono::milliseconds longest() const {
        const std::lock_guard lock(mutex_);
        return longest_;
    }
    // The longest the main thread was held from answering.
    std::chrono::milliseconds longestHeld() const {
        const std::lock_guard lock(mutex_);
        return longestHeld_;
    }
    std::string described() const {
        const std::lock_guard lock(mutex_);
        QStringList where(waitedIn_.cbegin(), waitedIn_.cend());
        where.sort();
        return "held at most " + std::to_string(longestHeld_.count()) + " ms, the longest answer took " +
               std::to_string(longest_.count()) + " ms, of " + std::to_string(sent_) +
               " pings; while an answer was late the main thread waited in: " +
               (where.isEmpty() ? std::string("nothing") : where.join(QStringLiteral(", ")).toStdString());
    }

private:
    bool pingOnce(int limitMs) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.constData(),
                    std::min<size_t>(size_t(path_.size()), sizeof(address.sun_path) - 1));
        bool answered = false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
            ::write(fd, "ping\n", 5) == 5) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
            QByteArray answer;
            while (!answer.contains('\n') && Clock::now() < deadline) {
                pollfd ready{fd, POLLIN, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                // In slices, so that a long wait tells where the main thread waited meanwhile.
                if (::poll(&ready, 1, int(std::clamp<qint64>(left, 1, 200))) <= 0) {
                    noteWaitingIn();
                    continue;
                }
                char buffer[512];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                answer.append(buffer, got);
            }
            answered = answer.contains("\"accepted\":false");
        }
        ::close(fd);
        return answered;
    }

    // What the main thread waits in now, as the kernel names it, kept when it is asleep there.
    void noteWaitingIn() const {
        const QByteArray stat = TestFiles::readFile(mainThread_ + QStringLiteral("/stat"));
        const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
        const QByteArray where = TestFiles::readFile(mainThread_ + QStringLiteral("/wchan"));
        if (state == "R" || where.isEmpty() || where == "0")
            return;
        const std::lock_guard lock(mutex_);
        waitedIn_.insert(QString::fromLatin1(state + ' ' + where));
    }

    QByteArray path_;
    QString mainThread_;
    mutable QSet<QString> waitedIn_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    int sent_ = 0;
    int unanswered_ = 0;
    std::chrono::milliseconds longest_{0};
    std::chrono::milliseconds longestHeld_{0};
};

// Large enough that the copy is still reading it when the driver stops.
constexpr qint64 kBigBytes = 96 * 1024 * 1024;

class FrozenSource : public TempHomeTest {
protected:
    void SetUp() override {
        if (!makeDisk())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        source = disk->mountPoint() + QStringLiteral("/DCIM");
        ASSERT_TRUE(QDir().mkpath(source));
        for (int i = 1; i <= 3; ++i)
            oldFile(source + QStringLiteral("/IMG_%1.JPG").arg(i), QByteArray(4096, char('a' + i)));
        QByteArray bytes(kBigBytes, '\0');
        for (qint64 i = 0; i < kBigBytes; i += 4096)
            bytes[i] = char(i / 4096);
        oldFile(source + QStringLiteral("/MOV_0001.MOV"), bytes);
        archive = home.filePath(QStringLiteral("Archive"));
        ASSERT_TRUE(QDir().mkpath(archive));
        writeSettings();
    }

    bool makeDisk() {
        disk = std::make_unique<FuseDiskImage>(
            FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, QString(), 160 * 1024 * 1024);
        return disk->unavailableReason().isEmpty();
    }

    void TearDown() override {
        // Whatever failed above, the disk answers again before anything else is asked of it, and the
        // application ends before the disk is unmounted (the disk's destructor thaws and unmounts too).
        if (disk)
            disk->thaw();
        app.end();
        later.end();
        if (volumeMounted)
            runTool(QStringLiteral("/usr/bin/umount"), {volume.path()});
        disk.reset();
    }

    static int runTool(const QString &program, const QStringList &arguments) {
        QProcess tool;
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            return -1;
        }
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    void oldFile(const QString &path, const QByteArray &content) {
        TestFiles::writeFile(path, content);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const timespec when{::time(nullptr) - 2 * 86400, 0};
        const timespec times[2] = {when, when};
        ::futimens(fd, times);
        // Out of the page cache, so that the copy asks the driver for every byte.
        ::fsync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    // A Backup Station with the archive in HOME and the FUSE disk's folder as its only source, showing
    // its full window; the copy rule takes files older than a minute.
    void writeSettings(bool deleting = false) {
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = archive;
        FolderSlot camera = FolderSlot::fresh(SlotID::source1());
        camera.path = source;
        QVariantMap values;
        values.insert(QStringLiteral("slots"), FolderSlot::encodeList({destination, camera}));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        values.insert(QStringLiteral("backupAfterMinutes"), qint64(1));
        if (deleting) {
            values.insert(QStringLiteral("deleteEnabled"), true);
            values.insert(QStringLiteral("deleteAfterDays"), qint64(1));
        }
        QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
        TestFiles::writeFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
                             PropertyList::toXml(values));
    }

    void start(LaunchedApp &process, const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ASSERT_TRUE(process.start(arguments, env)) << process.startError().toStdString();
    }
    QString logText() const { return app.logText(); }
    // When the application logged the first line with these words, by its own clock: what a limit is
    // measured by, however late a busy machine lets the test read the log.
    std::optional<QDateTime> loggedAt(const QString &words) const { return app.loggedAt(words); }
    // A later copy hands a run URL over: how long until it ended, or nothing when it did not end in time.
    std::optional<qint64> handOver() {
        QElapsedTimer took;
        took.start();
        start(later, {QStringLiteral("kestrune://run?trigger=manual")});
        if (!later.waitForEnd(std::chrono::seconds(30)))
            return std::nullopt;
        laterOutput = later.output();
        laterExit = later.exitCode();
        return took.elapsed();
    }
    void expectHandedOver(const char *when) {
        const std::optional<qint64> took = handOver();
        ASSERT_TRUE(took.has_value()) << when << ": the later copy did not end";
        EXPECT_EQ(laterExit, 0) << when << ": " << laterOutput.toStdString();
        EXPECT_LT(*took, 5000) << when << ": " << laterOutput.toStdString();
        EXPECT_FALSE(laterOutput.contains(QStringLiteral("did not answer")))
            << when << ": " << laterOutput.toStdString();
    }
    QString partialFile() const { return archive + QStringLiteral("/DCIM/.MOV_0001.MOV.kestrune-partial"); }

    std::unique_ptr<FuseDiskImage> disk;
    QTemporaryDir volume;
    bool volumeMounted = false;
    QString source;
    QString archive;
    // Their output goes to files: a pipe nobody read filled with the running copy's log lines while tests
    // beside it mounted disks, and its next line held its main thread.
    LaunchedApp app{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("app-output.txt")};
    LaunchedApp later{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("later-output.txt")};
    QString laterOutput;
    int laterExit = -1;
};

TEST_F(FrozenSource, AFrozenSourceFolderNeverFreezesTheApplication) {
    start(app, {});
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("setup state: set up")); }, 30000))
        << logText().toStdString();
    // The first look at the source, while the disk answers.
    QThread::msleep(2000);
    ASSERT_FALSE(logText().contains(QStringLiteral("unavailable"))) << logText().toStdString();

    MainThreadPinger pinger(SingleInstanceGuard(home.filePath(QStringLiteral(".runtime"))).socketPath(),
                            app.processId());
    pinger.start();

    // Idle: the disk stops answering, and a volume mounted elsewhere has every folder looked at again;
    // the source's examination is reported late, and nothing waits for it.
    ASSERT_TRUE(disk->freeze());
    ASSERT_EQ(runTool(QStringLiteral("/usr/bin/mount"),
                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=1m"), QStringLiteral("kestrune-test"), volume.path()}),
              0);
    volumeMounted = true;
    EXPECT_TRUE(
        waitFor([this] { return logText().contains(QStringLiteral("unavailable — not responding")); }, 20000))
        << logText().toStdString();
    // The rows show it, the disk still frozen.
    QThread::msleep(2000);
    EXPECT_EQ(pinger.unanswered(), 0) << "idle, frozen";
    EXPECT_LT(pinger.longestHeld().count(), 1000) << "idle, frozen: " << pinger.described();
    ASSERT_TRUE(disk->thaw());
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("available again")); }, 30000))
        << logText().toStdString();

    // In the middle of a run: the disk stops while the big file is read.
    expectHandedOver("starting the run");
    const std::string partial = QFile::encodeName(partialFile()).toStdString();
    std::optional<QDateTime> frozenAt;
    const auto deadline = Clock::now() + 60s;
    struct stat st {};
    while (!frozenAt && Clock::now() < deadline &&
           !logText().contains(QStringLiteral("manual run finished in "))) {
        if (::stat(partial.c_str(), &st) == 0 && st.st_size > 0 && disk->freeze())
            frozenAt = QDateTime::currentDateTime();
        else
            std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(frozenAt.has_value())
        << "the copy of the big file never began, or the run ended first: " << logText().toStdString();
    QThread::msleep(3000);
    expectHandedOver("in the frozen run");
    // The run's end is waited for well past its limit, the disk still frozen; the limit itself is
    // measured by the application's log.
    const auto limit = std::chrono::milliseconds(CopyRules::defaultSourceSilenceLimit);
    EXPECT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("manual run finished in ")); },
                        int(limit.count()) + 120000, 200))
        << logText().toStdString();
    const std::optional<QDateTime> ended = loggedAt(QStringLiteral("manual run finished in "));
    EXPECT_TRUE(logText().contains(QStringLiteral("stopped answering"))) << logText().toStdString();
    // Still frozen when the run ended: it did not wait for the disk.
    EXPECT_TRUE(disk->thaw());
    pinger.stop();
    ASSERT_TRUE(ended.has_value()) << logText().toStdString();
    const qint64 endedAfterFreezeMs = frozenAt->msecsTo(*ended);
    EXPECT_LT(endedAfterFreezeMs, (limit + 25s).count())
        << "frozen at " << frozenAt->toString(Qt::ISODateWithMs).toStdString() << "\n"
        << logText().toStdString();
    EXPECT_EQ(pinger.unanswered(), 0) << "of " << pinger.sent();
    EXPECT_LT(pinger.longestHeld().count(), 1000) << pinger.described();
    EXPECT_GT(pinger.sent(), 100);
    RecordProperty("pings", pinger.sent());
    RecordProperty("longestPingMs", int(pinger.longest().count()));
    RecordProperty("longestHeldMs", int(pinger.longestHeld().count()));
    RecordProperty("runEndedAfterFreezeMs", int(endedAfterFreezeMs));
    EXPECT_TRUE(app.isRunning());
}

// The archive on the FUSE disk, the source a local folder.
class FrozenDestination : public FrozenSource {
protected:
    void SetUp() override {
        if (!makeDisk())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        archive = disk->mountPoint() + QStringLiteral("/Archive");
        ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/Studio")));
        source = home.filePath(QStringLiteral("Camera"));
        ASSERT_TRUE(QDir().mkpath(source));
        for (int i = 1; i <= 3; ++i)
            oldFile(source + QStringLiteral("/IMG_%1.JPG").arg(i), QByteArray(4096, char('a' + i)));
        writeSettings();
    }
};

// The destination's disk stops answering before the application starts: its start, its watch on the
// destination and the hand-overs go on without the disk, and the window answers throughout, a run that
// writes there included.
TEST_F(FrozenDestination, AFrozenDestinationNeverFreezesTheApplication) {
    ASSERT_TRUE(disk->freeze());
    start(app, {});
    const QString socket = SingleInstanceGuard(home.filePath(QStringLiteral(".runtime"))).socketPath();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(socket); }, 30000)) << logText().toStdString();
    MainThreadPinger pinger(socket, app.processId());
    pinger.start();
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("setup state: ")); }, 30000))
        << logText().toStdString();
    // Idle with the destination frozen, for longer than a fact takes to be late.
    QThread::msleep(3000);
    EXPECT_EQ(pinger.unanswered(), 0) << "idle, frozen";
    EXPECT_LT(pinger.longestHeld().count(), 1000) << "idle, frozen: " << pinger.described();

    expectHandedOver("starting a run into the frozen destination");
    // A run into it waits for the disk; the window does not.
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("manual run started")); }, 30000))
        << logText().toStdString();
    QThread::msleep(2000);
    expectHandedOver("in the run");
    EXPECT_TRUE(disk->thaw());
    // Once the disk answers, the run goes on and ends.
    EXPECT_TRUE(
        waitFor([this] { return logText().contains(QStringLiteral("manual run finished in ")); }, 30000, 200))
        << logText().toStdString();
    pinger.stop();
    EXPECT_TRUE(logText().contains(QStringLiteral("copied 3 (12 KB)"))) << logText().toStdString();
    EXPECT_EQ(pinger.unanswered(), 0) << "of " << pinger.sent();
    EXPECT_LT(pinger.longestHeld().count(), 1000) << pinger.described();
    RecordProperty("pings", pinger.sent());
    RecordProperty("longestPingMs", int(pinger.longest().count()));
    RecordProperty("longestHeldMs", int(pinger.longestHeld().count()));
    EXPECT_TRUE(app.isRunning());
}

// The archive's disk stops answering in the middle of a run that copies and deletes: the run ends within
// its limit and says that the archive disk stopped answering, the next run is taken (not skipped for as
// long as the disk is frozen), the application quits at once and cleanly with a run still waiting on the
// disk, and once the disk answers again nothing is lost: every photo is in the archive, whole.
TEST_F(FrozenDestination, AFrozenDestinationEndsTheRunWithinItsLimit) {
    constexpr int kPhotos = 100;
    auto photoPath = [this](int i) {
        return source + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    };
    auto photoBytes = [](int i) {
        return QByteArray(512 * 1024, char('a' + i % 26)) + QByteArray::number(i);
    };
    for (int i = 0; i < kPhotos; ++i)
        oldFile(photoPath(i), photoBytes(i));
    writeSettings(true);
    const QString copies = archive + QStringLiteral("/Camera");
    auto copiedNow = [&copies] {
        return QDir(copies).entryList({QStringLiteral("IMG_*.JPG")}, QDir::Files).size();
    };

    start(app, {});
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("setup state: set up")); }, 30000))
        << logText().toStdString();
    expectHandedOver("starting the run");
    std::optional<QDateTime> frozenAt;
    const auto deadline = Clock::now() + 60s;
    while (!frozenAt && Clock::now() < deadline &&
           !logText().contains(QStringLiteral("manual run finished in "))) {
        if (copiedNow() >= 9 && disk->freeze())
            frozenAt = QDateTime::currentDateTime();
        else
            std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(frozenAt.has_value()) << "the run ended before the disk stopped: " << logText().toStdString();
    // Waited for well past the limit; the limit itself is measured by the application's log.
    const auto limit = std::chrono::milliseconds(CopyRules::defaultSourceSilenceLimit);
    EXPECT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("manual run finished in ")); },
                        int(limit.count()) + 120000, 200))
        << logText().toStdString();
    const std::optional<QDateTime> ended = loggedAt(QStringLiteral("manual run finished in "));
    ASSERT_TRUE(ended.has_value()) << logText().toStdString();
    const qint64 endedAfterFreezeMs = frozenAt->msecsTo(*ended);
    EXPECT_GE(endedAfterFreezeMs, (limit - 1s).count()) << logText().toStdString();
    EXPECT_LT(endedAfterFreezeMs, (limit + 20s).count())
        << "frozen at " << frozenAt->toString(Qt::ISODateWithMs).toStdString() << "\n"
        << logText().toStdString();
    RecordProperty("runEndedAfterFreezeMs", int(endedAfterFreezeMs));
    EXPECT_TRUE(logText().contains(QStringLiteral("the archive disk %1 stopped answering").arg(archive)))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("deleted"))) << logText().toStdString();

    // Still frozen: the next run is taken, not skipped, and the application quits at once while it waits.
    expectHandedOver("the next run, the disk still frozen");
    // It starts once the look at the folders has had its answer or its limit (the destination's look hangs
    // on the frozen disk until the folder monitor's watchdog says so), on a loaded machine a while after.
    EXPECT_TRUE(waitFor([this] { return logText().count(QStringLiteral("manual run started")) == 2; },
                        (FolderMonitor::watchdogSeconds + 20) * 1000))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("run skipped — a run is already in progress")))
        << logText().toStdString();
    // A call the disk's driver had taken up when it stopped keeps its thread in the kernel, where not even
    // the end of the process interrupts it: the application has quit once its main thread has ended, and
    // the process is gone once the disk answers.
    const qint64 pid = app.processId();
    auto mainThreadEnded = [this, pid] {
        const QByteArray stat = TestFiles::readFile(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        return !app.isRunning() || stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    };
    app.terminate();
    EXPECT_TRUE(waitFor(mainThreadEnded, 5000)) << "the application did not quit while the disk was frozen";

    // The disk answers again: the process ends cleanly; every photo is either at its source or in the
    // archive, whole, and a run of the application started afresh backs up the rest.
    ASSERT_TRUE(disk->thaw());
    ASSERT_TRUE(app.waitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(app.exitCode(), 0) << "it did not exit by itself with 0";

    for (int i = 0; i < kPhotos; ++i) {
        const QString backup = copies + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        EXPECT_TRUE(TestFiles::readFile(photoPath(i)) == photoBytes(i) ||
                    TestFiles::readFile(backup) == photoBytes(i))
            << i;
    }
    start(app, {});
    ASSERT_TRUE(
        waitFor([this] { return logText().count(QStringLiteral("setup state: set up")) >= 2; }, 30000))
        << logText().toStdString();
    expectHandedOver("the run after the disk answered");
    EXPECT_TRUE(waitFor([this] { return logText().count(QStringLiteral("manual run finished in ")) == 2; },
                        60000, 200))
        << logText().toStdString();
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_EQ(TestFiles::readFile(copies + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))),
                  photoBytes(i))
            << i << (QFile::exists(photoPath(i)) ? ", still at its source" : ", gone from its source") << "\n"
            << logText().toStdString();
    EXPECT_TRUE(app.isRunning());
}

} // namespace
