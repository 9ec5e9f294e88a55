// Backup health over a fake clock: the stale alarm and its notices, the disk levels, the history.
#include "App/BackupHealth.h"

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "Notices/Notifier.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Drives one BackupHealth through time and disk changes without waiting or touching a real volume.
// A test advances the fake clock, changes the settings or records a run, then calls tick() or
// deliver() and reads the notices, the captured log, the gauge and the history. Disk measurements
// are answered from the fixture's own fields, and their answers arrive through Qt's event queue,
// so nothing shows until posted events are sent. SetUp replaces the process-wide Notifier,
// AdminLock and SlotLabels, and TearDown takes them out again so that no other test meets this
// one's.
class BackupHealthTest : public TempHomeTest {
protected:
    void SetUp() override {
        Notifier::install(notifier);
        AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                             std::make_shared<FakeAdminAuthorizer>(), clock));
        SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));
        settings = std::make_unique<ArchiveSettings>(defaults, clock);
        BackupHealth::Services services;
        services.clock = clock;
        // Runs the measuring job on the calling thread, which leaves no worker to wait for. While
        // holdMeasurements is set the job is only queued, which lets a test change the settings
        // between a measurement's start and its answer.
        services.detach = [this](std::function<void()> job) {
            if (holdMeasurements)
                heldMeasurements.append(std::move(job));
            else
                job();
        };
        // A folder listed in spaceAt gets its own numbers, and others get the shared space, which
        // is empty until a test sets it. Both are read when the measurement runs, so a value set
        // just before tick() is the one measured.
        services.measure = [this](const QString &path) {
            return spaceAt.contains(path) ? std::optional<DiskSpace>(spaceAt.value(path)) : space;
        };
        health = std::make_unique<BackupHealth>(
            *settings, std::make_unique<HistoryStore<RunRecord>>(home.filePath("history.json"), 50),
            services);
    }
    void TearDown() override {
        // Goes first because it was built on *settings; the shared objects go only after both are
        // gone.
        health.reset();
        settings.reset();
        SlotLabels::installShared(nullptr);
        AdminLock::installShared(nullptr);
        Notifier::install(nullptr);
    }

    // Completes the setup with a destination and one source. The stale alarm needs this, since an
    // incomplete setup is never stale.
    void setUpFolders() {
        const QString archive = home.filePath("archive");
        const QString source = home.filePath("cam");
        QDir().mkpath(archive);
        QDir().mkpath(source);
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = archive;
        settings->setSlot(destination, SlotID::destination());
        FolderSlot cam = FolderSlot::fresh(SlotID::source1());
        cam.path = source;
        settings->setSlot(cam, SlotID::source1());
    }
    // Measurements' answers, and those of measurements they start.
    static void deliver() {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents();
    }
    // A tick, with the disk measurement's answer delivered.
    void tick() {
        health->tick();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // One source and a five-second run ending at the fake clock's now. Errors are kept apart from
    // failure, because a run with some errors can still count as successful while one with a
    // failure cannot.
    RunRecord record(bool stopped, std::optional<QString> failure, qint64 errors = 0) {
        RunRecord::Source source;
        source.name = "Main Images";
        source.errors = errors;
        source.failure = failure;
        source.copiedBytes = 1000;
        return RunRecord::make(clock->now().addSecs(-5), clock->now(), "schedule", stopped, {source});
    }

    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(QDateTime(QDate(2026, 5, 4), QTime(8, 0), QTimeZone::utc()));
    std::shared_ptr<FakeUserNotifier> notifier = std::make_shared<FakeUserNotifier>();
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    // Empty means that the measurement has no answer.
    std::optional<DiskSpace> space;
    // Disks by folder, where a test has more than one.
    QHash<QString, DiskSpace> spaceAt;
    // Measurements wait here, unrun, while set.
    bool holdMeasurements = false;
    QList<std::function<void()>> heldMeasurements;
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<BackupHealth> health;
    LogCapture logs;
};

