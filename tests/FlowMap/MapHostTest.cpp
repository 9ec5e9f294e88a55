// The Backup Station's map bound to a real application model, as the panel-size window hosts it:
// nodes follow the model, the callbacks log, node actions reach the platform, frames only while
// something moves.
#include "Admin/AdminLock.h"
#include "Admin/AdminPasswordRecord.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "App/AppModel.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "UI/App/WindowShell.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/FlowMap/InfoBubble.h"
#include "UI/FlowMap/TransferFlowMapView.h"
#include "UI/Role/PanelRoot.h"

#include "FlowMapFixture.h"
#include "LogCapture.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a real AppModel on fake services and installs the environment from which the map widgets
// are made. Model and map share the clock of the rig, so one rig.advance moves both. Changes in
// the model reach the widgets through the event loop, which is why the tests process events before
// they look.
class MapHost : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the history file and both folders of the model lie in
    // it.
    QTemporaryDir dir;
    MapRig rig;
    std::shared_ptr<FakeFileRevealer> revealer = std::make_shared<FakeFileRevealer>();
    QStringList setUps;
    std::unique_ptr<AppModel> model;
    std::vector<std::function<void()>> jobs;
    LogCapture log;

    void SetUp() override {
        AppModel::Services services;
        // The same defaults object as in the rig, so a test can read back there what the map
        // stored.
        services.defaults = rig.defaults;
        services.clock = rig.clock;
        services.historyPath = dir.filePath(QStringLiteral("history.json"));
        // Sources run only when the test lets their jobs go.
        services.detach = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        // Copies nothing and returns an empty summary, so a run is over as soon as its parked job
        // has been called and the posted results are delivered.
        services.runSource = [](const SourceWork &, const CopyRules &, CancelFlag &,
                                const CopyEngine::Progress &, DryRunCollector *) { return CopySummary{}; };
        services.health.clock = rig.clock;
        // Health jobs run on the spot, and the measure has no value to give, so the result does
        // not depend on the disk of the machine.
        services.health.detach = [](std::function<void()> job) { job(); };
        services.health.measure = [](const QString &) { return std::optional<DiskSpace>(); };
        // The folders are looked at here and now: a look on a thread of its own (one starts as the run
        // ends) may outlive the model and the test, and post its answer to an application that is going.
        services.monitor.detach = [](std::function<void()> job) { job(); };
        model = std::make_unique<AppModel>(false, services);

        // The folders are really created, because the monitor looks at them. If a step fails,
        // ASSERT_TRUE leaves SetUp and the test body is skipped.
        FolderSlot source = FolderSlot::fresh(SlotID::source1());
        source.path = dir.filePath(QStringLiteral("Pictures"));
        ASSERT_TRUE(QDir().mkpath(*source.path));
        model->settings().setSlot(source, SlotID::source1());
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = dir.filePath(QStringLiteral("Archive"));
        ASSERT_TRUE(QDir().mkpath(*destination.path));
        model->settings().setSlot(destination, SlotID::destination());
        // Sets the status by hand, so the tests start from a known good source.
        model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::ok());

        BackupStationFlowMap::Environment environment;
        environment.actions.revealer = revealer;
        environment.actions.mounts = std::make_shared<FakeShareMountService>();
        environment.actions.openSetUp = [this](const QString &from) { setUps << from; };
        environment.actions.detach = [](std::function<void()> job) { job(); };
        // Clock and delays both come from the rig, so the grace timers of the map fire inside
        // rig.advance and not in real time.
        environment.map = TransferFlowMap::Services{rig.clock, rig.delays, nullptr, rig.motion};
        environment.hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        // The environment is shared by the whole process. Panels and forCurrentModel() find it by
        // themselves; nothing passes it to them.
        BackupStationFlowMap::install(environment);
    }
    // The installed callbacks hold a pointer to this fixture, so they must not stay behind for the
    // next test.
    void TearDown() override { BackupStationFlowMap::uninstall(); }

    // Finds a click area by its object name, "hit:" and the id. The result is null for an id that
    // is not on the map, and callers click it unchecked, so the station has to be drawn first.
    static QAbstractButton *hit(TransferFlowMapView *view, const QString &id) {
        for (QAbstractButton *area : view->hitAreas()) {
            if (area->objectName() == QStringLiteral("hit:") + id)
                return area;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(MapHost, ThePanelSizeWindowShowsTheMapOfTheModel) {
    const AppRole::LaunchState backup{StationRole::backupStation, false, false};
    PanelRoot window(backup, false);
    auto *host = window.findChild<BackupStationFlowMap *>();
    ASSERT_TRUE(host);
    window.resize(420, 520);
    window.show();
    // Lets the window take its size and the map its first inputs before anything is read.
    QCoreApplication::processEvents();

    TransferFlowMapView *view = host->view();
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(view->map().stations().size(), 1);
    EXPECT_EQ(view->map().stations()[0].id, QStringLiteral("source:source1"));
    EXPECT_EQ(view->map().stations()[0].status, FlowStation::Status::ok);
    // The server is named after the last part of the destination path, not after the host name of
    // the environment.
    EXPECT_EQ(view->map().server().name, QStringLiteral("Archive"));
    // Nothing moves: no frames.
    EXPECT_FALSE(view->frameTimer().isActive());

    // The map follows the model.
    model->monitor().setStatus(SlotID::source1(), FolderMonitor::Status::unavailable(QStringLiteral("gone")));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->map().stations()[0].status, FlowStation::Status::problem);
    // A changed status redraws the map but is no motion, so the frame timer stays off.
    EXPECT_FALSE(view->frameTimer().isActive());

    // The remote station's panel and a panel given its own content get no map.
    const AppRole::LaunchState remote{StationRole::remoteStation, false, true};
    EXPECT_FALSE(PanelRoot(remote, true).findChild<BackupStationFlowMap *>());
    PanelRoot::Contents own;
    own.backupStation = [](bool, QWidget *parent) { return new QWidget(parent); };
    // The role is the one that had a map above; the builder passed in the contents takes its
    // place.
    EXPECT_FALSE(PanelRoot(backup, true, own).findChild<BackupStationFlowMap *>());
}

TEST_F(MapHost, CallbacksLogAndActionsReachThePlatform) {
    // Made without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<BackupStationFlowMap> installed(BackupStationFlowMap::forCurrentModel(nullptr));
    ASSERT_TRUE(installed);
    installed->resize(420, 300);
    installed->show();
    QCoreApplication::processEvents();
    TransferFlowMapView *view = installed->view();

    QTest::mouseClick(hit(view, QStringLiteral("source:source1")), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The log line carries the title of the slot, while the button below works on its folder,
    // Pictures.
    EXPECT_EQ(log.messages(QStringLiteral("ui")),
              QStringList{QStringLiteral("station info shown: Main Images")});
    ASSERT_TRUE(view->bubbleWidget());
    QList<QPushButton *> buttons = view->bubbleWidget()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Show in File Manager"));
    // The click also closes the bubble, so the button pointers are not used again; the next bubble
    // is asked for its own buttons.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    deliverPosted();
    EXPECT_EQ(revealer->revealed(), QStringList{dir.filePath(QStringLiteral("Pictures"))});
    EXPECT_FALSE(view->map().bubble());

    view->map().setStyle(TransferFlowMap::Style::files);
    // A change of style is logged under "app", while the clicks on stations go to "ui".
    EXPECT_TRUE(log.messages(QStringLiteral("app")).contains(QStringLiteral("station map animation: files")));
    EXPECT_EQ(rig.defaults->stringForKey(TransferFlowMap::styleKey), QStringLiteral("files"));

    // The destination not chosen yet: Choose… opens the setup.
    model->settings().setSlot(FolderSlot::fresh(SlotID::destination()), SlotID::destination());
    deliverPosted();
    // A fresh slot has no path, so the server turns into a placeholder whose first button opens
    // the setup.
    EXPECT_TRUE(view->map().server().placeholder);
    QTest::mouseClick(hit(view, QStringLiteral("server")), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->bubbleWidget());
    QTest::mouseClick(view->bubbleWidget()->buttons()[0], Qt::LeftButton);
    deliverPosted();
    // The text tells the setup where it was opened from: the map, the slot concerned and the
    // button pressed.
    EXPECT_EQ(setUps, QStringList{QStringLiteral("map: destination Choose…")});
}

TEST_F(MapHost, NoMapWithoutAModelOrAnEnvironment) {
    // The two conditions are tested apart: first a live model with no environment, then an
    // environment with no model.
    BackupStationFlowMap::uninstall();
    EXPECT_EQ(BackupStationFlowMap::forCurrentModel(nullptr), nullptr);
    BackupStationFlowMap::install({});
    // Destroying the model is enough: it then no longer counts as the current one.
    model.reset();
    EXPECT_EQ(BackupStationFlowMap::forCurrentModel(nullptr), nullptr);
}

TEST_F(MapHost, TheApplicationsPanelSizeWindowShowsTheMap) {
    // The window shell of the application, as its start decision builds the panel-size window.
    WindowShell shell(AppRole::LaunchState{StationRole::backupStation, false, false}, rig.defaults);
    shell.popOut();
    ASSERT_TRUE(shell.popOutWindow());
    QCoreApplication::processEvents();
    auto *host = shell.popOutWindow()->findChild<BackupStationFlowMap *>();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->view()->isVisible());
    EXPECT_EQ(host->view()->map().stations().size(), 1);
    EXPECT_FALSE(host->view()->frameTimer().isActive());

    // A backup runs: the source is busy and the map animates.
    model->startRun(RunTrigger::manual);
    deliverPosted();
    ASSERT_TRUE(model->isRunning());
    // This parked job is what holds the run open. The loop below swaps the list out before
    // calling, so a job that queues another one adds to a new list and not to the one being
    // walked.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(host->view()->map().stations()[0].busy);
    EXPECT_TRUE(host->view()->frameTimer().isActive());

    // It ends: the glyphs on their way finish, then the frames stop.
    for (auto &job : std::exchange(jobs, {}))
        job();
    deliverPosted();
    ASSERT_FALSE(model->isRunning());
    EXPECT_FALSE(host->view()->map().stations()[0].busy);
    // The clock has not moved since the run ended, so its whole grace is still ahead. The step of
    // 2500 ms reaches the due time exactly.
    EXPECT_TRUE(host->view()->frameTimer().isActive());
    rig.advance(2500);
    EXPECT_FALSE(host->view()->frameTimer().isActive());

    // Hidden, the map drops its runs and asks for no frames.
    shell.popOutWindow()->hide();
    EXPECT_FALSE(host->view()->map().isShown());
    EXPECT_FALSE(host->view()->frameTimer().isActive());
}

TEST(MapSetUp, TheSetUpLineSaysWhenTheLockIsClosed) {
    LogCapture log;
    // An empty store means no password is set, so this lock is open and the line is logged without
    // an addition. Installing the second lock below replaces this one.
    AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                         std::make_shared<FakeAdminAuthorizer>(),
                                                         std::make_shared<FakeClock>()));
    BackupStationFlowMap::logSetUp(QStringLiteral("map: source Choose…"));
    // A stored password starts the lock closed.
    AdminLock::installShared(std::make_unique<AdminLock>(
        std::make_shared<MemoryAdminPasswordStore>(AdminPasswordRecord::make(QStringLiteral("secret"), 1000)),
        std::make_shared<FakeAdminAuthorizer>(), std::make_shared<FakeClock>()));
    BackupStationFlowMap::logSetUp(QStringLiteral("map: destination Choose…"));
    // The shared lock outlives a test, so it is taken out again for those that follow.
    AdminLock::installShared(nullptr);
    EXPECT_EQ(
        log.messages(QStringLiteral("ui")),
        (QStringList{QStringLiteral("Set Up… pressed (map: source Choose…)"),
                     QStringLiteral("Set Up… pressed (map: destination Choose…) — locked, password first")}));
}
