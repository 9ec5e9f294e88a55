#pragma once

#include <QDateTime>
#include <QEvent>
#include <QList>

// The hidden switch of test mode: five taps on the version text within three seconds. Each tap
// forgets the taps that are three seconds old or older; the fifth remaining one completes the
// gesture and the count starts again.
class VersionTaps {
public:
    static constexpr qint64 windowMs = 3000;
    static constexpr int needed = 5;

    // True when this tap completes the gesture.
    bool tap(const QDateTime &now);
    // Whether a left-button event on the version text is a tap. Presses closer than the
    // double-click interval reach a widget as a double-click instead of a second press, so a
    // double-click counts too; where the press of that click was delivered as well, the pair
    // counts once.
    bool isTap(QEvent::Type type);
    const QList<QDateTime> &taps() const { return taps_; }

private:
    QList<QDateTime> taps_;
    bool held_ = false;
};
