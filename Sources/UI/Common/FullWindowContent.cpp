/*
 * Builds a window's column (version line, tab bar, framed box) in the constructor and lets a
 * subclass append its status, bottom row and corner button through the add calls, whose order is
 * the order in the column. A choice in the tab bar or a posted request for the main tab ends in
 * selectTab(), which has the subclass make a new content widget and drops the former one. An
 * unmodified Return that arrives here clicks the main action if the subclass lets it.
 */
#include "UI/Common/FullWindowContent.h"

#include "App/NotificationCenter.h"
#include "QuorCore/AppVersionInfo.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/Tints.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FullWindowContent::FullWindowContent(QWidget *parent) : EndEditingBackground(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 7, 16, 16);
    column_->setSpacing(12);

    version_ = new QLabel(AppVersionInfo::current().shownTitleLine(), this);
    version_->setObjectName(QStringLiteral("versionText"));
    version_->setTextFormat(Qt::PlainText);
    version_->setAlignment(Qt::AlignCenter);
    Tints::setRelativeFont(version_, 0.92);
    Tints::setSecondary(version_);
    column_->addWidget(version_, 0, Qt::AlignHCenter);

    tabs_ = new PillTabs(this);
    tabs_->setObjectName(QStringLiteral("tabBar"));
    column_->addWidget(tabs_, 0, Qt::AlignHCenter);
    connect(tabs_, &PillTabs::selectionChanged, this, [this](int value) { selectTab(value); });

    // The box starts empty, because makeTabContent() is pure virtual and can't be called from this
    // constructor; current_ stays null until showTabContent() runs.
    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("tabBox"));
    box_->setFrameShape(QFrame::StyledPanel);
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setContentsMargins(1, 1, 1, 1);
    Tints::setRelativeFont(box_, 0.92);
    column_->addWidget(box_, 1);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == NotificationCenter::showMainTab)
                    selectTab(mainTab);
            });
}

void FullWindowContent::addStatus(QWidget *status) {
    column_->addWidget(status);
}

void FullWindowContent::addBottomRow(QWidget *lockButton, std::function<void()> quit,
                                     std::function<void()> relaunch,
                                     const std::function<QPushButton *()> &makeAction) {
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lockButton);
    quit_ = new QPushButton(QStringLiteral("Quit"), this);
    quit_->setObjectName(QStringLiteral("quit"));
    relaunch_ = new QPushButton(QStringLiteral("Quit And Relaunch"), this);
    relaunch_->setObjectName(QStringLiteral("quitAndRelaunch"));
    for (QPushButton *button : {quit_, relaunch_}) {
        // In a dialog an auto-default button would take Return for itself, which is meant for the
        // main action.
        button->setAutoDefault(false);
        bottom->addWidget(button);
    }
    bottom->addStretch(1);
    action_ = makeAction();
    bottom->addWidget(action_);
    column_->addLayout(bottom);
    connect(quit_, &QPushButton::clicked, this, std::move(quit));
    connect(relaunch_, &QPushButton::clicked, this, std::move(relaunch));
}

void FullWindowContent::addPanelSizeButton(const QString &help, std::function<void()> shrinkToPanel) {
    panelSize_ = new HoverCircleBody(QStringLiteral("arrow.down.right.and.arrow.up.left"),
                                     HoverCircleButtonStyle{22, Tints::primary(palette())}, this);
    panelSize_->setObjectName(QStringLiteral("panelSize"));
    panelSize_->setToolTip(help);
    connect(panelSize_, &QAbstractButton::clicked, this, std::move(shrinkToPanel));
    panelSize_->raise();
}

void FullWindowContent::selectTab(int tab) {
    // Choosing the tab already shown keeps its content; without content yet, the call goes on even
    // for the initial tab.
    if (tab == tab_ && current_)
        return;
    // Stored before the bar is told: if setSelection() reports the change back here while content
    // exists, the check above ends that second call.
    tab_ = tab;
    tabs_->setSelection(tab);
    showTabContent();
}

void FullWindowContent::showTabContent() {
    if (current_) {
        // Hidden at once so that it takes no room beside its successor, but deleted later, since
        // the call may come from a signal of a widget inside it.
        current_->hide();
        current_->deleteLater();
    }
    current_ = makeTabContent(tab_, box_);
    boxLayout_->addWidget(current_);
    current_->show();
}

bool FullWindowContent::handleReturn() {
    QWidget *focused = window()->focusWidget();
    if (focused && NoInitialFocus::isTextEditor(focused))
        return false;
    // action_ is null until addBottomRow() has run.
    if (!action_ || !actionTakesReturn())
        return false;
    // On a disabled button click() does nothing, yet the key still counts as used.
    action_->click();
    return true;
}

void FullWindowContent::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && handleReturn()) {
        event->accept();
        return;
    }
    EndEditingBackground::keyPressEvent(event);
}

void FullWindowContent::resizeEvent(QResizeEvent *event) {
    EndEditingBackground::resizeEvent(event);
    if (panelSize_) {
        // The button is in no layout, so it is placed here: a width of 800 and a button 22 wide
        // give x = 766.
        panelSize_->move(width() - 12 - panelSize_->width(), 4);
        panelSize_->raise();
    }
}
