#include "UI/Common/Popover.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

Popover::Popover(QWidget *anchor)
    : QFrame(anchor, Qt::Popup), anchor_(anchor), column_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    column_->setContentsMargins(margin, margin, margin, margin);
    column_->setSpacing(spacing);
}

void Popover::present() {
    adjustSize();
    QPoint origin = anchor_->mapToGlobal(QPoint(0, anchor_->height()));
    if (const QScreen *screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        if (origin.y() + height() > area.bottom())
            origin.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height());
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(origin);
    show();
}

void Popover::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    if (onClose_) {
        auto action = std::move(onClose_);
        onClose_ = nullptr;
        action();
    }
}
