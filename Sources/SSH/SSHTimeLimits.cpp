/*
 * Keeps one process-wide set of limits behind a mutex and hands out copies, so a reader never sees
 * a half-changed set.
 */
#include "SSH/SSHTimeLimits.h"

#include <mutex>

namespace {
std::mutex timeLimitsLock;
SSHTimeLimits &timeLimitsInForce() {
    static SSHTimeLimits limits;
    return limits;
}
} // namespace

SSHTimeLimits SSHTimeLimits::current() {
    std::lock_guard guard(timeLimitsLock);
    return timeLimitsInForce();
}

void SSHTimeLimits::set(const SSHTimeLimits &limits) {
    std::lock_guard guard(timeLimitsLock);
    timeLimitsInForce() = limits;
}
