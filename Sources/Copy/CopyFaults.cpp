#include "Copy/CopyFaults.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {
std::array<std::atomic<int>, static_cast<size_t>(CopyFaults::Step::count)> faults{};
std::atomic<bool> pauseHookSet{false};
std::mutex pauseHookLock;
CopyFaults::PauseHook pauseHook;
} // namespace

void CopyFaults::inject(Step step, int error) {
    faults[static_cast<size_t>(step)].store(error, std::memory_order_relaxed);
}

void CopyFaults::clearAll() {
    for (auto &fault : faults)
        fault.store(0, std::memory_order_relaxed);
    setPauseHook({});
}

int CopyFaults::injected(Step step) {
    return faults[static_cast<size_t>(step)].load(std::memory_order_relaxed);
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
        hook = pauseHook;
    }
    if (hook)
        hook(point, rel);
}
