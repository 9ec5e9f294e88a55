#pragma once

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "App/AppModel.h"
#include "Notices/Notifier.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "ManualDelayedCalls.h"
#include "PostedEvents.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// A source runner whose sources wait until the test opens their gate, and which answers with the
// summary scripted for the source's label.
class GatedRunner {
public:
    CopySummary run(const SourceWork &work) {
        std::unique_lock lock(mutex_);
        started_.push_back(work.label());
        changed_.notify_all();
        // Bounded: a test that forgets a gate fails instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return everything_ || open_.count(work.label()) > 0; });
        const auto found = summaries_.find(work.label());
        return found == summaries_.end() ? CopySummary{} : found->second;
    }
    void open(const QString &label) {
        std::lock_guard lock(mutex_);
        open_[label] = true;
        changed_.notify_all();
    }
    // Every gate, also of sources that have not started yet.
    void openEverything() {
        std::lock_guard lock(mutex_);
        everything_ = true;
        changed_.notify_all();
    }
    void openAll(const QStringList &labels) {
        for (const QString &label : labels)
            open(label);
    }
    void script(const QString &label, const CopySummary &summary) {
        std::lock_guard lock(mutex_);
        summaries_[label] = summary;
    }
    QStringList started() const {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const QString &label : started_)
            out << label;
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QString> started_;
    std::map<QString, bool> open_;
    bool everything_ = false;
    std::map<QString, CopySummary> summaries_;
};

// A watch over sending stations whose answers the test sets.
class FakeSendingWatch : public SendingWatch {
public:
    bool hasStations() const override { return stations; }
    bool hasStaleStations() const override { return stale; }
    void start() override { ++starts; }
    bool stations = false;
    bool stale = false;
    int starts = 0;
};

// An application model over in-memory settings, a fake clock and timers, fake notifications, the
// shared admin lock and labels, real folders in a temporary HOME and, unless a test installs a
// runner, the real copy engine on real threads.
class AppModelFixture : public TempHomeTest {
protected:
    void SetUp() override {
        // Near the real time, so that the files a test writes are as old to the copy engine as they look.
        clock = std::make_shared<FakeClock>(
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc()));
        delays = std::make_shared<ManualDelayedCalls>(clock);
        notifier = std::make_shared<FakeUserNotifier>();
        Notifier::install(notifier);
        AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                             std::make_shared<FakeAdminAuthorizer>(), clock));
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                  std::make_shared<MemoryDefaultsStorage>());
        SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));
        jobs = std::make_shared<FakeScheduledJobs>();
        revealer = std::make_shared<FakeFileRevealer>();
    }

    void TearDown() override {
        if (gated)
            gated->openEverything();
        // Let running workers end before the model goes.
        waitFor([&] { return !model || !model->isRunning(); }, 20000);
        model.reset();
        deliver();
        SlotLabels::installShared(nullptr);
        AdminLock::installShared(nullptr);
        Notifier::install(nullptr);
    }

    AppModel::Services services() {
        AppModel::Services s;
        s.defaults = defaults;
        s.clock = clock;
        s.delays = delays;
        s.monitor.clock = clock;
        s.monitor.delays = delays;
        s.monitor.mounts = std::make_shared<FakeShareMountService>();
        s.monitor.serviceBrowser = std::make_shared<FakeServiceBrowser>();
        s.monitor.notifier = notifier;
        // Folder checks run at once on the calling thread; their results arrive as posted events.
        s.monitor.detach = [](std::function<void()> job) { job(); };
        s.monitor.knock = [](const QString &, double) { return StationBrowser::Knock::answered(); };
        s.health.clock = clock;
        s.health.detach = [](std::function<void()> job) { job(); };
        s.health.measure = [this](const QString &) { return diskSpace; };
        s.historyPath = home.filePath(QStringLiteral("Library/Application Support/Kestrune/history.json"));
        s.fileRevealer = revealer;
        s.scheduler.jobs = jobs;
        s.scheduler.thisCopyPath = QStringLiteral("/opt/kestrune/bin/kestrune");
        s.publishReceiveInfo = [this](const std::optional<QString> &destination) {
            published.append(destination.value_or(QStringLiteral("<none>")));
        };
        if (sendingWatch)
            s.makeSending = [this](const SendingWatch::Config &) {
                auto watch = std::make_unique<FakeSendingWatch>();
                sending = watch.get();
                return watch;
            };
        if (gated)
            s.runSource = [runner = gated](const SourceWork &work, const CopyRules &, CancelFlag &,
                                           const CopyEngine::Progress &,
                                           DryRunCollector *) { return runner->run(work); };
        s.startRelaunch = [this] {
            ++relaunchStarts;
            return true;
        };
        s.quit = [this] { ++quits; };
        return s;
    }

    AppModel &makeModel(bool backupStation = true) {
        model = std::make_unique<AppModel>(backupStation, services());
        deliver();
        return *model;
    }

    QString folder(const QString &name) {
        const QString path = home.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A file with the content, dated `ageSeconds` before now.
    void oldFile(const QString &path, const QByteArray &content, qint64 ageSeconds = 7200) {
        TestFiles::writeFile(path, content);
        const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
    }
    void setFolder(const SlotID &id, const QString &path, bool enabled = true) {
        FolderSlot slot = FolderSlot::fresh(id, enabled);
        slot.path = path;
        model->settings().setSlot(slot, id);
    }
    // A destination and `count` sources (folders "s1"…), each with one old file.
    void setUpFolders(int count) {
        setFolder(SlotID::destination(), folder(QStringLiteral("archive")));
        for (int i = 1; i <= count; ++i) {
            const QString path = folder(QStringLiteral("s%1").arg(i));
            oldFile(path + QStringLiteral("/file%1.txt").arg(i),
                    QByteArray("content ") + QByteArray::number(i));
            const SlotID id = i <= 3 ? SlotID::fixedIDs().at(i) : SlotID{QStringLiteral("EXTRA-%1").arg(i)};
            setFolder(id, path);
        }
    }

    static void deliver() { PostedEvents::deliver(); }
    // Delivers events (and moves fake time in half-second steps when asked) until the condition
    // holds or the limit passes.
    bool waitFor(const std::function<bool()> &condition, int limitMs = 10000, bool moveTime = false) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            deliver();
            if (moveTime)
                delays->advance(std::chrono::milliseconds(500), [] { deliver(); });
            else
                QThread::msleep(5);
        }
        return true;
    }
    // Runs the model's run to its end (bounded).
    bool runToEnd() {
        return waitFor([&] { return !model->isRunning(); }, 20000);
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<ManualDelayedCalls> delays;
    std::shared_ptr<FakeUserNotifier> notifier;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<FakeScheduledJobs> jobs;
    std::shared_ptr<FakeFileRevealer> revealer;
    std::shared_ptr<GatedRunner> gated;
    std::optional<DiskSpace> diskSpace = DiskSpace{500'000'000'000, 1'000'000'000'000};
    bool sendingWatch = false;
    FakeSendingWatch *sending = nullptr;
    QStringList published;
    int relaunchStarts = 0;
    int quits = 0;
    LogCapture logs;
    std::unique_ptr<AppModel> model;
};
