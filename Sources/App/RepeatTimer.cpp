/*
 * Corrects the stored interval, decides whether a timer is due and derives its length, tolerance
 * and expected fire date from the same number. The existence of timer_ is the armed state that
 * fireDate() and clear() test, so a timer that has fired still counts as armed until clear() runs
 * or arm() replaces it. When arm() returns false, an earlier timer stays as it was.
 */
#include "App/RepeatTimer.h"

#include "QuorLog/Log.h"
#include "Settings/ArchiveSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

std::optional<QDateTime> RepeatTimer::fireDate() const {
    return timer_ ? std::optional<QDateTime>(fireDate_) : std::nullopt;
}

bool RepeatTimer::clear() {
    if (!timer_)
        return false;
    timer_->stop();
    timer_.reset();
    fireDate_ = {};
    toleranceMs_ = 0;
    return true;
}

bool RepeatTimer::arm(ArchiveSettings &settings, const Bounds &bounds, bool diagnostics, bool log, bool busy,
                      const QDateTime &now, QObject *context, std::function<void()> fired) {
    if (!diagnostics) {
        const double minutes = settings.repeatMinutes();
        if (!std::isfinite(minutes)) {
            settings.setRepeatMinutes(bounds.minimumMinutes);
        } else if (minutes != std::round(minutes) || minutes < bounds.minimumMinutes) {
            // Rounded first, then raised to the minimum: with a minimum of 5, 7.4 becomes 7 and
            // 2.6 becomes 5.
            settings.setRepeatMinutes(std::max(bounds.minimumMinutes, std::round(minutes)));
        }
    }
    // Read again because the correction above may have changed it; Diagnostics mode skips that
    // correction, so the value is checked here too.
    const double minutes = settings.repeatMinutes();
    if (!settings.repeatEnabled() || !std::isfinite(minutes) || !(minutes > 0))
        return false;
    if (log)
        Log::shared().info(QStringLiteral("schedule"), QStringLiteral("repeat every ") +
                                                           ArchiveSettings::minutesText(minutes) +
                                                           QStringLiteral(" min after each run ends"));
    if (busy)
        return false;
    // Even Diagnostics mode never arms a timer that would fire again and again at once.
    const double intervalSeconds = std::max(minutes * 60.0, bounds.floorSeconds);
    // Capped while still a double, because QTimer takes an int and casting a larger value would
    // overflow; INT_MAX milliseconds are about 24.8 days.
    const qint64 intervalMs = static_cast<qint64>(std::min(intervalSeconds * 1000.0, double(INT_MAX)));
    // A tenth of the interval, at most a minute: 5 minutes give 30 s, 10 minutes or more give 60
    // s.
    toleranceMs_ = std::min<qint64>(intervalMs / 10, 60'000);
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::CoarseTimer);
    timer_->setInterval(static_cast<int>(intervalMs));
    // With `context` as the receiver, destroying it drops the connection and `fired` no longer
    // runs.
    QObject::connect(timer_.get(), &QTimer::timeout, context, std::move(fired));
    fireDate_ = now.addMSecs(intervalMs);
    timer_->start();
    return true;
}
