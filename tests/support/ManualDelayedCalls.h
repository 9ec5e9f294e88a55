#pragma once

#include "Monitor/DelayedCalls.h"
#include "Platform/FakeClock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Delayed calls that run only when a test moves the fake clock past their time, in time order.
class ManualDelayedCalls : public DelayedCalls {
public:
    explicit ManualDelayedCalls(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) override {
        entries_.push_back({clock_->now().addMSecs(delay.count()), sequence_++, QPointer<QObject>(context),
                            std::move(action)});
    }

    // Moves the clock forward, running every call that falls due on the way at its own time; after each,
    // the hook set with setAfterEach and then `afterEach` run (a test lets worker results in there).
    void advance(std::chrono::milliseconds by, const std::function<void()> &afterEach = {}) {
        const QDateTime target = clock_->now().addMSecs(by.count());
        for (int guard = 0; guard < 100000; ++guard) {
            auto next = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->due <= target && (next == entries_.end() || it->due < next->due ||
                                          (it->due == next->due && it->sequence < next->sequence)))
                    next = it;
            }
            if (next == entries_.end())
                break;
            Entry entry = std::move(*next);
            entries_.erase(next);
            if (entry.due > clock_->now())
                clock_->set(entry.due);
            if (entry.context)
                entry.action();
            if (afterEach_)
                afterEach_();
            if (afterEach)
                afterEach();
        }
        clock_->set(target);
    }
    // Runs after each delayed call of every later advance.
    void setAfterEach(std::function<void()> hook) { afterEach_ = std::move(hook); }
    int pendingCount() const { return int(entries_.size()); }

private:
    struct Entry {
        QDateTime due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::shared_ptr<FakeClock> clock_;
    std::vector<Entry> entries_;
    quint64 sequence_ = 0;
    std::function<void()> afterEach_;
};
