/*
 * Gathers the callbacks and platform objects that the main window's parts work with.
 * fromPlatform() sets what the platform offers, then completeFor() fills the gaps with defaults,
 * leaving alone most callbacks that are already set. Defaults that act on the model hold it
 * through a QPointer, so they do nothing, or answer false, once it is gone.
 */
#include "UI/MainWindow/MainWindowServices.h"

#include "Admin/AdminLock.h"
#include "Admin/LegacySettings.h"
#include "App/AppModel.h"
#include "App/AppShell.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "UI/Common/FolderDialog.h"
#include "UI/MainWindow/KeepOnTopToggle.h"
#include "UI/SSH/SSHStationSheet.h"

#include <QCoreApplication>
#include <QPointer>

// A lock set here takes precedence; otherwise the process-wide one is used.
AdminLock &MainWindowServices::adminLock() const {
    return lock ? *lock : AdminLock::shared();
}

void MainWindowServices::completeFor(AppModel &model) {
    QPointer<AppModel> live(&model);
    if (!chooseFolder)
        chooseFolder = &FolderDialog::choose;
    // Replaced as a pair even if only one is missing; a getter and a setter from different sources
    // could show one choice and store another.
    if (!keepOnTop || !setKeepOnTop) {
        keepOnTop = KeepOnTopToggle::storedChoice(model.defaults());
        setKeepOnTop = KeepOnTopToggle::choiceStore(model.defaults());
    }
    if (!applyDockIcon) {
        const std::shared_ptr<UserDefaults> defaults = model.defaults();
        applyDockIcon = [defaults](bool show) {
            if (defaults)
                Log::shared().info(QStringLiteral("app"), AppShell::dockIconLine(show, *defaults));
        };
    }
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    if (!showWhatWouldBeDeleted)
        showWhatWouldBeDeleted = [live] {
            if (live)
                DeletePreview::shared().start(*live);
        };
    if (!sshCheck)
        sshCheck = [](const SSHTarget &target) { return SSHStation::check(target); };
    // Preparing counts as busy here as well as running, whereas the settings transfer below asks
    // only about running.
    if (!factoryReset.isBusy)
        factoryReset.isBusy = [live] { return live && (live->isRunning() || live->isPreparing()); };
    if (!factoryReset.relaunch)
        factoryReset.relaunch = [live] {
            if (live)
                live->relaunch();
        };
    if (!transferSettings.isRunning)
        transferSettings.isRunning = [live] { return live && live->isRunning(); };
}

MainWindowServices MainWindowServices::fromPlatform(const Platform &platform, AppModel &model) {
    MainWindowServices services;
    services.clock = platform.clock;
    services.loginItem = platform.loginItem;
    services.scheduler.jobs = platform.scheduledJobs;
    services.scheduler.thisCopyPath = QCoreApplication::applicationFilePath();
    services.scheduler.openDomain = platform.userDefaults;
    services.thisAppPath = QCoreApplication::applicationFilePath();
    // A model that doesn't start the backup machinery is what marks this as a Remote Station.
    services.isRemoteStation = !model.startsBackupMachinery();
    if (platform.fileRevealer)
        services.reveal = [revealer = platform.fileRevealer](const QString &path) { revealer->reveal(path); };
    // Without a service browser `sshStationSheet` stays unset, and completeFor() gives it no
    // default.
    if (platform.serviceBrowser) {
        // One discovery of SSH servers, made when the sheet is first asked for and kept for later
        // sheets, so the list is already warm the second time.
        auto discovery = std::make_shared<std::unique_ptr<TrevantaKit::ServerDiscovery>>();
        // A std::function must be copyable, so the discovery's unique_ptr sits inside a
        // shared_ptr: every copy of this callback then shares the one discovery, whichever copy
        // makes it first.
        services.sshStationSheet = [browser = platform.serviceBrowser, probe = platform.portProbe,
                                    resolver = platform.serviceResolver, defaults = model.defaults(),
                                    discovery, live = QPointer<AppModel>(&model)](
                                       const QString &title, const FolderSlot &current, QWidget *parent,
                                       std::function<void(const FolderSlot &)> onChoose) {
            if (!*discovery)
                *discovery = std::make_unique<TrevantaKit::ServerDiscovery>(*browser, probe, resolver);
            auto *sheet =
                new SSHStationSheet(title, current, std::move(onChoose), **discovery, defaults, {}, parent);
            // The sheet is the connection's context, so the link ends with the sheet. The monitor
            // is told the host and port whose key was replaced, provided the model still exists.
            QObject::connect(&sheet->model(), &SSHStationSheetModel::hostKeyReplaced, sheet,
                             [live](const SSHTarget &replaced) {
                                 if (live)
                                     live->monitor().hostKeyReplaced(replaced.host, replaced.port);
                             });
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // With a parent only that window is blocked; without one there is no window to tie the
            // sheet to, so the whole application is.
            sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
            sheet->open();
        };
    }
    services.factoryReset.services = FactoryResetServices::fromPlatform(platform);
    services.transferSettings.openSuite = [open = platform.userDefaults] {
        // Gives null when the platform can't open preferences, so the caller has to allow for no
        // suite.
        return open ? open(LegacySettings::siblingBundleID) : nullptr;
    };
    // Comes last, so the defaults fill only what the platform left unset.
    services.completeFor(model);
    return services;
}
