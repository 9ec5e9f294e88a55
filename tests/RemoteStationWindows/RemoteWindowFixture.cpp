/*
 * Builds the world a Remote Station window test runs in, out of fakes and in-memory stores. SetUp
 * makes the fakes and installs a shared AdminLock; a test may then fill preset and calls build(),
 * which writes preset into the defaults and makes the models, the recording engine and the window
 * services from them. pair() and addStoredFolder() change settings through the model, so they need
 * build() first, while lockWithPassword() needs only the shared lock. Callbacks in the services
 * count calls or record arguments in the fixture's own fields, where tests read them.
 */
#include "RemoteWindowFixture.h"

#include <QWidget>

void RemoteWindowFixture::SetUp() {
    platform = Platform::makeFakes();
    clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
    loginItem = std::make_shared<FakeLoginItem>();
    revealer = std::make_shared<FakeFileRevealer>();
    jobs = std::make_shared<FakeScheduledJobs>();
    AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                         std::make_shared<FakeAdminAuthorizer>(),
                                                         std::make_shared<FakeClock>()));
}

void RemoteWindowFixture::TearDown() {
    // Runs the event loop while the models still exist, so that work queued by a test does not
    // arrive after they are gone.
    settle(2);
    // The application model was given a bare pointer to labels, so app has to go before labels
    // does.
    model.reset();
    app.reset();
    labels.reset();
    SlotLabels::installShared(nullptr);
    AdminLock::installShared(nullptr);
}

void RemoteWindowFixture::build() {
    QVariantMap stored;
    stored.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
    // The model starts from the stored JSON, so a change to preset after build() has no effect on
    // it.
    stored.insert(RemoteStationSettings::defaultsKey, preset.toJsonBytes());
    storage = std::make_shared<MemoryDefaultsStorage>(stored);
    defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
    labels = std::make_unique<SlotLabels>(defaults);

    AppModel::Services appServices;
    appServices.defaults = defaults;
    appServices.monitor = FolderMonitor::servicesFrom(platform);
    appServices.historyPath = home.filePath(QStringLiteral("history.json"));
    appServices.labels = labels.get();
    appServices.fileRevealer = revealer;
    appServices.scheduler.jobs = jobs;
    appServices.scheduler.openDomain = platform.userDefaults;
    appServices.startRelaunch = [] { return true; };
    appServices.quit = [] {};
    app = std::make_unique<AppModel>(false, std::move(appServices));

    model = std::make_unique<RemoteStationModel>(defaults);
    engine = std::make_shared<RecordingEngine>();
    model->setEngine(engine);

    services.clock = clock;
    services.defaults = defaults;
    services.loginItem = loginItem;
    services.revealer = revealer;
    services.appModel = app.get();
    services.computerName = QStringLiteral("Studio Mac");
    services.chooseFolder = [this](const QString &start, QWidget *,
                                   std::function<void(std::optional<QString>)> done) {
        folderDialogStarts << start;
        // Answers before chooseFolder returns, so a test sets nextFolder before it triggers the
        // dialog.
        done(nextFolder);
    };
    services.shrinkToPanel = [this] { ++shrinkCalls; };
    services.growFromPanel = [this] { ++growCalls; };
    services.openFullWindow = [this] { ++openFullCalls; };
    services.quit = [this] { ++quitCalls; };
    services.relaunch = [this] { ++relaunchCalls; };
    services.applyDockIcon = [](bool) {};
    services.factoryReset.services.loginItem = loginItem;
    services.factoryReset.services.scheduledJobs = jobs;
    services.scheduler.jobs = jobs;
    services.scheduler.thisCopyPath = QStringLiteral("/opt/kestrune/bin/kestrune");
    services.completeFor(defaults);
}

void RemoteWindowFixture::pair(const QString &remoteRoot) {
    model->updateSettings([&](RemoteStationSettings &s) {
        s.backupStation = BackupStationTarget{QStringLiteral("ann"),
                                              QStringLiteral("backup.local"),
                                              std::nullopt,
                                              QStringLiteral("Backup Mac"),
                                              remoteRoot,
                                              QStringLiteral("Studio")};
    });
    // A freshly paired station counts as not checked yet, whatever link state an earlier step left
    // behind.
    model->setLink(RemoteStationModel::Link::unknown());
}

SendFolder RemoteWindowFixture::addStoredFolder(const QString &path, bool enabled,
                                                std::optional<QString> arrivesAs) {
    SendFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = path;
    folder.enabled = enabled;
    folder.arrivesAs = std::move(arrivesAs);
    model->updateSettings([&](RemoteStationSettings &s) { s.folders.append(folder); });
    // The caller gets a copy: its id finds the stored entry, but changing it does not change the
    // model.
    return folder;
}

void RemoteWindowFixture::lockWithPassword() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("letmein")));
    AdminLock::shared().lock(QStringLiteral("test"));
    ASSERT_TRUE(AdminLock::shared().isLocked());
}
