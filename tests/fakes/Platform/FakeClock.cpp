/*
 * Keeps one UTC instant under a mutex: construction and set convert their input to UTC, and
 * advance takes negative steps too.
 */
#include "Platform/FakeClock.h"

#include <QMutexLocker>

FakeClock::FakeClock(const QDateTime &start) : now_(start.toUTC()) {}

QDateTime FakeClock::now() const {
    QMutexLocker lock(&mutex_);
    return now_;
}

void FakeClock::set(const QDateTime &time) {
    QMutexLocker lock(&mutex_);
    now_ = time.toUTC();
}

void FakeClock::advance(std::chrono::milliseconds by) {
    QMutexLocker lock(&mutex_);
    now_ = now_.addMSecs(by.count());
}
