/*
 * An empty widget that takes the focus away from text editors just after its window appears. It
 * filters the events of its top-level window; a show or restore starts a clock and a series of
 * timers, and each timer that fires within the time limit clears the focus if a text editor holds
 * it.
 */
#include "UI/Common/NoInitialFocus.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

NoInitialFocus::NoInitialFocus(QWidget *parent) : QWidget(parent) {
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    attach();
}

bool NoInitialFocus::isTextEditor(const QWidget *widget) {
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

void NoInitialFocus::attach() {
    QWidget *top = window();
    if (top == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = top;
    // Without a parent, window() is this widget itself, and there is nothing to watch until it
    // gets one.
    if (window_ && window_ != this) {
        window_->installEventFilter(this);
        // A window already on screen may send no further Show, so the clock starts here.
        if (window_->isVisible())
            appeared();
    }
}

bool NoInitialFocus::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        attach();
    return QWidget::event(event);
}

bool NoInitialFocus::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show)
            appeared();
        else if (event->type() == QEvent::WindowStateChange && !window_->isMinimized() &&
                 window_->isVisible())
            appeared();
    }
    return false;
}

void NoInitialFocus::appeared() {
    appeared_.start();
    scheduleClearing();
}

void NoInitialFocus::scheduleClearing() {
    QPointer<NoInitialFocus> self(this);
    // Focus can be set after the window shows, so one look would not be enough.
    for (int delay : {0, 50, 150, 300, 500}) {
        QTimer::singleShot(delay, this, [self] {
            if (self)
                self->clearFocusIfEarly();
        });
    }
}

bool NoInitialFocus::isGuarding() const {
    return window_ && appeared_.isValid() && appeared_.elapsed() < lateLimitMs;
}

void NoInitialFocus::clearFocusIfEarly() {
    if (!isGuarding())
        return;
    QWidget *focused = window_->focusWidget();
    if (focused && isTextEditor(focused))
        focused->clearFocus();
}
