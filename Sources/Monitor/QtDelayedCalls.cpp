/*
 * Runs the action once after the delay, unless context is destroyed first.
 */
#include "Monitor/QtDelayedCalls.h"

#include <QTimer>

void QtDelayedCalls::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) {
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
}
