// The launch beacon with a tray icon that appears late, never, or on a desktop that cannot place
// windows; the status bubble's rows, hold and click.
#include "MenuBarFixture.h"
#include "ScreenGrab.h"

#include "App/MenuBar/LaunchBeaconLayout.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/StatusBubble.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace {

// Runs the launch beacon on a clock that the tests move with advance(), against a tray and a
// notifier they can inspect. A test sets the tray's place, calls show(), moves time on and then
// counts windows() or the posted notices. The beacon is one shared object that outlives a test, so
// what it has open must be cleared between tests.
class Beacon : public MenuBarFixture {
protected:
    void SetUp() override {
        MenuBarFixture::SetUp();
        // Set before any show(), so that windows stand at full opacity at once and vanish without
        // a fade; the opacity and timing checks below count on both.
        motion->set(true);
    }
    void TearDown() override {
        // A window left open here would still be in the shared beacon's list when the next test
        // counts its windows.
        for (QWidget *window : LaunchBeacon::shared().windows())
            delete window;
        MenuBarFixture::TearDown();
    }
    // Static, so that the lambda without captures in the click test can call it; it asks the
    // beacon afresh on each call.
    static QList<QWidget *> windows() { return LaunchBeacon::shared().windows(); }
};

TEST_F(Beacon, ATrayIconThatAppearsLateIsFound) {
    makeModel();
    LaunchBeacon::shared().show(false, 0);
    // show() looks once itself and these four steps of 200 ms look once each, which makes the five
    // looks expected below.
    for (int i = 0; i < 4; ++i)
        advance(200);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(windowing->trayLooks, 5);
    windowing->tray = QRect(400, 0, 24, 24);
    advance(200);
    ASSERT_EQ(windows().size(), 2) << "the ring and the launch bubble";
    // The ring is 64 wide and centred on the icon: the middle is at (412, 12), and 32 less each
    // way gives (380, -20), so it may reach above the screen.
    EXPECT_EQ(windows()[0]->geometry(), QRect(380, -20, 64, 64));
    // The icon ends at 24 and the bubble starts 2 below it.
    EXPECT_EQ(windows()[1]->geometry().top(), 26);
    EXPECT_EQ(windows()[1]->size(), QSize(250, 74));
    EXPECT_EQ(windows()[1]->windowOpacity(), 1.0);
    // Gone 3.6 s later (no fade under Reduce Motion).
    advance(3500);
    EXPECT_EQ(windows().size(), 2);
    // Completes 3.6 s since the windows appeared; at 3.5 s both had to be there still.
    advance(100);
    deliver();
    EXPECT_TRUE(windows().isEmpty());
    // The notification stands in for the windows, so a late icon that was found in time must not
    // bring one as well.
    EXPECT_TRUE(beaconNotifier->posts().isEmpty());
}

TEST_F(Beacon, WithTheTrayAtTheBottomTheBubbleStandsAboveTheIconAndPointsDown) {
    makeModel();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, so a 24 high icon starting at bottom -
    // 23 ends exactly on the foot of the free area and leaves no room below.
    windowing->tray = QRect(area.right() - 40, area.bottom() - 23, 24, 24);
    LaunchBeacon::shared().show(false, 0);
    deliver();
    ASSERT_EQ(windows().size(), 2) << "the ring and the launch bubble";
    QWidget *bubble = windows()[1];
    // Again the last row counts: with 2 free rows above an icon at y, the bubble's last row is y -
    // 3.
    EXPECT_EQ(bubble->geometry().bottom(), windowing->tray->top() - 3) << "2 above the icon";
    EXPECT_TRUE(area.contains(bubble->frameGeometry()));
    auto *arrow = bubble->findChild<QWidget *>(QStringLiteral("beaconArrow"));
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(arrow->property("pointsDown").toBool());
    EXPECT_EQ(arrow->geometry().bottom(), bubble->height() - 1) << "the arrow at the bubble's foot";
    // The icon's middle is about 29 from the right edge, while half the bubble is 125. The bubble
    // is therefore pushed left and its arrow sits off centre, so the two are compared in screen
    // coordinates.
    EXPECT_EQ(bubble->mapToGlobal(arrow->geometry().center()).x(), windowing->tray->center().x());
    // The texts keep their room: nothing of them under the arrow.
    for (QLabel *label : bubble->findChildren<QLabel *>())
        EXPECT_LE(label->mapTo(bubble, QPoint(0, label->height())).y(), arrow->y())
            << label->text().toStdString();
    EXPECT_TRUE(ScreenGrab::save(bubble->grab(), QStringLiteral("kestrune-launch-bubble-at-the-bottom")));
}

