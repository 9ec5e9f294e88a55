/*
 * Changes the shared state under the lock, copies it when a send is due and calls the sink with
 * the copy once the lock is released.
 */
#include "SSH/ProgressRelay.h"

#include "Platform/Clock.h"

#include <limits>

// Half the lowest value is far enough back to make the first update due, yet now - lastSent_ can't
// overflow.
ProgressRelay::ProgressRelay(const TransferProgress &state, double interval, Sink sink,
                             std::shared_ptr<const Clock> clock)
    : state_(state), lastSent_(std::numeric_limits<qint64>::min() / 2), interval_(interval),
      sink_(std::move(sink)), clock_(std::move(clock)) {}

qint64 ProgressRelay::nowMilliseconds() const {
    return clock_ ? clock_->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

TransferProgress ProgressRelay::current() const {
    std::lock_guard guard(lock_);
    return state_;
}

void ProgressRelay::update(bool force, const std::function<void(TransferProgress &)> &change) {
    // The clock is read before the lock is taken, so that no two locks are ever held together.
    const qint64 now = nowMilliseconds();
    TransferProgress copy;
    {
        std::lock_guard guard(lock_);
        if (change)
            change(state_);
        // A change that comes too early stays in state_ for the next send: with interval 0.5 and a
        // send at 1000, 1300 waits and 1500 goes out.
        if (!force && double(now - lastSent_) < interval_ * 1000.0)
            return;
        lastSent_ = now;
        copy = state_;
    }
    if (sink_)
        sink_(copy);
}

void ProgressRelay::flush() {
    const qint64 now = nowMilliseconds();
    TransferProgress copy;
    {
        std::lock_guard guard(lock_);
        lastSent_ = now;
        copy = state_;
    }
    if (sink_)
        sink_(copy);
}
