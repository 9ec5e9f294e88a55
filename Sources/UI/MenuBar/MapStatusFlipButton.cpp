/*
 * Puts a two-faced icon inside a push button and forwards clicks to a callback. A click does not
 * change the button's own state: setShowingStatus does that, and it keeps the icon, the accessible
 * name and the tooltip in agreement.
 */
#include "UI/MenuBar/MapStatusFlipButton.h"

#include "App/MenuBar/PanelTexts.h"
#include "UI/Common/FlipCardIcon.h"
#include "UI/MenuBar/MiniMapFace.h"
#include "UI/MenuBar/MiniStatusFace.h"

#include <QHBoxLayout>

MapStatusFlipButton::MapStatusFlipButton(bool showingStatus, std::function<void()> action, QWidget *parent)
    : QPushButton(parent), showingStatus_(showingStatus) {
    setObjectName(QStringLiteral("flipButton"));
    const QSizeF size(15, 20);
    icon_ = new FlipCardIcon(
        showingStatus, size,
        [](const QSizeF &inner, QWidget *p) -> QWidget * { return new MiniStatusFace(inner, p); },
        [](const QSizeF &inner, QWidget *p) -> QWidget * { return new MiniMapFace(inner, p); }, this);
    // The icon covers part of the button, and this lets presses on it reach the button.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(icon_, 0, Qt::AlignCenter);
    setMinimumWidth(32);
    connect(this, &QPushButton::clicked, this, [action] {
        if (action)
            action();
    });
    // The icon, name and tooltip get their first values through the same path as later changes.
    setShowingStatus(showingStatus);
}

void MapStatusFlipButton::setShowingStatus(bool showingStatus) {
    showingStatus_ = showingStatus;
    icon_->setFlipped(showingStatus);
    setAccessibleName(PanelTexts::flipAccessibilityLabel(showingStatus));
    setToolTip(PanelTexts::flipToolTip(showingStatus));
}