TEST_F(Beacon, ATrayIconThatNeverAppearsGetsANotificationWithTheRows) {
    makeModel();
    setUpFolders(2);
    // One folder with a problem, to show that its line reaches the notification too.
    model->monitor().setStatus(SlotID::source2(), FolderMonitor::Status::unavailable(QStringLiteral("gone")));
    LaunchBeacon::shared().show(true, 0);
    for (int i = 0; i < 25; ++i)
        advance(200);
    // One look by show() and one for each of the 25 steps: the beacon gives up 5 s after the
    // start.
    EXPECT_EQ(windowing->trayLooks, 26) << "attempts 0 to 25";
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(beaconNotifier->posts().size(), 1);
    const auto notice = beaconNotifier->posts().first();
    EXPECT_EQ(notice.identifier, QStringLiteral("beacon"));
    EXPECT_EQ(notice.title, QStringLiteral("Kestrune is running"));
    // The expected lines come from the model itself, so a change in the wording of a folder line
    // does not break this test, but a change in their order does.
    EXPECT_EQ(
        notice.body,
        QStringList({model->folderMenuLine(SlotID::destination()), model->folderMenuLine(SlotID::source1()),
                     model->folderMenuLine(SlotID::source2()), QStringLiteral("Click to open Kestrune")})
            .join(QLatin1Char('\n')));
    EXPECT_TRUE(logs.messages(QStringLiteral("app"))
                    .last()
                    .startsWith(QStringLiteral("launch beacon: the tray never said")));
}

TEST_F(Beacon, WithoutWindowPlacementANotificationAtOnce) {
    makeModel();
    windowing->placeable = false;
    // The icon's place is known here, so nothing but the missing window placement can lead to the
    // notification; no time is advanced either.
    windowing->tray = QRect(400, 0, 24, 24);
    LaunchBeacon::shared().show(false, 0);
    EXPECT_TRUE(windows().isEmpty());
    ASSERT_EQ(beaconNotifier->posts().size(), 1);
    EXPECT_EQ(beaconNotifier->posts().first().body, QStringLiteral("Backups and settings are up here."));
}

TEST_F(Beacon, TheStatusBubbleListsTheFoldersAndHoldsLongerOnAProblem) {
    makeModel();
    setUpFolders(2);
    windowing->tray = QRect(400, 0, 24, 24);
    LaunchBeacon::shared().show(true, 0);
    ASSERT_EQ(windows().size(), 1) << "no ring with the status bubble";
    // Three rows of 17.5 plus 52 make 104.5, which qRound turns into 105 whole pixels.
    EXPECT_EQ(windows()[0]->height(), qRound(3 * 17.5 + 52));
    auto *bubble = windows()[0]->findChild<StatusBubble *>();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->rowTexts().size(), 3);
    advance(3000);
    deliver();
    EXPECT_TRUE(windows().isEmpty()) << "3.0 s when all is fine";

    // The same folders with one unavailable: the bubble gets 16 more in height (120.5, rounded to
    // 121) and stays 5 s longer.
    model->monitor().setStatus(SlotID::source2(), FolderMonitor::Status::unavailable(QStringLiteral("gone")));
    LaunchBeacon::shared().show(true, 0);
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows()[0]->height(), qRound(3 * 17.5 + 52 + 16));
    // 7.9 s in all, just short of the 8.0 s that the next step completes.
    advance(3000 + 4900);
    EXPECT_EQ(windows().size(), 1);
    advance(100);
    deliver();
    EXPECT_TRUE(windows().isEmpty()) << "8.0 s with a problem";
}

TEST_F(Beacon, ClickingTheStatusBubbleOpensKestrune) {
    makeModel();
    setUpFolders(1);
    windowing->tray = QRect(400, 0, 24, 24);
    LaunchBeacon::shared().show(true, 0);
    ASSERT_EQ(windows().size(), 1);
    QWidget *window = windows()[0];
    // The press goes to the StatusBubble inside the window, not to the window around it, since
    // that is the widget found to take the click.
    QTest::mouseClick(window->findChild<StatusBubble *>(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(fullWindowShows, 1);
    ASSERT_TRUE(settle([] { return windows().isEmpty(); }));
    // Runs past the 3.0 s hold of a bubble without problems, so that its timer would fire on a
    // window that the click has already closed.
    advance(3000);
    EXPECT_EQ(fullWindowShows, 1) << "the timed hide then does nothing";
}

} // namespace
