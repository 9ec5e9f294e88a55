/*
 * Calls an optional hook at given points of the work, and costs one atomic read when none is set.
 */
#include "SSH/SSHPauses.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> hookSet{false};
std::mutex hookLock;
SSHPauses::Hook currentHook;
} // namespace

void SSHPauses::setHook(Hook hook) {
    std::lock_guard guard(hookLock);
    // The flag is only a quick hint; the hook itself is read under the lock.
    hookSet.store(static_cast<bool>(hook), std::memory_order_relaxed);
    currentHook = std::move(hook);
}

void SSHPauses::pause(Pause point, const QString &rel) {
    if (!hookSet.load(std::memory_order_relaxed))
        return;
    // The copy lets the hook run with the lock released, so it may call setHook() itself.
    Hook hook;
    {
        std::lock_guard guard(hookLock);
        hook = currentHook;
    }
    if (hook)
        hook(point, rel);
}
