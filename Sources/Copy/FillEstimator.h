#pragma once

#include <QDateTime>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

// In how many days the destination is full at the pace of the recent backups.
struct FillEstimator {
    // Seconds: how far back runs count, and how old the oldest counted run must be at least.
    double window = 1'209'600;
    double minimumSpan = 259'200;

    // When a run ended and the bytes it added.
    using Sample = std::pair<QDateTime, qint64>;

    // Days until full, unrounded; nothing without enough history or without growth.
    std::optional<double> daysLeft(qint64 free, const QList<Sample> &samples, const QDateTime &now) const;
};
