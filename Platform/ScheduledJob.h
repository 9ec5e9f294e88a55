#pragma once

#include <QString>
#include <QStringList>

// A per-user job run every day at a local time.
struct ScheduledJob {
    QString label;
    int hour = 0;
    int minute = 0;
    // An absolute path.
    QString program;
    QStringList arguments;

    bool operator==(const ScheduledJob &) const = default;
};
