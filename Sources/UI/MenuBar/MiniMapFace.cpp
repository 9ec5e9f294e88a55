/*
 * Paints a small fixed-size map picture that lets mouse events through to whatever lies under it.
 */
#include "UI/MenuBar/MiniMapFace.h"

#include "UI/Common/Tints.h"

#include <QPainter>
#include <QPainterPath>

MiniMapFace::MiniMapFace(const QSizeF &size, QWidget *parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("MiniMapFace"));
    setFixedSize(size.toSize());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniMapFace::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size_.width();
    const double h = size_.height();
    // Lengths are in eighteenths of the height, so the picture scales with it: a height of 36
    // gives u = 2 and a top box 11.2 wide.
    const double u = h / 18;
    QColor line = Tints::primary(palette());
    line.setAlphaF(0.6);
    QPen pen(line, std::max(0.7 * u, 0.7), Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths count in pen widths, so the dashes scale too.
    pen.setDashPattern({1.0, 0.8});
    painter.setPen(pen);
    // The lines run from the top box's lower edge (2.2 + 3.4 = 5.6) to the centres of the lower
    // boxes, which are painted afterwards and cover the line ends.
    const QPointF top(w / 2, 5.6 * u);
    painter.drawLine(top, QPointF(3.2 * u, h - 3.8 * u));
    painter.drawLine(top, QPointF(w - 3.2 * u, h - 3.8 * u));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tints::green());
    painter.drawRoundedRect(QRectF(w / 2 - 2.8 * u, 2.2 * u, 5.6 * u, 3.4 * u), 0.8 * u, 0.8 * u);
    painter.drawRoundedRect(QRectF(u, h - 5.4 * u, 4.4 * u, 3.2 * u), 0.6 * u, 0.6 * u);
    painter.drawRoundedRect(QRectF(w - 5.4 * u, h - 5.4 * u, 4.4 * u, 3.2 * u), 0.6 * u, 0.6 * u);
}
