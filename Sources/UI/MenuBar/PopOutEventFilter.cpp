/*
 * Turns application-wide events into calls on the pop-out controller, which holds all the drag
 * state. A press may start a drag; while one runs, moves and the left button's release are
 * swallowed here, so the widgets under the pointer do not see them. Losing the grab, the focus or
 * the activation abandons the drag. The panel's showing is reported one turn of the event loop
 * later.
 */
#include "UI/MenuBar/PopOutEventFilter.h"

#include "UI/MenuBar/PopOutWindowController.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

PopOutEventFilter::PopOutEventFilter(PopOutWindowController &controller)
    : QObject(&controller), controller_(controller) {}

bool PopOutEventFilter::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (controller_.isDragging()) {
            // A press while a drag is still under way means its release was lost.
            controller_.abandonDrag();
        }
        QWidget *window = controller_.window();
        // The filter sits on the application and sees other objects and windows too; their presses
        // pass through untouched.
        if (mouse->button() != Qt::LeftButton || !watched->isWidgetType() || !window)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() != window)
            return false;
        // From the widget's own position: where the window manager keeps a window somewhere other than
        // where it was asked to be, the global position maps to the wrong place.
        const QPointF local = widget == window ? mouse->position()
                                               : QPointF(widget->mapTo(window, mouse->position().toPoint()));
        // Qt sends a double click event in place of the second press, so the count comes from the
        // event's type.
        const int clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
        return controller_.handleMousePress(window, local, mouse->globalPosition(), clicks);
    }
    case QEvent::MouseMove:
        // Not tied to the watched object: during a drag the move counts whichever widget receives
        // it.
        if (controller_.isDragging()) {
            controller_.handleMouseMove(static_cast<QMouseEvent *>(event)->globalPosition());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (controller_.isDragging() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            controller_.handleMouseRelease();
            return true;
        }
        return false;
    case QEvent::UngrabMouse:
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        // Other widgets lose focus as well; only a loss by the pop-out window itself ends the
        // drag.
        if (controller_.isDragging() && watched == controller_.window())
            controller_.abandonDrag();
        return false;
    case QEvent::ApplicationDeactivate:
        if (controller_.isDragging())
            controller_.abandonDrag();
        return false;
    case QEvent::Show:
        if (controller_.isPopBackInstalled() && watched->isWidgetType() &&
            watched->objectName() == QLatin1String("menuBarPanel") &&
            static_cast<QWidget *>(watched)->isWindow()) {
            QPointer<QWidget> panel(static_cast<QWidget *>(watched));
            PopOutWindowController *controller = &controller_;
            // The filter runs before the panel has handled its own Show, hence the delay. By then
            // the panel may be deleted, which the QPointer reveals, and a deleted controller
            // cancels the timer.
            QTimer::singleShot(0, controller, [controller, panel] {
                if (panel)
                    controller->panelDidShow(panel);
            });
        }
        return false;
    default:
        return false;
    }
}
