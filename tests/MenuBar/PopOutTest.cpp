// The panel-size window: where it opens, its title, keep on top, the stored place and size, the
// title strip's drag (also when its release never comes), the pull back into the tray icon's
// panel, the edge resize, the close button, and tearing the panel off.
#include "MenuBarFixture.h"

#include "App/MenuBar/PopOutGeometry.h"
#include "UI/MenuBar/PopOutRoot.h"
#include "UI/MenuBar/WindowCloseButton.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// Drives the panel-size window through its controller with simulated mouse input and checks the
// window, the stored defaults and the log. Tests build the model first, open the window or the
// tray panel, act, and call deliver() before checking effects that need not land at once. The
// defaults carry place, width and keep on top from one controller to the next, so
// StatusPopOut::reset() followed by open() shows what a fresh controller reads back. Reduce Motion
// is on unless a test turns it off, so a close normally leaves no animation to wait for.
class PopOut : public MenuBarFixture {
protected:
    void SetUp() override {
        MenuBarFixture::SetUp();
        // The icon's centre is x 412 and its bottom edge y 24. Expected places in the tests are
        // worked out from these numbers.
        windowing->tray = QRect(400, 0, 24, 24);
        motion->set(true);
    }
    // A pointer taken here belongs to the current controller's window: after StatusPopOut::reset()
    // the tests call open() again and use the new one.
    QWidget *open() {
        controller().popOut(nullptr);
        deliver();
        return controller().window();
    }
    QPoint global(QWidget *window, QPoint local) { return window->mapToGlobal(local); }
    // A press, moves and a release in the window, as the person makes them.
    void press(QWidget *window, QPoint local) { QTest::mousePress(window, Qt::LeftButton, {}, local); }
    void moveTo(QWidget *window, QPoint local) { QTest::mouseMove(window, local); }
    // Moves the mouse to a screen point (the window may move under it).
    void moveToGlobal(QWidget *window, QPoint point) {
        // The local point is worked out afresh on each call: a drag shifts the window's origin, so
        // an old local point would name another place on the screen.
        QTest::mouseMove(window, window->mapFromGlobal(point));
    }
    void releaseAtGlobal(QWidget *window, QPoint point) {
        QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(point));
    }
    void release(QWidget *window, QPoint local) { QTest::mouseRelease(window, Qt::LeftButton, {}, local); }
    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The tray panel and the panel-size window show their tooltips (the flip button's, the padlock's)
// also while another window has the focus, which they often do not take.
TEST_F(PopOut, SmallWindowsShowTooltipsWithoutTheFocus) {
    makeModel();
    QWidget *window = open();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips));
    // A plain widget will do as content, since only the panel window's own attribute is checked.
    MenuBarPanelWindow panelWindow([](QWidget *parent) { return new QWidget(parent); });
    EXPECT_TRUE(panelWindow.testAttribute(Qt::WA_AlwaysShowToolTips));
}

TEST_F(PopOut, OpensUnderTheTrayIconWithTheHeadlineInItsTitle) {
    makeModel();
    QWidget *window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("popout"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller().isOpen());
    EXPECT_FALSE(controller().isPanelLook());
    EXPECT_EQ(window->width(), 340);
    // Centred under the icon: left is 412 - 340 / 2 = 242, top is 24 + 70 = 94. The same
    // keepOnScreen() is applied here, so the test also holds on a screen where that place does not
    // fit.
    const QRectF expected = PopOutGeometry::keepOnScreen(
        QRectF(QPointF(412 - 170, 24 + 70), QSizeF(window->size())), {QRectF(screenArea())});
    EXPECT_EQ(window->geometry().topLeft(), expected.topLeft().toPoint());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrune — Not set up"));

    // The headline follows the model.
    setUpFolders(1);
    deliver();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrune"));
    // Opening again brings it forward where it is.
    window->move(30, 40);
    controller().popOut(nullptr);
    EXPECT_EQ(window->pos(), QPoint(30, 40));
}

