/*
 * Builds a row of buttons once and from then on changes only which of them show and what the Quit
 * tool tip says. The lock's signal and, with a model, those of the settings and the sending watch
 * all lead to refresh, which reads the current state itself instead of taking it from the signal.
 */
#include "UI/MenuBar/SmallViewActions.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/MenuBar/PanelFacts.h"
#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/ProminentButton.h"
#include "UI/Common/SmallWindowButtons.h"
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

    lockButtons_ =
        SmallWindowButtons::addLockButtons(row, this, PanelTexts::lockNowHelp, PanelTexts::unlockHelp);
    connect(lockButtons_.lock, &QPushButton::clicked, this,
            [] { AdminLock::shared().lock(QStringLiteral("lock clicked")); });
    // The click leaves the lock as it is here and only passes a request for full size to
    // PanelActions.
    connect(lockButtons_.unlock, &QPushButton::clicked, this,
            [inPanel] { PanelActions::requestFullSize(inPanel); });

    setUp_ = new QPushButton(QStringLiteral("Set Up…"), this);
    setUp_->setObjectName(QStringLiteral("setUpButton"));
    setUp_->setToolTip(PanelTexts::setUpActionHelp);
    connect(setUp_, &QPushButton::clicked, this, [inPanel] {
        PanelActions::openSetUp(inPanel ? QStringLiteral("tray panel") : QStringLiteral("panel-size window"));
    });
    row->addWidget(setUp_);
    if (model) {
        backup_ = new PanelBackupButton(*model, this);
    } else {
        // Nothing is connected to this button's click. It still fills backup_, so refresh can use
        // that pointer without a null check.
        auto *plain = new ProminentButton(QStringLiteral("Backup Now"), this);
        plain->setProminent(true);
        backup_ = plain;
        backup_->setObjectName(QStringLiteral("PanelBackupButton"));
    }
    row->addWidget(backup_);

    flip_ = new MapStatusFlipButton(showingStatus, std::move(onFlip), this);
    row->addWidget(flip_);
    row->addStretch(1);
    // In the panel-size window quit_ stays null, which is why refresh tests it.
    if (inPanel) {
        quit_ = SmallWindowButtons::addQuitButton(row, this);
        connect(quit_, &QPushButton::clicked, this, [] { PanelActions::quit(); });
    }

    // The row is the receiver, so Qt drops this connection when the row is destroyed, even though
    // the shared lock lives on.
    connect(&AdminLock::shared(), &AdminLock::stateChanged, this, &SmallViewActions::refresh);
    if (model) {
        connect(&model->settings(), &ArchiveSettings::slotListChanged, this, &SmallViewActions::refresh);
        connect(&model->settings(), &ArchiveSettings::scheduleEnabledChanged, this,
                &SmallViewActions::refresh);
        if (SendingWatch *sending = model->sending())
            connect(sending, &SendingWatch::stationsChanged, this, &SmallViewActions::refresh);
    }
    // Comes last because it uses the buttons made above; it gives them their first visibility.
    refresh();
}

void SmallViewActions::setShowingStatus(bool showingStatus) {
    flip_->setShowingStatus(showingStatus);
}

void SmallViewActions::refresh() {
    SmallWindowButtons::showLockButtons(lockButtons_, AdminLock::shared());
    // Without a model this is false, so Backup Now shows and Set Up… is hidden. The two calls
    // below take opposite values, so one of the two buttons is shown at a time.
    const bool notSetUp = model_ && PanelFacts::setupStateOf(*model_) == SetupState::notSetUp;
    setUp_->setVisible(notSetUp);
    backup_->setVisible(!notSetUp);
    if (quit_)
        quit_->setToolTip(
            PanelTexts::quitHelp(model_ != nullptr, model_ && model_->settings().scheduleEnabled()));
}
