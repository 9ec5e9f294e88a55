#pragma once

#include "Copy/DelayedCalls.h"

// Single-shot precise timers on the main event loop.
class QtDelayedCalls : public DelayedCalls {
public:
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) override;
};
