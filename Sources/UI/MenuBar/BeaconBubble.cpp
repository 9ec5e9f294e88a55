/*
 * Lays out and paints a rounded panel with an arrow on one edge, and keeps three things in step:
 * the arrow's place, the content margins that leave room for it, and the window's mask. A change
 * of side updates all three, while a resize needs only the arrow and the mask. The panel paints
 * its body and the child arrow paints itself; outline joins both for the mask.
 */
#include "UI/MenuBar/BeaconBubble.h"

#include "UI/MenuBar/BeaconArrow.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

BeaconBubble::BeaconBubble(double arrowX, QWidget *parent)
    : QWidget(parent), arrowX_(arrowX), arrow_(new BeaconArrow(this)) {}

// Trades one strip of margin for another and keeps the content's own padding. It does nothing
// without a layout, so the content must have set its layout, with room for an arrow on top, before
// the arrow is turned.
void BeaconBubble::moveRoom(const QMargins &from, const QMargins &to) {
    if (QLayout *content = layout())
        content->setContentsMargins(content->contentsMargins() - from + to);
}

void BeaconBubble::setPointsDown(bool down) {
    // Once the arrow is on a side it stays there, and later calls are ignored.
    if (down == pointsDown_ || side_ != Side::none)
        return;
    pointsDown_ = down;
    arrow_->setPointsDown(down);
    const int room = arrow_->height();
    // Margins of (12, 16, 12, 8) with an arrow 8 high become (12, 8, 12, 16).
    moveRoom(down ? QMargins(0, room, 0, 0) : QMargins(0, 0, 0, room),
             down ? QMargins(0, 0, 0, room) : QMargins(0, room, 0, 0));
    placeArrow();
    shapeWindow();
    update();
}

void BeaconBubble::setPointsSideways(bool left, double arrowY) {
    // Measured before setDirection turns the arrow, since its height goes from 8 to 18 and too
    // much margin would be taken away.
    const QMargins before =
        pointsDown_ ? QMargins(0, 0, 0, arrow_->height()) : QMargins(0, arrow_->height(), 0, 0);
    if (side_ != Side::none)
        return;
    side_ = left ? Side::left : Side::right;
    arrowY_ = arrowY;
    pointsDown_ = false;
    arrow_->setDirection(left ? BeaconArrow::Direction::left : BeaconArrow::Direction::right);
    const int room = arrow_->width();
    // For an arrow on the left, margins of (12, 16, 12, 8) become (20, 8, 12, 8).
    moveRoom(before, left ? QMargins(room, 0, 0, 0) : QMargins(0, 0, room, 0));
    placeArrow();
    shapeWindow();
    update();
}

void BeaconBubble::placeArrow() {
    switch (side_) {
    case Side::left:
        arrow_->move(0, int(arrowY_ - arrow_->height() / 2.0));
        return;
    case Side::right:
        arrow_->move(width() - arrow_->width(), int(arrowY_ - arrow_->height() / 2.0));
        return;
    case Side::none:
        // Half the arrow's width is taken off so that the tip, not the corner, stands at arrowX_:
        // 40 puts an arrow 18 wide at 31.
        arrow_->move(int(arrowX_ - arrow_->width() / 2.0), pointsDown_ ? height() - arrow_->height() : 0);
        return;
    }
}

QRectF BeaconBubble::body() const {
    switch (side_) {
    case Side::left:
        return QRectF(arrow_->width(), 0, width() - arrow_->width(), height());
    case Side::right:
        return QRectF(0, 0, width() - arrow_->width(), height());
    case Side::none:
        break;
    }
    return QRectF(0, pointsDown_ ? 0 : arrow_->height(), width(), height() - arrow_->height());
}

QPainterPath BeaconBubble::outline() const {
    QPainterPath path;
    path.addRoundedRect(body(), 12, 12);
    QPainterPath arrow;
    // The triangle is in the arrow's coordinates, so it is moved by the arrow's position to match
    // the body.
    arrow.addPolygon(arrow_->triangle().translated(arrow_->pos()));
    arrow.closeSubpath();
    return path.united(arrow);
}

void BeaconBubble::shapeWindow() {
    QWidget *host = window();
    // A translucent window needs no mask, and one left from before would cut its edges. A bubble
    // that is its own window gets none either.
    if (host == this || host->testAttribute(Qt::WA_TranslucentBackground)) {
        if (host != this)
            host->clearMask();
        return;
    }
    // A mask is in the host window's coordinates, hence the shift by the bubble's position there.
    host->setMask(QRegion(outline().toFillPolygon().toPolygon()).translated(mapTo(host, QPoint(0, 0))));
}

void BeaconBubble::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeArrow();
    shapeWindow();
}

void BeaconBubble::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The host and its translucency may have been set after the last resize, so the shape is
    // worked out again on showing.
    shapeWindow();
}

void BeaconBubble::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The radius must match the one in outline, or the mask and the painted corners would differ.
    path.addRoundedRect(body(), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        fill.setAlphaF(0.96);
    painter.fillPath(path, fill);
}
