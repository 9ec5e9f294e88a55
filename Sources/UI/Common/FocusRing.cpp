/*
 * Decides when a self-drawn control marks its focus, and strokes that mark as a rounded outline
 * inside the given bounds.
 */
#include "UI/Common/FocusRing.h"

#include <QPainter>
#include <QWidget>

namespace FocusRing {

bool shows(const QWidget *widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paint(QPainter &painter, const QRectF &bounds, double radius, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    const QRectF ring = bounds.adjusted(inset, inset, -inset, -inset);
    // The stroke is centred on its path: bounds 22 wide with radius 11 give a ring 20 wide with
    // radius 10, still a full circle.
    const double r = std::max(0.0, std::min(radius - inset, std::min(ring.width(), ring.height()) / 2));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

} // namespace FocusRing
