/*
 * Guards one list with a mutex and hands readers a copy of it.
 */
#include "Copy/DryRunCollector.h"

void DryRunCollector::add(const DryRunEntry &entry) {
    std::lock_guard guard(lock_);
    entries_.append(entry);
}

QList<DryRunEntry> DryRunCollector::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}
