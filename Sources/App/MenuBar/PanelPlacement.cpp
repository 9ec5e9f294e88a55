#include "App/MenuBar/PanelPlacement.h"

#include <algorithm>
#include <utility>

namespace PanelPlacement {

namespace {

// The frame moved into the area; a frame larger than the area keeps its top-left corner inside.
QRectF inside(const QRectF &frame, const QRectF &area) {
    const double x = std::max(std::min(frame.left(), area.right() - frame.width()), area.left());
    const double y = std::max(std::min(frame.top(), area.bottom() - frame.height()), area.top());
    return QRectF(x, y, frame.width(), frame.height());
}

} // namespace

QPointF topLeft(const QSizeF &size, const std::optional<QRectF> &icon, const std::optional<QPointF> &click,
                const QList<QRectF> &availableAreas) {
    const QRectF primary = availableAreas.isEmpty() ? QRectF(0, 0, 1440, 900) : availableAreas.first();
    std::optional<QRectF> anchor = icon;
    if (!anchor && click)
        anchor = QRectF(*click, QSizeF(1, 1));
    if (!anchor) {
        const QRectF frame(primary.right() - gap - size.width(), primary.top() + gap, size.width(),
                           size.height());
        return inside(frame, primary.adjusted(gap, gap, -gap, -gap)).topLeft();
    }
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
    // The panel keeps the gap it has from the icon from every screen edge it might touch too; on
    // the icon's side the gap is measured from the icon.
    double y = anchor->bottom() + gap;
    QRectF room = area.adjusted(gap, 0, -gap, -gap);
    if (y + size.height() > room.bottom() && anchor->top() - gap - size.height() >= area.top() + gap) {
        y = anchor->top() - gap - size.height();
        room = area.adjusted(gap, gap, -gap, 0);
    }
    const QRectF frame(anchor->center().x() - size.width() / 2, y, size.width(), size.height());
    return inside(frame, room).topLeft();
}

} // namespace PanelPlacement
