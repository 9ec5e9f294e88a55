/*
 * Finds a bubble's corner: x is clamped so that one wider than the map starts at 0, and y takes
 * the first fitting place.
 */
#include "App/FlowMap/PlaceBelow.h"

#include <algorithm>

QPointF PlaceBelow::origin(const QSizeF &bubbleSize) const {
    const double bw = bubbleSize.width();
    const double bh = bubbleSize.height();
    const double x = std::min(std::max(anchor.x() - bw / 2, 0.0), std::max(size.width() - bw, 0.0));
    double y = 0;
    if (anchor.y() + bh <= size.height())
        y = anchor.y();
    else if (top - bh >= 0)
        y = top - bh;
    else
        y = std::max(size.height() - bh, 0.0);
    return {x, y};
}
