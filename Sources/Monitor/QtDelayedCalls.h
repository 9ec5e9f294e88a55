#pragma once

#include "Monitor/DelayedCalls.h"

// Single-shot precise timers on the main event loop.
class QtDelayedCalls : public DelayedCalls {
public:
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) override;
};