TEST_F(PopOut, KeepOnTopIsStoredAndFollowsTheStoredChoice) {
    makeModel();
    QWidget *window = open();
    // The fallback of false also covers a window for which no choice has been recorded yet.
    EXPECT_FALSE(windowing->keptOnTop.value(window->windowHandle(), false));
    controller().setKeepOnTop(true);
    EXPECT_TRUE(windowing->keptOnTop.value(window->windowHandle()));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("popOutWindow.keepOnTop")));
    // The Advanced tab's switch writes the default; the window follows.
    defaults->set(QStringLiteral("popOutWindow.keepOnTop"), false);
    // There is no deliver() in between: the controller has to take up the change by the time set()
    // returns.
    EXPECT_FALSE(controller().keepOnTop());
    EXPECT_FALSE(windowing->keptOnTop.value(window->windowHandle()));
    defaults->set(QStringLiteral("popOutWindow.keepOnTop"), true);
    // This drops the controller that was following the default, so the true below has to come from
    // the new one's own reading.
    StatusPopOut::reset();
    EXPECT_TRUE(controller().keepOnTop()) << "read back at construction";
}

TEST_F(PopOut, PlaceAndSizeAreStored) {
    makeModel();
    QWidget *window = open();
    window->move(50, 60);
    controller().closeWindow(false);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller().isOpen());
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("popOutWindow.topLeft")), QStringLiteral("{50, 60}"));

    // A new controller puts it back there, at the stored width (clamped).
    defaults->set(QStringLiteral("popOutWindow.width"), 900.0);
    StatusPopOut::reset();
    window = open();
    EXPECT_EQ(window->pos(), QPoint(50, 60));
    // 900 is cut to the widest allowed, 640; further down, 200 is raised to the narrowest, 300.
    EXPECT_EQ(window->width(), 640);
    controller().closeWindow(false);
    defaults->set(QStringLiteral("popOutWindow.width"), 200.0);
    StatusPopOut::reset();
    window = open();
    EXPECT_EQ(window->width(), 300);

    // A place on a screen that is gone comes back onto the first screen.
    controller().closeWindow(false);
    defaults->set(QStringLiteral("popOutWindow.topLeft"), QStringLiteral("{9000, 9000}"));
    StatusPopOut::reset();
    window = open();
    // Only the top left corner has to be back inside the available area; the exact spot is left
    // open.
    EXPECT_TRUE(screenArea().contains(window->geometry().topLeft()));
}

TEST_F(PopOut, TitleStripDragMovesAndStoresThePlace) {
    makeModel();
    QWidget *window = open();
    window->move(100, 150);
    const QPoint start = window->pos();
    press(window, QPoint(100, 20));
    EXPECT_TRUE(controller().isDragging());
    // The press at local (100, 20) was at global (200, 170). The pointer now goes to (230, 190),
    // so the window shifts by (30, 20), from (100, 150) to (130, 170).
    moveToGlobal(window, start + QPoint(130, 40));
    EXPECT_EQ(window->pos(), start + QPoint(30, 20));
    releaseAtGlobal(window, start + QPoint(130, 40));
    EXPECT_FALSE(controller().isDragging());
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("popOutWindow.topLeft")),
              PopOutGeometry::pointText(QPointF(window->pos())));

    // The edges, the close button and the header button's corner are not the strip.
    press(window, QPoint(3, 20));
    EXPECT_FALSE(controller().isMovingWindow());
    EXPECT_TRUE(controller().isLiveResizing()) << "the edge resizes";
    // Each press gets its release before the next one, so no check sees the state of the press
    // before it.
    release(window, QPoint(3, 20));
    press(window, QPoint(window->width() - 20, 20));
    EXPECT_FALSE(controller().isDragging());
    release(window, QPoint(window->width() - 20, 20));
    press(window, QPoint(20, 20));
    EXPECT_FALSE(controller().isDragging());
    release(window, QPoint(20, 20));
}

