#include "UI/MenuBar/BeaconArrow.h"

#include <QPainter>
#include <QPainterPath>

BeaconArrow::BeaconArrow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("beaconArrow"));
    setFixedSize(18, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BeaconArrow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(width() / 2.0, 0);
    triangle.lineTo(width(), height());
    triangle.lineTo(0, height());
    triangle.closeSubpath();
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(triangle, fill);
}
