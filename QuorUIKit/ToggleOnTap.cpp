#include "QuorUIKit/ToggleOnTap.h"

#include <QMouseEvent>
#include <QWidget>

ToggleOnTap::ToggleOnTap(QWidget *row, KitBinding<bool> flag)
    : QObject(row), row_(row), flag_(std::move(flag)) {}

ToggleOnTap *ToggleOnTap::toggleOnTap(QWidget *row, KitBinding<bool> flag) {
    // Spans the width it is offered and sits at the leading edge.
    row->setSizePolicy(QSizePolicy::Expanding, row->sizePolicy().verticalPolicy());
    row->setMaximumWidth(QWIDGETSIZE_MAX);
    auto *tap = new ToggleOnTap(row, std::move(flag));
    row->installEventFilter(tap);
    // Children (labels) let the click through to the row, so their gaps and they are one target.
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tap;
}

bool ToggleOnTap::eventFilter(QObject *watched, QEvent *event) {
    if (watched != row_)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        return pressed_;
    }
    if (event->type() == QEvent::MouseButtonRelease && pressed_) {
        pressed_ = false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && row_->rect().contains(mouse->position().toPoint()))
            flip(flag_);
        return true;
    }
    return false;
}
