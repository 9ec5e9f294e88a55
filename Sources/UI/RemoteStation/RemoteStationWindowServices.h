#pragma once

#include "App/FlowMap/TransferFlowMap.h"
#include "App/Scheduler.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "UI/Admin/FactoryResetSection.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AdminLock;
class AppModel;
class Clock;
class FileRevealer;
class LoginItem;
class QWidget;
class UserDefaults;

namespace TrevantaKit {
class ServerDiscovery;
}

// What the Remote Station's windows need beyond its model: the platform's services and the hooks
// into the windows of other parts (the panel-size window, the role section). Tests hand in fakes;
// completeFor() fills every empty hook with the real behaviour.
struct RemoteStationWindowServices {
    // Asks for a folder on this computer: the dialog opens at `startFolder` (its own default when
    // empty); `done` gets the chosen path, or none when cancelled.
    using FolderChooser = std::function<void(const QString &startFolder, QWidget *parent,
                                             std::function<void(std::optional<QString>)> done)>;
    using WidgetFactory = std::function<QWidget *(QWidget *parent)>;

    // The shared lock when null.
    AdminLock *lock = nullptr;
    // The system clock when null; the "now" of the last and next send texts.
    std::shared_ptr<Clock> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<FileRevealer> revealer;
    // The Backup Station role's model, whose settings hold the log options; may be null.
    AppModel *appModel = nullptr;
    FolderChooser chooseFolder;
    // The pairing sheet's discovery of computers with remote login (a fresh one per sheet).
    std::function<std::unique_ptr<TrevantaKit::ServerDiscovery>()> makeDiscovery;
    RemoteStationPairSheetModel::Services pairing;
    // Turns the full window into the panel-size window.
    std::function<void()> shrinkToPanel;
    // The panel in the tray grows into the full window; the panel-size window opens the full one.
    std::function<void()> growFromPanel;
    std::function<void()> openFullWindow;
    // The tray panel's tear-off drag, by the mouse's global position (no drag when either is empty).
    std::function<void(const QPointF &global)> tearOffDragChanged;
    std::function<void()> tearOffDragEnded;
    std::function<void()> quit;
    // Starts the application again once this process has ended; quits when empty.
    std::function<void()> relaunch;
    // The small window's keep-on-top choice.
    std::function<bool()> keepOnTop;
    std::function<void(bool)> setKeepOnTop;
    // Shows or hides the taskbar entry and logs it; only logs when empty.
    std::function<void(bool show)> applyDockIcon;
    // "This Computer's Role"; not shown when empty.
    WidgetFactory changeRoleSection;
    FactoryResetSection::Environment factoryReset;
    // The daily job that starts the daily send.
    Scheduler::Services scheduler;
    // The small map's clock, timers, style preference and motion.
    TransferFlowMap::Services map;
    // This computer's name as people see it.
    std::optional<QString> computerName;

    // `lock`, or the shared lock when it is null.
    AdminLock &adminLock() const;
    void completeFor(const std::shared_ptr<UserDefaults> &domain);
};
