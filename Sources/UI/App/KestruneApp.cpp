/*
 * Carries the process from its command line to its exit. main() first settles whether this copy
 * may run: a settings command ends it at once, and the claim on the single-instance guard decides
 * between going on, handing the request over and refusing. The copy that goes on finishes a
 * pending reset, then launch() builds the models, windows, panel and tray, each after what it
 * depends on. The launch URL and URLs from later copies meet in deliverURL(). Quitting leaves the
 * event loop through endNow(), and runUntilQuit() then chooses between a normal return and an
 * immediate exit.
 */
#include "UI/App/KestruneApp.h"

#include "Admin/AdminLock.h"
#include "Admin/FactoryReset.h"
#include "Admin/LegacySettings.h"
#include "App/AppLogging.h"
#include "App/AppModel.h"
#include "App/AppShell.h"
#include "App/DefaultsCommand.h"
#include "App/LaunchReason.h"
#include "App/QuitReason.h"
#include "App/QuitSignalWatcher.h"
#include "App/RunTrigger.h"
#include "App/RunURL.h"
#include "App/SchemeRegistration.h"
#include "App/ShutdownWatcher.h"
#include "App/SingleInstanceGuard.h"
#include "BuildInfo.h"
#include "Copy/CopyEngine.h"
#include "Monitor/FolderMonitor.h"
#include "Monitor/ShareMounter.h"
#include "Platform/DesktopWindowing.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "QuorCore/AppVersionInfo.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/RefusedStart.h"
#include "RemoteStation/AppRole.h"
#include "RemoteStation/CommandLineSettings.h"
#include "RemoteStation/DailySend.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SendingStations.h"
#include "RemoteStation/StationRole.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHSourceRun.h"
#include "Settings/HostIdentity.h"
#include "Settings/SlotLabels.h"
#include "TrevantaKit/StationAddresses.h"
#include "UI/Admin/AdminLockMonitors.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/App/AppRoleChangeHost.h"
#include "UI/App/StartRefusal.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/TitleRoom.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/MainWindow/ContentView.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MenuBar/MenuBarShell.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/StatusIconPainter.h"
#include "UI/MenuBar/StatusItemRightClick.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/RemoteStation/RemoteStationWindows.h"
#include "UI/SSH/RemoteBrowseWindow.h"
#include "UI/Shares/ShareLoginPrompt.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

const QString kApp = QStringLiteral("app");
const QString kOnlyOne = QStringLiteral(
    "Only one copy of Kestrune can run for this account at a time, and one is running already: "
    "use its window, or its icon in the tray.");

// Flushed line by line, because output into a pipe or file is buffered in blocks and leaving
// through _exit() would lose whatever is still held back.
void printLine(const QString &line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A plain second start: the lines about the running copy and the alert, then the end.
int showDuplicateAlert(int argc, char *argv[], const SingleInstanceGuard::Other &other) {
    // Printed before the QApplication exists: without a display its construction ends the process,
    // and these lines would never appear.
    for (const QString &line : SingleInstanceGuard::duplicateLines(QCoreApplication::applicationPid(), other))
        printLine(line);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(BuildInfo::bundleName));
    KestruneApp::duplicateAlert()->exec();
    return 0;
}

// Whether the role's daily job is on, and its time: the daily send on a Remote Station, the daily
// backup otherwise.
std::optional<std::pair<qint64, qint64>> dailySchedule(const AppModel *model,
                                                       const RemoteStationModel *station) {
    // On a Remote Station both models exist, so the station is asked first and the backup's
    // schedule is not looked at, whatever it says.
    if (station) {
        if (!station->settings().scheduleEnabled)
            return std::nullopt;
        return std::make_pair(station->settings().scheduleHour, station->settings().scheduleMinute);
    }
    if (!model || !model->settings().scheduleEnabled())
        return std::nullopt;
    return std::make_pair(model->settings().scheduleHour(), model->settings().scheduleMinute());
}

