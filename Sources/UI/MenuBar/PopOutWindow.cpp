#include "UI/MenuBar/PopOutWindow.h"

#include "Platform/PlatformWindowing.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PopOutWindowController.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QResizeEvent>

PopOutWindow::PopOutWindow(PopOutWindowController &controller)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), controller_(controller) {
    setObjectName(QStringLiteral("popout"));
    // A small window is often looked at while another one has the focus (it is shown without
    // taking it): its icon buttons still explain themselves on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    if (windowing && windowing->canMakeTranslucent())
        setAttribute(Qt::WA_TranslucentBackground);
}

void PopOutWindow::closeEvent(QCloseEvent *event) {
    controller_.closeWithGenie(this);
    event->accept();
}

void PopOutWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (controller_.isOpen() && !controller_.isDragging())
        controller_.saveTopLeft();
}

void PopOutWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    controller_.windowResized(event->size(), event->spontaneous());
}

void PopOutWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        controller_.windowHidden();
}
