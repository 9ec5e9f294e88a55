#include "UI/MenuBar/SmallViewActions.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/MenuBar/PanelFacts.h"
#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MapStatusFlipButton.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/MenuBar/PanelBackupButton.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

SmallViewActions::SmallViewActions(AppModel *model, bool inPanel, bool showingStatus,
                                   std::function<void()> onFlip, QWidget *parent)
    : QWidget(parent), model_(model), inPanel_(inPanel) {
    setObjectName(QStringLiteral("SmallViewActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    lock_ = new QPushButton(this);
    lock_->setObjectName(QStringLiteral("lockButton"));
    Symbols::setButtonSymbol(lock_, QStringLiteral("lock.open.fill"), Tints::primary(palette()));
    lock_->setToolTip(PanelTexts::lockNowHelp);
    connect(lock_, &QPushButton::clicked, this,
            [] { AdminLock::shared().lock(QStringLiteral("lock clicked")); });
    row->addWidget(lock_);
    unlock_ = new QPushButton(QStringLiteral("Unlock…"), this);
    unlock_->setObjectName(QStringLiteral("unlockButton"));
    Symbols::setButtonSymbol(unlock_, QStringLiteral("lock.fill"), Tints::primary(palette()));
    unlock_->setToolTip(PanelTexts::unlockHelp);
    connect(unlock_, &QPushButton::clicked, this, [inPanel] { PanelActions::requestFullSize(inPanel); });
    row->addWidget(unlock_);

    setUp_ = new QPushButton(QStringLiteral("Set Up…"), this);
    setUp_->setObjectName(QStringLiteral("setUpButton"));
    setUp_->setToolTip(PanelTexts::setUpActionHelp);
    connect(setUp_, &QPushButton::clicked, this, [inPanel] {
        PanelActions::openSetUp(inPanel ? QStringLiteral("menu bar panel")
                                        : QStringLiteral("panel-size window"));
    });
    row->addWidget(setUp_);
    if (model) {
        backup_ = new PanelBackupButton(*model, this);
    } else {
        backup_ = new QPushButton(QStringLiteral("Backup Now"), this);
        backup_->setObjectName(QStringLiteral("PanelBackupButton"));
    }
    row->addWidget(backup_);

    flip_ = new MapStatusFlipButton(showingStatus, std::move(onFlip), this);
    row->addWidget(flip_);
    row->addStretch(1);
    if (inPanel) {
        quit_ = new QPushButton(QStringLiteral("Quit"), this);
        quit_->setObjectName(QStringLiteral("quitButton"));
        quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        connect(quit_, &QPushButton::clicked, this, [] { PanelActions::quit(); });
        row->addWidget(quit_);
    }

    connect(&AdminLock::shared(), &AdminLock::stateChanged, this, &SmallViewActions::refresh);
    if (model) {
        connect(&model->settings(), &ArchiveSettings::slotListChanged, this, &SmallViewActions::refresh);
        connect(&model->settings(), &ArchiveSettings::scheduleEnabledChanged, this,
                &SmallViewActions::refresh);
        if (SendingWatch *sending = model->sending())
            connect(sending, &SendingWatch::stationsChanged, this, &SmallViewActions::refresh);
    }
    refresh();
}

void SmallViewActions::setShowingStatus(bool showingStatus) {
    flip_->setShowingStatus(showingStatus);
}

void SmallViewActions::refresh() {
    const AdminLock &lock = AdminLock::shared();
    const PanelTexts::LockElement element = PanelTexts::lockElement(lock.hasPassword(), lock.isUnlocked());
    lock_->setVisible(element == PanelTexts::LockElement::lockNow);
    unlock_->setVisible(element == PanelTexts::LockElement::unlock);
    const bool notSetUp = model_ && PanelFacts::setupStateOf(*model_) == SetupState::notSetUp;
    setUp_->setVisible(notSetUp);
    backup_->setVisible(!notSetUp);
    if (quit_)
        quit_->setToolTip(
            PanelTexts::quitHelp(model_ != nullptr, model_ && model_->settings().scheduleEnabled()));
}
