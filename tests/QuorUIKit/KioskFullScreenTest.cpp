/*
 * Checks kiosk full screen at two levels: the controller, which puts a window into the mode and
 * takes it out again, and the modifier, which ties that mode to a view and an on/off value. The
 * tests enter, send keys with QTest, and then compare window flags, geometry, captured log lines
 * and callback counts. Where entering or leaving is put off to the event loop, they wait for the
 * state with a time limit. One scenario runs in a child process because a failure there would be a
 * crash.
 */
#include "EventLoopWait.h"
#include "LogCapture.h"

#include "QuorUIKit/KioskFullScreen.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A shown window with one focusable child view, placed away from the screen's corner.
struct KioskWindow {
    // The layout hands both children to the window, which deletes them with itself, so the
    // pointers own nothing. A plain QWidget takes no focus by default, hence the policy. The focus
    // is set after showing the window, and the keyboard tests depend on it.
    KioskWindow() {
        window.setWindowTitle("kiosk test");
        auto *layout = new QVBoxLayout(&window);
        view = new QWidget;
        view->setFocusPolicy(Qt::StrongFocus);
        field = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(field);
        window.setGeometry(QRect(40, 50, 300, 200));
        window.show();
        view->setFocus();
    }
    QWidget window;
    QWidget *view = nullptr;
    QLineEdit *field = nullptr;
};

// The whole screen, including the parts the desktop keeps for its bars, since kiosk mode covers
// those too.
QRect screenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

TEST(KioskFullScreenTest, EnterCoversTheScreenAndLeaveRestoresEverything) {
    LogCapture log;
    KioskWindow k;
    const Qt::WindowFlags flagsBefore = k.window.windowFlags();
    const QRect geometryBefore = k.window.geometry();

    // The empty braces pass no Escape action, and "photos" is the category that prefixes the log
    // lines.
    KioskWindowController::enter(&k.window, {}, "photos");
    EXPECT_TRUE(KioskWindowController::isInKiosk(&k.window));
    EXPECT_TRUE(k.window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(k.window.isFullScreen());
    EXPECT_EQ(k.window.geometry(), screenRect());
    // A second enter changes and logs nothing.
    KioskWindowController::enter(&k.window, {}, "photos");

    KioskWindowController::leave(&k.window, "photos");
    EXPECT_FALSE(KioskWindowController::isInKiosk(&k.window));
    EXPECT_EQ(k.window.windowFlags(), flagsBefore);
    EXPECT_FALSE(k.window.isFullScreen());
    EXPECT_EQ(k.window.geometry(), geometryBefore);
    // Leaving again does nothing.
    KioskWindowController::leave(&k.window, "photos");

    // Four calls were made but two lines are expected, which shows that the repeated enter and
    // leave returned without logging. The geometry comparison above also shows that the second
    // enter did not overwrite the saved geometry with the full-screen one.
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "photos|kiosk full screen ON — screen " +
                            KioskWindowController::describe(screenRect()) + " window " +
                            KioskWindowController::describe(screenRect()));
    EXPECT_EQ(lines[1],
              "photos|kiosk full screen OFF — window " + KioskWindowController::describe(geometryBefore));
}