QString scheduleText(const AppModel *model, const RemoteStationModel *station) {
    // Hour and minute are padded to two digits: 7 and 5 become "daily schedule ON at 07:05".
    if (const auto time = dailySchedule(model, station))
        return QStringLiteral("daily schedule ON at %1:%2")
            .arg(time->first, 2, 10, QLatin1Char('0'))
            .arg(time->second, 2, 10, QLatin1Char('0'));
    return QStringLiteral("daily schedule OFF");
}

} // namespace

// The first argument that passes both checks wins; other arguments, including further URLs, are
// passed over.
std::optional<QString> KestruneApp::launchURL(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        if (RunURL::isURL(argument) && LaunchReason::isAppURL(argument))
            return argument;
    }
    return std::nullopt;
}

// Only builds the alert. The caller owns it, shows it, and must have created the QApplication
// before, since a message box is a widget.
std::unique_ptr<QMessageBox> KestruneApp::duplicateAlert() {
    auto alert = std::make_unique<QMessageBox>();
    const QString name = QString::fromLatin1(BuildInfo::bundleName);
    alert->setWindowTitle(name);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(name + QStringLiteral(" is already running"));
    alert->setInformativeText(kOnlyOne);
    alert->setStandardButtons(QMessageBox::Ok);
    return alert;
}

int KestruneApp::main(int argc, char *argv[]) {
    AppVersionInfo::commitHashProvider = &AppVersionInfo::buildCommitHash;
    QStringList arguments;
    // Converted by hand from the second entry on, because no application object exists yet whose
    // arguments() could be asked.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A stored value set from the command line: no guard, no display, no window.
    if (const std::optional<int> status =
            DefaultsCommand::run(arguments, CommandLineSettings::all(), printLine, [](const QString &line) {
                std::fprintf(stderr, "%s\n", line.toUtf8().constData());
                std::fflush(stderr);
            }))
        return *status;
    const std::optional<QString> url = launchURL(arguments);

    // Before anything is read or written, and before a display is needed: a later copy hands its
    // request over and ends, so that it never completes a reset, writes settings or starts a run
    // beside the running copy, and a copy started by the daily job without a display still gets its
    // URL through.
    SingleInstanceGuard guard;
    // A start without a URL still sends something, the activate request, so the running copy can
    // log that a second one came and went.
    const QString request = url.value_or(SingleInstanceGuard::activateRequest);
    // Only the first copy gets past this switch; every other result returns from main(), before
    // the settings are opened or a pending reset is touched.
    switch (guard.claim(request, printLine)) {
    case SingleInstanceGuard::Claim::first:
        // What this copy starts (a relaunch above all) is not the login entry's start.
        qunsetenv(XdgAutostartLoginItem::launchMarkName);
        break;
    case SingleInstanceGuard::Claim::failed:
        // A copy that cannot tell whether another runs could run beside it.
        return StartRefusal::say(argc, argv,
                                 QStringLiteral("It can't tell whether another copy of it is running: ") +
                                     guard.problem() +
                                     QStringLiteral(". Start Kestrune again once that is put right."),
                                 url, true);
    case SingleInstanceGuard::Claim::handedOver:
        // A URL that was handed over has done its work, so this copy ends quietly with 0. A plain
        // start would leave the person looking at nothing, so it shows the alert.
        if (url) {
            printLine(QStringLiteral("[SingleInstanceGuard] handed %1 to the running copy (pid %2)")
                          .arg(LogEscape::escaped(*url))
                          .arg(guard.other() ? guard.other()->pid : 0));
            return 0;
        }
        return showDuplicateAlert(argc, argv, guard.other().value_or(SingleInstanceGuard::Other{}));
    case SingleInstanceGuard::Claim::refused:
        printLine(
            QStringLiteral("[SingleInstanceGuard] the running copy refused %1 — it takes kestrune://run URLs "
                           "only")
                .arg(LogEscape::escaped(request)));
        return StartRefusal::say(argc, argv,
                                 QStringLiteral("Kestrune is already running and refused this request: ") +
                                     LogEscape::escaped(request),
                                 url, false);
    case SingleInstanceGuard::Claim::ending:
        return StartRefusal::say(
            argc, argv,
            QStringLiteral("An earlier copy of Kestrune is still ending: it waits for a disk that does not "
                           "answer. Start Kestrune again once that disk answers or is unplugged."),
            url, false);
    case SingleInstanceGuard::Claim::unreachable:
        return StartRefusal::say(argc, argv,
                                 QStringLiteral("Kestrune is already running, but that copy could not be "
                                                "reached: ") +
                                     guard.problem(),
                                 url, false);
    }

    // Has to come before the QApplication, which chooses its platform plugin while it is
    // constructed.
    DesktopWindowing::preferX11();
    QApplication application(argc, argv);
    prepareApplication();
    guard.listen(printLine);

    // A reset confirmed before the last quit finishes before anything reads the settings.
    completePendingFactoryReset();
    const Platform platform = Platform::makeLinux();
    // The one resolution of other computers' names every connection uses: discovery's names
    // through the discovery daemon, the rest through the system resolver.
    TrevantaKit::StationAddresses::setShared(
        std::make_shared<TrevantaKit::StationAddresses>(platform.serviceResolver));
    // Declared after the guard and the application, so it is destroyed before them. It keeps a
    // reference to one and a pointer to the other.
    KestruneApp app(application, platform);
    app.serveLaterCopies(guard);
    app.watchQuitRequests();
    app.launch(url, application.arguments().mid(1));
    return app.runUntilQuit();
}