TEST_F(BackupHealthTest, ANewSetupWithoutAnyRunRaisesTheAlarmAfter26HoursAndAgainADayLater) {
    setUpFolders();
    // A Mac that never had a successful run.
    settings->setLastSuccessfulRun(std::nullopt);
    // With no successful run to count from, the alarm's age runs from this moment, which start()
    // is expected to leave in setUpSince.
    const QDateTime setUpAt = clock->now();
    health->start();
    EXPECT_TRUE(health->isStarted());
    EXPECT_EQ(settings->setUpSince(), std::optional<QDateTime>(setUpAt));
    EXPECT_TRUE(notifier->posts().isEmpty());

    clock->advance(26h + 1min);
    tick();
    ASSERT_EQ(notifier->posts().size(), 1);
    EXPECT_EQ(notifier->posts().at(0).identifier, "stale");
    EXPECT_EQ(notifier->posts().at(0).title, "Kestrune: no backup in a while");
    EXPECT_EQ(notifier->posts().at(0).body, "No successful backup yet. Open Kestrune to see why.");
    EXPECT_TRUE(logs.contains(LogLevel::error, "alarm: No successful backup yet"));
    EXPECT_TRUE(health->needsAttention());

    // 23 hours after the first notice is too early for a repeat; the further hour below makes it
    // 24, and the second notice is posted.
    clock->advance(23h);
    tick();
    EXPECT_EQ(notifier->posts().size(), 1);
    clock->advance(1h);
    tick();
    EXPECT_EQ(notifier->posts().size(), 2) << "a day after the first notice, again";

    // A successful run clears the notice at the next tick.
    health->recordRun(record(false, std::nullopt));
    EXPECT_EQ(settings->lastSuccessfulRun(), std::optional<QDateTime>(clock->now()));
    // No tick() comes between, so recordRun itself must have withdrawn the notice. posts() keeps
    // counting what was ever posted, while shown() holds what is still up.
    EXPECT_FALSE(notifier->shown().contains("stale"));
    EXPECT_FALSE(health->staleText().has_value());
    EXPECT_FALSE(health->needsAttention());
}

TEST_F(BackupHealthTest, OnlyRunsWithoutStopOrFailureMoveTheLastSuccessfulRun) {
    setUpFolders();
    const std::optional<QDateTime> start = settings->lastSuccessfulRun();
    // The clock moves before each run, so a last success moved by mistake would differ from start.
    clock->advance(1h);
    health->recordRun(record(true, std::nullopt));
    EXPECT_EQ(settings->lastSuccessfulRun(), start);
    clock->advance(1h);
    health->recordRun(record(false, QStringLiteral("source folder not available")));
    EXPECT_EQ(settings->lastSuccessfulRun(), start);
    clock->advance(1h);
    // Neither stopped nor failed, but without any source it backed up nothing, so it does not
    // count as a success.
    health->recordRun(RunRecord::make(clock->now(), clock->now(), "manual", false, {}));
    EXPECT_EQ(settings->lastSuccessfulRun(), start);
    clock->advance(1h);
    // Three errors without a failure still count as a success.
    health->recordRun(record(false, std::nullopt, 3));
    EXPECT_EQ(settings->lastSuccessfulRun(), std::optional<QDateTime>(clock->now()));
    EXPECT_EQ(health->history().records().size(), 4);
    // Saved at once: a second store over the same file reads the four runs, newest first.
    HistoryStore<RunRecord> reread(home.filePath("history.json"), 50);
    ASSERT_EQ(reread.records().size(), 4);
    EXPECT_EQ(reread.records().first().sources.first().errors, 3);
}

TEST_F(BackupHealthTest, TheStaleSentenceNamesTheAge) {
    setUpFolders();
    const struct {
        std::chrono::hours ago;
        std::optional<QString> text;
    } cases[] = {
        {50h, QStringLiteral("Last successful backup: 2 days ago")},
        {30h, QStringLiteral("Last successful backup: 30 hours ago")},
        {20h, std::nullopt},
    };
    for (const auto &c : cases) {
        // The clock stands still and the last success moves back instead: 50h puts it 180,000
        // seconds ago, which reads as 2 whole days with the odd 2 hours dropped. 30h is stale too
        // but is told in hours, and 20h is not stale.
        settings->setLastSuccessfulRun(clock->now().addSecs(-std::chrono::seconds(c.ago).count()));
        tick();
        EXPECT_EQ(health->staleText(), c.text);
    }
}