TEST(KioskFullScreenTest, EscapeRulesOnlyLetAPlainEscapeInTheWindowThrough) {
    LogCapture log;
    KioskWindow k;
    int escapes = 0;
    KioskWindowController::enter(
        &k.window, [&escapes] { ++escapes; }, "photos");

    // Each key press up to the count of zero breaks one condition: a modifier is held, the focus
    // is in a text field, the key goes to another window, or it isn't Escape.
    QTest::keyClick(k.view, Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(k.view, Qt::Key_Escape, Qt::ControlModifier);
    QTest::keyClick(k.view, Qt::Key_Escape, Qt::AltModifier);
    QTest::keyClick(k.view, Qt::Key_Escape, Qt::MetaModifier);
    k.field->setFocus();
    QTest::keyClick(k.field, Qt::Key_Escape);
    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    QTest::keyClick(k.view, Qt::Key_A);
    EXPECT_EQ(escapes, 0);

    {
        // An open modal dialog keeps Escape from ending the mode. The block destroys the dialog,
        // so the key press after it is plain again.
        QDialog sheet(&k.window);
        sheet.setModal(true);
        sheet.show();
        QTest::keyClick(k.view, Qt::Key_Escape);
        EXPECT_EQ(escapes, 0);
    }

    // The text field took the focus earlier, and it has to return to the view before an Escape can
    // count.
    k.view->setFocus();
    QTest::keyClick(k.view, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(log.lines().contains("photos|kiosk: Esc pressed — leaving"));
    // The action in this test just counts, so the window is taken out of the mode explicitly.
    // After that the same key reaches no action, and the count stays at 1.
    KioskWindowController::leave(&k.window, "photos");
    QTest::keyClick(k.view, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

TEST(KioskFullScreenTest, TheDesktopsFullScreenIsLeftFirst) {
    LogCapture log;
    KioskWindow k;
    k.window.showFullScreen();
    // With the window in the desktop's own full screen, enter can't finish at once. It logs,
    // starts leaving that state, and the kiosk mode follows from the event loop. The second call
    // meets the same state and logs again.
    KioskWindowController::enter(&k.window, {}, "photos");
    KioskWindowController::enter(&k.window, {}, "photos");
    EXPECT_FALSE(KioskWindowController::isInKiosk(&k.window));
    EXPECT_EQ(log.lines().count("photos|kiosk: leaving native full screen first"), 2);
    ASSERT_TRUE(EventLoopWait::until([&] { return KioskWindowController::isInKiosk(&k.window); }, 60000));
    // One leave is enough although enter was called twice.
    KioskWindowController::leave(&k.window, "photos");
    EXPECT_FALSE(k.window.windowFlags() & Qt::FramelessWindowHint);
}

TEST(KioskFullScreenTest, ModifierFollowsItsInputAndLeavesWhenTheViewGoes) {
    LogCapture log;
    KioskWindow k;
    bool presented = true;
    // The callback is how the modifier reports a change back to the owner's value. Here Escape
    // sets it to false.
    auto *modifier = KioskFullScreenModifier::kioskFullScreen(
        k.view, presented, [&presented](bool value) { presented = value; }, true, "photos");
    // The window is known one event-loop turn later, not before.
    EXPECT_FALSE(KioskWindowController::isInKiosk(&k.window));
    ASSERT_TRUE(EventLoopWait::until([&] { return KioskWindowController::isInKiosk(&k.window); }, 60000));

    k.view->setFocus();
    QTest::keyClick(k.view, Qt::Key_Escape);
    EXPECT_FALSE(presented);
    EXPECT_FALSE(modifier->isOn());
    EXPECT_FALSE(KioskWindowController::isInKiosk(&k.window));

    // Takes effect at once, without waiting, because the window is known by now.
    modifier->setOn(true);
    EXPECT_TRUE(KioskWindowController::isInKiosk(&k.window));
    // Hidden and shown again in the same window: it stays.
    k.view->hide();
    k.view->show();
    // Gives a leave that hiding the view might have put off the time to show itself.
    QTest::qWait(450);
    EXPECT_TRUE(KioskWindowController::isInKiosk(&k.window));
    // The view is gone: the window leaves a moment later.
    delete k.view;
    k.view = nullptr;
    // Still in kiosk mode directly after the deletion, so the leave comes from the event loop and
    // not from the view's destructor.
    EXPECT_TRUE(KioskWindowController::isInKiosk(&k.window));
    ASSERT_TRUE(EventLoopWait::until([&] { return !KioskWindowController::isInKiosk(&k.window); }, 60000));
}

// The owner keeps its value and the modifier in step, so Escape's action turns the modifier off from
// inside the filter that runs it. Run in a child process: done wrong, this ends in a crash.
int escapeThroughAnOwnerThatAlsoTurnsTheModifierOff() {
    // Returns 0 when the run went well, otherwise a code for the step that failed: 10 for never
    // entering, 11 for the first Escape, 12 for a repeated turn-off, 13 for turning on again and
    // 14 for the second Escape. The parent sees just this code.
    KioskWindow k;
    bool presented = true;
    int ownerCalls = 0;
    KioskFullScreenModifier *modifier = nullptr;
    // Captures enough that the closure lives on the heap, and uses them after the modifier has left.
    modifier = KioskFullScreenModifier::kioskFullScreen(
        k.view, presented,
        [trail = QStringList{}, &presented, &modifier, &ownerCalls](bool value) mutable {
            presented = value;
            ++ownerCalls;
            modifier->setOn(value);
            trail << QStringLiteral("presented %1").arg(value);
            // The list must hold exactly this call's entry. With ownerCalls expected to reach 2 in
            // the end, it has to start empty on the second Escape too, as it does when each run
            // works on its own copy of the closure. Any other length sets -100, which fails the
            // later checks.
            if (trail.size() != 1)
                ownerCalls = -100;
        },
        true, "photos");
    if (!EventLoopWait::until([&] { return KioskWindowController::isInKiosk(&k.window); }, 20000))
        return 10;
    k.view->setFocus();
    QTest::keyClick(k.view, Qt::Key_Escape);
    if (presented || modifier->isOn() || KioskWindowController::isInKiosk(&k.window) || ownerCalls != 1)
        return 11;
    // Turning off again, either way, changes nothing; nor does Escape once the filter is gone.
    modifier->setOn(false);
    KioskWindowController::leave(&k.window, "photos");
    EventLoopWait::settle();
    QTest::keyClick(k.view, Qt::Key_Escape);
    if (ownerCalls != 1)
        return 12;
    // On again, Escape ends it again through the owner.
    modifier->setOn(true);
    // The owner sets its own value here, since setOn doesn't call back: the count below would
    // otherwise pass 2.
    presented = true;
    if (!KioskWindowController::isInKiosk(&k.window))
        return 13;
    QTest::keyClick(k.view, Qt::Key_Escape);
    EventLoopWait::settle();
    if (presented || KioskWindowController::isInKiosk(&k.window) || ownerCalls != 2)
        return 14;
    return 0;
}

TEST(KioskFullScreenTest, EscapeWhoseOwnerAlsoTurnsTheModifierOffEndsKioskModeWithoutACrash) {
    // This style starts the test binary anew for the child instead of continuing in a bare fork,
    // which matters because a Qt application may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int code = escapeThroughAnOwnerThatAlsoTurnsTheModifierOff();
            std::fflush(nullptr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KioskFullScreenTest, WithoutEscapeWatchingEscapeNeverEnds) {
    KioskWindow k;
    // This overload takes no callback and doesn't watch Escape, so setOn(false) is what ends the
    // mode.
    auto *modifier = KioskFullScreenModifier::kioskFullScreen(k.view, true, "photos");
    ASSERT_TRUE(EventLoopWait::until([&] { return KioskWindowController::isInKiosk(&k.window); }, 60000));
    k.view->setFocus();
    QTest::keyClick(k.view, Qt::Key_Escape);
    EXPECT_TRUE(KioskWindowController::isInKiosk(&k.window));
    modifier->setOn(false);
    EXPECT_FALSE(KioskWindowController::isInKiosk(&k.window));
}

TEST(KioskFullScreenTest, ClosingAWindowInKioskDropsItsEntry) {
    auto *window = new QWidget;
    window->show();
    KioskWindowController::enter(
        window, [] {}, "photos");
    // Kept as an address for the lookup after the window is gone. An entry left behind could be
    // mistaken for that of a later widget at the same address.
    const QWidget *key = window;
    delete window;
    EXPECT_FALSE(KioskWindowController::isInKiosk(key));
}

} // namespace
