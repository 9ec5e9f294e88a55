/*
 * Compares the middle of a window's top edge with the middle of the icon's bottom edge; both tests
 * are strict, so a window exactly at a limit isn't near.
 */
#include "App/MenuBar/NearStatusItem.h"

#include <QLineF>

namespace NearStatusItem {

bool isNear(const QRectF &window, const std::optional<QRectF> &statusItem, double snapDistance) {
    if (!statusItem)
        return false;
    const QPointF windowTop(window.center().x(), window.top());
    const QPointF itemBottom(statusItem->center().x(), statusItem->bottom());
    const double distance = QLineF(windowTop, itemBottom).length();
    // With a width of 340 and a snap distance of 20, the two middles must be less than 190 apart.
    return distance < window.width() * 0.5 + snapDistance &&
           window.top() < statusItem->bottom() + snapDistance;
}

} // namespace NearStatusItem
