// The launch beacon's rows, sizes and places.
#include "App/MenuBar/LaunchBeaconLayout.h"

#include "QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QList<SlotID> slotList(int sources) {
    QList<SlotID> ids{SlotID::destination()};
    for (int i = 1; i <= sources; ++i)
        ids << (i <= 3 ? SlotID::fixedIDs().at(i) : SlotID{QStringLiteral("EXTRA-%1").arg(i)});
    return ids;
}

TEST(LaunchBeaconLayout, statusBubbleRows) {
    using LaunchBeaconLayout::statusBubbleRows;
    using Rows = LaunchBeaconLayout::Rows;
    const auto all = [](const SlotID &) { return true; };
    const auto none = [](const SlotID &) { return false; };

    // Three folders, all fine: all of them.
    EXPECT_EQ(statusBubbleRows(slotList(2), all, none), (Rows{slotList(2), 0}));
    EXPECT_EQ(LaunchBeaconLayout::statusBubbleHeight(3, 0, false, true), 104.5);

    // Eight shown, two unavailable: those first, then the first four others, two left out.
    const QList<SlotID> eight = slotList(7);
    const QSet<QString> broken{QStringLiteral("source3"), QStringLiteral("EXTRA-6")};
    const auto unavailable = [&](const SlotID &id) { return broken.contains(id.raw); };
    const Rows rows = statusBubbleRows(eight, all, unavailable);
    EXPECT_EQ(rows.rows, (QList<SlotID>{SlotID::source3(), eight[6], SlotID::destination(), SlotID::source1(),
                                        SlotID::source2(), eight[4]}));
    EXPECT_EQ(rows.leftOut, 2);
    EXPECT_EQ(LaunchBeaconLayout::statusBubbleHeight(6, 2, true, true), 190.5);
    EXPECT_EQ(LaunchBeaconLayout::statusBubbleHeight(0, 0, false, false), 122);

    // Switched off: only the destination and "source1" stay listed.
    const Rows off = statusBubbleRows(slotList(3), none, none);
    EXPECT_EQ(off.rows, (QList<SlotID>{SlotID::destination(), SlotID::source1()}));
    EXPECT_EQ(off.leftOut, 0);
}

// The tray icon at either end of a 1600×1000 screen whose taskbar (40 high) holds it: the bubble
// points at it from the side with room, always inside the free area.
TEST(LaunchBeaconLayout, theBubbleStandsOnTheSideWithRoom) {
    using LaunchBeaconLayout::bubbleFrame;
    struct Case {
        const char *name;
        QRectF available;
        QRectF icon;
        bool below;
        double top;
    };
    const Case cases[] = {
        {"taskbar at the top", QRectF(0, 40, 1600, 960), QRectF(1500, 8, 24, 24), true, 40},
        {"taskbar at the bottom", QRectF(0, 0, 1600, 960), QRectF(1500, 968, 24, 24), false, 960 - 74},
        {"no taskbar, icon at the foot", QRectF(0, 0, 1600, 1000), QRectF(1500, 976, 24, 24), false,
         976 - 2 - 74},
        {"icon in the middle", QRectF(0, 0, 1600, 1000), QRectF(700, 500, 24, 24), true, 526},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchBeaconLayout::Screen screen{QRectF(0, 0, 1600, 1000), c.available};
        const auto placed = bubbleFrame(c.icon, 250, 74, {screen});
        EXPECT_EQ(placed.below, c.below);
        EXPECT_EQ(placed.frame.top(), c.top);
        EXPECT_TRUE(c.available.contains(placed.frame)) << placed.frame.top() << " " << placed.frame.left();
        EXPECT_EQ(placed.frame.left() + placed.arrowX, c.icon.center().x()) << "the arrow's tip at the icon";
    }
}

