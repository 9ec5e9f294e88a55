#pragma once

#include "Copy/DryRunEntry.h"

#include <QList>

#include <mutex>

// Gathers the entries of one source's dry run: the worker appends, the main thread reads once the
// worker has returned.
class DryRunCollector {
public:
    void add(const DryRunEntry &entry);
    QList<DryRunEntry> entries() const;

private:
    mutable std::mutex lock_;
    QList<DryRunEntry> entries_;
};
