// Frames of the window animations, places and sizes of the panel-size window, the title strip and
// the pull towards the tray icon.
#include "App/MenuBar/GhostGeometry.h"
#include "App/MenuBar/NearStatusItem.h"
#include "App/MenuBar/PopOutGeometry.h"
#include "App/MenuBar/TitleStripHitTest.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The genie's two small frames are both centred sideways on the icon, whose middle is at 1012; the
// window's frame only limits the column's height.
TEST(GhostGeometry, genieColumnAndSliver) {
    // A 24-wide icon at the top of the screen: the column is 28 wide, 1.6 × 28 high, 6 under it.
    const auto frames = GhostGeometry::genieFrames(QRectF(1000, 0, 24, 22), QRectF(200, 100, 848, 672));
    // The icon ends at 22, so the column starts at 28. It is 44.8 high, well under the window's
    // 672.
    EXPECT_EQ(frames.column, QRectF(1012 - 14, 28, 28, 28 * 1.6));
    // The sliver is 14 by 4, half the column's width, and sits on the icon's middle at height 11,
    // from 9 to 13.
    EXPECT_EQ(frames.sliver, QRectF(1012 - 7, 9, 14, 4));
    // A wide icon keeps its width; a window lower than the column limits its height.
    const auto wide = GhostGeometry::genieFrames(QRectF(0, 0, 40, 20), QRectF(0, 0, 300, 50));
    // 40 is above the least width of 28 and is kept. Its height would be 40 × 1.6 = 64, more than
    // the window's 50, so 50 it is.
    EXPECT_EQ(wide.column.width(), 40);
    EXPECT_EQ(wide.column.height(), 50);
}

// The factor goes past the target in the direction of travel: above 1 when the area grows, below 1
// when it shrinks.
TEST(GhostGeometry, overshootGrowsAndShrinksFromTheTopLeft) {
    const QRectF small(100, 100, 340, 400);
    const QRectF large(100, 100, 900, 700);
    EXPECT_DOUBLE_EQ(GhostGeometry::overshootFactor(small.size(), large.size(), 0.03), 1.03);
    EXPECT_DOUBLE_EQ(GhostGeometry::overshootFactor(large.size(), small.size(), 0.04), 0.96);
    // 10 × 40 and 20 × 20 both cover 400; a tie is treated as shrinking.
    EXPECT_DOUBLE_EQ(GhostGeometry::overshootFactor(QSizeF(10, 40), QSizeF(20, 20), 0.04), 0.96)
        << "equal areas";
    // An amount of zero or less means no overshoot. Taken literally, -1 would give a factor of 0
    // and a frame without size.
    EXPECT_DOUBLE_EQ(GhostGeometry::overshootFactor(small.size(), large.size(), 0), 1);
    EXPECT_DOUBLE_EQ(GhostGeometry::overshootFactor(small.size(), large.size(), -1), 1);
    // The target is scaled with its top left corner fixed: 900 × 1.03 = 927 and 700 × 1.03 = 721.
    // QRectF compares with a tolerance, so the products need no special check.
    EXPECT_EQ(GhostGeometry::overshootRect(small, large, 0.03), QRectF(100, 100, 927, 721));
    // Here start and target have different corners, which shows that the target's corner is the
    // one that stays.
    EXPECT_EQ(GhostGeometry::overshootRect(large, QRectF(50, 60, 300, 200), 0.04), QRectF(50, 60, 288, 192));
}

TEST(GhostGeometry, flightAndCurves) {
    // 3 % of 200 by 100 is 6 by 3, half of it on either side, hence the corner at (-3, -1.5).
    EXPECT_EQ(GhostGeometry::grownAboutCentre(QRectF(0, 0, 200, 100), 0.03), QRectF(-3, -1.5, 206, 103));
    // Position and size are blended separately: the width goes from 10 to 30 and is 20 halfway,
    // the height from 10 to 40 and is 25.
    EXPECT_EQ(GhostGeometry::interpolate(QRectF(0, 0, 10, 10), QRectF(10, 20, 30, 40), 0.5),
              QRectF(5, 10, 20, 25));
    // A curve that missed 0 or 1 at its ends would make the frame jump as the animation starts or
    // stops.
    for (const QEasingCurve &curve :
         {GhostGeometry::easeInOut(), GhostGeometry::easeIn(), GhostGeometry::easeOut(),
          GhostGeometry::morphCurve(), GhostGeometry::flightCurve()}) {
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    }
    // The morph covers most of the way early; ease-in starts slowly.
    EXPECT_GT(GhostGeometry::morphCurve().valueForProgress(0.3), 0.8);
    EXPECT_LT(GhostGeometry::easeIn().valueForProgress(0.3), 0.2);
}