// A panel along the left or the right edge (28 wide) holds the icon: the bubble stands beside it in
// the free area, level with it, its arrow on the side facing the icon and its tip at the icon's middle.
TEST(LaunchBeaconLayout, besideAnIconInAVerticalPanel) {
    using LaunchBeaconLayout::bubbleFrame;
    using Beside = LaunchBeaconLayout::Bubble::Beside;
    struct Case {
        const char *name;
        QRectF available;
        QRectF icon;
        Beside beside;
    };
    const Case cases[] = {
        {"panel on the left, icon at the top", QRectF(28, 0, 996, 600), QRectF(2, 4, 24, 24), Beside::right},
        {"panel on the left, icon at the foot", QRectF(28, 0, 996, 600), QRectF(2, 572, 24, 24),
         Beside::right},
        {"panel on the right", QRectF(0, 0, 996, 600), QRectF(998, 300, 24, 24), Beside::left},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchBeaconLayout::Screen screen{QRectF(0, 0, 1024, 600), c.available};
        const auto placed = bubbleFrame(c.icon, 250, 74, {screen});
        EXPECT_EQ(placed.beside, c.beside);
        EXPECT_TRUE(c.available.contains(placed.frame)) << placed.frame.top() << " " << placed.frame.left();
        EXPECT_EQ(placed.frame.size(),
                  QSizeF(250 + LaunchBeaconLayout::arrowDepth, 74 - LaunchBeaconLayout::arrowDepth));
        if (c.beside == Beside::right)
            EXPECT_EQ(placed.frame.left(), c.icon.right() + 2);
        else
            EXPECT_EQ(placed.frame.right(), c.icon.left() - 2);
        EXPECT_EQ(placed.frame.top() + placed.arrowY, c.icon.center().y()) << "the arrow's tip at the icon";
    }
}

TEST(LaunchBeaconLayout, bubbleAndRingPlaces) {
    using LaunchBeaconLayout::bubbleFrame;
    const LaunchBeaconLayout::Screen screen{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
    // An icon at the right edge: the bubble stays 8 inside, the arrow moves right.
    const QRectF right(1420, 0, 20, 24);
    const auto atRight = bubbleFrame(right, 330, 104.5, {screen});
    EXPECT_EQ(atRight.frame, QRectF(1440 - 330 - 8, 26, 330, 104.5));
    EXPECT_EQ(atRight.arrowX, 1430 - (1440 - 330 - 8));
    // Centred under an icon in the middle.
    const auto middle = bubbleFrame(QRectF(700, 0, 40, 24), 250, 74, {screen});
    EXPECT_EQ(middle.frame, QRectF(720 - 125, 26, 250, 74));
    EXPECT_EQ(middle.arrowX, 125);
    // At the left edge.
    EXPECT_EQ(bubbleFrame(QRectF(0, 0, 20, 24), 250, 74, {screen}).frame.left(), 8);
    // No screen under the icon: centred as it is.
    EXPECT_EQ(bubbleFrame(QRectF(5000, 0, 20, 24), 250, 74, {screen}).frame.left(), 5010 - 125);

    EXPECT_EQ(LaunchBeaconLayout::ringFrame(QRectF(1000, 0, 24, 24)), QRectF(980, -20, 64, 64));

    // An icon on a screen left of the primary (negative x) counts; one off every screen does not.
    const QList<QRectF> frames{QRectF(0, 0, 1440, 900), QRectF(-1920, 0, 1920, 1080)};
    EXPECT_TRUE(LaunchBeaconLayout::itemIsOnScreen(QRectF(-300, 0, 24, 24), frames));
    EXPECT_TRUE(LaunchBeaconLayout::itemIsOnScreen(QRectF(0, 0, 24, 24), frames));
    EXPECT_FALSE(LaunchBeaconLayout::itemIsOnScreen(QRectF(5000, 0, 24, 24), frames));
}

TEST(LaunchBeaconLayout, noticeStandsInForTheBubbles) {
    using LaunchBeaconLayout::Notice;
    EXPECT_EQ(
        LaunchBeaconLayout::notice(false, {}, 0, false),
        (Notice{QStringLiteral("Kestrune is running"), QStringLiteral("Backups and settings are up here.")}));
    EXPECT_EQ(
        LaunchBeaconLayout::notice(
            true, {QStringLiteral("Destination — Archive"), QStringLiteral("Main Images — gone")}, 2, true),
        (Notice{QStringLiteral("Kestrune is running"),
                QStringLiteral(
                    "Destination — Archive\nMain Images — gone\n…and 2 more OK\nClick to open Kestrune")}));
}

} // namespace
