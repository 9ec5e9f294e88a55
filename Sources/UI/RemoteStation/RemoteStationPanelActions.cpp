/*
 * Lays out one row of buttons that serves both the tray icon's panel and the panel-size window,
 * with inPanel choosing the callbacks and whether Quit exists. The lock button acts on the shared
 * AdminLock directly, while unlock only hands over to a callback from the services. Neither click
 * redraws the row: that follows from the lock's stateChanged signal, which runs refresh().
 */
#include "UI/RemoteStation/RemoteStationPanelActions.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Common/SmallWindowButtons.h"
#include "UI/MenuBar/MapStatusFlipButton.h"
#include "UI/RemoteStation/PanelRemoteSendButton.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QHBoxLayout>
#include <QPushButton>

RemoteStationPanelActions::RemoteStationPanelActions(RemoteStationModel &model,
                                                     const RemoteStationWindowServices &services,
                                                     bool inPanel, bool showingStatus,
                                                     std::function<void()> onFlip, QWidget *parent)
    : QWidget(parent), adminLock_(services.adminLock()) {
    setObjectName(QStringLiteral("RemoteStationPanelActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    lockButtons_ = SmallWindowButtons::addLockButtons(row, this, lockNowHelp, unlockHelp);
    AdminLock *lock = &adminLock_;
    connect(lockButtons_.lock, &QPushButton::clicked, this,
            [lock] { lock->lock(QStringLiteral("lock clicked")); });
    // Copied out of services, so the click handler holds its own callback and needs nothing from
    // that struct later. An empty callback makes the click do nothing.
    const std::function<void()> grow = inPanel ? services.growFromPanel : services.openFullWindow;
    connect(lockButtons_.unlock, &QPushButton::clicked, this, [grow] {
        if (grow)
            grow();
    });

    send_ = new PanelRemoteSendButton(
        model, inPanel ? QStringLiteral("panel") : QStringLiteral("panel-size window"), this);
    row->addWidget(send_);
    flip_ = new MapStatusFlipButton(showingStatus, std::move(onFlip), this);
    row->addWidget(flip_);
    row->addStretch(1);
    // Outside the panel quit_ stays null, so callers of quitButton() must check it.
    if (inPanel) {
        quit_ = SmallWindowButtons::addQuitButton(row, this);
        const std::function<void()> quit = services.quit;
        connect(quit_, &QPushButton::clicked, this, [quit] {
            if (quit)
                quit();
        });
    }
    // The signal covers later changes, including those made elsewhere; the direct call sets the
    // buttons for the state the lock is in now.
    connect(lock, &AdminLock::stateChanged, this, &RemoteStationPanelActions::refresh);
    refresh();
}

void RemoteStationPanelActions::setShowingStatus(bool showingStatus) {
    flip_->setShowingStatus(showingStatus);
}

void RemoteStationPanelActions::refresh() {
    SmallWindowButtons::showLockButtons(lockButtons_, adminLock_);
}
