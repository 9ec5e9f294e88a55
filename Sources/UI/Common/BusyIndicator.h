#pragma once

#include <QtGlobal>

#include <optional>

// When the busy line's indicator shows and what it shows: a spinner while work goes on (at least
// 0.8 s once it appeared), a green check mark for 2.5 s after each success. Pure: the owner passes
// the time in milliseconds on any steady clock and carries out the pending hide when it is due.
class BusyIndicator {
public:
    static constexpr qint64 minimumShowMs = 800;
    static constexpr qint64 checkShowMs = 2500;

    // The view appeared with the work in this state; nothing is scheduled.
    void appear(bool busy, qint64 now);
    void busyChanged(bool busy, qint64 now);
    void succeeded(qint64 now, bool reduceMotion);
    // Runs the pending hide when its time has come; true when it hid the indicator.
    bool hideIfDue(qint64 now);

    bool shown() const { return shown_; }
    bool check() const { return check_; }
    // Counts the bounces the check mark made.
    int bounce() const { return bounce_; }
    // When the pending hide runs; none when none is pending.
    std::optional<qint64> hideAt() const { return hideAt_; }

private:
    bool busy_ = false;
    bool shown_ = false;
    bool check_ = false;
    int bounce_ = 0;
    std::optional<qint64> shownAt_;
    std::optional<qint64> hideAt_;
};
