// Where the panel-size window opens when the start shows it: under the tray icon when its place is
// known, at the saved place on later starts, and never before the tray icon has a place to go by
// unless that takes too long.
#include "AppLaunchFixture.h"

#include "App/AppShell.h"
#include "App/MenuBar/PopOutGeometry.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "UI/App/WindowShell.h"

#include <QElapsedTimer>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

AppShell::StartDecision panelWindowStart() {
    AppShell::StartDecision decision;
    decision.show = AppShell::StartDecision::Show::panelWindow;
    decision.logLine = QStringLiteral("start shows: panel-size window");
    return decision;
}

struct PlaceWait {
    const char *name;
    // After how many looks the tray icon's place is known; -1: never.
    int knownAfterLooks;
    // Whether the window opens only once the place is known.
    bool opensWhenKnown;
};

class StartPlacementWait : public ::testing::TestWithParam<PlaceWait> {};

TEST_P(StartPlacementWait, ThePanelSizeWindowWaitsForTheTrayIconsPlaceWithinALimit) {
    const PlaceWait row = GetParam();
    WindowShell shell(
        AppRole::LaunchState{},
        std::make_shared<UserDefaults>(QStringLiteral("test"), std::make_shared<MemoryDefaultsStorage>()));
    int looks = 0;
    int looksAtOpen = -1;
    WindowShell::Hooks hooks;
    hooks.popOut = [&] { looksAtOpen = looks; };
    hooks.popOutPlaceKnown = [&] {
        ++looks;
        return row.knownAfterLooks >= 0 && looks > row.knownAfterLooks;
    };
    shell.setHooks(hooks);
    shell.applyStartDecision(panelWindowStart(), true);
    if (row.knownAfterLooks == 0) {
        EXPECT_EQ(looksAtOpen, 1) << "a known place opens it at once";
        return;
    }
    EXPECT_EQ(looksAtOpen, -1) << "not before the tray icon has a place";
    ASSERT_TRUE(EventLoopWait::until([&] { return looksAtOpen >= 0; },
                                     WindowShell::placeWaitStepMs * WindowShell::placeWaitSteps + 20000));
    if (row.opensWhenKnown)
        EXPECT_EQ(looksAtOpen, row.knownAfterLooks + 1) << "opens as soon as the place is known";
    else
        EXPECT_EQ(looksAtOpen, WindowShell::placeWaitSteps) << "opens anyway once the wait is over";
}

INSTANTIATE_TEST_SUITE_P(Rows, StartPlacementWait,
                         ::testing::Values(PlaceWait{"known", 0, true}, PlaceWait{"soon", 3, true},
                                           PlaceWait{"never", -1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The launch sequence with the windowing fake: the first start puts the panel-size window under
// the tray icon, a later one at its saved place.
class StartPlacement : public AppLaunchFixture {
protected:
    void start(const std::optional<QString> &savedTopLeft) {
        QVariantMap values = backupStationSettings(makeFolder(QStringLiteral("Archive")),
                                                   makeFolder(QStringLiteral("Capture")));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("small"));
        if (savedTopLeft)
            values.insert(QStringLiteral("popOutWindow.topLeft"), *savedTopLeft);
        writeSettings(values);
        trayGeometry = QRect(400, 0, 24, 24);
        launch();
    }
};

TEST_F(StartPlacement, TheFirstStartOpensThePanelSizeWindowUnderTheTrayIcon) {
    start(std::nullopt);
    QWidget *popOut = app->windows()->popOutWindow();
    ASSERT_TRUE(popOut && popOut->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    EXPECT_NEAR(popOut->geometry().left() + popOut->width() / 2.0, 412, 1) << "centred under the tray icon";
    EXPECT_GT(popOut->geometry().top(), 24) << "below it";
    EXPECT_LT(popOut->geometry().top(), 24 + 200);
}

TEST_F(StartPlacement, ALaterStartUsesTheSavedPlace) {
    start(QStringLiteral("{120, 140}"));
    QWidget *popOut = app->windows()->popOutWindow();
    ASSERT_TRUE(popOut && popOut->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(popOut->geometry().topLeft(), QPoint(120, 140));
}

} // namespace
