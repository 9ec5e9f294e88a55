#include "UI/RemoteStation/RemoteStationFullView.h"

#include "Admin/AdminLock.h"
#include "App/NotificationCenter.h"
#include "Platform/Clock.h"
#include "QuorCore/AppVersionInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/Tints.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"
#include "UI/RemoteStation/RemoteSendButton.h"
#include "UI/RemoteStation/RemoteStationAdvancedTab.h"
#include "UI/RemoteStation/RemoteStationMainTab.h"
#include "UI/RemoteStation/RemoteStationStatusArea.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

RemoteStationFullView::RemoteStationFullView(RemoteStationModel &model, RemoteStationWindowServices services,
                                             QWidget *parent)
    : EndEditingBackground(parent), model_(model), services_(std::move(services)),
      lock_(services_.lock ? *services_.lock : AdminLock::shared()) {
    setObjectName(QStringLiteral("remoteStationFullView"));
    if (!services_.factoryReset.isBusy) {
        QPointer<RemoteStationModel> live(&model_);
        services_.factoryReset.isBusy = [live] {
            return live && live->phase().kind == RemoteStationModel::Phase::Kind::sending;
        };
    }
    if (!services_.factoryReset.relaunch)
        services_.factoryReset.relaunch = services_.relaunch ? services_.relaunch : services_.quit;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 7, 16, 16);
    column->setSpacing(12);

    version_ = new QLabel(AppVersionInfo::current().titleLine(), this);
    version_->setObjectName(QStringLiteral("versionText"));
    version_->setTextFormat(Qt::PlainText);
    version_->setAlignment(Qt::AlignCenter);
    Tints::setRelativeFont(version_, 0.92);
    Tints::setSecondary(version_);
    column->addWidget(version_, 0, Qt::AlignHCenter);

    tabs_ = new PillTabs(this);
    tabs_->setObjectName(QStringLiteral("tabBar"));
    tabs_->setItems(
        {{int(Tab::main), QStringLiteral("Main")}, {int(Tab::advanced), QStringLiteral("Advanced")}});
    tabs_->setSelection(int(Tab::main));
    column->addWidget(tabs_, 0, Qt::AlignHCenter);
    connect(tabs_, &PillTabs::selectionChanged, this, [this](int value) { setTab(static_cast<Tab>(value)); });

    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("tabBox"));
    box_->setFrameShape(QFrame::StyledPanel);
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setContentsMargins(1, 1, 1, 1);
    Tints::setRelativeFont(box_, 0.92);
    column->addWidget(box_, 1);

    status_ = new RemoteStationStatusArea(
        model_, [this] { return now(); }, this);
    column->addWidget(status_);

    auto *bottom = new QHBoxLayout;
    lockButton_ = new AdminLockButton(false, nullptr, lock_, this);
    bottom->addWidget(lockButton_);
    quit_ = new QPushButton(QStringLiteral("Quit"), this);
    quit_->setObjectName(QStringLiteral("quit"));
    relaunch_ = new QPushButton(QStringLiteral("Quit And Relaunch"), this);
    relaunch_->setObjectName(QStringLiteral("quitAndRelaunch"));
    for (QPushButton *button : {quit_, relaunch_}) {
        button->setAutoDefault(false);
        bottom->addWidget(button);
    }
    bottom->addStretch(1);
    send_ = new RemoteSendButton(model_, this);
    bottom->addWidget(send_);
    column->addLayout(bottom);
    connect(quit_, &QPushButton::clicked, this, [this] {
        if (services_.quit)
            services_.quit();
    });
    connect(relaunch_, &QPushButton::clicked, this, [this] {
        if (services_.relaunch)
            services_.relaunch();
        else if (services_.quit)
            services_.quit();
    });

    panelSize_ = new HoverCircleBody(QStringLiteral("arrow.down.right.and.arrow.up.left"),
                                     HoverCircleButtonStyle{22, Tints::primary(palette())}, this);
    panelSize_->setObjectName(QStringLiteral("panelSize"));
    panelSize_->setToolTip(panelSizeHelp);
    connect(panelSize_, &QAbstractButton::clicked, this, [this] {
        if (services_.shrinkToPanel)
            services_.shrinkToPanel();
    });
    panelSize_->raise();

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == NotificationCenter::showMainTab)
                    setTab(Tab::main);
            });
    connect(&lock_, &AdminLock::stateChanged, this, &RemoteStationFullView::shrinkWhenLocked);
    AdminUnlockSheet::presentOnRequest(this, lock_);
    EndEditingOnOutsideClick::install();
    setMinimumSize(660, 600);
    showTabContent();
}

QDateTime RemoteStationFullView::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTime();
}

void RemoteStationFullView::setTab(Tab tab) {
    if (tab == tab_ && current_)
        return;
    tab_ = tab;
    tabs_->setSelection(int(tab));
    showTabContent();
}

void RemoteStationFullView::showTabContent() {
    // Each visit builds the tab afresh: the advanced tab starts with its time sheet closed.
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    switch (tab_) {
    case Tab::main:
        current_ = new RemoteStationMainTab(model_, services_, box_);
        break;
    case Tab::advanced:
        current_ = new RemoteStationAdvancedTab(
            model_, services_, [this] { return now(); }, box_);
        break;
    }
    boxLayout_->addWidget(current_);
    current_->show();
}

bool RemoteStationFullView::handleReturn() {
    QWidget *focused = window()->focusWidget();
    if (focused && NoInitialFocus::isTextEditor(focused))
        return false;
    if (!send_->takesReturn())
        return false;
    send_->click();
    return true;
}

void RemoteStationFullView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && handleReturn()) {
        event->accept();
        return;
    }
    EndEditingBackground::keyPressEvent(event);
}

void RemoteStationFullView::resizeEvent(QResizeEvent *event) {
    EndEditingBackground::resizeEvent(event);
    panelSize_->move(width() - 12 - panelSize_->width(), 4);
    panelSize_->raise();
}

void RemoteStationFullView::showEvent(QShowEvent *event) {
    EndEditingBackground::showEvent(event);
    // A window shown while the setup is locked goes on as the panel-size window.
    QPointer<RemoteStationFullView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->shrinkWhenLocked();
    });
}

void RemoteStationFullView::shrinkWhenLocked() {
    if (lock_.isLocked() && window()->isVisible() && services_.shrinkToPanel)
        services_.shrinkToPanel();
}
