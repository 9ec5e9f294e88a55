#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// Watches the calls of one copy worker that may wait on its source (open, stat, read). A frozen share or
// a hanging disk keeps such a call in the kernel where nothing can interrupt it; the run's thread then
// lets go of the worker instead (`abandon`), and the worker, once its call returns, gives up without
// touching anything but what it owns: no byte more into the archive, no rename, no deletion.
//
// The worker marks each such call with `enter` and `leave`; between them the watch knows since when the
// call waits. One atomic word per mark keeps the fast path as fast as an unwatched one.
class SourceWatch {
public:
    using Clock = std::chrono::steady_clock;

    // When the worker takes the job up. False when the run let go of it before it started.
    bool start() {
        std::int64_t waiting = kNotStarted;
        return state_.compare_exchange_strong(waiting, kIdle, std::memory_order_acq_rel);
    }
    // Before a call on the source. False when the run has let go of this worker already.
    bool enter() {
        std::int64_t idle = kIdle;
        return state_.compare_exchange_strong(idle, stamp(), std::memory_order_acq_rel);
    }
    // After it. False when the run let go of this worker meanwhile: the worker gives up at once.
    bool leave() {
        std::int64_t current = state_.load(std::memory_order_acquire);
        while (current != kAbandoned)
            if (state_.compare_exchange_weak(current, kIdle, std::memory_order_acq_rel))
                return true;
        return false;
    }
    bool abandoned() const { return state_.load(std::memory_order_acquire) == kAbandoned; }

    // On the run's thread: how long the worker has waited in its current call on the source; nothing
    // while it is in none.
    std::optional<Clock::duration> waiting(Clock::time_point now) const {
        const std::int64_t current = state_.load(std::memory_order_acquire);
        if (current <= kIdle)
            return std::nullopt;
        return now.time_since_epoch() - Clock::duration(current - 1);
    }
    // On the run's thread: lets go of the worker when it has waited at least that long in a call on the
    // source. True when the run let go of it now or before; the worker then touches nothing of the run's
    // any more.
    bool abandonIfWaited(Clock::duration atLeast) {
        std::int64_t current = state_.load(std::memory_order_acquire);
        for (;;) {
            if (current == kAbandoned)
                return true;
            if (current <= kIdle || Clock::now().time_since_epoch() - Clock::duration(current - 1) < atLeast)
                return false;
            if (state_.compare_exchange_weak(current, kAbandoned, std::memory_order_acq_rel))
                return true;
        }
    }
    // On the run's thread: lets go of a job that no worker has taken up yet (all of them may be waiting
    // on the source). True when the run let go of it now or before.
    bool abandonIfUnstarted() {
        std::int64_t current = kNotStarted;
        return state_.compare_exchange_strong(current, kAbandoned, std::memory_order_acq_rel) ||
               current == kAbandoned;
    }

private:
    static constexpr std::int64_t kIdle = 0;
    static constexpr std::int64_t kAbandoned = -1;
    static constexpr std::int64_t kNotStarted = -2;
    // The moment, shifted by one so that it is never the idle word.
    static std::int64_t stamp() { return Clock::now().time_since_epoch().count() + 1; }

    std::atomic<std::int64_t> state_{kNotStarted};
};
