// What the desktop's windowing allows, by Qt platform, and the choice of X11 at start.
#include "Platform/DesktopWindowing.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Checks how the platform name decides what windows may do, when the tray icon's rectangle counts
// as a place, the stacking hint, and the choice of platform at start. The name is passed in, so
// other platforms' answers are tested without running on them.
TEST(DesktopWindowing, capabilitiesByPlatform) {
    EXPECT_TRUE(DesktopWindowing(QStringLiteral("xcb")).canAnimateWindows());
    EXPECT_TRUE(DesktopWindowing(QStringLiteral("offscreen")).canAnimateWindows());
    const DesktopWindowing wayland(QStringLiteral("wayland"));
    EXPECT_FALSE(wayland.canPlaceWindows());
    EXPECT_FALSE(wayland.canMakeTranslucent());
    EXPECT_FALSE(DesktopWindowing(QStringLiteral("wayland-egl")).canPlaceWindows());
    // The running test platform.
    EXPECT_TRUE(DesktopWindowing().canPlaceWindows());
}

TEST(DesktopWindowing, trayGeometryOnlyOnceLaidOut) {
    DesktopWindowing windowing(QStringLiteral("xcb"));
    EXPECT_EQ(windowing.trayIconGeometry(), std::nullopt) << "no tray icon yet";
    std::optional<QRect> reported = QRect();
    // The provider captures the variable by reference, so each assignment below changes what the
    // next query gets.
    windowing.setTrayGeometryProvider([&reported] { return reported; });
    EXPECT_EQ(windowing.trayIconGeometry(), std::nullopt) << "an empty rectangle is no place";
    reported = QRect(0, 0, 22, 22);
    EXPECT_EQ(windowing.trayIconGeometry(), std::nullopt) << "an icon the tray has not taken in yet";
    reported = QRect(-1500, 0, 24, 24);
    // A negative x is a valid place: a screen can lie to the left of the primary one.
    EXPECT_EQ(windowing.trayIconGeometry(), QRect(-1500, 0, 24, 24));
    reported.reset();
    EXPECT_EQ(windowing.trayIconGeometry(), std::nullopt);
}

TEST(DesktopWindowing, keepOnTopSetsTheStackingHint) {
    DesktopWindowing windowing(QStringLiteral("offscreen"));
    QWindow window;
    windowing.setKeepOnTop(&window, true);
    EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
    windowing.setKeepOnTop(&window, false);
    EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint);
    // A null window has to be accepted; the test passes if the call returns.
    windowing.setKeepOnTop(nullptr, true);
}

TEST(DesktopWindowing, x11IsPreferredOnlyWhenNothingIsChosen) {
    EXPECT_EQ(DesktopWindowing::preferredPlatform(QString(), QStringLiteral(":0")), QStringLiteral("xcb"));
    // A platform already chosen wins even with an X display present, and without a display nothing
    // is preferred.
    EXPECT_EQ(DesktopWindowing::preferredPlatform(QStringLiteral("wayland"), QStringLiteral(":0")),
              std::nullopt);
    EXPECT_EQ(DesktopWindowing::preferredPlatform(QString(), QString()), std::nullopt);
}

} // namespace
