/*
 * Pure calculations for the animations: the frames to move between, the steps on the way and the
 * easing curves. overshootRect takes its scale from overshootFactor, and the named curves are
 * built by cubic. Nothing is stored, so the calls can come in any order.
 */
#include "App/MenuBar/GhostGeometry.h"

#include <QPointF>

#include <algorithm>

namespace GhostGeometry {

GenieFrames genieFrames(const QRectF &statusItem, const QRectF &window) {
    // An icon 22 wide gives a column 28 wide and 44.8 high, less if the window is lower than that.
    const double w = std::max(28.0, statusItem.width());
    const double h = std::min(1.6 * w, window.height());
    const QPointF middle = statusItem.center();
    GenieFrames frames;
    frames.column = QRectF(middle.x() - w / 2, statusItem.bottom() + 6, w, h);
    frames.sliver = QRectF(middle.x() - w / 4, middle.y() - 2, w / 2, 4);
    return frames;
}

double overshootFactor(const QSizeF &from, const QSizeF &target, double overshoot) {
    // Written as a negation so that NaN also gives 1.
    if (!(overshoot > 0))
        return 1;
    const double fromArea = from.width() * from.height();
    const double targetArea = target.width() * target.height();
    // Equal areas take the shrinking side: an overshoot of 0.05 then gives 0.95.
    return targetArea > fromArea ? 1 + overshoot : 1 - overshoot;
}

QRectF overshootRect(const QRectF &from, const QRectF &target, double overshoot) {
    const double k = overshootFactor(from.size(), target.size(), overshoot);
    return QRectF(target.left(), target.top(), target.width() * k, target.height() * k);
}

QRectF grownAboutCentre(const QRectF &rect, double fraction) {
    // 200 by 100 with a fraction of 0.03 moves the sides out by 3 and 1.5, giving 206 by 103.
    const double dx = rect.width() * fraction / 2;
    const double dy = rect.height() * fraction / 2;
    return rect.adjusted(-dx, -dy, dx, dy);
}

QRectF interpolate(const QRectF &a, const QRectF &b, double t) {
    // t is not clamped: above 1 the result runs past b.
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(mix(a.left(), b.left()), mix(a.top(), b.top()), mix(a.width(), b.width()),
                  mix(a.height(), b.height()));
}

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeInOut() {
    return cubic(0.42, 0, 0.58, 1);
}

QEasingCurve easeIn() {
    return cubic(0.42, 0, 1, 1);
}

QEasingCurve easeOut() {
    return cubic(0, 0, 0.58, 1);
}

QEasingCurve morphCurve() {
    return cubic(0.2, 0.9, 0.25, 1.0);
}

QEasingCurve flightCurve() {
    return cubic(0.16, 1.0, 0.3, 1.0);
}

} // namespace GhostGeometry
