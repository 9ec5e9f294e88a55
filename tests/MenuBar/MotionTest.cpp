// The full-size / panel-size morph with and without Reduce Motion, its admin lock and its
// watchdog; the genie into and out of the tray icon.
#include "MenuBarFixture.h"

#include "App/MenuBar/PopOutGeometry.h"
#include "UI/MainWindow/MainWindow.h"
#include "UI/MenuBar/MenuBarGenie.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

class Motion : public MenuBarFixture {
protected:
    void SetUp() override {
        MenuBarFixture::SetUp();
        windowing->tray = QRect(400, 0, 24, 24);
        makeModel();
        fullWindow->resize(700, 500);
        fullWindow->move(40, 30);
    }
    void showFull() {
        fullWindow->show();
        deliver();
    }
    // Stalls every running animation and moves time past its watchdog, until nothing runs.
    void starveAnimations() {
        for (int round = 0; round < 8 && !WindowAnimation::running().isEmpty(); ++round) {
            for (WindowAnimation *animation : WindowAnimation::running())
                animation->stallForTesting();
            advance(1500);
        }
    }
};

TEST_F(Motion, WithReduceMotionTheWindowsSwapAtOnce) {
    motion->set(true);
    showFull();
    StatusPopOut::shared().shrinkMainWindow();
    EXPECT_TRUE(StatusPopOut::shared().isMorphing());
    EXPECT_EQ(defaults->stringForKey(StatusPopOut::fullSizeKey), QStringLiteral("{700, 500}"));
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("full-size window → panel-size window (Panel Size button)")));
    deliver();
    EXPECT_FALSE(StatusPopOut::shared().isMorphing());
    EXPECT_FALSE(fullWindow->isVisible());
    QWidget *popOut = controller().window();
    ASSERT_TRUE(popOut && popOut->isVisible());
    EXPECT_TRUE(controller().isOpen());
    EXPECT_EQ(popOut->pos(), QPoint(40, 30)) << "on the full window's top-left corner";
    EXPECT_EQ(popOut->windowOpacity(), 1.0);
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("window morph: at once — Reduce Motion is on")));
    EXPECT_EQ(fullWindowRequests, 0) << "shrinking asks for no full window";

    // And back: the full window at its stored size (raised to 660 × 600), at the small window's corner.
    popOut->move(60, 20);
    StatusPopOut::shared().growToFullSize();
    deliver();
    EXPECT_FALSE(StatusPopOut::shared().isMorphing());
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_EQ(fullWindow->size(), QSize(700, 600));
    const QRectF expected =
        PopOutGeometry::keepOnScreen(QRectF(QPointF(60, 20), QSizeF(fullWindow->frameGeometry().size())),
                                     {QRectF(QGuiApplication::primaryScreen()->availableGeometry())});
    EXPECT_EQ(fullWindow->pos(), expected.topLeft().toPoint());
    EXPECT_EQ(fullWindow->windowOpacity(), 1.0);
    EXPECT_EQ(fullWindowRequests, 1) << "growing counts as asking for the full window";
    EXPECT_FALSE(popOut->isVisible());
    EXPECT_FALSE(controller().isOpen());
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("panel-size window → full-size window")));
}

TEST_F(Motion, AnAnimatedMorphEndsWithoutGhosts) {
    showFull();
    StatusPopOut::shared().shrinkToPanel(fullWindow, true, QStringLiteral("test"));
    deliver();
    EXPECT_EQ(WindowGhost::liveGhosts().size(), 2) << "both windows' snapshots fly";
    EXPECT_FALSE(fullWindow->isVisible()) << "swapped out at the start";
    // A second request while it runs does nothing.
    StatusPopOut::shared().growToFullSize();
    ASSERT_TRUE(settle([] { return !StatusPopOut::shared().isMorphing(); }));
    EXPECT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }));
    EXPECT_EQ(controller().window()->windowOpacity(), 1.0);
    EXPECT_TRUE(controller().isOpen());
    EXPECT_FALSE(fullWindow->isVisible());
}

TEST_F(Motion, AMorphWhoseAnimationNeverEndsIsFinishedByTheWatchdog) {
    showFull();
    StatusPopOut::shared().shrinkToPanel(fullWindow, true, QStringLiteral("test"));
    deliver();
    ASSERT_FALSE(WindowAnimation::running().isEmpty());
    starveAnimations();
    EXPECT_FALSE(StatusPopOut::shared().isMorphing());
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
    EXPECT_EQ(controller().window()->windowOpacity(), 1.0) << "no window left invisible";
    EXPECT_TRUE(controller().isOpen());

    // The same when growing.
    StatusPopOut::shared().growToFullSize();
    deliver();
    starveAnimations();
    EXPECT_FALSE(StatusPopOut::shared().isMorphing());
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_EQ(fullWindow->windowOpacity(), 1.0);
}

