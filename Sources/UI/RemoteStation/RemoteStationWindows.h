#pragma once

#include "UI/RemoteStation/RemoteStationWindowServices.h"
#include "UI/Role/PanelRoot.h"

#include <memory>

class AppModel;
class RemoteStationModel;
class RoleChangeHost;
class UserDefaults;
class WindowShell;
struct Platform;

// Puts the Remote Station's own windows in place of the placeholders: its full window and the
// content of its tray panel and panel-size window, over the platform's services and the menu bar's
// panel-size window.
namespace RemoteStationWindows {

RemoteStationWindowServices servicesFor(RemoteStationModel &station, AppModel &app, const Platform &platform,
                                        std::shared_ptr<UserDefaults> defaults, WindowShell &windows);

// Gives the window shell the Remote Station's full window and returns the content of its small
// windows, for the menu bar's panels.
PanelRoot::ContentFactory install(RemoteStationModel &station, AppModel &app, const Platform &platform,
                                  std::shared_ptr<UserDefaults> defaults, WindowShell &windows);

} // namespace RemoteStationWindows
