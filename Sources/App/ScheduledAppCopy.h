#pragma once

#include <QString>

// Which copy of the application the installed daily job opens.
struct ScheduledAppCopy {
    enum class Kind {
        // Another copy, which exists; `path` as written in the job.
        other,
        // A copy whose path no longer exists, so the daily backup cannot start.
        missing,
        // This copy.
        thisCopy,
        // The job names no copy; the desktop picks the registered handler.
        unpinned
    };

    Kind kind = Kind::unpinned;
    QString path;

    static ScheduledAppCopy other(const QString &path) { return {Kind::other, path}; }
    static ScheduledAppCopy missing(const QString &path) { return {Kind::missing, path}; }
    static ScheduledAppCopy thisCopy() { return {Kind::thisCopy, {}}; }
    static ScheduledAppCopy unpinned() { return {Kind::unpinned, {}}; }

    bool operator==(const ScheduledAppCopy &) const = default;
};
