/*
 * Places the map's nodes, their hit areas and the links between them. make fixes the size, the
 * station count and the index where the second group begins, and the node methods derive their
 * positions from those. Routing works apart from that state, on points and rectangles: route
 * returns a list of points, which pointAlong and directionAlong then read by fraction of its
 * length. Y grows downward throughout.
 */
#include "App/FlowMap/MapGeometry.h"

#include <algorithm>

MapGeometry MapGeometry::make(double width, double height, const QList<FlowStation> &stations,
                              bool withBothWays) {
    MapGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.count = int(stations.size());
    if (withBothWays) {
        const QSet<FlowStation::Way> ways = presentWays(stations);
        geometry.hasBothWays =
            ways.contains(FlowStation::Way::collected) && ways.contains(FlowStation::Way::sends);
    }
    geometry.firstSenderIndex = senderSplit(stations);
    return geometry;
}

// A sender in first place gives no split, because there is no group before it to set apart.
// nodeCenter puts everything from the split on in the second group, so the collected stations must
// come first in the list.
std::optional<int> MapGeometry::senderSplit(const QList<FlowStation> &stations) {
    for (int i = 0; i < stations.size(); ++i) {
        if (stations[i].way == FlowStation::Way::sends)
            return i > 0 ? std::optional<int>(i) : std::nullopt;
    }
    return std::nullopt;
}

QSet<FlowStation::Way> MapGeometry::presentWays(const QList<FlowStation> &stations) {
    QSet<FlowStation::Way> ways;
    for (const FlowStation &station : stations)
        ways.insert(station.way);
    return ways;
}

QPointF MapGeometry::nodeCenter(int index) const {
    const int m = firstSenderIndex.value_or(count);
    int base = 0;
    int rowsBefore = 0;
    int groupEnd = m;
    if (index >= m) {
        base = m;
        // Rounds up to whole rows, so that the second group starts on a fresh row: one station
        // more than perRow before the split takes up two rows.
        rowsBefore = (std::max(m, 1) + perRow - 1) / perRow;
        groupEnd = count;
    }
    const int d = index - base;
    const int row = d / perRow;
    const int column = d % perRow;
    // A row that is not full spreads its stations over the whole width: two of them on a width of
    // 300 sit at 75 and 225. The lower bound of 1 keeps the division valid when the map has no
    // stations.
    const int inRow = std::max(std::min(groupEnd - base - perRow * row, perRow), 1);
    return {(column + 0.5) * width / inRow, (rowsBefore + row) * rowSpacing + firstRowY};
}

QPointF MapGeometry::linkStart(int index) const {
    const QPointF c = nodeCenter(index);
    return {c.x(), c.y() - 28};
}

QRectF MapGeometry::serverHitArea() const {
    return {width / 2 - serverHitWidth / 2, serverHitCenterY - serverHitHeight / 2, serverHitWidth,
            serverHitHeight};
}

QRectF MapGeometry::stationHitArea(int index) const {
    const QPointF c = nodeCenter(index);
    return {c.x() - stationHitSize / 2, c.y() + 4 - stationHitSize / 2, stationHitSize, stationHitSize};
}

double MapGeometry::stationLabelWidth() const {
    const int a = firstSenderIndex.value_or(count);
    const int b = firstSenderIndex ? count - *firstSenderIndex : 0;
    // The fullest row of either group sets one label width for all stations. Groups of 2 and 3 on
    // a width of 300 give 300 / 3 − 8 = 92, provided perRow is at least 3.
    const int divisor = std::min(std::max({a, b, 1}), perRow);
    return width / divisor - 8;
}

namespace {

// Room kept between a link and a node it passes.
constexpr double routeClearance = 4;

double pathLength(const QList<QPointF> &path) {
    double total = 0;
    for (int i = 1; i < path.size(); ++i)
        total += QLineF(path[i - 1], path[i]).length();
    return total;
}

bool pathClear(const QList<QPointF> &path, const QList<QRectF> &obstacles) {
    for (int i = 1; i < path.size(); ++i) {
        for (const QRectF &obstacle : obstacles) {
            if (MapGeometry::segmentHits(path[i - 1], path[i], obstacle))
                return false;
        }
    }
    return true;
}

// The segment at `fraction` of the length: its index and the distance into it.
std::pair<int, double> segmentAt(const QList<QPointF> &path, double fraction) {
    double left = std::clamp(fraction, 0.0, 1.0) * pathLength(path);
    for (int i = 1; i < path.size(); ++i) {
        const double length = QLineF(path[i - 1], path[i]).length();
        // The last segment takes whatever is left, so rounding in the subtractions cannot run past
        // the end of the path.
        if (left <= length || i == path.size() - 1)
            return {i, std::min(left, length)};
        left -= length;
    }
    return {0, 0};
}

} // namespace

