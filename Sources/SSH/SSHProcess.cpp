/*
 * Keeps the process's one shared runner behind a lock.
 */
#include "SSH/SSHProcess.h"

#include "Platform/QtProcessRunner.h"

#include <mutex>

namespace {
std::mutex runnerLock;
std::shared_ptr<ProcessRunner> &installed() {
    static std::shared_ptr<ProcessRunner> runner;
    return runner;
}
} // namespace

void SSHProcess::setRunner(std::shared_ptr<ProcessRunner> runner) {
    std::lock_guard guard(runnerLock);
    installed() = std::move(runner);
}

std::shared_ptr<ProcessRunner> SSHProcess::runner() {
    std::lock_guard guard(runnerLock);
    // Also so after setRunner(nullptr): the next call makes a default again.
    if (!installed())
        installed() = std::make_shared<QtProcessRunner>();
    // The caller's copy keeps this runner alive when setRunner replaces it.
    return installed();
}