// Stored values may be absent, of the wrong type or out of range, and each reader has to turn them
// into something usable.
TEST(PopOutGeometry, storedSizesAndPlaces) {
    struct WidthCase {
        QVariant stored;
        double expected;
    };
    // Missing, unreadable, zero and negative widths give the default passed in, 340. Positive ones
    // are held between 300 and 640, so 200 becomes 300 and 900 becomes 640.
    const WidthCase widths[] = {{QVariant(), 340},
                                {QVariant(0.0), 340},
                                {QVariant(-5.0), 340},
                                {QVariant(200.0), 300},
                                {QVariant(900.0), 640},
                                {QVariant(420.0), 420},
                                {QVariant(QStringLiteral("abc")), 340}};
    for (const WidthCase &c : widths)
        EXPECT_EQ(PopOutGeometry::contentWidthFrom(c.stored, 340), c.expected)
            << c.stored.toString().toStdString();
    // No height is a valid answer here: it means the user never chose one, and zero counts the
    // same.
    EXPECT_EQ(PopOutGeometry::userHeightFrom(QVariant()), std::nullopt);
    EXPECT_EQ(PopOutGeometry::userHeightFrom(QVariant(0.0)), std::nullopt);
    EXPECT_EQ(PopOutGeometry::userHeightFrom(QVariant(512.0)), 512.0);

    EXPECT_EQ(PopOutGeometry::pointText(QPointF(12.5, 30)), QStringLiteral("{12.5, 30}"));
    // Writing and reading must match, with fractions and with negative values, which occur on a
    // screen left of the primary one.
    EXPECT_EQ(PopOutGeometry::parsePoint(QStringLiteral("{12.5, 30}")), QPointF(12.5, 30));
    EXPECT_EQ(PopOutGeometry::parsePoint(QStringLiteral("{-1440, 25}")), QPointF(-1440, 25));
    // Unreadable text gives the origin, while no text at all gives no point, so a caller can tell
    // the two apart.
    EXPECT_EQ(PopOutGeometry::parsePoint(QStringLiteral("not a point")), QPointF(0, 0));
    EXPECT_EQ(PopOutGeometry::parsePoint(std::nullopt), std::nullopt);

    EXPECT_EQ(PopOutGeometry::sizeText(QSizeF(900, 700)), QStringLiteral("{900, 700}"));
    EXPECT_EQ(PopOutGeometry::savedFullSize(QStringLiteral("{900, 700}")), QSizeF(900, 700));
    // A readable size is raised to the least size, 660 by 600, on both sides. With a side of zero,
    // as in the last check, the size is discarded whole and the default of 848 by 672 is used.
    EXPECT_EQ(PopOutGeometry::savedFullSize(QStringLiteral("{500, 400}")), QSizeF(660, 600));
    EXPECT_EQ(PopOutGeometry::savedFullSize(std::nullopt), QSizeF(848, 672));
    EXPECT_EQ(PopOutGeometry::savedFullSize(QStringLiteral("garbage")), QSizeF(848, 672));
    EXPECT_EQ(PopOutGeometry::savedFullSize(QStringLiteral("{0, 700}")), QSizeF(848, 672));
}

