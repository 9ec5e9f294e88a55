// Every button of a Remote Station, pressed in the running application: its full window, the tray's
// panel and the panel-size window.
#include "ActionSweep.h"
#include "AppLaunchFixture.h"

#include "UI/App/WindowShell.h"

#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Launches the application as a Remote Station with its full window open and presses its real
// buttons, checking what each press brought about. The fixture's set-up stores the settings and
// launches before each test, so a test starts from a running application and fetches its windows
// from there. Two tests follow one button by hand, and the other two sweep whole windows and
// compare the collected outcomes with named expectations.
class RemoteStationActions : public AppLaunchFixture {
protected:
    void SetUp() override {
        // No Backup Station target is stored among these values, so the station starts without one
        // and its window offers the setUp button the tests look for.
        QVariantMap values;
        values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        // The role and the start window take effect at the start, so they have to be stored before
        // launch().
        writeSettings(values);
        launch();
    }
};

TEST_F(RemoteStationActions, SetUpOpensTheSendToSheet) {
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    auto *setUp = window->findChild<QAbstractButton *>(QStringLiteral("setUp"));
    ASSERT_TRUE(setUp && setUp->isVisible());
    const ActionSweep::Outcome outcome = sweep->press(setUp);
    std::printf("%s\n", outcome.describe().toUtf8().constData());
    // Exactly one: 0 would mean the press opened no sheet, 2 that something else came up with it.
    EXPECT_EQ(outcome.modals.size(), 1) << outcome.describe().toStdString();
}

// Quit ends the application at once, whatever is open: the Send To sheet cancels a close instead of
// closing, which must not hold the quit back.
TEST_F(RemoteStationActions, QuitEndsTheApplicationWithTheSendToSheetOpen) {
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible());
    auto *setUp = window->findChild<QAbstractButton *>(QStringLiteral("setUp"));
    ASSERT_TRUE(setUp);
    // The sheet opened here has to stay open through the rest of the test, since it is what could
    // hold the quit back.
    setUp->click();
    settle();
    app->windows()->togglePanel(QPoint(400, 0));
    settle();
    QWidget *panel = visibleWindow(QStringLiteral("menuBarPanel"));
    ASSERT_TRUE(panel) << visibleWindows().join(QLatin1Char(',')).toStdString();
    auto *quit = panel->findChild<QAbstractButton *>(QStringLiteral("quitButton"));
    ASSERT_TRUE(quit && quit->isVisible()) << WidgetTree::toString(panel).toStdString();
    // The click is queued, not made here, so that it arrives once runUntilQuit() is running the
    // event loop; Qt ignores an exit asked for before the loop runs.
    QTimer::singleShot(0, quit, [quit] { quit->click(); });
    // Without this limit a quit that is held back would hang the test. After 10 seconds the loop
    // is ended with 2, which fails the comparison with 0 below.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    EXPECT_EQ(app->runUntilQuit(), 0) << "Quit left the application running";
}

TEST_F(RemoteStationActions, EveryButtonOfTheFullWindowDoesSomething) {
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    const QList<ActionSweep::Outcome> outcomes = sweepFullWindow();
    expectEveryPressDidSomething(outcomes, "full window");
    // The check above covers the presses in general; these pairs tie a button's object name to the
    // outcome it must have.
    expectOutcomes(outcomes, {
                                 {"setUp", "modal: Send to a Backup Station"},
                                 {"addFolderToSend", "modal: "},
                                 {"changeTime", "modal: Send to the Backup Station every day at:"},
                                 {"showLog", "asked: reveal"},
                                 {"dailySend", "daily send ON"},
                                 {"panelSize", "full-size window → panel-size window"},
                             });
}

TEST_F(RemoteStationActions, EveryButtonOfThePanelAndThePanelSizeWindowDoesSomething) {
    const QList<ActionSweep::Outcome> outcomes = sweepPanels();
    expectEveryPressDidSomething(outcomes, "panel and panel-size window");
    // The names come from both surfaces, since sweepPanels() returns the presses of the tray's
    // panel and of the panel-size window in one list.
    expectOutcomes(outcomes, {
                                 {"flipButton", "flipped to the status"},
                                 {"headerButton", "full size asked for"},
                                 {"closeButton", "✕ pressed (panel-size window)"},
                             });
}

} // namespace
