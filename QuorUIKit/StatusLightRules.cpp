/*
 * Holds the status light's decisions as plain functions, plus the small state machine that keeps
 * busy on screen. The owner's state enters through stateChanged; when that returns true, the
 * caller must wait for holdDuration and then hand the hold's number to holdEnded. For example,
 * busy at 0 s and ready at 0.2 s with a 0.6 s minimum stays busy until 0.6 s.
 */
#include "QuorUIKit/StatusLightRules.h"

#include "QuorUIKit/StatusLightStyle.h"

#include <QSizeF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

bool StatusLightHold::stateChanged(StatusLightState state) {
    latest_ = state;
    return apply(state);
}

bool StatusLightHold::apply(StatusLightState state) {
    switch (state) {
    case StatusLightState::busy:
        shown_ = StatusLightState::busy;
        // A fresh number makes an earlier hold stale: if busy comes again while hold 1 runs, hold
        // 2 starts and holdEnded(1) then does nothing.
        busyHold_ = nextHold_++;
        return true;
    case StatusLightState::problem:
        // Trouble does not wait for the busy minimum.
        busyHold_.reset();
        shown_ = StatusLightState::problem;
        return false;
    case StatusLightState::ready:
        if (!busyHold_)
            shown_ = StatusLightState::ready;
        return false;
    }
    return false;
}

void StatusLightHold::holdEnded(quint64 hold) {
    // An empty optional also differs from the number, so a dropped hold ends here too.
    if (busyHold_ != hold)
        return;
    busyHold_.reset();
    shown_ = latest_;
}

void StatusLightHold::disappeared() {
    busyHold_.reset();
}

namespace StatusLightRules {

std::chrono::milliseconds holdDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    // Capped while still a double, because a huge value would not fit the integer that llround
    // returns.
    const double ms = std::min(seconds * 1000.0, double(INT_MAX));
    return std::chrono::milliseconds(qint64(std::llround(ms)));
}

QColor currentColor(StatusLightState shown, const StatusLightStyle &style,
                    const std::optional<QColor> &readyTint) {
    switch (shown) {
    case StatusLightState::ready:
        return readyTint.value_or(style.readyColor);
    case StatusLightState::busy:
        return style.busyColor;
    case StatusLightState::problem:
        return style.problemColor;
    }
    return style.readyColor;
}

bool pulseActive(StatusLightState shown, const StatusLightStyle &style, bool reduceMotion) {
    return shown == StatusLightState::problem && style.problemThrob && !reduceMotion;
}

Throb throb(double t, bool active) {
    if (!active || !std::isfinite(t))
        return {};
    // Starting the sine a quarter turn back gives x = 0 at phase 0 (scale 0.93, opacity 0.62) and
    // x = 1 at 0.625 s (scale 1.06, opacity 1).
    const double phase = std::fmod(t, throbPeriod);
    const double x = (std::sin(2 * std::numbers::pi * phase / throbPeriod - std::numbers::pi / 2) + 1) / 2;
    return {0.93 + 0.13 * x, 0.62 + 0.38 * x};
}

bool ringShown(StatusLightState shown, const StatusLightStyle &style) {
    return shown == StatusLightState::busy && style.busyRing;
}

double ringAngle(double t, bool reduceMotion) {
    if (reduceMotion)
        return -90;
    if (!std::isfinite(t))
        return 0;
    return 360.0 * (std::fmod(t, ringPeriod) / ringPeriod);
}

std::optional<QString> badgeText(std::optional<qint64> badge) {
    if (!badge || *badge <= 0)
        return std::nullopt;
    if (*badge < 100)
        return QString::number(*badge);
    return QStringLiteral("99+");
}

double sanitizedDiameter(double diameter) {
    if (!std::isfinite(diameter) || diameter <= 0)
        return defaultDiameter;
    return std::min(diameter, 4096.0);
}

QRectF lensRect(const QSizeF &widgetSize, double diameter) {
    const double d = sanitizedDiameter(diameter);
    return QRectF((widgetSize.width() - d) / 2, (widgetSize.height() - d) / 2, d, d);
}

QRectF ringRect(const QRectF &lens) {
    return lens.adjusted(-4, -4, 4, 4);
}

QRectF badgeRect(const QRectF &lens, double textWidth, double textHeight) {
    const double width = std::max(18.0, textWidth + 10);
    const double height = std::max(18.0, textHeight);
    // The right edge is fixed, so longer text grows the box to the left. For a lens from 16 to 54
    // that edge lies at 61.
    const double right = lens.right() + 7;
    const double top = lens.top() - 7;
    return QRectF(right - width, top, width, height);
}

} // namespace StatusLightRules
