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
#include "UI/App/WindowShell.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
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
    const auto browser = platform.serviceBrowser;
    const auto probe = platform.portProbe;
    const auto resolver = platform.serviceResolver;
    services.makeDiscovery = [browser, probe, resolver]() -> std::unique_ptr<TrevantaKit::ServerDiscovery> {
        if (!browser)
            return nullptr;
        return std::make_unique<TrevantaKit::ServerDiscovery>(*browser, probe, resolver);
    };
    QPointer<WindowShell> shell(&windows);
    services.shrinkToPanel = [shell] {
        if (!shell)
            return;
        if (QWidget *main = shell->mainWindow(false))
            main->hide();
        shell->popOut();
    };
    services.growFromPanel = [shell] {
        if (shell)
            shell->showFullWindow();
    };
    services.openFullWindow = services.growFromPanel;
    services.quit = [] { QCoreApplication::quit(); };
    QPointer<AppModel> live(&app);
    services.relaunch = [live] {
        if (live)
            live->relaunch();
        else
            QCoreApplication::quit();
    };
    services.map = BackupStationFlowMap::Environment::fromPlatform(platform).map;
    services.map.defaults = defaults;
    services.factoryReset.services = FactoryResetServices::fromPlatform(platform);
    QPointer<RemoteStationModel> sender(&station);
    services.factoryReset.isBusy = [sender] {
        return sender && sender->phase().kind == RemoteStationModel::Phase::Kind::sending;
    };
    if (RoleChangeHost *host = windows.roleChangeHost()) {
        const auto store = std::make_shared<StationRoleStore>(
            defaults, std::make_shared<PlistDefaultsStorage>(defaults ? defaults->domain() : QString()));
        const auto authorizer = platform.adminAuthorizer;
        services.changeRoleSection = [host, store, authorizer, live](QWidget *parent) -> QWidget * {
            auto *change = new RoleChange(StationRole::remoteStation, *host,
                                          live ? &live->settings() : nullptr, *store, authorizer);
            auto *section = new ChangeRoleSection(*change, parent);
            change->setParent(section);
            return section;
        };
    }
    services.completeFor(defaults);
    return services;
}

void install(RemoteStationModel &station, AppModel &app, const Platform &platform,
             std::shared_ptr<UserDefaults> defaults, WindowShell &windows) {
    const RemoteStationWindowServices services = servicesFor(station, app, platform, defaults, windows);
    RemoteStationModel *model = &station;
    windows.setMainWindowFactory([model, services]() -> QWidget * {
        auto *window = new RemoteStationWindow();
        MainWindowRoot::Contents contents;
        contents.remoteStation = [model, services](QWidget *parent) -> QWidget * {
            return new RemoteStationFullView(*model, services, parent);
        };
        window->setContent(new MainWindowRoot(AppRole::shared(), contents, window));
        return window;
    });
    PanelRoot::Contents panels;
    panels.remoteStation = [model, services](bool inPanel, QWidget *parent) -> QWidget * {
        return new RemoteStationPanelView(*model, services, inPanel, parent);
    };
    windows.setPanelContents(panels);
}

} // namespace RemoteStationWindows
