#include "Copy/CopyFaults.h"

#include <array>
#include <atomic>

namespace {
std::array<std::atomic<int>, static_cast<size_t>(CopyFaults::Step::count)> faults{};
} // namespace

void CopyFaults::inject(Step step, int error) {
    faults[static_cast<size_t>(step)].store(error, std::memory_order_relaxed);
}

void CopyFaults::clearAll() {
    for (auto &fault : faults)
        fault.store(0, std::memory_order_relaxed);
}

int CopyFaults::injected(Step step) {
    return faults[static_cast<size_t>(step)].load(std::memory_order_relaxed);
}
