#pragma once

#include <QDateTime>

#include <optional>

// The rules of one send run, fixed when it starts.
struct SendRules {
    // Files younger than this many minutes are left for a later run.
    double minAgeMinutes = 10;
    // Local copies older than this many days go once confirmed; absent while deleting is off.
    std::optional<qint64> deleteAfterDays;
    // Every cut-off is computed from this moment.
    QDateTime now;
};