// The sources are tried in order: the panel, the stored point, the tray icon, the screen, and a
// fixed place when none is known. The checks drop them one after the other.
TEST(PopOutGeometry, whereANewWindowGoes) {
    using PopOutGeometry::initialTopLeft;
    const QRectF panel(900, 30, 340, 500);
    const QRectF item(1050, 0, 24, 24);
    const QRectF screen(0, 27, 1440, 873);
    // Out of the panel: its left edge, 70 below its top.
    EXPECT_EQ(initialTopLeft(panel, QPointF(5, 5), item, screen, 340, 70), QPointF(900, 100));
    // The icon and the screen are given too, but a stored point comes before them.
    EXPECT_EQ(initialTopLeft(std::nullopt, QPointF(5, 5), item, screen, 340, 70), QPointF(5, 5));
    // Centred under the tray icon, 70 below its bottom.
    EXPECT_EQ(initialTopLeft(std::nullopt, std::nullopt, item, screen, 340, 70), QPointF(1062 - 170, 94));
    // Centred on the main screen, 80 below the top of its free area.
    EXPECT_EQ(initialTopLeft(std::nullopt, std::nullopt, std::nullopt, screen, 340, 70),
              QPointF(720 - 170, 107));
    // Without a screen the result is that of one 1440 wide starting at the top: 720 - 170 = 550
    // across and 80 down.
    EXPECT_EQ(initialTopLeft(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 340, 70),
              QPointF(550, 80));

    using PopOutGeometry::keepOnScreen;
    const QList<QRectF> screens{QRectF(0, 25, 1440, 875), QRectF(1440, 0, 1920, 1080)};
    // The frame would end at 1640, so it moves left by 200 to end at 1440. Only the first screen
    // is passed, so the second one beside it cannot take the frame.
    EXPECT_EQ(keepOnScreen(QRectF(1300, 100, 340, 400), {screens[0]}), QRectF(1100, 100, 340, 400));
    // Both sides are corrected at once, and the top goes to 25, where the free area begins, not to
    // 0.
    EXPECT_EQ(keepOnScreen(QRectF(-50, 10, 340, 400), screens), QRectF(0, 25, 340, 400));
    // On the second screen it stays there.
    EXPECT_EQ(keepOnScreen(QRectF(2000, 500, 340, 400), screens), QRectF(2000, 500, 340, 400));
    // A screen no longer attached: onto the first.
    EXPECT_EQ(keepOnScreen(QRectF(5000, 5000, 340, 400), screens), QRectF(1100, 500, 340, 400));
    // Taller and wider than the screen: top and right edges inside.
    EXPECT_EQ(keepOnScreen(QRectF(0, 0, 1500, 1000), {screens[0]}), QRectF(-60, 25, 1500, 1000));
    // With no screens there is nothing to hold the frame to, so it comes back untouched.
    EXPECT_EQ(keepOnScreen(QRectF(-7, -7, 10, 10), {}), QRectF(-7, -7, 10, 10));
}

// Outside a resize the larger of the content's height and the user's height wins, and the current
// height is ignored. During a resize the current height is a lower bound.
TEST(PopOutGeometry, heightsFollowContentAndUser) {
    using PopOutGeometry::fittedHeight;
    // Content of 560 outgrows the user's 500; in the next check content of 300 does not, so the
    // window stays at 500.
    EXPECT_EQ(fittedHeight(false, 500, 560, 500.0), 560);
    EXPECT_EQ(fittedHeight(false, 560, 300, 500.0), 500);
    EXPECT_EQ(fittedHeight(false, 560, 300, std::nullopt), 300);
    EXPECT_EQ(fittedHeight(true, 450, 300, std::nullopt), 450) << "never shorter than the resize under way";
    EXPECT_EQ(fittedHeight(true, 250, 300, std::nullopt), 300);

    using PopOutGeometry::fittingSize;
    EXPECT_EQ(fittingSize(340, 512, 100, std::nullopt), QSizeF(340, 512));
    // A first height of zero means it is not known yet, and the second one is used in its place;
    // the result is never below 300 in these cases, as 10 shows.
    EXPECT_EQ(fittingSize(340, 0, 420, std::nullopt), QSizeF(340, 420));
    EXPECT_EQ(fittingSize(340, 0, 10, std::nullopt), QSizeF(340, 300));
    EXPECT_EQ(fittingSize(340, 512, 0, 600.0), QSizeF(340, 600));

    using PopOutGeometry::afterResize;
    using Outcome = PopOutGeometry::ResizeOutcome;
    // The width is held to at least 300. The height did not change from 500, so the user's earlier
    // choice survives.
    EXPECT_EQ(afterResize(QSizeF(250, 500), 500, 480, 500.0), (Outcome{300, 500.0}))
        << "width only keeps the height";
    // 482 is within a few points of the natural 480, so the user's height is forgotten and the
    // window follows its content again. 650, in the next check, is far enough off to be stored.
    EXPECT_EQ(afterResize(QSizeF(420, 482), 600, 480, 600.0), (Outcome{420, std::nullopt}));
    EXPECT_EQ(afterResize(QSizeF(420, 650), 480, 480, std::nullopt), (Outcome{420, 650.0}));
    EXPECT_EQ(PopOutGeometry::liveWidth(250, 340), 300.0);
    // A difference of 0.4 is no real change, so no new width is reported; the 250 above is
    // reported as the least width, 300.
    EXPECT_EQ(PopOutGeometry::liveWidth(340.4, 340), std::nullopt);

    // Fractions are dropped, not rounded: 420.6 is logged as 420.
    EXPECT_EQ(PopOutGeometry::resizedLogLine(QSizeF(420.6, 301.2), false),
              QStringLiteral("small window resized to 420×301"));
    EXPECT_EQ(PopOutGeometry::resizedLogLine(QSizeF(340, 512), true),
              QStringLiteral("small window back to its natural size (340×512)"));
}

