/*
 * Builds a complete main window over fakes for one test at a time and takes it down again. SetUp
 * creates the fakes and the starting settings; the test then adjusts the settings, slots and
 * switches, and build() turns them into storage, model and window, in that order. The switches and
 * the replacement runners are read once, inside build(), so they have to be set before it. The
 * dialog and login answers are read at each call and can still change while the window is open.
 * Callbacks write what the window asked for into the fixture's counters and lists, where the test
 * checks it.
 */
#include "WindowFixture.h"

#include "Platform/FakeUserNotifier.h"
#include "UI/Common/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>

void WindowFixture::SetUp() {
    platform = Platform::makeFakes();
    // The window's clock stands still until a test moves it. The admin lock below gets a separate
    // fake clock, so moving this one does not affect the lock.
    tapClock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 30), Qt::UTC));
    jobs = std::make_shared<FakeScheduledJobs>();
    loginItem = std::make_shared<FakeLoginItem>();
    revealer = std::make_shared<FakeFileRevealer>();
    authorizer = std::make_shared<FakeAdminAuthorizer>();
    // The shared lock is process-wide, so it is replaced for each test and removed again in
    // TearDown.
    AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                         authorizer, std::make_shared<FakeClock>()));
    preset.insert(QStringLiteral("stationRole"), QStringLiteral("backupStation"));
    // No minimum age, so files written by the test are backed up at once.
    preset.insert(QStringLiteral("backupAfterMinutes"), 0);
}

// The order matters. The window refers to the model and the model holds a plain pointer to the
// labels, so each goes before what it uses. Settling in between lets events still queued by the
// window run while the model exists.
void WindowFixture::TearDown() {
    window.reset();
    settle(2);
    model.reset();
    labels.reset();
    SlotLabels::installShared(nullptr);
    AdminLock::installShared(nullptr);
}

QString WindowFixture::makeFolder(const QString &relative) {
    const QString path = home.filePath(relative);
    QDir().mkpath(path);
    return path;
}

// A failed open marks the test as failed but returns only from this helper; the caller carries on.
// Existing content is replaced.
void WindowFixture::writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An empty path leaves the fresh slot as it is. Both slots go into one settings entry, so a second
// call replaces the first, and the call has to come before build().
void WindowFixture::presetSlots(const QString &destination, const QString &source, bool sourceEnabled) {
    FolderSlot destinationSlot = FolderSlot::fresh(SlotID::destination());
    if (!destination.isEmpty())
        destinationSlot.path = destination;
    FolderSlot sourceSlot = FolderSlot::fresh(SlotID::source1(), sourceEnabled);
    if (!source.isEmpty())
        sourceSlot.path = source;
    preset.insert(QStringLiteral("slots"), FolderSlot::encodeList({destinationSlot, sourceSlot}));
}

void WindowFixture::build() {
    storage = std::make_shared<MemoryDefaultsStorage>(preset);
    defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
    labels = std::make_unique<SlotLabels>(defaults);

    AppModel::Services modelServices;
    modelServices.defaults = defaults;
    modelServices.legacySuite = platform.userDefaults(QStringLiteral("com.orlenza.Vellomar"));
    modelServices.monitor = FolderMonitor::servicesFrom(platform);
    modelServices.historyPath = home.filePath(QStringLiteral("history.json"));
    modelServices.labels = labels.get();
    modelServices.fileRevealer = revealer;
    modelServices.scheduler.jobs = jobs;
    modelServices.scheduler.thisCopyPath = QStringLiteral("/opt/kestrune/bin/kestrune");
    modelServices.scheduler.openDomain = platform.userDefaults;
    // The model owns the watch. The fixture keeps only a plain pointer for raising warnings, which
    // must not be used once the model has let the watch go.
    modelServices.makeSending = [this](const SendingWatch::Config &) {
        auto watch = std::make_unique<FakeSendingWatch>();
        sending = watch.get();
        return watch;
    };
    modelServices.startRelaunch = [this] {
        ++relaunchCalls;
        return true;
    };
    modelServices.quit = [] {};
    // Left unset, these two keep the defaults that the services come with.
    if (runSource)
        modelServices.runSource = runSource;
    if (measureDisk)
        modelServices.health.measure = measureDisk;
    model = std::make_unique<AppModel>(true, std::move(modelServices));

    services.clock = tapClock;
    services.loginItem = loginItem;
    services.scheduler.jobs = jobs;
    services.scheduler.thisCopyPath = QStringLiteral("/opt/kestrune/bin/kestrune");
    services.scheduler.openDomain = platform.userDefaults;
    services.thisAppPath = QStringLiteral("/opt/kestrune/bin/kestrune");
    // Answers at once, before the call returns, so a test sets nextFolder before it clicks.
    services.chooseFolder = [this](const QString &message, const QString &, QWidget *,
                                   std::function<void(std::optional<QString>)> done) {
        folderDialogMessages << message;
        done(nextFolder);
    };
    // Nothing is chosen here. The test plays the user by calling lastSSHChoose with a slot.
    services.sshStationSheet = [this](const QString &title, const FolderSlot &, QWidget *,
                                      std::function<void(const FolderSlot &)> onChoose) {
        sshSheetTitles << title;
        lastSSHChoose = onChoose;
    };
    if (realFolderDialog)
        services.chooseFolder = &FolderDialog::choose;
    // The real sheet is bound to the model, so this can only happen after the model is made.
    if (realSSHSheet)
        services.sshStationSheet = MainWindowServices::fromPlatform(platform, *model).sshStationSheet;
    services.shrinkToPanel = [this] { ++shrinkCalls; };
    services.registeredCopies = [] { return QStringList{QStringLiteral("/opt/kestrune/bin/kestrune")}; };
    services.reveal = [this](const QString &path) { revealer->reveal(path); };
    services.quit = [this] { ++quitCalls; };
    // Looks up the result when the check runs, so a test can change it after build().
    services.sshCheck = [this](const SSHTarget &) { return sshLoginResult; };
    services.showWhatWouldBeDeleted = [] {};
    services.factoryReset.services.loginItem = loginItem;
    services.factoryReset.services.scheduledJobs = jobs;
    services.transferSettings.openSuite = [this] {
        return platform.userDefaults(QStringLiteral("com.orlenza.Vellomar"));
    };
    services.transferSettings.siblingIsRunning = [] { return false; };

    window = std::make_unique<MainWindow>(*model, services);
    window->show();
    // Lets the events queued by showing the window run before the test looks at it.
    settle();
}
