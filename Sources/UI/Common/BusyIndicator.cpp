/*
 * Keeps the indicator's state and at most one pending hide time, which a later event replaces or
 * cancels.
 */
#include "UI/Common/BusyIndicator.h"

#include <algorithm>

void BusyIndicator::appear(bool busy, qint64 now) {
    busy_ = busy;
    shown_ = busy;
    if (busy)
        shownAt_ = now;
}

void BusyIndicator::busyChanged(bool busy, qint64 now) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy) {
        hideAt_.reset();
        check_ = false;
        if (shown_)
            return;
        shownAt_ = now;
        shown_ = true;
        return;
    }
    // Work from 1000 to 1300 hides at 1800; work from 1000 to 2500 hides at 2500. While the check
    // mark shows, the hide time set by succeeded() stands.
    if (shown_ && !check_) {
        const qint64 since = shownAt_.value_or(now);
        hideAt_ = std::max(now, since + minimumShowMs);
    }
}

void BusyIndicator::succeeded(qint64 now, bool reduceMotion) {
    check_ = true;
    if (!reduceMotion)
        ++bounce_;
    if (!shown_) {
        shownAt_ = now;
        shown_ = true;
    }
    hideAt_ = now + checkShowMs;
}

bool BusyIndicator::hideIfDue(qint64 now) {
    if (!hideAt_ || now < *hideAt_)
        return false;
    hideAt_.reset();
    shown_ = false;
    check_ = false;
    return true;
}
