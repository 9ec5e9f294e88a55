#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>

struct StatusLightStyle;

enum class StatusLightState { ready, busy, problem };

// The status light's minimum busy display, without timers: the owner's state changes go in, the
// state to draw comes out, and a hold (identified by a number) is started or cancelled. A hold
// that ends uncancelled draws the owner's latest state.
class StatusLightHold {
public:
    StatusLightState shown() const { return shown_; }
    StatusLightState latest() const { return latest_; }
    // The running hold's number, or nothing.
    std::optional<quint64> busyHold() const { return busyHold_; }

    // The owner's state, on first appearance, on every change and whenever the light is shown
    // again. Returns true when a new hold must be started (the previous one is dropped).
    bool stateChanged(StatusLightState state);
    // A hold's wait ended: acts only when it is still the running hold.
    void holdEnded(quint64 hold);
    // The light left the screen: the running hold is dropped; what is drawn stays.
    void disappeared();

private:
    bool apply(StatusLightState state);

    StatusLightState shown_ = StatusLightState::ready;
    StatusLightState latest_ = StatusLightState::ready;
    std::optional<quint64> busyHold_;
    quint64 nextHold_ = 1;
};

namespace StatusLightRules {

inline constexpr double defaultDiameter = 38;
inline constexpr double ringPeriod = 1.1;
inline constexpr double throbPeriod = 1.25;
// What the ring, the shadow and the badge draw beyond the lens, on each side.
inline constexpr double overflow = 16;

// The hold's length in whole milliseconds; a value that is not finite or is negative holds for
// 0, and a very long one is capped so that it stays a timer interval.
std::chrono::milliseconds holdDuration(double seconds);

QColor currentColor(StatusLightState shown, const StatusLightStyle &style,
                    const std::optional<QColor> &readyTint);

// Whether the problem pulse runs (and its timeline redraws).
bool pulseActive(StatusLightState shown, const StatusLightStyle &style, bool reduceMotion);
struct Throb {
    double scale = 1;
    double opacity = 1;
    bool operator==(const Throb &) const = default;
};
// The pulse at time t seconds: a period of 1.25 s, smallest at every whole period.
Throb throb(double t, bool active);

// Whether the busy ring is drawn, and whether it turns.
bool ringShown(StatusLightState shown, const StatusLightStyle &style);
// The turning ring's start angle in degrees clockwise from 3 o'clock at time t seconds; a still
// ring (reduce motion) starts at 12 o'clock, -90.
double ringAngle(double t, bool reduceMotion);
// The ring's arc: 0.3 of a turn.
inline constexpr double ringSweepDegrees = 108;

// The badge's text: nothing for none or a count below 1, the count up to 99, "99+" above.
std::optional<QString> badgeText(std::optional<qint64> badge);

// The lens inside a widget of the given size, `diameter` square, centred; a diameter that is not
// finite or not positive gives the default one.
double sanitizedDiameter(double diameter);
QRectF lensRect(const QSizeF &widgetSize, double diameter);
// The circle the ring is stroked on: 4 points beyond the lens on every side.
QRectF ringRect(const QRectF &lens);
// The badge's box for a text of the given width: at least 18 by 18, its top-right corner 7
// points right of and 7 points above the lens's.
QRectF badgeRect(const QRectF &lens, double textWidth, double textHeight);

} // namespace StatusLightRules