TEST_F(PopOut, ADragWhoseReleaseNeverComesEnds) {
    makeModel();
    QWidget *window = open();
    window->move(100, 150);
    press(window, QPoint(100, 20));
    // Ten pixels to the right, so that the drag is under way when the event below cuts it off.
    moveTo(window, QPoint(110, 20));
    ASSERT_TRUE(controller().isMovingWindow());
    // The window loses the activation (another window took the mouse): the drag is over.
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent() handles the event before it returns, so the state can be checked on the next
    // line. No mouse release has been sent.
    QApplication::sendEvent(window, &deactivate);
    EXPECT_FALSE(controller().isDragging());
    const QPoint after = window->pos();
    moveToGlobal(window, QPoint(600, 500));
    EXPECT_EQ(window->pos(), after) << "later moves no longer drag it";

    // A new press while a release was lost starts over cleanly.
    press(window, QPoint(100, 20));
    ASSERT_TRUE(controller().isDragging());
    // Losing the mouse grab has to end a drag just as losing the activation does.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(window, &ungrab);
    EXPECT_FALSE(controller().isDragging());
}

// Placed for the height it had (a saved place at the foot of the screen), the window grows when its
// content does (a station's first check-in adds its rows): it moves up, its foot and buttons on the
// screen, and a second growth moves it again.
TEST_F(PopOut, AWindowThatGrowsAtTheFootOfTheScreenMovesUp) {
    makeModel();
    const QRect area = screenArea();
    QWidget *window = open();
    ASSERT_TRUE(window);
    // The first opening is only for measuring the height, from which the place at the foot is
    // worked out.
    const int before = window->height();
    controller().closeWindow(false);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: with an area bottom of
    // 599 and a height of 400 the top is 200, and the window covers rows 200 to 599.
    defaults->set(QStringLiteral("popOutWindow.topLeft"),
                  PopOutGeometry::pointText(QPointF(area.left() + 100, area.bottom() + 1 - before)));
    window = open();
    ASSERT_EQ(window->frameGeometry().bottom(), area.bottom()) << "placed for its height, at the foot";
    auto *content = window->findChild<PopOutStatusView *>();
    ASSERT_TRUE(content && content->layout());
    for (int step = 1; step <= 2; ++step) {
        auto *rows = new QWidget(content);
        rows->setFixedHeight(90);
        content->layout()->addWidget(rows);
        // At least 90 more per step rather than exactly 90, because a layout can add spacing
        // around each new row.
        ASSERT_TRUE(settle([&] { return window->height() >= before + 90 * step; }, 2000)) << "step " << step;
        // The window may reach its new height before it has moved up, so pending work runs before
        // its place is checked.
        deliver();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << "step " << step << ": bottom " << window->frameGeometry().bottom() << " of " << area.bottom();
        EXPECT_EQ(window->x(), area.left() + 100) << "only up";
    }
}

TEST_F(PopOut, DoubleClickInTheStripResetsTheSize) {
    // Stored before the window first opens, so it comes up at a chosen size and there is something
    // to reset.
    defaults->set(QStringLiteral("popOutWindow.width"), 420.0);
    defaults->set(QStringLiteral("popOutWindow.height"), 900.0);
    makeModel();
    QWidget *window = open();
    EXPECT_EQ(window->width(), 420);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(100, 20));
    deliver();
    EXPECT_EQ(window->width(), 340);
    // The stored sizes are removed, not overwritten with 340: a value left behind would count as a
    // chosen size at the next opening.
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("popOutWindow.width")));
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("popOutWindow.height")));
    EXPECT_FALSE(controller().userHeight());
    EXPECT_TRUE(logs.messages(QStringLiteral("ui"))
                    .last()
                    .startsWith(QStringLiteral("small window back to its natural size (340×")));
}