void KestruneApp::prepareApplication() {
    QApplication::setApplicationName(QString::fromLatin1(BuildInfo::bundleName));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("kestrune"));
    // Closing the last window never quits; the application lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    // The window manager cuts a dialog's title that is wider than the dialog leaves for it.
    TitleRoom::watchDialogs();
}

void KestruneApp::serveLaterCopies(SingleInstanceGuard &guard) {
    guard_ = &guard;
    connect(&guard, &SingleInstanceGuard::urlReceived, this, [this](const QString &received) {
        Log::shared().info(QStringLiteral("backup"),
                           QStringLiteral("received ") + LogEscape::escaped(received));
        deliverURL(received);
    });
    connect(&guard, &SingleInstanceGuard::activateReceived, this, [] {
        Log::shared().info(kApp,
                           QStringLiteral("another copy was started and ended — this one keeps running"));
    });
    // The facts function is kept by the guard, which outlives this object in main(). Once the app
    // is gone, the function answers with an empty object instead of reaching into freed memory.
    QPointer<KestruneApp> self(this);
    guard.setFacts([self] {
        QJsonObject facts;
        if (!self)
            return facts;
        const KestruneApp &app = *self;
        // Before the windows exist, or while their dock state has no value yet, the icon counts as
        // not shown and the policy reads "accessory".
        const bool dock = app.windows_ && app.windows_->dockIconShown().value_or(false);
        facts.insert(QStringLiteral("activationPolicy"),
                     dock ? QStringLiteral("regular") : QStringLiteral("accessory"));
        // Looks at all top-level widgets, not just the main window: one visible dialog or panel is
        // enough to make isHidden false, while living on in the tray alone makes it true.
        bool anyVisible = false;
        for (QWidget *window : QApplication::topLevelWidgets())
            anyVisible = anyVisible || window->isVisible();
        facts.insert(QStringLiteral("isHidden"), !anyVisible);
        // Stays false while launch() is still at work, up to the point where the start line is
        // about to be logged.
        facts.insert(QStringLiteral("isFinishedLaunching"), app.hasLoggedStart_);
        facts.insert(QStringLiteral("isActive"),
                     QGuiApplication::applicationState() == Qt::ApplicationActive);
        facts.insert(QStringLiteral("ownsMenuBar"), false);
        facts.insert(QStringLiteral("bundlePath"), QCoreApplication::applicationFilePath());
        return facts;
    });
}

