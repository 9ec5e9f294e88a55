#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The rule that decides when something that should happen regularly has not happened for too
// long, and when to tell the user about it again. It reads no clock and stores nothing: the
// watches that use it keep the dates and post the notices themselves.
struct StaleAlarm {
    // An age strictly above this is stale (26 hours).
    double threshold = 93600;
    // The least time between two notices within one stale period (24 hours).
    double renotifyInterval = 86400;

    struct State {
        enum class Kind { stale, ok };
        Kind kind = Kind::ok;
        // Only for a stale state: now minus the last good time; absent when there is no last good time.
        std::optional<double> age;

        static State stale(std::optional<double> age) { return {Kind::stale, age}; }
        static State ok() { return {Kind::ok, std::nullopt}; }
        bool isStale() const { return kind == Kind::stale; }
        bool operator==(const State &other) const;
    };

    State state(const std::optional<QDateTime> &lastGood, const QDateTime &now) const;
    bool shouldNotify(const std::optional<QDateTime> &lastGood, const std::optional<QDateTime> &lastNotice,
                      const QDateTime &now) const;
    // "1 hour", "<n> hours", or "<n> days" from 48 hours on.
    static QString ageText(double seconds);

    bool operator==(const StaleAlarm &) const = default;
};
