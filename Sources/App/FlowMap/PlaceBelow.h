#pragma once

#include <QPointF>
#include <QSizeF>

// Where the information bubble goes: centred under its node and kept inside the map; above the node
// when it does not fit below, and against the map's bottom edge when it fits neither way.
struct PlaceBelow {
    // The bubble's top centre when it sits below the node.
    QPointF anchor;
    // The y of the node's top edge; the bubble's bottom edge when it sits above.
    double top = 0;
    // The map's size.
    QSizeF size;

    // The bubble's top-left corner in the map for a bubble of this size (zero before it is measured).
    QPointF origin(const QSizeF &bubbleSize) const;
};