TEST_F(Motion, AStalledMorphIsEndedEvenWhenItsStagesNeverRun) {
    showFull();
    StatusPopOut::shared().shrinkToPanel(fullWindow, true, QStringLiteral("test"));
    // The deferred half never gets to run (its window went away); the morph still ends.
    EXPECT_TRUE(StatusPopOut::shared().isMorphing());
    controller().window()->setWindowOpacity(0);
    advance(StatusPopOut::shrinkMs + 3000);
    deliver();
    EXPECT_FALSE(StatusPopOut::shared().isMorphing());
    EXPECT_EQ(controller().window()->windowOpacity(), 1.0);
    EXPECT_TRUE(controller().isOpen()) << "the swap is completed without animation";
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_TRUE(WindowAnimation::running().isEmpty()) << "the late second half does not start";
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
}

TEST_F(Motion, GrowingWhileLockedWaitsForThePassword) {
    motion->set(true);
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("secret")));
    AdminLock::shared().lock(QStringLiteral("test"));
    controller().popOut(nullptr);
    deliver();
    StatusPopOut::shared().openFullWindow();
    EXPECT_TRUE(StatusPopOut::shared().showingUnlock());
    EXPECT_TRUE(AdminLock::shared().showingUnlock());
    EXPECT_FALSE(fullWindow->isVisible());

    ASSERT_TRUE(AdminLock::shared().unlock(QStringLiteral("secret")));
    deliver();
    EXPECT_FALSE(fullWindow->isVisible()) << "0.35 s after the unlock";
    advance(StatusPopOut::growAfterUnlockMs);
    deliver();
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_FALSE(controller().isOpen());

    // Cancelling the sheet drops the pending grow.
    AdminLock::shared().lock(QStringLiteral("test"));
    fullWindow->hide();
    controller().popOut(nullptr);
    StatusPopOut::shared().openFullWindow();
    AdminLock::shared().clearAfterUnlock();
    AdminLock::shared().setShowingUnlock(false);
    EXPECT_FALSE(StatusPopOut::shared().showingUnlock());
    advance(1000);
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_TRUE(controller().isOpen());
}

// The full window, never shown before (its frame unknown until it shows), grows out of a small
// window at the bottom-right corner of the screen: it stands inside the free area with its frame, and
// a stored size larger than this screen gives way to it.
TEST_F(Motion, TheFullWindowFitsTheScreenWithItsFrame) {
    motion->set(true);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QString savedSize;
    };
    const Case cases[] = {{"a size that fits", QStringLiteral("{700, 500}")},
                          {"a size from a larger screen", QStringLiteral("{1500, 1400}")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete fullWindow.data();
        fullWindow = new QWidget();
        fullWindow->setObjectName(QStringLiteral("main"));
        fullWindow->setWindowTitle(QStringLiteral("Kestrune full window"));
        defaults->set(StatusPopOut::fullSizeKey, c.savedSize);
        controller().popOut(nullptr);
        deliver();
        QWidget *popOut = controller().window();
        ASSERT_TRUE(popOut && popOut->isVisible());
        popOut->move(area.right() + 1 - popOut->width(), area.bottom() + 1 - popOut->height());
        StatusPopOut::shared().growToFullSize();
        deliver();
        ASSERT_TRUE(fullWindow->isVisible());
        EXPECT_TRUE(area.contains(fullWindow->frameGeometry()))
            << "frame " << fullWindow->frameGeometry().bottom() << "/" << fullWindow->frameGeometry().right()
            << " in " << area.bottom() << "/" << area.right();
        EXPECT_GT(fullWindow->frameGeometry().height(), fullWindow->height()) << "a frame, counted";
        fullWindow->hide();
    }
}

