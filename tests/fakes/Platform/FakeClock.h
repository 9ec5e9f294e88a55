#pragma once

#include "Platform/Clock.h"

#include <QMutex>
#include <QTimeZone>

#include <chrono>

// A clock that stands still until a test sets or advances it.
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime &start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));

    QDateTime now() const override;
    void set(const QDateTime &time);
    void advance(std::chrono::milliseconds by);

private:
    mutable QMutex mutex_;
    QDateTime now_;
};
