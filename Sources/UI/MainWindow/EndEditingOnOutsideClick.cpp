/*
 * Watches mouse presses across the application and takes the focus from a text editor when a press
 * lands on a widget outside it in the same window. The filter returns false on each path, so the
 * press still reaches its target.
 */
#include "UI/MainWindow/EndEditingOnOutsideClick.h"

#include "UI/Common/NoInitialFocus.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
// A QPointer turns null when the application object deletes its filter, so isInstalled does not
// report a dead one.
QPointer<EndEditingOnOutsideClick> &installedFilter() {
    static QPointer<EndEditingOnOutsideClick> filter;
    return filter;
}
} // namespace

void EndEditingOnOutsideClick::install() {
    if (installedFilter() || !QCoreApplication::instance())
        return;
    auto *filter = new EndEditingOnOutsideClick(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    installedFilter() = filter;
}

bool EndEditingOnOutsideClick::isInstalled() {
    return !installedFilter().isNull();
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
    // A press on a child of the editor, such as the viewport of a text area, counts as inside.
    if (target == edited || edited->isAncestorOf(target))
        return false;
    edited->clearFocus();
    return false;
}
