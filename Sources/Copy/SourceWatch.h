#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// Watches the calls of one copy worker that may wait on its source (open, stat, read) or on the archive
// (create, write, flush, rename). A frozen share or a hanging disk keeps such a call in the kernel where
// nothing can interrupt it; the run's thread then lets go of the worker instead (`abandon`), and the
// worker, once its call returns, gives up without touching anything but what it owns: no byte more into
// the archive, no rename, no deletion.
//
// The worker marks each such call with `enter` and `leave`, saying which side it waits on; between them
// the watch knows since when the call waits, and on what. One atomic word per mark keeps the fast path as
// fast as an unwatched one.
class SourceWatch {
public:
    using Clock = std::chrono::steady_clock;
    // A flush on the archive may take long while the disk writes what it holds; it is watched as
    // waiting only while the disk writes nothing (see ArchiveDiskActivity).
    enum class Side : std::int64_t { source = 0, archive = 1, archiveFlush = 2 };

    // When the worker takes the job up. False when the run let go of it before it started.
    bool start() {
        std::int64_t waiting = kNotStarted;
        return state_.compare_exchange_strong(waiting, kIdle, std::memory_order_acq_rel);
    }
    // Before a call on the source or the archive. False when the run has let go of this worker already.
    bool enter(Side side = Side::source) {
        std::int64_t idle = kIdle;
        return state_.compare_exchange_strong(idle, stamp(side), std::memory_order_acq_rel);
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
        return now.time_since_epoch() - since(current);
    }
    // On the run's thread: the side the worker's current call waits on; nothing while it is in none.
    std::optional<Side> waitingOn() const {
        const std::int64_t current = state_.load(std::memory_order_acquire);
        if (current <= kIdle)
            return std::nullopt;
        return sideOf(current);
    }
    // On the run's thread: the side of the call the worker waited in when the run let go of it.
    Side lostOn() const { return lostOn_.load(std::memory_order_acquire); }
    // On the run's thread: the current call, a flush, is seen to move (its disk writes), so its wait
    // starts again.
    void moved() {
        std::int64_t current = state_.load(std::memory_order_acquire);
        while (current > kIdle && sideOf(current) == Side::archiveFlush &&
               !state_.compare_exchange_weak(current, stamp(sideOf(current)), std::memory_order_acq_rel)) {
        }
    }
    // On the run's thread: lets go of the worker when it has waited at least that long in a call on the
    // source (or, with `anySide`, in any call). True when the run let go of it now or before; the worker
    // then touches nothing of the run's any more. A worker waiting on the archive is never let go of:
    // what it holds is the run's (the kept folder, the names), so the run waits for it on a thread that
    // is itself let go of instead (see SourceRun::OwnWatch).
    bool abandonIfWaited(Clock::duration atLeast, bool anySide = false) {
        std::int64_t current = state_.load(std::memory_order_acquire);
        for (;;) {
            if (current == kAbandoned)
                return true;
            if (current <= kIdle || Clock::now().time_since_epoch() - since(current) < atLeast)
                return false;
            const Side side = sideOf(current);
            if (!anySide && side != Side::source)
                return false;
            // Told before the word changes: whoever sees the worker let go of reads it after.
            lostOn_.store(side, std::memory_order_release);
            if (state_.compare_exchange_weak(current, kAbandoned, std::memory_order_acq_rel))
                return true;
        }
    }
    // On the run's own thread, of its own watch: the run is let go of now, its worker having waited on
    // the archive for the limit. True unless it was let go of already.
    bool abandonNow(Side side) {
        std::int64_t current = state_.load(std::memory_order_acquire);
        lostOn_.store(side, std::memory_order_release);
        while (current != kAbandoned)
            if (state_.compare_exchange_weak(current, kAbandoned, std::memory_order_acq_rel))
                return true;
        return false;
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
    // The moment and the side in its lowest two bits, shifted by one so that it is never the idle word.
    static std::int64_t stamp(Side side) {
        return (Clock::now().time_since_epoch().count() << 2 | static_cast<std::int64_t>(side)) + 1;
    }
    static Clock::duration since(std::int64_t word) { return Clock::duration((word - 1) >> 2); }
    static Side sideOf(std::int64_t word) { return static_cast<Side>((word - 1) & 3); }

    std::atomic<std::int64_t> state_{kNotStarted};
    std::atomic<Side> lostOn_{Side::source};
};
