#include "UI/Common/Popover.h"

#include "UI/Common/ScreenFit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

Popover::Popover(QWidget *anchor)
    : QFrame(anchor, Qt::Popup), anchor_(anchor), column_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    column_->setContentsMargins(margin, margin, margin, margin);
    column_->setSpacing(spacing);
    // A window that moves or settles its layout while the popover is up takes the popover along.
    anchor_->window()->installEventFilter(this);
}

bool Popover::eventFilter(QObject *watched, QEvent *event) {
    if (watched == anchor_->window() && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return QFrame::eventFilter(watched, event);
}

QPoint Popover::origin(const QRect &anchor, const QSize &size, const QRect &area, ArrowEdge edge) {
    const int below = anchor.bottom() + 1;
    const int above = anchor.top() - size.height();
    int y = edge == ArrowEdge::top ? below : above;
    if (area.isValid()) {
        const bool fitsBelow = below + size.height() <= area.bottom() + 1;
        const bool fitsAbove = above >= area.top();
        if (edge == ArrowEdge::top)
            y = fitsBelow || !fitsAbove ? below : above;
        else
            y = fitsAbove || !fitsBelow ? above : below;
        // Where it fits on neither side (a short screen), over its anchor rather than past the area's
        // edge, out of reach or under a panel.
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    }
    int x = anchor.left();
    if (area.isValid())
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    return {x, y};
}

void Popover::placeBeside(QWidget *popup, const QWidget *anchor, ArrowEdge edge) {
    if (!popup || !anchor)
        return;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    // move() places the frame, so the frame's size is what has to fit.
    popup->move(origin(anchorRect, popup->frameGeometry().size(), ScreenFit::availableArea(screen), edge));
}

void Popover::place() {
    placeBeside(this, anchor_, edge_);
}

void Popover::present() {
    adjustSize();
    place();
    show();
    // Once shown the frame is known.
    place();
}

void Popover::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // Content that settles its size after showing (a list filling in) keeps the popover clear
    // of its anchor.
    if (isVisible())
        place();
}

void Popover::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    if (onClose_) {
        auto action = std::move(onClose_);
        onClose_ = nullptr;
        action();
    }
}
