#pragma once

#include "App/Scheduler.h"
#include "SSH/SSHStation.h"
#include "Settings/FolderSlot.h"
#include "UI/Admin/FactoryResetSection.h"
#include "UI/Admin/TransferSettingsSheet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AdminLock;
class AppModel;
class Clock;
class LoginItem;
class QWidget;
struct Platform;

// What the full window needs beyond the model: the platform's services and the hooks into parts
// of the application that live elsewhere (the pop-out window, the taskbar entry, the SSH folder
// sheet, the cards of other subsystems). Tests hand in fakes; fromPlatform() gives the real ones.
struct MainWindowServices {
    // Asks for a folder: the message names the slot, the panel opens at `startFolder` (the panel's
    // own default when empty); `done` gets the chosen path, or none when cancelled.
    using FolderChooser =
        std::function<void(const QString &message, const QString &startFolder, QWidget *parent,
                           std::function<void(std::optional<QString>)> done)>;
    // Shows the sheet that picks a folder on another computer over SSH; `onChoose` gets the new slot.
    using SSHSheet = std::function<void(const QString &title, const FolderSlot &current, QWidget *parent,
                                        std::function<void(const FolderSlot &)> onChoose)>;
    using WidgetFactory = std::function<QWidget *(QWidget *parent)>;

    // The shared lock when null.
    AdminLock *lock = nullptr;
    // The system clock when null; counts the taps on the version text.
    std::shared_ptr<Clock> clock;
    std::shared_ptr<LoginItem> loginItem;
    Scheduler::Services scheduler;
    // This copy's program path, which the daily job is pinned to.
    QString thisAppPath;
    // The role resolved at launch.
    bool isRemoteStation = false;

    FolderChooser chooseFolder;
    // No sheet is shown when empty.
    SSHSheet sshStationSheet;
    // The card of the Remote Stations that send here; none when empty.
    WidgetFactory sendingStationsCard;
    // The program paths the desktop has registered for the URL scheme; the desktop's own list
    // when empty.
    std::function<QStringList()> registeredCopies;
    // Shows a file in the file manager.
    std::function<void(const QString &path)> reveal;
    // Turns the full window into the panel-size window; nothing when empty.
    std::function<void()> shrinkToPanel;
    // The small window's keep-on-top choice ("popOutWindow.keepOnTop" when empty).
    std::function<bool()> keepOnTop;
    std::function<void(bool)> setKeepOnTop;
    // Shows or hides the taskbar entry and logs it; only logs when empty.
    std::function<void(bool show)> applyDockIcon;
    std::function<void()> quit;
    std::function<void()> showWhatWouldBeDeleted;
    // The SSH login test of the diagnostics tab; runs on a worker thread.
    std::function<SSHStation::LoginResult(const SSHTarget &)> sshCheck;
    FactoryResetSection::Environment factoryReset;
    TransferSettingsSheet::Environment transferSettings;

    // `lock`, or the shared lock when it is null.
    AdminLock &adminLock() const;
    // Fills every empty hook with the real behaviour for `model`.
    void completeFor(AppModel &model);
    static MainWindowServices fromPlatform(const Platform &platform, AppModel &model);
};
