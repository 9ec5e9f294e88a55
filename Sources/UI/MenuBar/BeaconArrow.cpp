#include "UI/MenuBar/BeaconArrow.h"

#include <QPainter>
#include <QPainterPath>

BeaconArrow::BeaconArrow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("beaconArrow"));
    setFixedSize(18, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BeaconArrow::setPointsDown(bool down) {
    pointsDown_ = down;
    // Read by the tests, as the icons' `symbol` property is.
    setProperty("pointsDown", down);
    update();
}

void BeaconArrow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    const double tip = pointsDown_ ? height() : 0;
    const double base = pointsDown_ ? 0 : height();
    triangle.moveTo(width() / 2.0, tip);
    triangle.lineTo(width(), base);
    triangle.lineTo(0, base);
    triangle.closeSubpath();
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(triangle, fill);
}
