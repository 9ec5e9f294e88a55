/*
 * Works out the rows, size, position and words of the beacon's bubbles from the values passed in,
 * keeping no state. statusBubbleRows picks the slots and counts those left out; statusBubbleHeight
 * and notice both take such a count and must get the same one to agree on the extra line.
 * bubbleFrame tries a place beside the icon first, then falls back to below or above it.
 */
#include "App/MenuBar/LaunchBeaconLayout.h"

#include <algorithm>

namespace LaunchBeaconLayout {

Rows statusBubbleRows(const QList<SlotID> &slotIDs, const std::function<bool(const SlotID &)> &enabled,
                      const std::function<bool(const SlotID &)> &unavailable) {
    QList<SlotID> shown;
    for (const SlotID &id : slotIDs) {
        if (id == SlotID::destination() || id == SlotID::source1() || enabled(id))
            shown << id;
    }
    Rows result;
    if (shown.size() <= rowLimit) {
        result.rows = shown;
        return result;
    }
    // Unavailable slots are not capped by rowLimit: eight of them give eight rows. The second pass
    // only fills the places still free, so a slot left out is an available one.
    for (const SlotID &id : shown) {
        if (unavailable(id))
            result.rows << id;
    }
    for (const SlotID &id : shown) {
        if (result.rows.size() >= rowLimit)
            break;
        if (!unavailable(id))
            result.rows << id;
    }
    result.leftOut = int(shown.size() - result.rows.size());
    return result;
}

double statusBubbleHeight(int rowCount, int leftOut, bool anyUnavailable, bool hasModel) {
    if (!hasModel)
        return 122;
    // Six rows, a "more" line and a problem give 7 × 17.5 + 52 + 16 = 190.5.
    const double lines = rowCount + (leftOut > 0 ? 1 : 0);
    return lines * 17.5 + 52 + (anyUnavailable ? 16 : 0);
}

QString moreLine(int leftOut) {
    return QStringLiteral("…and ") + QString::number(leftOut) + QStringLiteral(" more OK");
}

bool itemIsOnScreen(const QRectF &item, const QList<QRectF> &screenFrames) {
    const QPointF middle = item.center();
    return std::any_of(screenFrames.cbegin(), screenFrames.cend(),
                       [&](const QRectF &screen) { return screen.contains(middle); });
}

QRectF ringFrame(const QRectF &item) {
    const QPointF middle = item.center();
    return QRectF(middle.x() - ringSize / 2, middle.y() - ringSize / 2, ringSize, ringSize);
}

Bubble bubbleFrame(const QRectF &item, double width, double height, const QList<Screen> &screens) {
    for (const Screen &screen : screens) {
        if (!screen.frame.intersects(item))
            continue;
        const QRectF &area = screen.available;
        const bool onTheLeft = item.right() <= area.left();
        const bool onTheRight = item.left() >= area.right();
        if (!onTheLeft && !onTheRight)
            break;
        // A vertical panel: beside the icon, towards the free area, level with it.
        const double sideWidth = width + arrowDepth;
        // The arrow's depth moves from the height to the width: 250 by 74 becomes 258 by 66.
        const double sideHeight = height - arrowDepth;
        const double x = onTheLeft ? std::max(item.right() + 2, area.left())
                                   : std::min(item.left() - 2, area.right()) - sideWidth;
        double y = item.center().y() - sideHeight / 2;
        if (area.height() >= sideHeight)
            y = std::clamp(y, area.top(), area.bottom() - sideHeight);
        Bubble bubble{QRectF(x, y, sideWidth, sideHeight), 0, true};
        bubble.beside = onTheLeft ? Bubble::Beside::right : Bubble::Beside::left;
        // Measured from the clamped y, so the tip still meets the icon's middle when the bubble
        // was pushed up or down.
        bubble.arrowY = item.center().y() - y;
        return bubble;
    }
    double x = item.center().x() - width / 2;
    double y = item.bottom() + 2;
    bool below = true;
    for (const Screen &screen : screens) {
        if (!screen.frame.intersects(item))
            continue;
        const QRectF &area = screen.available;
        if (x <= area.left() + 8)
            x = area.left() + 8;
        // The right limit comes last, so it wins where the area is too narrow for both margins.
        if (x > area.right() - width - 8)
            x = area.right() - width - 8;
        const double roomBelow = area.bottom() - (item.bottom() + 2);
        const double roomAbove = (item.top() - 2) - area.top();
        // With a free area from 0 to 1040 and an icon from 1045 to 1067, the room is −29 below and
        // 1043 above. A bubble 74 high then goes to y 969, and the clamp lifts it to 966.
        if (roomBelow < height && roomAbove > roomBelow) {
            below = false;
            y = item.top() - 2 - height;
        }
        // A tray in a taskbar lies outside the free area: the bubble stays inside it, by the taskbar.
        if (area.height() >= height)
            y = std::clamp(y, area.top(), area.bottom() - height);
        break;
    }
    // arrowX is taken from the final x, so the tip follows the icon after a sideways shift. An
    // icon that meets no screen keeps the centred place below it.
    return {QRectF(x, y, width, height), item.center().x() - x, below};
}

Notice notice(bool status, const QStringList &rowLines, int leftOut, bool anyUnavailable) {
    if (!status)
        return {runningTitle, launchSubtitle};
    QStringList lines = rowLines;
    if (leftOut > 0)
        lines << moreLine(leftOut);
    if (anyUnavailable)
        lines << clickHint;
    return {runningTitle, lines.join(QLatin1Char('\n'))};
}

} // namespace LaunchBeaconLayout