TEST_F(PopOut, DroppedAtTheTrayIconItGoesBackIntoThePanel) {
    makeModel();
    controller().installPopBack();
    QWidget *window = open();
    window->move(242, 200);
    press(window, QPoint(100, 20));
    // The press was at global (342, 220). Moving to y 50 lifts the window by 170, from y 200 to y
    // 30, just 6 below the icon's bottom edge.
    moveToGlobal(window, QPoint(342, 50));
    EXPECT_EQ(window->pos(), QPoint(242, 30));
    EXPECT_TRUE(controller().isPanelLook()) << "its top is near the tray icon";
    // Back at the press point. The look has to follow the window's place all through the drag and
    // not stick once it has been near the icon.
    moveToGlobal(window, QPoint(342, 220));
    EXPECT_FALSE(controller().isPanelLook()) << "moved away again";
    moveToGlobal(window, QPoint(342, 50));
    releaseAtGlobal(window, QPoint(342, 50));
    // The way back into the panel runs through the tray icon's click, and one drop gives exactly
    // one click although the window came near twice.
    EXPECT_EQ(statusClicks, 1);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    deliver();
    EXPECT_FALSE(controller().pendingPopBack());
    EXPECT_FALSE(window->isVisible()) << "Reduce Motion: the window goes at once";
    EXPECT_FALSE(controller().isOpen());
    EXPECT_EQ(panel->windowOpacity(), 1.0);
}

TEST_F(PopOut, ATrayClickWhileOpenTakesTheWindowBack) {
    makeModel();
    controller().installPopBack();
    QWidget *window = open();
    MenuBarEnvironment::shared().clickStatusButton();
    deliver();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowOpacity(), 1.0);
}

TEST_F(PopOut, EdgeResizeStoresTheWidth) {
    makeModel();
    QWidget *window = open();
    window->move(50, 50);
    const int height = window->height();
    // Two pixels inside the right edge (local x 338) and halfway down, away from the corners, so
    // that only the width changes.
    press(window, QPoint(window->width() - 2, height / 2));
    EXPECT_TRUE(controller().isLiveResizing());
    // The press was at global x 50 + 338; going 80 further right gives 340 + 80 = 420.
    moveToGlobal(window, QPoint(50 + 338 + 80, 50 + height / 2));
    releaseAtGlobal(window, QPoint(50 + 338 + 80, 50 + height / 2));
    deliver();
    EXPECT_FALSE(controller().isLiveResizing());
    EXPECT_EQ(window->width(), 420);
    EXPECT_EQ(controller().contentWidth(), 420);
    EXPECT_EQ(defaults->doubleForKey(QStringLiteral("popOutWindow.width")), 420.0);
    EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("popOutWindow.height")))
        << "the height did not change";
    EXPECT_TRUE(
        logs.messages(QStringLiteral("ui"))
            .contains(QStringLiteral("small window resized to 420×") + QString::number(window->height())));

    // Narrower than 300 stops at 300.
    press(window, QPoint(window->width() - 2, height / 2));
    // From global x 50 + 418 the pointer goes 300 to the left, which asks for 420 - 300 = 120; the
    // width stops at 300.
    moveToGlobal(window, QPoint(50 + 418 - 300, 50 + height / 2));
    releaseAtGlobal(window, QPoint(50 + 418 - 300, 50 + height / 2));
    EXPECT_EQ(window->width(), 300);
    EXPECT_EQ(defaults->doubleForKey(QStringLiteral("popOutWindow.width")), 300.0);
}

TEST_F(PopOut, TheCloseButtonLogsAndTheGenieLeavesNoGhost) {
    makeModel();
    // With Reduce Motion on the window would simply go; the ghost needs the animation.
    motion->set(false);
    QWidget *window = open();
    auto *root = window->findChild<PopOutRoot *>();
    ASSERT_TRUE(root);
    QTest::mouseClick(root->closeButton(), Qt::LeftButton, {}, QPoint(11, 11));
    EXPECT_TRUE(
        logs.messages(QStringLiteral("app")).contains(QStringLiteral("✕ pressed (panel-size window)")));
    // The window counts as closed at once, while its ghost is still on the way to the icon.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller().isOpen());
    EXPECT_EQ(WindowGhost::liveGhosts().size(), 1) << "the genie into the tray icon";
    EXPECT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }));
}

