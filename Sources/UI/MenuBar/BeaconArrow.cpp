/*
 * Paints a filled triangle whose tip touches the middle of one edge of the widget. The direction
 * decides both the widget's size and the triangle, and the triangle is worked out from the current
 * size, so the two are changed together in setDirection. BeaconBubble reuses the same triangle for
 * its window shape.
 */
#include "UI/MenuBar/BeaconArrow.h"

#include <QPainter>
#include <QPainterPath>

BeaconArrow::BeaconArrow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("beaconArrow"));
    setFixedSize(18, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BeaconArrow::setPointsDown(bool down) {
    setDirection(down ? Direction::down : Direction::up);
}

void BeaconArrow::setDirection(Direction direction) {
    direction_ = direction;
    const bool sideways = direction == Direction::left || direction == Direction::right;
    // The long side always lies along the bubble's edge, so a sideways arrow swaps 18 by 8 for 8
    // by 18.
    setFixedSize(sideways ? QSize(8, 18) : QSize(18, 8));
    // Read by the tests, as the icons' `symbol` property is.
    setProperty("pointsDown", direction == Direction::down);
    // Pointing up has no property of its own: all three are false then.
    setProperty("pointsLeft", direction == Direction::left);
    setProperty("pointsRight", direction == Direction::right);
    update();
}

QPolygonF BeaconArrow::triangle() const {
    const double w = width();
    const double h = height();
    switch (direction_) {
    case Direction::up:
        // At 18 by 8 the tip is (9, 0) and the base runs from (18, 8) to (0, 8).
        return QPolygonF({QPointF(w / 2, 0), QPointF(w, h), QPointF(0, h)});
    case Direction::down:
        return QPolygonF({QPointF(w / 2, h), QPointF(w, 0), QPointF(0, 0)});
    case Direction::left:
        return QPolygonF({QPointF(0, h / 2), QPointF(w, 0), QPointF(w, h)});
    case Direction::right:
        return QPolygonF({QPointF(w, h / 2), QPointF(0, 0), QPointF(0, h)});
    }
    return {};
}

void BeaconArrow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addPolygon(triangle());
    path.closeSubpath();
    // The same colour and opacity as the bubble's body, or the arrow would stand out from the
    // panel it joins.
    QColor fill = palette().color(QPalette::Window);
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        fill.setAlphaF(0.96);
    painter.fillPath(path, fill);
}