TEST_F(BackupHealthTest, TheDiskLevelIsAnnouncedOnceAndTheNoticeGoesWhenItRecovers) {
    setUpFolders();
    // A fresh success keeps the stale alarm out of needsAttention(), so only the disk can raise it
    // here.
    settings->setLastSuccessfulRun(clock->now());
    const qint64 total = 1'000'000'000'000;
    const auto at = [&](double freeFraction) {
        // With this total, 0.04 leaves 40 GB free of 1 TB.
        space = DiskSpace{qint64(double(total) * freeFraction), total};
        tick();
    };
    at(0.20);
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).isEmpty());
    at(0.10);
    EXPECT_EQ(logs.messages(LogLevel::info).filter("destination disk getting full: ").size(), 1);
    at(0.04);
    EXPECT_EQ(logs.messages(LogLevel::error).filter("destination disk nearly full: ").size(), 1);
    ASSERT_TRUE(notifier->shown().contains("disk"));
    EXPECT_EQ(notifier->shown().value("disk").title, "Kestrune: backup disk nearly full");
    EXPECT_TRUE(notifier->shown().value("disk").body.endsWith(". Backups stop when it is full."));
    EXPECT_TRUE(health->needsAttention());
    // Emptied so that the checks below see only what recovery logs, which must be nothing: a level
    // is announced on the way down, not on the way up.
    logs.clear();
    at(0.10);
    EXPECT_FALSE(notifier->shown().contains("disk"));
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).isEmpty());
    at(0.20);
    EXPECT_TRUE(logs.messages(QStringLiteral("backup")).isEmpty());

    // With a total of zero there is no free share to work out, so this case needs its own answer.
    space = DiskSpace{0, 0};
    tick();
    EXPECT_TRUE(health->needsAttention()) << "a volume reporting no capacity counts as full";
}

TEST_F(BackupHealthTest, AfterChangingTheDestinationTheGaugeShowsTheNewDiskAndNeverTheOld) {
    const QString small = home.filePath("small");
    const QString large = home.filePath("large");
    const DiskSpace twoGB{1'500'000'000, 2'000'000'000};
    const DiskSpace eightGB{7'000'000'000, 8'000'000'000};
    spaceAt.insert(small, twoGB);
    spaceAt.insert(large, eightGB);
    QList<std::optional<DiskSpace>> shown;
    // Keeps the gauge's value at each signal, so a passing glimpse of the wrong disk is caught as
    // well as the final state.
    QObject::connect(health.get(), &BackupHealth::spaceChanged, [&] { shown.append(health->space()); });
    const auto choose = [&](const QString &path) {
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = path;
        settings->setSlot(destination, SlotID::destination());
        // Only posted events are sent, without a tick, so a new value can come only from the
        // settings change itself.
        deliver();
    };
    health->start();
    EXPECT_FALSE(health->space().has_value());

    // The first choice is measured at once, not at the next minute's tick.
    choose(small);
    EXPECT_EQ(health->space(), std::optional(twoGB));

    // Another disk: the old disk's numbers go at once, the new disk's come.
    choose(large);
    EXPECT_EQ(health->space(), std::optional(eightGB));
    // The empty value in the middle proves that the old numbers were cleared before the new ones
    // came.
    EXPECT_EQ(shown, (QList<std::optional<DiskSpace>>{twoGB, std::nullopt, eightGB}));

    // A source changing is no reason to measure again.
    shown.clear();
    FolderSlot cam = FolderSlot::fresh(SlotID::source1());
    cam.path = home.filePath("cam");
    settings->setSlot(cam, SlotID::source1());
    deliver();
    EXPECT_TRUE(shown.isEmpty());

    // Changed while the old disk is being measured: its answer is dropped and the new one measured.
    holdMeasurements = true;
    // Starts a measurement of the large disk that stays unanswered while the destination changes.
    tick();
    ASSERT_EQ(heldMeasurements.size(), 1);
    choose(small);
    EXPECT_FALSE(health->space().has_value());
    // Cleared before the held job runs, so that the measurement following its dropped answer runs
    // at once instead of being queued.
    holdMeasurements = false;
    heldMeasurements.takeFirst()();
    deliver();
    EXPECT_EQ(health->space(), std::optional(twoGB));
    // The list was emptied before the source change, so the large disk's numbers here could come
    // only from the late answer.
    EXPECT_FALSE(shown.contains(std::optional(eightGB)));
    EXPECT_FALSE(health->isMeasuring());
}

TEST_F(BackupHealthTest, WithoutADestinationNothingIsMeasured) {
    // 1 free of 100 would count as nearly full if it were measured, so the quiet result below
    // shows that it was not.
    space = DiskSpace{1, 100};
    tick();
    EXPECT_FALSE(health->space().has_value());
    EXPECT_FALSE(health->daysUntilFull().has_value());
    EXPECT_FALSE(health->needsAttention());
    EXPECT_FALSE(health->staleText().has_value()) << "an incomplete setup is never stale";
}

} // namespace
