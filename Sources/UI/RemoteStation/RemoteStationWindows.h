#pragma once

#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <memory>

class AppModel;
class RemoteStationModel;
class RoleChangeHost;
class UserDefaults;
class WindowShell;
struct Platform;

// Puts the Remote Station's own windows in place of the placeholders: its full window and the
// content of its tray panel and panel-size window, over the platform's services.
namespace RemoteStationWindows {

RemoteStationWindowServices servicesFor(RemoteStationModel &station, AppModel &app, const Platform &platform,
                                        std::shared_ptr<UserDefaults> defaults, WindowShell &windows);

void install(RemoteStationModel &station, AppModel &app, const Platform &platform,
             std::shared_ptr<UserDefaults> defaults, WindowShell &windows);

} // namespace RemoteStationWindows
