/*
 * Divides the free space by the average daily growth of the samples inside the window; future,
 * older and negative ones add nothing.
 */
#include "Copy/FillEstimator.h"

#include <algorithm>

std::optional<double> FillEstimator::daysLeft(qint64 free, const QList<Sample> &samples,
                                              const QDateTime &now) const {
    std::optional<QDateTime> oldest;
    double sum = 0;
    for (const Sample &sample : samples) {
        const double age = double(sample.first.msecsTo(now)) / 1000.0;
        if (age < 0 || age > window)
            continue;
        if (!oldest || sample.first < *oldest)
            oldest = sample.first;
        sum += double(std::max<qint64>(sample.second, 0));
    }
    if (!oldest)
        return std::nullopt;
    if (double(oldest->msecsTo(now)) / 1000.0 < minimumSpan)
        return std::nullopt;
    if (sum <= 0)
        return std::nullopt;
    // The sum is spread over the full window: 28 GB in 14 days is 2 GB a day, so 100 GB free lasts
    // 50 days.
    const double dailyRate = sum / (window / 86'400.0);
    return double(std::max<qint64>(free, 0)) / dailyRate;
}