void KestruneApp::watchQuitRequests() {
    // Captures the process runner and not this object, so both watchers can share one probe that
    // does not depend on the app's members.
    const auto shutdownProbe = [runner = platform_.processRunner] {
        return QuitReason::probeShutdown(*runner);
    };
    signalWatcher_ = std::make_unique<QuitSignalWatcher>(shutdownProbe);
    shutdownWatcher_ = std::make_unique<ShutdownWatcher>(shutdownProbe);
    connect(signalWatcher_.get(), &QuitSignalWatcher::quitRequested, this, [] { endNow(); });
    connect(shutdownWatcher_.get(), &ShutdownWatcher::quitRequested, this, [] { endNow(); });
    // Only notes the reason, for the quit line to use. This signal does not end the process by
    // itself; the two connections above do.
    connect(&application_, &QGuiApplication::commitDataRequest, this, [] { QuitReason::noteSessionEnd(); });
}

// Makes exec() return, so control goes on in runUntilQuit(), where the quit is logged. Unlike
// quit(), exit() does not first ask the windows to close, so none of them can hold it up. It has
// no effect while no event loop is running.
void KestruneApp::endNow() {
    QCoreApplication::exit(0);
}

int KestruneApp::runUntilQuit() {
    const int status = QApplication::exec();
    // Logged and flushed before the choice below, because _exit() runs no destructors and no exit
    // handlers that could still write the log out.
    logQuitLine();
    if (const auto fileSink = Log::shared().fileSink())
        fileSink->flush();
    // Quitting never waits for a run, a send or a folder's look: their threads are left to the end of the
    // process, and no destructor may run under them.
    if ((model_ && model_->isRunning()) || CopyEngine::threadsStillWaiting() ||
        FolderMonitor::looksStillRunning() > 0 ||
        (remoteStation_ && remoteStation_->phase().kind == RemoteStationModel::Phase::Kind::sending)) {
        // Needed only on this path. When nothing is running, returning lets main() destroy its
        // objects, and the windows and the tray icon go with them.
        leaveBeforeTheWork();
        ::_exit(status);
    }
    return status;
}

void KestruneApp::leaveBeforeTheWork() {
    // A call that waits on a disk that does not answer keeps the process, and with it the connection
    // to the display, until the disk answers: the windows and the tray icon go now, not with the process.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    if (statusIcon_ && statusIcon_->trayIcon())
        statusIcon_->trayIcon()->hide();
    if (guard_)
        guard_->noteEnding();
    // Sent to the display server now, without a turn of the event loop: a turn could run work that
    // touches the disk.
    QGuiApplication::sync();
}

KestruneApp::KestruneApp(QApplication &application, const Platform &platform, QObject *parent)
    : QObject(parent), application_(application), platform_(platform) {}

// Takes things down from the users to the used. The watchers go first, so no quit request arrives
// halfway. The panel and the windows hold plain pointers to each other in their hooks, and the
// windows one to the role change host, which in turn refers to both models. The backup model is
// left to the members' own destruction, after everything here that points to it.
KestruneApp::~KestruneApp() {
    shutdownWatcher_.reset();
    signalWatcher_.reset();
    menuBar_.reset();
    statusIcon_.reset();
    windows_.reset();
    roleChangeHost_.reset();
    remoteStation_.reset();
}

