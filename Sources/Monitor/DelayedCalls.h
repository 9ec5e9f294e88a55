#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// Runs an action on the main thread after a delay, unless its context object is gone by then.
// The folder monitor's timers go through it so tests can move time instead of waiting.
class DelayedCalls {
public:
    virtual ~DelayedCalls() = default;
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) = 0;
};
