// Where a popover stands beside its anchor within a free area that starts below a panel at the top.
#include "UI/Common/Popover.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Edge = Popover::ArrowEdge;

// Checks the popover's top left corner for each requested edge, including the flip to the other
// side and the shift back into the area.
TEST(PopoverPlace, BesideItsAnchorAndNeverPastTheArea) {
    const QRect area(0, 14, 533, 386);
    struct Case {
        const char *name;
        QRect anchor;
        QSize size;
        Edge edge;
        QPoint origin;
    };
    // The area spans x 0 to 533 and y 14 to 400. In the fifth case 68 are free above the anchor
    // and 78 below, too little for 100, so the top goes to 14; the left moves from 100 to 533 -
    // 440 = 93.
    const Case cases[] = {
        {"hangs below as asked", {100, 50, 80, 20}, {200, 100}, Edge::top, {100, 70}},
        {"stands above where the area ends below", {100, 300, 80, 20}, {200, 100}, Edge::top, {100, 200}},
        {"stands above as asked", {100, 300, 80, 20}, {200, 100}, Edge::bottom, {100, 200}},
        {"hangs below where the panel leaves no room above",
         {100, 40, 80, 20},
         {200, 100},
         Edge::bottom,
         {100, 60}},
        {"over its anchor where neither side has room",
         {100, 82, 80, 240},
         {440, 100},
         Edge::bottom,
         {93, 14}},
        {"at the area's top when taller than the area", {100, 82, 80, 20}, {200, 500}, Edge::top, {100, 14}},
        {"moved in from the right edge", {500, 50, 30, 20}, {200, 100}, Edge::top, {333, 70}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Popover::origin(c.anchor, c.size, area, c.edge), c.origin) << c.name;
}

} // namespace