TEST(PopOutGeometry, titleCloseButtonAndTearOff) {
    EXPECT_EQ(PopOutGeometry::windowTitle(QStringLiteral("Kestrune"), QStringLiteral("Needs attention")),
              QStringLiteral("Kestrune — Needs attention"));
    EXPECT_EQ(PopOutGeometry::windowTitle(QStringLiteral("Kestrune"), std::nullopt),
              QStringLiteral("Kestrune"));
    // Without a known button the usual place is assumed, which has the same centre as the standard
    // rectangle.
    EXPECT_EQ(PopOutGeometry::closeButtonCentre(std::nullopt), QPointF(20, 20));
    EXPECT_EQ(PopOutGeometry::closeButtonCentre(PopOutGeometry::closeButtonRect()), QPointF(20, 20));
    EXPECT_EQ(PopOutGeometry::headerInset(std::nullopt), (PopOutGeometry::HeaderInset{14, -10}));
    // The header starts right of the close button and keeps its baseline near the button's middle.
    EXPECT_EQ(PopOutGeometry::headerInset(PopOutGeometry::closeButtonRect()),
              (PopOutGeometry::HeaderInset{21, -4}));
    // The look changes only beyond a difference of 50: 150 - 100 is not enough, 151 - 100 is.
    EXPECT_FALSE(PopOutGeometry::tearOffWantsWindowLook(100, 150));
    EXPECT_TRUE(PopOutGeometry::tearOffWantsWindowLook(100, 151));
    EXPECT_FALSE(PopOutGeometry::tearOffWantsWindowLook(100, 140));
}

// A press in the strip moves the window unless the point belongs to something else: a resize edge,
// the close button or the header button.
TEST(TitleStripHitTest, whatAPressInTheStripDoes) {
    using TitleStripHitTest::hit;
    using Outcome = TitleStripHitTest::Outcome;
    const QSizeF window(340, 500);
    const QRectF close = PopOutGeometry::closeButtonRect();
    struct Case {
        QPointF point;
        int clicks;
        Outcome expected;
    };
    // The limits are checked from both sides. The strip is 34 high, so 33.9 drags and 34 does not;
    // the header button takes the last 44 of 340, so 295 drags and 300 does not. A second click
    // resets the size instead of dragging.
    const Case cases[] = {
        {{3, 20}, 1, Outcome::ignore},  // the left resize edge
        {{6, 20}, 1, Outcome::drag},    // 6 points in
        {{100, 3}, 1, Outcome::ignore}, // the top resize edge
        {{100, 6}, 1, Outcome::drag},    {{100, 33.9}, 1, Outcome::drag},
        {{100, 34}, 1, Outcome::ignore},                                 // below the strip
        {{337, 20}, 1, Outcome::ignore},                                 // the right resize edge
        {{300, 20}, 1, Outcome::ignore},                                 // the header button's area
        {{295, 20}, 1, Outcome::drag},   {{20, 20}, 1, Outcome::ignore}, // the close button
        {{30, 20}, 1, Outcome::ignore},                                  // within 4 points of it
        {{32, 20}, 1, Outcome::drag},    {{100, 20}, 2, Outcome::resetSize},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hit(c.point, window, close, c.clicks, 44), c.expected) << c.point.x() << "," << c.point.y();
    // The same point was ignored above because of the close button; without one it is part of the
    // strip.
    EXPECT_EQ(hit(QPointF(20, 20), window, std::nullopt, 1, 44), Outcome::drag) << "no close button";
}

TEST(NearStatusItem, pullTowardsTheTrayIcon) {
    const QRectF item(1000, 0, 24, 24);
    // Builds a window from the middle of its top edge, the point that is measured against the
    // icon; half its width is 170.
    const auto at = [](double centreX, double top) { return QRectF(centreX - 170, top, 340, 400); };
    EXPECT_TRUE(NearStatusItem::isNear(at(1012, 30), item, 60));
    // Within half the width plus 60 of the icon's bottom middle, sideways.
    EXPECT_TRUE(NearStatusItem::isNear(at(1012 + 229, 24), item, 60));
    // The limit sideways is 170 + 60 = 230, so 229 is near and 231 is not.
    EXPECT_FALSE(NearStatusItem::isNear(at(1012 + 231, 24), item, 60));
    // Its top no lower than 60 under the icon.
    EXPECT_TRUE(NearStatusItem::isNear(at(1012, 83), item, 60));
    // The icon ends at 24 and 24 + 60 = 84; a top exactly there is already too far.
    EXPECT_FALSE(NearStatusItem::isNear(at(1012, 84), item, 60));
    EXPECT_FALSE(NearStatusItem::isNear(at(1012, 30), std::nullopt, 60));
}

} // namespace

