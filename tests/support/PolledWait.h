#pragma once

#include <QElapsedTimer>
#include <QThread>

#include <functional>

// A bounded wait by polling, for tests that watch something outside the process (another program, a
// disk) and run no event loop of their own meanwhile.
namespace PolledWait {

// Asks `condition` every `stepMs` until it holds or `limitMs` passed; returns whether it held.
inline bool waitFor(const std::function<bool()> &condition, int limitMs, int stepMs = 50) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(stepMs);
    }
    return true;
}

} // namespace PolledWait
