/*
 * Compares the dates the caller passes in, as seconds with a millisecond fraction. state and
 * shouldNotify use the same strict test against threshold, so a notice is due only for a state
 * that is stale.
 */
#include "Records/StaleAlarm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double secondsBetween(const QDateTime &from, const QDateTime &to) {
    return double(from.msecsTo(to)) / 1000.0;
}

// Whole units toward zero, clamped so that no non-finite or huge value reaches the integer conversion.
qint64 wholeToward0(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9.0e15;
    const double clamped = std::clamp(value, -limit, limit);
    return static_cast<qint64>(std::trunc(clamped));
}

} // namespace

bool StaleAlarm::State::operator==(const State &other) const {
    if (kind != other.kind)
        return false;
    // Two ok states are equal whatever their age holds.
    return kind == Kind::ok || age == other.age;
}

StaleAlarm::State StaleAlarm::state(const std::optional<QDateTime> &lastGood, const QDateTime &now) const {
    if (!lastGood)
        return State::stale(std::nullopt);
    const double age = secondsBetween(*lastGood, now);
    if (age > threshold)
        return State::stale(age);
    return State::ok();
}

bool StaleAlarm::shouldNotify(const std::optional<QDateTime> &lastGood,
                              const std::optional<QDateTime> &lastNotice, const QDateTime &now) const {
    // Exactly 93600 s is still good with the default threshold; no last good time counts as stale
    // at once.
    if (lastGood && !(secondsBetween(*lastGood, now) > threshold))
        return false;
    if (!lastNotice)
        return true;
    // A notice from before the last good time belonged to an earlier stale period.
    if (lastGood && *lastNotice < *lastGood)
        return true;
    // Exactly renotifyInterval after the last notice is late enough.
    return secondsBetween(*lastNotice, now) >= renotifyInterval;
}

QString StaleAlarm::ageText(double seconds) {
    const qint64 hours = wholeToward0(seconds / 3600.0);
    // Partial units are cut off: 47 h 59 min reads "47 hours", 71 h reads "2 days".
    if (hours > 47)
        return QString::number(wholeToward0(seconds / 86400.0)) + QStringLiteral(" days");
    if (hours == 1)
        return QStringLiteral("1 hour");
    return QString::number(hours) + QStringLiteral(" hours");
}
