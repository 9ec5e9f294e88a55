#pragma once

#include <QDateTime>
#include <QtGlobal>

// One dated number: a sample of a history that is summed or drawn per day.
struct DatePoint {
    QDateTime date;
    qint64 value = 0;

    friend bool operator==(const DatePoint &, const DatePoint &) = default;
};
