#include "Platform/DockStruts.h"

#include <gtest/gtest.h>

namespace {

using Strut = DockStruts::Strut;

// A strip along one edge over the whole of it, in a root window of 1600×600.
Strut top(std::uint32_t thickness, std::uint32_t fromX = 0, std::uint32_t toX = 1599) {
    return {0, 0, thickness, 0, 0, 0, 0, 0, fromX, toX, 0, 0};
}

// Two screens side by side in one root window: 800×600 at the left, 800×600 at the right.
TEST(DockStrutsTest, EachStripCutsOnlyTheScreenItLiesAlong) {
    const QSize root(1600, 600);
    const QRect left(0, 0, 800, 600);
    const QRect right(800, 0, 800, 600);
    const struct {
        const char *what;
        QList<Strut> struts;
        QRect screen;
        QRect free;
    } cases[] = {
        {"no panel", {}, left, left},
        {"a bar along the whole top", {top(20)}, left, QRect(0, 20, 800, 580)},
        {"a bar over the left screen only, seen from the right one", {top(20, 0, 799)}, right, right},
        {"a bar over the right screen only", {top(30, 800, 1599)}, right, QRect(800, 30, 800, 570)},
        {"a bottom panel", {{0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 1599}}, left, QRect(0, 0, 800, 576)},
        {"a left dock", {{48, 0, 0, 0, 0, 599, 0, 0, 0, 0, 0, 0}}, left, QRect(48, 0, 752, 600)},
        {"a right dock, of the right screen",
         {{0, 48, 0, 0, 0, 0, 0, 599, 0, 0, 0, 0}},
         right,
         QRect(800, 0, 752, 600)},
        {"the thicker of two top bars", {top(20), top(35, 0, 799)}, left, QRect(0, 35, 800, 565)},
        // Bad bytes from a window: never beyond the root window, never a crash.
        {"a strut larger than the root",
         {{0, 0, 0xffffffffu, 0, 0, 0, 0, 0, 0, 0xffffffffu, 0, 0}},
         left,
         QRect(0, 600, 800, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DockStruts::freeArea(c.screen, root, c.struts), c.free);
    }
}

} // namespace