#include "App/MenuBar/PanelPlacement.h"

namespace {

// The icon's place comes first, then the click, then the corner of the first screen. Whatever is
// chosen is afterwards held inside the free area of the screen it belongs to.
TEST(PanelPlacement, underTheIconTheClickOrTheCorner) {
    using PanelPlacement::topLeft;
    const QList<QRectF> screens{QRectF(0, 27, 1440, 873), QRectF(1440, 0, 1920, 1040)};
    const QSizeF size(340, 500);
    struct Case {
        const char *what;
        std::optional<QRectF> icon;
        std::optional<QPointF> click;
        QList<QRectF> areas;
        QPointF expected;
    };
    // Two cases need more than centring. The bottom tray's icon starts at 1045, and 4 above it
    // would be 1041, outside the area ending at 1040, so the panel ends at 1040. On the short
    // screen a panel from 28 would end at 528, past the limit of 530 - 4 = 526, so it starts at 26
    // and gives up part of the gap to the icon.
    const Case cases[] = {
        {"centred under the icon, 4 below it", QRectF(1000, 2, 24, 22), QPointF(5, 5), screens,
         QPointF(1012 - 170, 28)},
        {"near the right edge: 4 in from it, as from the icon", QRectF(1420, 2, 20, 22), std::nullopt,
         screens, QPointF(1440 - 4 - 340, 28)},
        {"near the left edge: 4 in from it", QRectF(0, 2, 20, 22), std::nullopt, screens, QPointF(4, 28)},
        {"near the second screen's right edge", QRectF(3350, 0, 10, 20), std::nullopt, screens,
         QPointF(3360 - 4 - 340, 24)},
        {"a tray at the bottom: above the icon", QRectF(3000, 1045, 24, 24), std::nullopt, screens,
         QPointF(3012 - 170, 1040 - 500)},
        {"a tray at the bottom-left corner: 4 from the left edge", QRectF(1440, 1045, 24, 24), std::nullopt,
         screens, QPointF(1444, 1040 - 500)},
        {"no icon place: under the click", std::nullopt, QPointF(700, 10), screens, QPointF(700.5 - 170, 27)},
        {"neither: the top-right corner, 4 in from both edges", std::nullopt, std::nullopt, screens,
         QPointF(1440 - 4 - 340, 27 + 4)},
        {"no screens known", std::nullopt, std::nullopt, {}, QPointF(1440 - 4 - 340, 4)},
        {"a short screen under a top tray: 4 above its bottom",
         QRectF(500, 0, 24, 24),
         std::nullopt,
         {QRectF(0, 24, 1024, 506)},
         QPointF(512 - 170, 530 - 4 - 500)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(topLeft(size, c.icon, c.click, c.areas), c.expected) << c.what;
}

TEST(PanelPlacement, keepsTheTraysGapFromEveryScreenEdge) {
    using PanelPlacement::gap;
    // The area ends at 800 and the icons lie outside it, above from 3 to 27 and below from 803,
    // with room for both gaps and a panel 420 high.
    const QRectF area(0, 30, 1280, 770);
    const QSizeF size(340, 420);
    // Icons along a top tray and along a bottom tray, from one corner to the other.
    for (int x = 0; x <= 1280; x += 16) {
        for (const bool top : {true, false}) {
            const QRectF icon = top ? QRectF(x, 3, 24, 24) : QRectF(x, 803, 24, 24);
            // At x = 0 the icon's middle is 12 and a centred panel would start at -158, so it is
            // held at the gap; at x = 640 it stays centred, from 482. The sweep thus covers both
            // corners and the free stretch between them.
            const QRectF frame(PanelPlacement::topLeft(size, icon, std::nullopt, {area}), size);
            SCOPED_TRACE(testing::Message() << "icon at " << x << (top ? " top" : " bottom"));
            EXPECT_GE(frame.left(), area.left() + gap);
            EXPECT_LE(frame.right(), area.right() - gap);
            if (top) {
                // An equality, since the distance to the icon must be exact: 27 + 4 = 31. The
                // distance to the far edge is only a lower limit.
                EXPECT_EQ(frame.top(), icon.bottom() + gap);
                EXPECT_LE(frame.bottom(), area.bottom() - gap);
            } else {
                // Mirrored for the bottom tray: the panel ends at 803 - 4 = 799, and the far edge
                // is now the top.
                EXPECT_EQ(frame.bottom(), icon.top() - gap);
                EXPECT_GE(frame.top(), area.top() + gap);
            }
        }
    }
}

} // namespace
