#include "UI/RemoteStation/RemoteStationPanelActions.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MapStatusFlipButton.h"
#include "UI/RemoteStation/PanelRemoteSendButton.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QHBoxLayout>
#include <QPushButton>

RemoteStationPanelActions::RemoteStationPanelActions(RemoteStationModel &model,
                                                     const RemoteStationWindowServices &services,
                                                     bool inPanel, bool showingStatus,
                                                     std::function<void()> onFlip, QWidget *parent)
    : QWidget(parent), adminLock_(services.lock ? *services.lock : AdminLock::shared()) {
    setObjectName(QStringLiteral("RemoteStationPanelActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    lock_ = new QPushButton(this);
    lock_->setObjectName(QStringLiteral("lockButton"));
    Symbols::setButtonSymbol(lock_, QStringLiteral("lock.open.fill"), Tints::primary(palette()));
    lock_->setToolTip(lockNowHelp);
    lock_->setAutoDefault(false);
    AdminLock *lock = &adminLock_;
    connect(lock_, &QPushButton::clicked, this, [lock] { lock->lock(QStringLiteral("lock clicked")); });
    row->addWidget(lock_);
    unlock_ = new QPushButton(QStringLiteral("Unlock…"), this);
    unlock_->setObjectName(QStringLiteral("unlockButton"));
    Symbols::setButtonSymbol(unlock_, QStringLiteral("lock.fill"), Tints::primary(palette()));
    unlock_->setToolTip(unlockHelp);
    unlock_->setAutoDefault(false);
    const std::function<void()> grow = inPanel ? services.growFromPanel : services.openFullWindow;
    connect(unlock_, &QPushButton::clicked, this, [grow] {
        if (grow)
            grow();
    });
    row->addWidget(unlock_);

    send_ = new PanelRemoteSendButton(
        model, inPanel ? QStringLiteral("panel") : QStringLiteral("panel-size window"), this);
    row->addWidget(send_);
    flip_ = new MapStatusFlipButton(showingStatus, std::move(onFlip), this);
    row->addWidget(flip_);
    row->addStretch(1);
    if (inPanel) {
        quit_ = new QPushButton(QStringLiteral("Quit"), this);
        quit_->setObjectName(QStringLiteral("quitButton"));
        quit_->setAutoDefault(false);
        quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        const std::function<void()> quit = services.quit;
        connect(quit_, &QPushButton::clicked, this, [quit] {
            if (quit)
                quit();
        });
        row->addWidget(quit_);
    }
    connect(lock, &AdminLock::stateChanged, this, &RemoteStationPanelActions::refresh);
    refresh();
}

void RemoteStationPanelActions::setShowingStatus(bool showingStatus) {
    flip_->setShowingStatus(showingStatus);
}

void RemoteStationPanelActions::refresh() {
    // No password: no lock button at all.
    lock_->setVisible(adminLock_.hasPassword() && adminLock_.isUnlocked());
    unlock_->setVisible(adminLock_.isLocked());
}
