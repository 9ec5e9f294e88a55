/*
 * Puts the window's parts together: tabs, status area, bottom row and panel-size button, with
 * their actions taken from the services. The clock is passed on as a function, so the status area
 * and the Advanced tab go by the same time. Two paths lead to the small window without a press, a
 * change of the lock's state and the showing of a window already locked; both end in
 * shrinkWhenLocked().
 */
#include "UI/RemoteStation/RemoteStationFullView.h"

#include "Admin/AdminLock.h"
#include "Platform/Clock.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/Common/PillTabs.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"
#include "UI/RemoteStation/RemoteSendButton.h"
#include "UI/RemoteStation/RemoteStationAdvancedTab.h"
#include "UI/RemoteStation/RemoteStationMainTab.h"
#include "UI/RemoteStation/RemoteStationStatusArea.h"

#include <QPointer>
#include <QTimer>

// lock_ is bound from services_, so services_ has to stay declared before it.
RemoteStationFullView::RemoteStationFullView(RemoteStationModel &model, RemoteStationWindowServices services,
                                             QWidget *parent)
    : FullWindowContent(parent), model_(model), services_(std::move(services)), lock_(services_.adminLock()) {
    setObjectName(QStringLiteral("remoteStationFullView"));
    // The check goes through a QPointer, so a model already gone counts as not busy.
    if (!services_.factoryReset.isBusy) {
        QPointer<RemoteStationModel> live(&model_);
        services_.factoryReset.isBusy = [live] {
            return live && live->phase().kind == RemoteStationModel::Phase::Kind::sending;
        };
    }
    // The reset's own relaunch comes first, then the window's, then quit. With none of them it
    // stays empty.
    if (!services_.factoryReset.relaunch)
        services_.factoryReset.relaunch = services_.relaunch ? services_.relaunch : services_.quit;

    tabBar()->setItems(
        {{int(Tab::main), QStringLiteral("Main")}, {int(Tab::advanced), QStringLiteral("Advanced")}});
    tabBar()->setSelection(int(Tab::main));

    status_ = new RemoteStationStatusArea(
        model_, [this] { return now(); }, this);
    addStatus(status_);

    lockButton_ = new AdminLockButton(false, nullptr, lock_, this);
    addBottomRow(
        lockButton_,
        [this] {
            if (services_.quit)
                services_.quit();
        },
        [this] {
            if (services_.relaunch)
                services_.relaunch();
            else if (services_.quit)
                services_.quit();
        },
        [this] {
            // actionTakesReturn() uses send_ without a null check, so this has to run before
            // Return is asked about.
            send_ = new RemoteSendButton(model_, this);
            return send_;
        });
    addPanelSizeButton(panelSizeHelp, [this] {
        if (services_.shrinkToPanel)
            services_.shrinkToPanel();
    });

    connect(&lock_, &AdminLock::stateChanged, this, &RemoteStationFullView::shrinkWhenLocked);
    AdminUnlockSheet::presentOnRequest(this, lock_);
    EndEditingOnOutsideClick::install();
    setMinimumSize(660, 600);
    // This comes after the fallbacks above, because the Advanced tab hands factoryReset on as it
    // is built.
    showTabContent();
}

QDateTime RemoteStationFullView::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTime();
}

QWidget *RemoteStationFullView::makeTabContent(int tab, QWidget *box) {
    // The advanced tab starts with its time sheet closed on every visit.
    if (Tab(tab) == Tab::advanced)
        return new RemoteStationAdvancedTab(
            model_, services_, [this] { return now(); }, box);
    return new RemoteStationMainTab(model_, services_, box);
}

bool RemoteStationFullView::actionTakesReturn() const {
    return send_->takesReturn();
}

void RemoteStationFullView::showEvent(QShowEvent *event) {
    FullWindowContent::showEvent(event);
    // A window shown while the setup is locked goes on as the panel-size window.
    QPointer<RemoteStationFullView> self(this);
    // Put off until the show event is over, so the window is not swapped in the middle of being
    // shown.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->shrinkWhenLocked();
    });
}

// A lock that closes while the window is hidden changes nothing here; showEvent() makes up for it.
void RemoteStationFullView::shrinkWhenLocked() {
    if (lock_.isLocked() && window()->isVisible() && services_.shrinkToPanel)
        services_.shrinkToPanel();
}
