#include "UI/MainWindow/EndEditingOnOutsideClick.h"

#include "UI/Common/NoInitialFocus.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<EndEditingOnOutsideClick> &installed() {
    static QPointer<EndEditingOnOutsideClick> filter;
    return filter;
}
} // namespace

void EndEditingOnOutsideClick::install() {
    if (installed() || !QCoreApplication::instance())
        return;
    auto *filter = new EndEditingOnOutsideClick(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    installed() = filter;
}

bool EndEditingOnOutsideClick::isInstalled() {
    return !installed().isNull();
}

bool EndEditingOnOutsideClick::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const auto button = static_cast<QMouseEvent *>(event)->button();
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target)
        return false;
    QWidget *window = target->window();
    QWidget *edited = window->focusWidget();
    if (!edited || !NoInitialFocus::isTextEditor(edited))
        return false;
    if (target == edited || edited->isAncestorOf(target))
        return false;
    edited->clearFocus();
    return false;
}
