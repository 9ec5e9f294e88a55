/*
 * Sets up a FolderMonitor whose time and background work move when the test says so. makeMonitor()
 * wires it to the fakes from SetUp(): jobs the monitor detaches land in a queue, and settle() or
 * advance() runs them and then delivers the events they posted. Those results may queue more jobs,
 * so running goes in rounds. Tests fill slots and script answers through the fixture's members,
 * then read back what the monitor asked for from the recorded lists. TearDown() takes the monitor
 * away before the things it uses.
 */
#pragma once

#include "Monitor/FolderMonitor.h"
#include "Notices/Notifier.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "ManualDelayedCalls.h"
#include "PostedEvents.h"
#include "TempHome.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Worker jobs that wait until the test runs them on its own thread; their results then reach the
// main thread as posted events.
class ManualWorkers {
public:
    void add(std::function<void()> job) { jobs_.push_back(std::move(job)); }
    int pendingCount() const { return int(jobs_.size()); }
    // Runs the jobs waiting now and those they start, then delivers their results.
    void runAll() {
        // A job or its delivered result may add more jobs: if A adds B, the first round runs A and
        // the second runs B. The cap of 100 rounds ends a chain that keeps feeding itself; what it
        // added last stays queued.
        for (int round = 0; round < 100 && !jobs_.empty(); ++round) {
            // The batch is moved out first, since a job that calls add() would otherwise grow the
            // vector being looped over and invalidate its iterators.
            auto jobs = std::move(jobs_);
            jobs_.clear();
            for (auto &job : jobs)
                job();
            deliver();
        }
        // With an empty queue the loop body never runs, so events that were already posted are
        // delivered here.
        deliver();
    }
    // Keeps the waiting jobs from ever running (a probe that hangs).
    std::vector<std::function<void()>> takeAll() {
        auto jobs = std::move(jobs_);
        jobs_.clear();
        return jobs;
    }
    static void deliver() { PostedEvents::deliver(); }

private:
    std::vector<std::function<void()>> jobs_;
};

// A monitor over in-memory settings with a clock, timers and workers the test drives, scripted
// probes and knocks, fake mounts and notifications.
class MonitorFixture : public TempHomeTest {
protected:
    using Status = FolderMonitor::Status;
    using Knock = StationBrowser::Knock;

    void SetUp() override {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 30), QTimeZone::utc()));
        delays = std::make_shared<ManualDelayedCalls>(clock);
        delays->setAfterEach([this] {
            if (autoRunWorkers)
                workers.runAll();
        });
        mounts = std::make_shared<FakeShareMountService>();
        browser = std::make_shared<FakeServiceBrowser>();
        notifier = std::make_shared<FakeUserNotifier>();
        Notifier::install(notifier);
        logs = std::make_unique<LogCapture>();

        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                  std::make_shared<MemoryDefaultsStorage>());
        labels = std::make_unique<SlotLabels>(defaults);
        labels->setChangeLogger([](const QString &) {});
        // settings gets a bare pointer to labels, so labels has to live longer; the members'
        // declaration order destroys settings first.
        settings = std::make_unique<ArchiveSettings>(defaults, clock, labels.get());
    }

    void TearDown() override {
        // The monitor goes first: its services' lambdas reach into this fixture, and workers,
        // declared after monitor, would be destroyed before it if this were left to the
        // destructor.
        monitor.reset();
        // Jobs not yet run are dropped, then events already posted are delivered here so that they
        // don't spill into the next test.
        workers.takeAll();
        ManualWorkers::deliver();
        Notifier::install(nullptr);
        logs.reset();
    }

    FolderMonitor &makeMonitor() {
        FolderMonitor::Services services;
        services.clock = clock;
        services.delays = delays;
        services.mounts = mounts;
        services.serviceBrowser = browser;
        services.detach = [this](std::function<void()> job) { workers.add(std::move(job)); };
        services.knock = [this](const QString &url, double timeout) {
            // One lock covers both lists, so knocks[i] and knockTimeouts[i] belong to the same
            // knock. A URL without a scripted answer counts as answered.
            QMutexLocker lock(&knockMutex);
            knocks.append(url);
            knockTimeouts.append(timeout);
            return knockAnswers.value(url, Knock::answered());
        };
        // A path in probeAnswers gets its scripted result, whatever else the request holds; other
        // paths go to the real probe, so temporary folders need no script.
        services.probe = [this](const FolderMonitor::ProbeRequest &request) {
            probes.append(request.path);
            const auto scripted = probeAnswers.constFind(request.path);
            if (scripted != probeAnswers.cend())
                return scripted.value();
            return FolderMonitor::probe(request);
        };
        services.pickedSlot = [this](const QString &path, bool enabled) {
            FolderSlot slot;
            slot.path = path;
            slot.enabled = enabled;
            slot.shareURL = pickedShareURL;
            pickedPaths.append(path);
            return slot;
        };
        monitor = std::make_unique<FolderMonitor>(*settings, services);
        return *monitor;
    }

    void setLocalSlot(const SlotID &id, const QString &path, bool enabled = true) {
        FolderSlot slot = FolderSlot::fresh(id, enabled);
        slot.path = path;
        settings->setSlot(slot, id);
    }
    void setShareSlot(const SlotID &id, const QString &path, const QString &shareURL,
                      std::optional<quint64> folderID = std::nullopt) {
        FolderSlot slot = FolderSlot::fresh(id, true);
        slot.path = path;
        slot.shareURL = shareURL;
        slot.folderID = folderID;
        settings->setSlot(slot, id);
    }
    void publishStations(const QStringList &names) {
        QList<FoundService> services;
        for (const QString &name : names)
            services.append(FoundService{name, QStringLiteral("_smb._tcp"), QStringLiteral("local.")});
        browser->publish(QStringLiteral("_smb._tcp"), services);
    }
    // Runs every waiting worker and applies its result.
    void settle() { workers.runAll(); }
    // This last run catches jobs that were queued without a delayed call firing. With
    // autoRunWorkers off they wait for settle().
    void advance(std::chrono::milliseconds by) {
        delays->advance(by);
        if (autoRunWorkers)
            workers.runAll();
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<ManualDelayedCalls> delays;
    std::shared_ptr<FakeShareMountService> mounts;
    std::shared_ptr<FakeServiceBrowser> browser;
    std::shared_ptr<FakeUserNotifier> notifier;
    std::unique_ptr<LogCapture> logs;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<FolderMonitor> monitor;
    ManualWorkers workers;
    // Off: worker jobs wait until the test runs them.
    bool autoRunWorkers = true;

    QMutex knockMutex;
    QHash<QString, Knock> knockAnswers;
    QStringList knocks;
    QList<double> knockTimeouts;
    QHash<QString, FolderMonitor::ProbeResult> probeAnswers;
    QStringList probes;
    std::optional<QString> pickedShareURL;
    QStringList pickedPaths;
};
