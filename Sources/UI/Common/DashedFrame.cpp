/*
 * Strokes a dashed rounded outline and leaves the inside unpainted. The line width must not be
 * zero, as the dash pattern is divided by it: a width of 2 with dash 6 and gap 4 gives the pattern
 * 3, 2.
 */
#include "UI/Common/DashedFrame.h"

#include "UI/Common/Tints.h"

#include <QPainter>

DashedFrame::DashedFrame(double lineWidth, double dash, double gap, QWidget *parent)
    : QWidget(parent), lineWidth_(lineWidth), dash_(dash), gap_(gap) {}

void DashedFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Tints::separator(palette()), lineWidth_);
    // A pen's dash pattern counts in line widths.
    pen.setDashPattern({dash_ / lineWidth_, gap_ / lineWidth_});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the stroke lies outside its path, so this inset keeps it from being clipped at the
    // widget's edge.
    const double inset = lineWidth_ / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
}
