/*
 * Estimates the seconds left from the average speed so far, by bytes when their total is known and
 * otherwise by file counts.
 */
#include "Records/ETAEstimator.h"

#include <algorithm>

std::optional<double> ETAEstimator::secondsLeft(const TransferProgress &progress,
                                                const QDateTime &now) const {
    if (progress.phase != TransferProgress::Phase::copying || !progress.copyStarted)
        return std::nullopt;
    const double elapsed = double(progress.copyStarted->msecsTo(now)) / 1000.0;
    // This also refuses a clock set back before the start, and keeps the divisions by elapsed away
    // from zero.
    if (!(elapsed >= minimumSample))
        return std::nullopt;
    if (progress.bytesTotal > 0) {
        // Once bytes are known the file counts are never used, even while no byte is done yet.
        if (progress.bytesDone <= 0)
            return std::nullopt;
        const double rate = double(progress.bytesDone) / elapsed;
        // With 200 of 1000 bytes done in 10 seconds, 800 remain at 20 per second: 40 seconds.
        // Going past the total gives 0, not a negative time.
        const double remaining = std::max(0.0, double(progress.bytesTotal) - double(progress.bytesDone));
        return remaining / rate;
    }
    if (progress.filesDone <= 0 || progress.filesTotal <= 0)
        return std::nullopt;
    const double rate = double(progress.filesDone) / elapsed;
    const double remaining = std::max(0.0, double(progress.filesTotal) - double(progress.filesDone));
    return remaining / rate;
}
