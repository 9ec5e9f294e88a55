#pragma once

#include <QDateTime>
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
    const QList<QDateTime> &taps() const { return taps_; }

private:
    QList<QDateTime> taps_;
};
