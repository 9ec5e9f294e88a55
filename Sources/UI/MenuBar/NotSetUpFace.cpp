/*
 * Builds a centred column once and afterwards changes only the button's tooltip, which follows the
 * admin lock. A click goes to PanelActions::openSetUp with a phrase that tells the log which
 * window it came from.
 */
#include "UI/MenuBar/NotSetUpFace.h"

#include "Admin/AdminLock.h"
#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/ProminentButton.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelActions.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NotSetUpFace::NotSetUpFace(bool inPanel, QWidget *parent) : QWidget(parent), inPanel_(inPanel) {
    setObjectName(QStringLiteral("NotSetUpFace"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 24, 12, 24);
    column->setSpacing(10);
    auto *symbol =
        new SymbolView(QStringLiteral("questionmark.circle"), Tints::secondary(palette()), 54, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = PanelStyle::label(QStringLiteral("Kestrune isn't set up yet."), this);
    PanelStyle::headline(title);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text =
        PanelStyle::label(QStringLiteral("Choose where backups go and which folders to collect."), this);
    PanelStyle::callout(text);
    Tints::setSecondary(text);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addSpacing(4);
    // The local keeps the ProminentButton type because setProminent is not reachable through the
    // QPushButton member.
    auto *setUp = new ProminentButton(QStringLiteral("Set Up…"), this);
    setUp->setProminent(true);
    setUp_ = setUp;
    setUp_->setObjectName(QStringLiteral("faceSetUpButton"));
    setUp_->setShortcut(QKeySequence(Qt::Key_Return));
    column->addWidget(setUp_, 0, Qt::AlignHCenter);
    connect(setUp_, &QPushButton::clicked, this, [this] {
        PanelActions::openSetUp(inPanel_ ? QStringLiteral("tray panel's map")
                                         : QStringLiteral("panel-size window's map"));
    });
    // The lock can change while the face is on screen. The direct refresh below sets the first
    // tooltip, since the signal reports changes only.
    connect(&AdminLock::shared(), &AdminLock::stateChanged, this, &NotSetUpFace::refresh);
    refresh();
}

// Only the help text depends on the lock; the button stays enabled while locked, and openSetUp
// handles that case.
void NotSetUpFace::refresh() {
    setUp_->setToolTip(PanelTexts::setUpFaceHelp(AdminLock::shared().isLocked()));
}
