#include "UI/MenuBar/BeaconBubble.h"

#include "UI/MenuBar/BeaconArrow.h"

#include <QPainter>
#include <QPainterPath>

BeaconBubble::BeaconBubble(double arrowX, QWidget *parent)
    : QWidget(parent), arrowX_(arrowX), arrow_(new BeaconArrow(this)) {}

void BeaconBubble::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrow_->move(int(arrowX_ - arrow_->width() / 2.0), 0);
}

void BeaconBubble::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, arrow_->height(), width(), height() - arrow_->height()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(body, fill);
}
