#pragma once

#include "Records/TransferProgress.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>

class Clock;

// Holds the progress of one backup source and passes a copy of it to a sink at most once per
// interval, however often it changes. The sink always runs outside the lock, on the thread that
// caused the send.
class ProgressRelay {
public:
    using Sink = std::function<void(const TransferProgress &)>;

    // Without a clock the system clock is read.
    ProgressRelay(const TransferProgress &state, double interval, Sink sink,
                  std::shared_ptr<const Clock> clock = nullptr);

    TransferProgress current() const;
    // Applies the change; sends when forced or when the interval has passed since the last send.
    void update(bool force, const std::function<void(TransferProgress &)> &change);
    // Sends the current state at once.
    void flush();

private:
    mutable std::mutex lock_;
    TransferProgress state_;
    // Milliseconds since the epoch of the last send; the distant past at first.
    qint64 lastSent_;
    const double interval_;
    Sink sink_;
    std::shared_ptr<const Clock> clock_;

    qint64 nowMilliseconds() const;
};
