/*
 * Counts taps in a sliding window: the caller filters widget events through isTap and passes the
 * time of each accepted one to tap.
 */
#include "UI/MainWindow/VersionTaps.h"

bool VersionTaps::tap(const QDateTime &now) {
    QList<QDateTime> kept;
    for (const QDateTime &date : std::as_const(taps_)) {
        // With taps at 0, 1000 and 2000 ms, one at 3000 drops the first (3000 is not below 3000)
        // and leaves three.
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

bool VersionTaps::isTap(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
        held_ = true;
        return true;
    case QEvent::MouseButtonDblClick:
        // No release has come since the press, so this double-click belongs to a press already
        // counted.
        if (held_)
            return false;
        held_ = true;
        return true;
    case QEvent::MouseButtonRelease:
        held_ = false;
        return false;
    default:
        return false;
    }
}
