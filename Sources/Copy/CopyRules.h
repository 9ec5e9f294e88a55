#pragma once

#include <QDateTime>

#include <optional>

// The age and delete rules of one run, fixed when the run starts and shared by all its sources.
struct CopyRules {
    // A file modified later than now − minAgeMinutes is too new to copy in this run.
    double minAgeMinutes = 0;
    // Absent: nothing is deleted. Present: a source file modified before now − deleteAfterDays is
    // deleted once its backup is confirmed.
    std::optional<int> deleteAfterDays;
    // The reference time of the run; both cut-offs are computed from it.
    QDateTime now;
};