bool MapGeometry::segmentHits(const QPointF &a, const QPointF &b, const QRectF &rect) {
    // Catches a segment lying wholly inside the rectangle, which would cross none of its edges.
    if (rect.contains(a) || rect.contains(b))
        return true;
    const QLineF segment(a, b);
    const QLineF edges[4] = {
        QLineF(rect.topLeft(), rect.topRight()), QLineF(rect.topRight(), rect.bottomRight()),
        QLineF(rect.bottomRight(), rect.bottomLeft()), QLineF(rect.bottomLeft(), rect.topLeft())};
    for (const QLineF &edge : edges) {
        if (segment.intersects(edge) == QLineF::BoundedIntersection)
            return true;
    }
    return false;
}

bool MapGeometry::keepsClear(const QList<QPointF> &path, const QList<QRectF> &obstacles) {
    QList<QRectF> padded;
    for (const QRectF &obstacle : obstacles)
        padded << obstacle.adjusted(-routeClearance, -routeClearance, routeClearance, routeClearance);
    return pathClear(path, padded);
}

// Tries the straight line first, then detours of four legs: up from the start, across to a lane,
// up the lane and on to the end. An obstacle whose padded box holds the start or the end blocks
// every candidate, so the straight line comes back.
QList<QPointF> MapGeometry::route(const QPointF &start, const QPointF &end, const QList<QRectF> &obstacles,
                                  double width) {
    QList<QRectF> padded;
    for (const QRectF &obstacle : obstacles)
        padded << obstacle.adjusted(-routeClearance, -routeClearance, routeClearance, routeClearance);
    const QList<QPointF> straight{start, end};
    if (pathClear(straight, padded))
        return straight;

    // The detour's level legs: just above the start's own row, and just above the highest node
    // that lies between the start and the end.
    double top = start.y();
    QList<double> lanes{routeClearance, width - routeClearance};
    for (const QRectF &box : padded) {
        // Only boxes reaching into the height between start and end can raise the upper turn.
        if (box.bottom() > std::min(start.y(), end.y()) && box.top() < std::max(start.y(), end.y()))
            top = std::min(top, box.top());
        lanes << box.left() - 1 << box.right() + 1;
    }
    const double leave = start.y() - 2 * routeClearance;
    // The lane stops 1 unit above the highest such box but never goes higher than the end point. A
    // node with its top at 104 is padded to 100, so the climb ends at 99 when the end is at 40.
    const double climb = std::max(top - 1, end.y());
    std::optional<QList<QPointF>> best;
    for (const double x : std::as_const(lanes)) {
        if (x < 0 || x > width)
            continue;
        const QList<QPointF> detour{start, QPointF(start.x(), leave), QPointF(x, leave), QPointF(x, climb),
                                    end};
        // The shortest clear detour wins; on equal lengths the lane tried first stays.
        if (pathClear(detour, padded) && (!best || pathLength(detour) < pathLength(*best)))
            best = detour;
    }
    // With no clear detour the link is still drawn, straight through the obstacles.
    return best.value_or(straight);
}

QPointF MapGeometry::pointAlong(const QList<QPointF> &path, double fraction) {
    // segmentAt needs at least one segment, since its index is used with index − 1 below.
    if (path.size() < 2)
        return path.isEmpty() ? QPointF() : path.first();
    const auto [index, into] = segmentAt(path, fraction);
    const QLineF segment(path[index - 1], path[index]);
    // On legs of 30 and 70, fraction 0.5 is 20 into the second leg. The length check avoids
    // dividing by zero when points coincide.
    return segment.length() > 0 ? segment.pointAt(into / segment.length()) : segment.p1();
}

QPointF MapGeometry::directionAlong(const QList<QPointF> &path, double fraction) {
    if (path.size() < 2)
        return {};
    const auto [index, into] = segmentAt(path, fraction);
    (void)into;
    const QLineF segment(path[index - 1], path[index]);
    const double length = segment.length();
    // A unit vector along the segment, or a zero vector if its two points coincide.
    return length > 0 ? (path[index] - path[index - 1]) / length : QPointF();
}
