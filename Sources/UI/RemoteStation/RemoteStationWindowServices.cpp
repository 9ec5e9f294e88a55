/*
 * Fills the gaps in the services handed to the Remote Station's windows. Hooks that the caller has
 * already set are kept, with the keep-on-top pair treated as one unit.
 */
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include "Admin/AdminLock.h"
#include "App/AppShell.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "UI/Common/FolderDialog.h"
#include "UI/MainWindow/KeepOnTopToggle.h"

#include <QCoreApplication>

namespace {

const QString kMessage = QStringLiteral("A folder on this computer to send to the Backup Station");

void chooseWithDialog(const QString &startFolder, QWidget *parent,
                      std::function<void(std::optional<QString>)> done) {
    FolderDialog::choose(kMessage, startFolder, parent, std::move(done));
}

} // namespace

AdminLock &RemoteStationWindowServices::adminLock() const {
    return lock ? *lock : AdminLock::shared();
}

void RemoteStationWindowServices::completeFor(const std::shared_ptr<UserDefaults> &domain) {
    // Must come first: the keep-on-top and taskbar hooks below are built from defaults.
    if (!defaults)
        defaults = domain;
    if (!chooseFolder)
        chooseFolder = &chooseWithDialog;
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    // Reader and writer must use the same store, so if either is missing both are replaced, even
    // one that was set.
    if (!keepOnTop || !setKeepOnTop) {
        keepOnTop = KeepOnTopToggle::storedChoice(defaults);
        setKeepOnTop = KeepOnTopToggle::choiceStore(defaults);
    }
    if (!applyDockIcon) {
        const std::shared_ptr<UserDefaults> store = defaults;
        applyDockIcon = [store](bool show) {
            if (store)
                Log::shared().info(QStringLiteral("app"), AppShell::dockIconLine(show, *store));
        };
    }
}
