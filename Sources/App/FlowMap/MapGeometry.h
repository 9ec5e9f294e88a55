#pragma once

#include "App/FlowMap/FlowStation.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <optional>

// Where the nodes of the transfer flow map sit, in points from the map area's top-left corner with y
// growing downwards. The drawing and the click areas build it from the same inputs, so a click area
// always lies over the node that is drawn.
struct MapGeometry {
    double width = 0;
    // Carried, not used by any position.
    double height = 0;
    int count = 0;
    // The stations include at least one collected and one sending station (the drawing only).
    bool hasBothWays = false;
    // Index of the first sending station when it is greater than 0.
    std::optional<int> firstSenderIndex;

    // Backup Station node.
    static constexpr double serverSymbolY = 89;
    static constexpr double linkEndY = 111;
    static constexpr double pulleyY = 119;
    static constexpr double trayY = 121;
    static constexpr double serverHitWidth = 150;
    static constexpr double serverHitHeight = 104;
    static constexpr double serverHitCenterY = 55;
    static constexpr double serverLabelBottom = 67;
    static constexpr double labelLineHeight = 13;
    static constexpr double serverBubbleY = 113;
    // Station rows.
    static constexpr double firstRowY = 197;
    static constexpr double rowSpacing = 90;
    static constexpr int perRow = 4;
    static constexpr double stationHitSize = 70;

    // The geometry of a map of these stations; the click areas pass withBothWays false.
    static MapGeometry make(double width, double height, const QList<FlowStation> &stations,
                            bool withBothWays);
    // The index of the first sending station when it is greater than 0.
    static std::optional<int> senderSplit(const QList<FlowStation> &stations);
    // The set of ways among the stations.
    static QSet<FlowStation::Way> presentWays(const QList<FlowStation> &stations);

    // Rows of four per group, the senders starting on a row of their own. index in 0..<count.
    QPointF nodeCenter(int index) const;
    // 12 with both ways, else 0: how far the wheel and the tray sit off the centre line.
    double pulleyOffset() const { return hasBothWays ? 12 : 0; }
    QPointF linkEnd() const { return {width / 2, linkEndY}; }
    QPointF serverCenter() const { return {width / 2, serverSymbolY}; }
    QPointF wheelPoint() const { return {width / 2 - pulleyOffset(), pulleyY}; }
    QPointF trayPoint() const { return {width / 2 + pulleyOffset(), pulleyY}; }
    QPointF traySymbolCenter() const { return {width / 2 + pulleyOffset(), trayY}; }
    // Top of station i, where its link attaches.
    QPointF linkStart(int index) const;
    QRectF serverHitArea() const;
    QRectF stationHitArea(int index) const;
    // The way of a link from `start` to `end` as a polyline that keeps clear of every rectangle
    // in `obstacles` (the other nodes with their labels): the straight line where nothing is in
    // its way, else a detour that leaves the start's row sideways, climbs a lane beside the nodes
    // in between and runs to the end above them. The shortest clear detour wins; where none is
    // clear the straight line stays.
    static QList<QPointF> route(const QPointF &start, const QPointF &end, const QList<QRectF> &obstacles,
                                double width);
    // Whether the polyline keeps the link's clearance from every rectangle.
    static bool keepsClear(const QList<QPointF> &path, const QList<QRectF> &obstacles);
    // Whether the segment from a to b touches the rectangle.
    static bool segmentHits(const QPointF &a, const QPointF &b, const QRectF &rect);
    // The point at `fraction` (0…1) of the polyline's length, and the unit direction there.
    static QPointF pointAlong(const QList<QPointF> &path, double fraction);
    static QPointF directionAlong(const QList<QPointF> &path, double fraction);

    // Width a label line of the Backup Station may take.
    double serverLabelWidth() const { return width - 16; }
    // Width a label line of a station may take: W ÷ min(max(a, b, 1), 4) − 8 for group sizes a, b.
    double stationLabelWidth() const;
};

inline size_t qHash(FlowStation::Way way, size_t seed = 0) noexcept {
    return qHash(int(way), seed);
}