// The real full window keeps itself inside the free area, with its frame, wherever it is shown.
TEST_F(Motion, TheFullWindowKeepsItsFrameInsideTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow window;
    window.resize(600, 400);
    window.move(area.right() - 300, area.bottom() - 100);
    window.show();
    deliver();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    // Grown past the foot of the screen while open, it moves up.
    window.resize(600, area.height() - 60);
    deliver();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

TEST_F(Motion, GrowingFromThePanelPopsOutFirst) {
    motion->set(true);
    MenuBarEnvironment::shared().clickStatusButton();
    ASSERT_TRUE(panel && panel->isVisible());
    StatusPopOut::shared().growFromPanel();
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("tray panel → pops out → grows to full size")));
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(controller().isOpen());
    EXPECT_EQ(controller().window()->pos(), panel->pos() + QPoint(0, 70)) << "out of the panel";
    EXPECT_FALSE(fullWindow->isVisible());
    advance(StatusPopOut::growAfterPopOutMs);
    deliver();
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_FALSE(controller().isOpen());

    // Without the panel or the small window, the application shell shows the full window.
    fullWindow->hide();
    StatusPopOut::shared().growFromPanel();
    EXPECT_EQ(fullWindowShows, 1);
}

TEST_F(Motion, TheGenieStowsAfterTheTrayIconAppearsOrGivesUp) {
    // No tray icon on screen: it looks every 0.2 s, then puts the window away without a genie.
    windowing->tray.reset();
    showFull();
    MenuBarGenie::shared().stow(fullWindow);
    for (int i = 0; i < 9; ++i)
        advance(200);
    EXPECT_TRUE(fullWindow->isVisible()) << "nine retries";
    advance(200);
    EXPECT_FALSE(fullWindow->isVisible()) << "gone at the tenth";
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());

    // With the icon: a ghost shrinks into it and goes.
    windowing->tray = QRect(400, 0, 24, 24);
    showFull();
    MenuBarGenie::shared().stow(fullWindow);
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_EQ(WindowGhost::liveGhosts().size(), 1);
    EXPECT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }));

    // Reduce Motion: away at once.
    motion->set(true);
    showFull();
    MenuBarGenie::shared().stow(fullWindow);
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
}

TEST_F(Motion, ClosingWindowsGetTheGenieOnlyWhenTheyAreFullWindows) {
    MenuBarGenie::shared().install();
    showFull();
    fullWindow->close();
    EXPECT_EQ(WindowGhost::liveGhosts().size(), 1);
    starveAnimations();
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty()) << "its watchdog ends a stalled genie";

    QWidget other;
    other.setObjectName(QStringLiteral("settings"));
    other.show();
    other.close();
    QDialog sheet(fullWindow);
    showFull();
    sheet.show();
    sheet.close();
    EXPECT_TRUE(WindowGhost::liveGhosts().isEmpty());
}

TEST_F(Motion, UnstowGrowsTheWindowOutOfTheTrayIcon) {
    EXPECT_TRUE(MenuBarGenie::shared().showGrowing(fullWindow));
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_TRUE(MenuBarGenie::shared().isUnstowing(fullWindow));
    EXPECT_FALSE(MenuBarGenie::shared().showGrowing(fullWindow)) << "already under way";
    ASSERT_TRUE(settle([&] { return !MenuBarGenie::shared().isUnstowing(fullWindow); }));
    EXPECT_EQ(fullWindow->windowOpacity(), 1.0);
    EXPECT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }));

    // Without a tray icon or with Reduce Motion, the caller shows the window itself.
    fullWindow->hide();
    windowing->tray.reset();
    EXPECT_FALSE(MenuBarGenie::shared().showGrowing(fullWindow));
    windowing->tray = QRect(400, 0, 24, 24);
    motion->set(true);
    EXPECT_FALSE(MenuBarGenie::shared().showGrowing(fullWindow));
}

} // namespace

#include "UI/MenuBar/ShrinkWhenLocked.h"

namespace {

TEST_F(Motion, AFullWindowShrinksWhileLocked) {
    motion->set(true);
    ShrinkWhenLocked *watch = ShrinkWhenLocked::attach(fullWindow);
    EXPECT_EQ(ShrinkWhenLocked::attach(fullWindow), watch);
    showFull();
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("secret")));
    deliver();
    EXPECT_TRUE(fullWindow->isVisible()) << "open lock";

    // The lock closes with the window on screen: it shrinks.
    AdminLock::shared().lock(QStringLiteral("lock clicked"));
    deliver();
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_TRUE(controller().isOpen());
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .contains(QStringLiteral("full-size window → panel-size window (locked)")));

    // Brought forward while locked: it shrinks again at once.
    controller().closeWindow(false);
    showFull();
    deliver();
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_TRUE(controller().isOpen());

    // Unlocked it stays.
    ASSERT_TRUE(AdminLock::shared().unlock(QStringLiteral("secret")));
    controller().closeWindow(false);
    showFull();
    deliver();
    EXPECT_TRUE(fullWindow->isVisible());
}

} // namespace