TEST_F(PopOut, TearingThePanelOff) {
    makeModel();
    MenuBarEnvironment::shared().clickStatusButton();
    ASSERT_TRUE(panel && panel->isVisible());
    const QPoint top = panel->geometry().topLeft();
    // The first point reported is the start of the pull; the distances below are measured from it.
    const QPointF grabAt = QPointF(top) + QPointF(100, 10);

    // Pulled 40 down and let go: back into the panel.
    controller().tearOffDragChanged(grabAt);
    QWidget *window = controller().window();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_TRUE(controller().isPanelLook());
    EXPECT_EQ(window->pos(), top);
    // The panel is transparent but still open, so letting go early only has to make it opaque
    // again.
    EXPECT_EQ(panel->windowOpacity(), 0.0);
    controller().tearOffDragChanged(grabAt + QPointF(0, 40));
    EXPECT_TRUE(controller().isPanelLook());
    controller().tearOffDragEnded();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowOpacity(), 1.0);

    // Pulled 51 down: the window look; let go: the panel closes and the window stays.
    controller().tearOffDragChanged(grabAt);
    controller().tearOffDragChanged(grabAt + QPointF(0, 50));
    // The limit itself still belongs to the panel: 50 keeps its look, 51 changes to the window's.
    // The look at the moment of letting go decides which of the two stays.
    EXPECT_TRUE(controller().isPanelLook());
    controller().tearOffDragChanged(grabAt + QPointF(0, 51));
    EXPECT_FALSE(controller().isPanelLook());
    controller().tearOffDragChanged(grabAt + QPointF(0, 40));
    EXPECT_TRUE(controller().isPanelLook()) << "pushed back up";
    controller().tearOffDragChanged(grabAt + QPointF(30, 120));
    controller().tearOffDragEnded();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller().isOpen());
    EXPECT_FALSE(controller().isPanelLook());
    // The opacity has to come back after the panel has closed; left at 0, the next opening would
    // show nothing.
    advance(200);
    EXPECT_EQ(panel->windowOpacity(), 1.0) << "ready for the next opening";

    // While the window is open no tear-off starts.
    MenuBarEnvironment::shared().clickStatusButton();
    controller().tearOffDragChanged(grabAt);
    controller().tearOffDragEnded();
    EXPECT_TRUE(controller().isOpen());
}

TEST_F(PopOut, APanelThatNeverClosesIsPutAway) {
    makeModel();
    MenuBarEnvironment::shared().clickStatusButton();
    ASSERT_TRUE(panel->isVisible());
    // The state a tear-off leaves behind when the panel does not close: open, but fully
    // transparent.
    panel->setWindowOpacity(0);
    controller().restorePanelAlpha(panel, 0);
    // After 3000 the wait still goes on; by 3300 it has given up, closed the panel itself and made
    // it opaque again.
    advance(150 * 20);
    EXPECT_TRUE(panel->isVisible()) << "still checking";
    advance(150 * 2);
    EXPECT_FALSE(panel->isVisible()) << "not left open and invisible";
    EXPECT_EQ(panel->windowOpacity(), 1.0);
}

} // namespace

namespace {

TEST_F(PopOut, TheLookLandsEvenWhenItsFadeNeverEnds) {
    makeModel();
    motion->set(false);
    open();
    controller().setPanelLook(true, true);
    EXPECT_TRUE(controller().isPanelLook());
    // isPanelLook() changes at once, while windowLook() runs from 1 (window) to 0 (panel) and
    // still stands at its start here.
    EXPECT_EQ(controller().windowLook(), 1.0) << "fading";
    advance(180 + 1000);
    EXPECT_EQ(controller().windowLook(), 0.0);
    controller().setPanelLook(false, false);
    // With false as the second argument there is no fade: the value is at its end when the call
    // returns.
    EXPECT_EQ(controller().windowLook(), 1.0);
}

} // namespace
