/*
 * Filters the application object's events and raises a flag on its quit event, which isQuitting()
 * reads while the windows close.
 */
#include "UI/Common/QuitWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {

bool quitting = false;
QPointer<QuitWatch> installedWatch;

} // namespace

QuitWatch::QuitWatch(QObject *parent) : QObject(parent) {}

void QuitWatch::install() {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || installedWatch)
        return;
    installedWatch = new QuitWatch(application);
    application->installEventFilter(installedWatch);
}

bool QuitWatch::isQuitting() {
    return quitting;
}

bool QuitWatch::eventFilter(QObject *watched, QEvent *event) {
    // The quit event reaches the application object before it closes the windows.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        quitting = true;
        // Queued, so the flag is still up while this event is being handled and falls when the
        // event loop next delivers posted calls.
        QMetaObject::invokeMethod(
            this, [] { quitting = false; }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
