/*
 * Draws a round icon button whose background circle fades in and out. Enter, move and leave events
 * set the hover state, and the pressed and released signals tell of the button going down or up;
 * both lead to animate(), whose steps update shownOpacity_ and repaint. Hovering and clicks use
 * the same circle test, so the corners of the square frame do neither.
 */
#include "UI/Common/HoverCircleButtonStyle.h"

#include "UI/Common/FocusRing.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

double HoverCircleButtonStyle::circleOpacity(bool pressed, bool hovering) {
    if (pressed)
        return pressedOpacity;
    return hovering ? hoverOpacity : 0.0;
}

bool HoverCircleButtonStyle::hits(const QPointF &point, double size) {
    const double radius = size / 2;
    const QPointF centre(radius, radius);
    const QPointF d = point - centre;
    // The edge counts as inside. For size 22 the centre is (11, 11): point (2, 2) gives 81 + 81 =
    // 162, over 121 and so a miss, while (4, 4) gives 98, a hit.
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

HoverCircleBody::HoverCircleBody(const QString &symbol, HoverCircleButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol), style_(style), animation_(new QVariantAnimation(this)) {
    const int side = int(std::ceil(style_.size));
    setFixedSize(side, side);
    // Without tracking, moves arrive only while a mouse button is held, and passing from a corner
    // into the circle would go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setProperty("symbol", symbol);
    animation_->setDuration(HoverCircleButtonStyle::animationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        shownOpacity_ = value.toDouble();
        update();
    });
    // isDown() has already changed when either signal is emitted, so animate() reads the new
    // state.
    connect(this, &QAbstractButton::pressed, this, &HoverCircleBody::animate);
    connect(this, &QAbstractButton::released, this, &HoverCircleBody::animate);
}

QSize HoverCircleBody::sizeHint() const {
    const int side = int(std::ceil(style_.size));
    return {side, side};
}

double HoverCircleBody::targetOpacity() const {
    return HoverCircleButtonStyle::circleOpacity(isDown(), hovering_);
}

void HoverCircleBody::animate() {
    animation_->stop();
    // Starting from the opacity now on screen lets a fade that is cut short turn round without a
    // jump.
    animation_->setStartValue(shownOpacity_);
    animation_->setEndValue(targetOpacity());
    animation_->start();
}

void HoverCircleBody::setHovering(bool hovering) {
    // Mouse moves come in quick succession; without this check each would restart the fade.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    animate();
}

bool HoverCircleBody::hitButton(const QPoint &pos) const {
    // Tests the middle of the pixel: (0, 0) is taken as (0.5, 0.5).
    return HoverCircleButtonStyle::hits(QPointF(pos) + QPointF(0.5, 0.5), style_.size);
}

void HoverCircleBody::enterEvent(QEnterEvent *event) {
    setHovering(HoverCircleButtonStyle::hits(event->position(), style_.size));
    QAbstractButton::enterEvent(event);
}

void HoverCircleBody::leaveEvent(QEvent *event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void HoverCircleBody::mouseMoveEvent(QMouseEvent *event) {
    setHovering(HoverCircleButtonStyle::hits(event->position(), style_.size));
    QAbstractButton::mouseMoveEvent(event);
}

void HoverCircleBody::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, style_.size, style_.size);
    if (shownOpacity_ > 0) {
        QColor circle = Tints::primary(palette());
        circle.setAlphaF(shownOpacity_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(circle);
        painter.drawEllipse(frame);
    }
    const QColor tint =
        hovering_ && style_.hoverTint.isValid() ? style_.hoverTint : Tints::secondary(palette());
    const double inset = style_.size * 0.27;
    Symbols::paint(painter, frame.adjusted(inset, inset, -inset, -inset), symbol_, tint);
    if (FocusRing::shows(this))
        FocusRing::paint(painter, frame, style_.size / 2, Tints::accent(palette()));
}
