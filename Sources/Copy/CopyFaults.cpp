/*
 * Keeps process-wide injected errnos and one pause hook, usable from several threads at once.
 * Atomic flags let a lookup or a pause return without taking a mutex while no named fault or hook
 * is set; the map and the hook are touched only under their locks. A fault stored for a name wins
 * over the one stored for its step.
 */
#include "Copy/CopyFaults.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {
// One slot per step, where 0 means no fault; count must stay the last enumerator, as it sizes the
// array.
std::array<std::atomic<int>, static_cast<size_t>(CopyFaults::Step::count)> faults{};
std::atomic<bool> pauseHookSet{false};
std::mutex pauseHookLock;
CopyFaults::PauseHook pauseHook;
std::atomic<bool> namedFaultsSet{false};
std::mutex namedFaultsLock;
std::map<std::pair<CopyFaults::Step, std::string>, int> namedFaults;
} // namespace

void CopyFaults::inject(Step step, int error) {
    faults[static_cast<size_t>(step)].store(error, std::memory_order_relaxed);
}

void CopyFaults::injectFor(Step step, int error, const std::string &name) {
    std::lock_guard guard(namedFaultsLock);
    namedFaults[{step, name}] = error;
    namedFaultsSet.store(true, std::memory_order_relaxed);
}

void CopyFaults::clearAll() {
    for (auto &fault : faults)
        fault.store(0, std::memory_order_relaxed);
    {
        std::lock_guard guard(namedFaultsLock);
        namedFaults.clear();
        namedFaultsSet.store(false, std::memory_order_relaxed);
    }
    setPauseHook({});
}

int CopyFaults::injected(Step step) {
    return faults[static_cast<size_t>(step)].load(std::memory_order_relaxed);
}

int CopyFaults::injected(Step step, const char *name) {
    if (namedFaultsSet.load(std::memory_order_relaxed)) {
        std::lock_guard guard(namedFaultsLock);
        const auto found = namedFaults.find({step, std::string(name)});
        // A stored 0 is returned too, so a name injected with 0 is exempt from a step-wide fault.
        if (found != namedFaults.end())
            return found->second;
    }
    return injected(step);
}

void CopyFaults::setPauseHook(PauseHook hook) {
    std::lock_guard guard(pauseHookLock);
    pauseHookSet.store(static_cast<bool>(hook), std::memory_order_relaxed);
    pauseHook = std::move(hook);
}

void CopyFaults::pause(Pause point, const std::string &rel) {
    if (!pauseHookSet.load(std::memory_order_relaxed))
        return;
    PauseHook hook;
    {
        std::lock_guard guard(pauseHookLock);
        // The hook is copied so that it runs outside the lock: it may block or call setPauseHook
        // without a deadlock.
        hook = pauseHook;
    }
    if (hook)
        hook(point, rel);
}