// Builds the running application in one pass, and the order matters. Process-wide objects come
// first, then the role, the models, logging, the windows, the panel and the hooks between them.
// The URL is delivered only when all of that can receive it. The second half settles the launch
// reason and the role, installs the tray icon, and only then decides what to show, since that
// depends on whether the icon is there.
void KestruneApp::launch(const std::optional<QString> &url, const QStringList &arguments) {
    const auto defaults = platform_.userDefaults(QString::fromLatin1(BuildInfo::bundleIdentifier));
    AdminLock::installShared(AdminLock::make(platform_));
    // One labels object over the same defaults instance, so that no second copy of the domain
    // overwrites the other's keys.
    SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));
    HostIdentity::setShared(platform_.hostNames);
    SSHProcess::setRunner(platform_.processRunner);
    // Mounts the person starts ask for a share's login over the active window.
    ShareMounter::installLoginPrompt(
        std::make_shared<ShareLoginPrompt>([] { return QApplication::activeWindow(); }));

    // The role for this process, from the stored value.
    const QVariant storedRole = defaults->object(StationRoles::defaultsKey);
    // Anything other than a string equal to the Remote Station's value, including nothing stored
    // at all, makes this a Backup Station.
    isRemoteStation_ = storedRole.typeId() == QMetaType::QString &&
                       storedRole.toString() == StationRoles::rawValue(StationRole::remoteStation);
    AppModel::Services services = AppModel::Services::fromPlatform(platform_);
    // Copied now, because services is moved into the model below, while the role change host and
    // the daily send still need the scheduler.
    const Scheduler::Services scheduler = services.scheduler;
    services.makeSending = [](const SendingWatch::Config &config) -> std::unique_ptr<SendingWatch> {
        return std::make_unique<SendingStations>(config);
    };
    // On the main thread: the look at the destination's disk never holds it.
    services.publishReceiveInfo = [](const std::optional<QString> &destination) {
        ReceiveInfo::publish(destination, AppVersionInfo::current().titleLine(), QDir::homePath(),
                             ReceiveInfo::DiskLook::aside);
    };
    // Built in both roles. On a Remote Station its history still tells of refused starts, and the
    // station's windows are given it as well.
    model_ = std::make_unique<AppModel>(!isRemoteStation_, std::move(services));
    if (isRemoteStation_) {
        // The Remote Station's own model, with the process's one send engine, for its windows.
        RSyncSendEngine::setSharedPortProbe(platform_.portProbe);
        remoteStation_ = std::make_unique<RemoteStationModel>(defaults);
        remoteStation_->setEngine(RSyncSendEngine::shared());
        // A daily send refused since the last send that ran is what its last send says.
        if (const std::optional<QString> refused = RefusedStart::latest(
                model_->health().history().records(), RunTriggers::text(RunTrigger::schedule),
                remoteStation_->settings().lastSent))
            remoteStation_->setPhase(RemoteStationModel::Phase::failed(*refused));
    }
    DeletePreview::shared().setLabels(&SlotLabels::shared());
    DeletePreviewWindow::install(DeletePreview::shared());
    SSHSourceRun::installInDeletePreview();
    AppRole::shared() = AppRole::atStart(*defaults, model_->settings().hasSSHSource());

    const QString saveLogsKey = QStringLiteral("saveLogs");
    // When nothing is stored, an invalid QVariant is passed on, which keeps "never set" apart from
    // a stored false.
    AppLogging::setUp(defaults->hasStoredValue(saveLogsKey) ? defaults->object(saveLogsKey) : QVariant(),
                      AppVersionInfo::current().fullDescription());
    logFactoryResetOutcome(platform_.userDefaults(LegacySettings::siblingBundleID).get());

    // Will finish launching: the taskbar policy, then the URLs.
    windows_ = std::make_unique<WindowShell>(AppRole::shared(), defaults);
    auto flowMap = BackupStationFlowMap::Environment::fromPlatform(platform_);
    flowMap.actions.openSetUp = &PanelActions::openSetUp;
    flowMap.actions.openRemoteBrowseWindow = [](const SSHTarget &target, const QString &source) {
        RemoteBrowseWindows::openRemoteBrowseWindow(target, source);
    };
    BackupStationFlowMap::install(std::move(flowMap));
    // Must follow the model, which it refers to. The Remote Station's model joins a few lines
    // down, and only in that role.
    roleChangeHost_ = std::make_unique<AppRoleChangeHost>(*model_, scheduler);
    windows_->setRoleChangeHost(roleChangeHost_.get());
    windows_->setMainContents({backupStationContent(), {}});
    PanelRoot::ContentFactory remoteStationPanel;
    if (remoteStation_) {
        roleChangeHost_->setRemoteStation(remoteStation_.get());
        remoteStationPanel =
            RemoteStationWindows::install(*remoteStation_, *model_, platform_, defaults, *windows_);
    }
    // The daily send's job follows the settings this role starts with.
    if (remoteStation_)
        DailySend::bringInLine(*remoteStation_, scheduler);
    windows_->applyDockIcon(AppShell::showsDockIcon(*defaults), false);
    WindowShell *windows = windows_.get();
    menuBar_ = std::make_unique<MenuBarShell>(
        platform_, AppRole::shared(),
        MenuBarShell::Hooks{[windows](bool create) { return windows->mainWindow(create); },
                            [windows] { windows->showFullWindow(); },
                            [windows] { windows->noteFullWindowWanted(); }, [] { endNow(); },
                            remoteStationPanel});
    // The windows and the panel need each other. The panel got its hooks to the windows when it
    // was constructed; the windows can get theirs only now that the panel exists. The plain
    // pointers rely on the destructor's order.
    MenuBarShell *menuBar = menuBar_.get();
    windows_->setHooks({[menuBar] { menuBar->popOut(); }, [menuBar] { return menuBar->popOutWindow(); },
                        [menuBar](const QPoint &near) { menuBar->togglePanel(near); },
                        [menuBar](QWidget *window) { menuBar->tuck(window); },
                        [menuBar](QWidget *window) { return menuBar->reveal(window); },
                        [this] {
                            // Answers true at once when no tray icon is shown or windows can't be
                            // placed. Otherwise a position must be known, from an earlier saved
                            // one or from the tray icon's geometry. With an icon shown, placing
                            // possible, nothing saved and no geometry, the answer is false.
                            const auto &windowing = platform_.windowing;
                            if (!statusIcon_ || !statusIcon_->isShown() || !windowing ||
                                !windowing->canPlaceWindows())
                                return true;
                            return StatusPopOut::shared().controller().savedTopLeft().has_value() ||
                                   windowing->trayIconGeometry().has_value();
                        }});
    // Comes before finishLaunch(), because deliverURL() also notes the URL in the launch record
    // that finishLaunch() is called on.
    if (url) {
        Log::shared().info(QStringLiteral("backup"), QStringLiteral("received ") + LogEscape::escaped(*url));
        deliverURL(*url);
    }

    // Did finish launching.
    const LaunchReason reason = LaunchReason::record().finishLaunch(arguments);
    // Also the condition for the quit line: a process that never got this far logs neither a start
    // nor a quit.
    hasLoggedStart_ = true;
    Log::shared().info(kApp, reason.startLineText() + QStringLiteral(" · ") +
                                 scheduleText(model_.get(), remoteStation_.get()) +
                                 QStringLiteral(" · from ") + QCoreApplication::applicationFilePath());
    AppRole::resolveAtLaunch(
        AppRole::shared(), *defaults,
        [this, defaults] { AppShell::applyFirstStartDefaults(*defaults, *platform_.loginItem); },
        model_->settings().isFirstLaunch());
    SchemeRegistration::installIfMissing(QCoreApplication::applicationFilePath());
    // Both parts are needed: the launch must have come from a URL, and that URL must carry
    // trigger=schedule. A run URL without it counts as an ordinary start when deciding what to
    // show.
    const bool scheduled = reason.kind() == LaunchReason::Kind::url &&
                           reason.urlText().contains(QLatin1String("trigger=schedule"));
    // Before the start decision is applied, because that asks whether the icon is really shown,
    // and the pointers below need something to point at.
    installTray();
    const AppShell::StartDecision decision =
        AppShell::startDecision(*defaults, scheduled, AdminLock::shared().isLocked(), isRemoteStation_);
    const bool trayShown = statusIcon_ && statusIcon_->isShown();
    windows_->applyStartDecision(decision, trayShown);
    // Three of the decisions also draw attention to the icon. Without an icon on screen they are
    // left to applyStartDecision(), which is told so.
    if (trayShown) {
        using Show = AppShell::StartDecision::Show;
        if (decision.show == Show::pulse)
            menuBar_->pointAtTray(MenuBarShell::Pointer::ring);
        else if (decision.show == Show::statusBubble)
            menuBar_->pointAtTray(MenuBarShell::Pointer::statusBubble);
        else if (decision.show == Show::panelPeek)
            menuBar_->pointAtTray(MenuBarShell::Pointer::panelPeek);
    }
    AdminLockMonitors::installMonitors();
    // Passing true has the main window created even if the start decision shows none, so the lock
    // has a host to present its sheet on later.
    AdminUnlockSheet::presentOnRequest(windows_->mainWindow(true));
}

