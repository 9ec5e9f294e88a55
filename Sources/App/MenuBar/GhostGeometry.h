#pragma once

#include <QEasingCurve>
#include <QRectF>
#include <QSizeF>

// The frames and timing curves of the window animations: the genie into the tray icon, the morph
// between two windows of different size, and the short flight of a window out of the panel. Global
// screen coordinates with y growing downwards.
namespace GhostGeometry {

// The column, as wide as the tray icon (at least 28) and at most 1.6 times as high, hanging 6 below
// it; the sliver, a bar half as wide and 4 high across the icon's middle.
struct GenieFrames {
    QRectF column;
    QRectF sliver;
};
GenieFrames genieFrames(const QRectF &statusItem, const QRectF &window);

// 1 without overshoot; 1 + overshoot when the target's area is larger than the start's, else
// 1 − overshoot.
double overshootFactor(const QSizeF &from, const QSizeF &target, double overshoot);
// The target scaled by that factor away from its top-left corner.
QRectF overshootRect(const QRectF &from, const QRectF &target, double overshoot);
// The rectangle grown about its centre: each side moves out by half the fraction of its length.
QRectF grownAboutCentre(const QRectF &rect, double fraction);
// The rectangle a share t of the way from a to b.
QRectF interpolate(const QRectF &a, const QRectF &b, double t);

// Cubic timing curves by their two control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);
QEasingCurve easeInOut();
QEasingCurve easeIn();
QEasingCurve easeOut();
// The morph: fast start, a soft landing.
QEasingCurve morphCurve();
// The flight of a window out of or into the panel.
QEasingCurve flightCurve();

// How long past its own length an animation may run before a watchdog finishes it.
inline constexpr int watchdogSlackMs = 1000;

// Genie stages.
inline constexpr int genieSwoopMs = 380;
inline constexpr double genieSwoopAlpha = 0.85;
inline constexpr int genieVanishMs = 180;
inline constexpr int unstowFirstMs = 140;
inline constexpr int unstowSecondMs = 360;
// Morph settle step.
inline constexpr int morphSettleMs = 160;
// Flight stages.
inline constexpr int flightGrowMs = 80;
inline constexpr int flightMoveMs = 260;
inline constexpr int flightFadeMs = 80;
inline constexpr double flightGrowFraction = 0.03;
// Window corner radii of the ghosts.
inline constexpr double genieCornerRadius = 16;
inline constexpr double windowCornerRadius = 12;

} // namespace GhostGeometry
