/*
 * Connects the Remote Station's windows to the running application. servicesFor() gathers the
 * platform's services and wraps window changes, relaunching, factory reset and role change as
 * hooks. install() then copies that bundle into two factories: one goes to the window shell and
 * builds the full window, the other is returned and builds the small windows' content. Both
 * factories keep a plain pointer to the station model, so the model must outlive them and the
 * views they make.
 */
#include "UI/RemoteStation/RemoteStationWindows.h"

#include "App/AppModel.h"
#include "Platform/HostNames.h"
#include "Platform/Platform.h"
#include "Platform/PlistDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/AppRole.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RoleChange.h"
#include "RemoteStation/StationRoleStore.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "UI/Admin/FactoryResetSection.h"
#include "UI/App/KestruneApp.h"
#include "UI/App/WindowShell.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationPanelView.h"
#include "UI/RemoteStation/RemoteStationWindow.h"
#include "UI/Role/ChangeRoleSection.h"
#include "UI/Role/MainWindowRoot.h"

#include <QCoreApplication>
#include <QPointer>

namespace RemoteStationWindows {

RemoteStationWindowServices servicesFor(RemoteStationModel &station, AppModel &app, const Platform &platform,
                                        std::shared_ptr<UserDefaults> defaults, WindowShell &windows) {
    RemoteStationWindowServices services;
    services.clock = platform.clock;
    services.defaults = defaults;
    services.loginItem = platform.loginItem;
    services.revealer = platform.fileRevealer;
    services.appModel = &app;
    if (platform.hostNames)
        services.computerName = platform.hostNames->computerName();
    // Copied out so that the discovery hook does not refer to platform, which is only a parameter
    // here and may be gone when a sheet opens.
    const auto browser = platform.serviceBrowser;
    const auto probe = platform.portProbe;
    const auto resolver = platform.serviceResolver;
    services.makeDiscovery = [browser, probe, resolver]() -> std::unique_ptr<TrevantaKit::ServerDiscovery> {
        // Without a service browser there is nothing to search with, so callers must be ready for
        // a null discovery.
        if (!browser)
            return nullptr;
        return std::make_unique<TrevantaKit::ServerDiscovery>(*browser, probe, resolver);
    };
    // The full window and the panel-size window turn into each other through the menu bar's
    // controller, which asks for the admin password first where it must.
    services.shrinkToPanel = [] { StatusPopOut::shared().shrinkMainWindow(); };
    services.growFromPanel = [] { StatusPopOut::shared().growFromPanel(); };
    services.openFullWindow = [] { StatusPopOut::shared().openFullWindow(); };
    services.tearOffDragChanged = [](const QPointF &global) {
        StatusPopOut::shared().controller().tearOffDragChanged(global);
    };
    services.tearOffDragEnded = [] { StatusPopOut::shared().controller().tearOffDragEnded(); };
    // The taskbar entry follows the window shell, which also gives later-made windows the same hint.
    WindowShell *shell = &windows;
    // The hook keeps a plain pointer, so the window shell must outlive every copy of these
    // services.
    services.applyDockIcon = [shell](bool show) { shell->applyDockIcon(show, true); };
    services.quit = [] { KestruneApp::endNow(); };
    // A guarded pointer that turns null when the AppModel is destroyed. Relaunching then falls
    // back to a plain quit, and the role section below gets null settings.
    QPointer<AppModel> live(&app);
    services.relaunch = [live] {
        if (live)
            live->relaunch();
        else
            QCoreApplication::quit();
    };
    services.map = BackupStationFlowMap::Environment::fromPlatform(platform).map;
    // Has to follow the assignment above, which replaces the whole map bundle and would overwrite
    // these defaults.
    services.map.defaults = defaults;
    services.factoryReset.services = FactoryResetServices::fromPlatform(platform);
    services.scheduler = AppModel::Services::fromPlatform(platform).scheduler;
    QPointer<RemoteStationModel> sender(&station);
    // Busy only while a send is running. Once the station model is gone the answer is false.
    services.factoryReset.isBusy = [sender] {
        return sender && sender->phase().kind == RemoteStationModel::Phase::Kind::sending;
    };
    // Without a host the hook stays empty, and the role section is not shown.
    if (RoleChangeHost *host = windows.roleChangeHost()) {
        // Held by shared pointer inside the factory, so the store lives as long as the hook and is
        // used by every section it makes. Null defaults give the storage an empty domain name.
        const auto store = std::make_shared<StationRoleStore>(
            defaults, std::make_shared<PlistDefaultsStorage>(defaults ? defaults->domain() : QString()));
        const auto authorizer = platform.adminAuthorizer;
        services.changeRoleSection = [host, store, authorizer, live](QWidget *parent) -> QWidget * {
            // RoleChange is created without a parent because the section needs it in its
            // constructor. Handing it to the section afterwards ties its lifetime to that widget,
            // so it is deleted along with it.
            auto *change = new RoleChange(StationRole::remoteStation, *host,
                                          live ? &live->settings() : nullptr, *store, authorizer);
            auto *section = new ChangeRoleSection(*change, parent);
            change->setParent(section);
            return section;
        };
    }
    // Runs last so that the hooks set above win. Of those it can fill, the folder chooser and the
    // keep-on-top pair are still empty at this point.
    services.completeFor(defaults);
    return services;
}

PanelRoot::ContentFactory install(RemoteStationModel &station, AppModel &app, const Platform &platform,
                                  std::shared_ptr<UserDefaults> defaults, WindowShell &windows) {
    const RemoteStationWindowServices services = servicesFor(station, app, platform, defaults, windows);
    RemoteStationModel *model = &station;
    // The services are captured by value, since the factory runs after install() has returned. The
    // inner factory takes its own copy for the same reason.
    windows.setMainWindowFactory([model, services]() -> QWidget * {
        auto *window = new RemoteStationWindow();
        MainWindowRoot::Contents contents;
        contents.remoteStation = [model, services](QWidget *parent) -> QWidget * {
            return new RemoteStationFullView(*model, services, parent);
        };
        window->setContent(new MainWindowRoot(AppRole::shared(), contents, window));
        return window;
    });
    return [model, services](bool inPanel, QWidget *parent) -> QWidget * {
        return new RemoteStationPanelView(*model, services, inPanel, parent);
    };
}

} // namespace RemoteStationWindows
