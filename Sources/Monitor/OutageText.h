#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// How long a folder was away, as the "is back" notice and the log say it.
class OutageText {
public:
    // " after <duration>" for an outage of that many seconds (at least one second, at most two
    // units), or empty without a start.
    static QString after(const std::optional<QDateTime> &since, const QDateTime &now);
    static QString duration(qint64 seconds);
};
