#include "UI/MenuBar/BeaconBubble.h"

#include "UI/MenuBar/BeaconArrow.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

BeaconBubble::BeaconBubble(double arrowX, QWidget *parent)
    : QWidget(parent), arrowX_(arrowX), arrow_(new BeaconArrow(this)) {}

void BeaconBubble::setPointsDown(bool down) {
    if (down == pointsDown_)
        return;
    pointsDown_ = down;
    arrow_->setPointsDown(down);
    if (QLayout *content = layout()) {
        QMargins margins = content->contentsMargins();
        const int room = arrow_->height();
        margins.setTop(margins.top() + (down ? -room : room));
        margins.setBottom(margins.bottom() + (down ? room : -room));
        content->setContentsMargins(margins);
    }
    placeArrow();
    update();
}

void BeaconBubble::placeArrow() {
    arrow_->move(int(arrowX_ - arrow_->width() / 2.0), pointsDown_ ? height() - arrow_->height() : 0);
}

void BeaconBubble::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeArrow();
}

void BeaconBubble::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    const double top = pointsDown_ ? 0 : arrow_->height();
    body.addRoundedRect(QRectF(0, top, width(), height() - arrow_->height()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(body, fill);
}