// Must be called after the model and the windows exist, since their plain pointers are taken here.
// The returned factory runs later, when a window needs its content, and so it holds its own copy
// of the services instead of referring to this function's local.
MainWindowRoot::ContentFactory KestruneApp::backupStationContent() {
    MainWindowServices services = MainWindowServices::fromPlatform(platform_, *model_);
    WindowShell *windows = windows_.get();
    services.applyDockIcon = [windows](bool show) { windows->applyDockIcon(show, true); };
    services.shrinkToPanel = [] { StatusPopOut::shared().shrinkMainWindow(); };
    services.quit = [] { endNow(); };
    AppModel *model = model_.get();
    return [model, services](QWidget *parent) { return new ContentView(*model, services, parent); };
}

void KestruneApp::installTray() {
    statusIcon_ = std::make_unique<StatusIcon>(isRemoteStation_ ? QStringLiteral("tray.and.arrow.up")
                                                                : StatusIconState::archiveSymbol);
    statusIcon_->show();
    menuBar_->attachTray(statusIcon_->trayIcon());
    // The icon is attached to the panel in either case. The clicks, the updates and the menu are
    // connected only for an icon that is shown.
    if (!statusIcon_->isShown())
        return;
    AppModel *model = model_.get();
    WindowShell *windows = windows_.get();
    connect(statusIcon_.get(), &StatusIcon::clicked, this, [windows](const QPoint &position) {
        // The windows get the first say on a click. Only when they report that they did not use it
        // does the panel open or close at the clicked place.
        if (!windows->statusItemClicked())
            windows->togglePanel(position);
    });
    // In this role the tray follows the station's model alone and returns early, so the backup's
    // icon states and its right-click menu are not connected.
    if (isRemoteStation_) {
        if (RemoteStationModel *station = remoteStation_.get()) {
            // The tray says what the status area says when sends can't go on, without opening a window.
            StatusIcon *icon = statusIcon_.get();
            // The whole tooltip is built anew from settings, phase and link, so one function
            // serves all three signals. The icon is the connections' context object, so they end
            // when it is destroyed.
            const auto refresh = [icon, station] {
                icon->setToolTipText(
                    RemoteStationTexts::trayToolTip(station->settings(), station->phase(), station->link()));
            };
            for (auto signal : {&RemoteStationModel::settingsChanged, &RemoteStationModel::phaseChanged,
                                &RemoteStationModel::linkChanged})
                connect(station, signal, icon, refresh);
            // The signals tell only of changes, so the first text has to be set by hand; a phase
            // set earlier in launch() would otherwise not show.
            refresh();
        }
        return;
    }
    connect(model, &AppModel::statusIconStateChanged, this,
            [this, model] { statusIcon_->update(model->statusIconState()); });
    // Sets the starting state, which no signal reports, just as the first refresh does in the
    // other role.
    statusIcon_->update(model->statusIconState());
    statusIcon_->setMenuBuilder(&StatusItemRightClick::makeStatusItemMenu);
}

// The one way in for URLs, whether from this process's own start or from a later copy. A Remote
// Station takes the URL for its daily send, and its backup model never sees it; otherwise the
// backup model handles it.
void KestruneApp::deliverURL(const QString &url) {
    LaunchReason::record().noteLaunchURL(url);
    if (remoteStation_)
        DailySend::handleURL(*remoteStation_, url);
    else if (model_)
        model_->handleURL(url);
}

void KestruneApp::logQuitLine() {
    if (!hasLoggedStart_)
        return;
    // Builds one line from the reason for the quit and up to two additions. A quit during a backup
    // with the schedule off carries both; one with the schedule on and nothing running is just the
    // reason. The schedule looked at is that of the current role.
    QString line = QuitReason::current().quitLineText(model_ && model_->relaunching());
    if (model_ && model_->isRunning())
        line += QStringLiteral(" — a backup was still running");
    if (model_ && !dailySchedule(model_.get(), remoteStation_.get()))
        line += QStringLiteral(" — daily schedule is OFF, nothing will start it");
    Log::shared().info(kApp, line);
}
