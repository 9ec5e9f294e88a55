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
        rowsBefore = (std::max(m, 1) + perRow - 1) / perRow;
        groupEnd = count;
    }
    const int d = index - base;
    const int row = d / perRow;
    const int column = d % perRow;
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
    const int divisor = std::min(std::max({a, b, 1}), perRow);
    return width / divisor - 8;
}
