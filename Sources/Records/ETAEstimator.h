#pragma once

#include "Records/TransferProgress.h"

#include <QDateTime>

#include <optional>

// The time left for one source: the average rate since copying began, applied to what is left. It
// keeps no history, so any thread may hold and use a copy.
struct ETAEstimator {
    // Seconds that must have passed since copying began before any estimate is given.
    double minimumSample = 5;

    std::optional<double> secondsLeft(const TransferProgress &progress, const QDateTime &now) const;

    bool operator==(const ETAEstimator &) const = default;
};
