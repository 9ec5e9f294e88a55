#pragma once

#include <mutex>

// A stop request shared between the thread that asks for it and the worker that runs a source.
// Set once and never cleared; every run makes a fresh flag.
class CancelFlag {
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};
