#include "App/MenuBar/PanelPlacement.h"

#include "App/MenuBar/PopOutGeometry.h"

#include <algorithm>
#include <utility>

namespace PanelPlacement {

QPointF topLeft(const QSizeF &size, const std::optional<QRectF> &icon, const std::optional<QPointF> &click,
                const QList<QRectF> &availableAreas) {
    const QRectF primary = availableAreas.isEmpty() ? QRectF(0, 0, 1440, 900) : availableAreas.first();
    std::optional<QRectF> anchor = icon;
    if (!anchor && click)
        anchor = QRectF(*click, QSizeF(1, 1));
    if (!anchor)
        return QPointF(primary.right() - size.width(), primary.top());
    // The screen under the icon: the free area nearest to its middle, sideways first (a tray's
    // own panel lies outside every free area, above or below it).
    QRectF area = primary;
    std::optional<std::pair<double, double>> best;
    const QPointF middle = anchor->center();
    for (const QRectF &candidate : availableAreas) {
        const double dx = std::max({candidate.left() - middle.x(), 0.0, middle.x() - candidate.right()});
        const double dy = std::max({candidate.top() - middle.y(), 0.0, middle.y() - candidate.bottom()});
        if (!best || std::make_pair(dx, dy) < *best) {
            best = std::make_pair(dx, dy);
            area = candidate;
        }
    }
    double y = anchor->bottom() + gap;
    if (y + size.height() > area.bottom() && anchor->top() - gap - size.height() >= area.top())
        y = anchor->top() - gap - size.height();
    const QRectF frame(anchor->center().x() - size.width() / 2, y, size.width(), size.height());
    return PopOutGeometry::keepOnScreen(frame, {area}).topLeft();
}

} // namespace PanelPlacement
