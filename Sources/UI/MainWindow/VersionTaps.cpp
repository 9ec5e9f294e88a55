#include "UI/MainWindow/VersionTaps.h"

bool VersionTaps::tap(const QDateTime &now) {
    QList<QDateTime> kept;
    for (const QDateTime &date : std::as_const(taps_)) {
        if (date.msecsTo(now) < windowMs)
            kept.append(date);
    }
    kept.append(now);
    taps_ = kept;
    if (taps_.size() < needed)
        return false;
    taps_.clear();
    return true;
}
