/*
 * Watches the whole application through one event filter and passes on to the lock what matters:
 * input as activity, and a closing top-level window with its object name and kind. installMonitors
 * creates the filter and records it in a static guarded pointer, which blocks a second
 * installation. The filter only observes and lets the events go on to their receivers.
 */
#include "UI/Admin/AdminLockMonitors.h"

#include "Admin/AdminLock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
// A QPointer, so that once the filter is deleted isInstalled gives false and a new one can be
// installed.
QPointer<AdminLockMonitors> &installed() {
    static QPointer<AdminLockMonitors> monitors;
    return monitors;
}
} // namespace

AdminLockMonitors::AdminLockMonitors(AdminLock &lock) : QObject(QCoreApplication::instance()), lock_(lock) {}

void AdminLockMonitors::installMonitors() {
    installMonitors(AdminLock::shared());
}

AdminLockMonitors *AdminLockMonitors::installMonitors(AdminLock &lock) {
    if (installed() || !QCoreApplication::instance())
        return nullptr;
    auto *monitors = new AdminLockMonitors(lock);
    // Removed with the lock, should a test replace it.
    connect(&lock, &QObject::destroyed, monitors, [monitors] { delete monitors; });
    QCoreApplication::instance()->installEventFilter(monitors);
    installed() = monitors;
    return monitors;
}

bool AdminLockMonitors::isInstalled() {
    return !installed().isNull();
}

bool AdminLockMonitors::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::LeftButton || button == Qt::RightButton)
            lock_.noteActivity();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::Wheel:
        lock_.noteActivity();
        break;
    case QEvent::Close: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow()) {
            const Qt::WindowType type = widget->windowType();
            const bool isPanel = type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip;
            // A dialog counts as a sheet only with a parent widget; one without is reported with
            // both flags false, like a main window.
            const bool isSheet =
                (type == Qt::Sheet || type == Qt::Dialog) && widget->parentWidget() != nullptr;
            lock_.windowWillClose(widget->objectName(), isPanel, isSheet);
        }
        break;
    }
    default:
        break;
    }
    return false;
}
