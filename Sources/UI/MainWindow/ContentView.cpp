#include "UI/MainWindow/ContentView.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/NotificationCenter.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "QuorCore/AppVersionInfo.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/Tints.h"
#include "UI/MainWindow/AdvancedTabView.h"
#include "UI/MainWindow/BackupButton.h"
#include "UI/MainWindow/DiagnosticsTabView.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MainWindow/StatusArea.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kShowDiagnostics = QStringLiteral("showDiagnostics");
} // namespace

ContentView::ContentView(AppModel &model, MainWindowServices services, QWidget *parent)
    : EndEditingBackground(parent), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("contentView"));
    services_.completeFor(model_);
    AdminLock &lock = services_.lock ? *services_.lock : AdminLock::shared();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 7, 16, 16);
    column->setSpacing(12);

    version_ = new QLabel(AppVersionInfo::current().titleLine(), this);
    version_->setObjectName(QStringLiteral("versionText"));
    version_->setTextFormat(Qt::PlainText);
    version_->setAlignment(Qt::AlignCenter);
    Tints::setRelativeFont(version_, 0.92);
    Tints::setSecondary(version_);
    version_->installEventFilter(this);
    column->addWidget(version_, 0, Qt::AlignHCenter);

    tabs_ = new PillTabs(this);
    tabs_->setObjectName(QStringLiteral("tabBar"));
    column->addWidget(tabs_, 0, Qt::AlignHCenter);
    connect(tabs_, &PillTabs::selectionChanged, this, [this](int value) { setTab(static_cast<Tab>(value)); });

    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("tabBox"));
    box_->setFrameShape(QFrame::StyledPanel);
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setContentsMargins(1, 1, 1, 1);
    Tints::setRelativeFont(box_, 0.92);
    column->addWidget(box_, 1);

    status_ = new StatusArea(model_, this);
    column->addWidget(status_);

    auto *bottom = new QHBoxLayout;
    lockButton_ = new AdminLockButton(false, nullptr, lock, this);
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
    backup_ = new BackupButton(model_, this);
    bottom->addWidget(backup_);
    column->addLayout(bottom);
    connect(quit_, &QPushButton::clicked, this, [this] {
        if (services_.quit)
            services_.quit();
    });
    connect(relaunch_, &QPushButton::clicked, this, [this] { model_.relaunch(); });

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
    if (model_.defaults())
        connect(model_.defaults().get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kShowDiagnostics)
                refreshTabs();
        });
    setMinimumSize(660, 600);
    EndEditingOnOutsideClick::install();
    refreshTabs();
    showTabContent();
}

QDateTime ContentView::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

bool ContentView::showDiagnostics() const {
    return model_.defaults() && model_.defaults()->boolForKey(kShowDiagnostics);
}

void ContentView::refreshTabs() {
    QList<PillTabs::Item> items{{int(Tab::main), QStringLiteral("Main")},
                                {int(Tab::advanced), QStringLiteral("Advanced")}};
    if (showDiagnostics())
        items.append({int(Tab::diagnostics), QStringLiteral("Diagnostics")});
    tabs_->setItems(items);
    tabs_->setSelection(int(tab_));
}

void ContentView::setTab(Tab tab) {
    if (tab == tab_ && current_)
        return;
    tab_ = tab;
    tabs_->setSelection(int(tab));
    showTabContent();
}

void ContentView::showTabContent() {
    // Each visit builds the tab afresh, so the diagnostics tab's results start empty.
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    switch (tab_) {
    case Tab::main:
        current_ = new MainTabView(model_, services_, box_);
        break;
    case Tab::advanced:
        current_ = new AdvancedTabView(model_, services_, box_);
        break;
    case Tab::diagnostics:
        current_ = new DiagnosticsTabView(model_, services_, box_);
        break;
    }
    boxLayout_->addWidget(current_);
    current_->show();
}

void ContentView::versionTapped() {
    if (!taps_.tap(now()))
        return;
    AdminLock &lock = services_.lock ? *services_.lock : AdminLock::shared();
    if (!lock.isLocked()) {
        toggleDiagnostics();
        return;
    }
    QPointer<ContentView> self(this);
    lock.setAfterUnlock([self] {
        if (self)
            self->toggleDiagnostics();
    });
    lock.setShowingUnlock(true);
}

void ContentView::toggleDiagnostics() {
    const bool on = !showDiagnostics();
    if (model_.defaults())
        model_.defaults()->set(kShowDiagnostics, on);
    AdminLock::logSettingChange(on ? QStringLiteral("test mode (Diagnostics) on")
                                   : QStringLiteral("test mode (Diagnostics) off"));
    refreshTabs();
    setTab(on ? Tab::diagnostics : Tab::main);
    model_.armRepeatTimer(true);
}

bool ContentView::handleReturn() {
    QWidget *focused = window()->focusWidget();
    if (focused && NoInitialFocus::isTextEditor(focused))
        return false;
    if (backup_->isStop() || !backup_->isEnabled() || !backup_->isVisible())
        return false;
    backup_->click();
    return true;
}

void ContentView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && handleReturn()) {
        event->accept();
        return;
    }
    EndEditingBackground::keyPressEvent(event);
}

bool ContentView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == version_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        versionTapped();
        return true;
    }
    return EndEditingBackground::eventFilter(watched, event);
}

void ContentView::resizeEvent(QResizeEvent *event) {
    EndEditingBackground::resizeEvent(event);
    panelSize_->move(width() - 12 - panelSize_->width(), 4);
    panelSize_->raise();
}
