#pragma once

#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeScheduledJobs.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/FakeWindowing.h"
#include "Platform/Platform.h"
#include "UI/App/KestruneApp.h"

#include "ActionSweep.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

// The real application started through its launch sequence in this process, offscreen, over a
// temporary HOME holding its settings file. The platform is the Linux one except for the services
// that need a desktop session, a system daemon or a person (notifications, keyring, polkit, Avahi,
// the user's systemd, the file manager, the tray's place): those are the fakes, so a test can read
// what was asked of them.
class AppLaunchFixture : public TempHomeTest {
protected:
    void TearDown() override;

    // A folder under the temporary HOME (made).
    QString makeFolder(const QString &relative);
    void writeFile(const QString &path, const QByteArray &bytes, int ageDays = 0);
    // The stored settings the application finds at its start.
    void writeSettings(const QVariantMap &values);
    // A Backup Station with its destination and one source folder set up, showing its full window.
    QVariantMap backupStationSettings(const QString &destination, const QString &source) const;
    // Starts the application, as the command line would with `url`; the log is captured from then on.
    void launch(const std::optional<QString> &url = std::nullopt);

    bool waitUntil(const std::function<bool()> &condition, int ms = 20000) {
        return EventLoopWait::until(condition, ms);
    }
    void settle(int rounds = 5) { EventLoopWait::settle(rounds); }

    // The visible top-level windows, by object name (the class name when it has none).
    QStringList visibleWindows() const;
    // The visible top-level window with this object name, or null.
    static QWidget *visibleWindow(const QString &objectName);
    // Closes every modal dialog and sheet that is open, as a person pressing Escape would not wait.
    static void closeModalWindows();
    // The first visible, enabled button under `root` with exactly this text.
    static QAbstractButton *button(QWidget *root, const QString &text);
    // Quitting, relaunching and resetting end what the test runs in; they have rows of their own.
    static bool endsTheApplication(QAbstractButton *button);
    // Every button of the full window, tab by tab (the tab and the window brought back before each
    // press), then the tabs themselves and last the button that shrinks the window.
    QList<ActionSweep::Outcome> sweepFullWindow();
    // Every button of the tray's panel, then of the panel-size window.
    QList<ActionSweep::Outcome> sweepPanels();
    // What one action must do: a text its outcome shows (a window's or dialog's title, a menu item,
    // a log line, a request to a service).
    struct Expected {
        // The object name of the button, or the menu item's text.
        const char *action;
        const char *shows;
    };
    // Every row's action was pressed, and each press of it shows the row's text.
    static void expectOutcomes(const QList<ActionSweep::Outcome> &outcomes, const QList<Expected> &rows);
    // Prints every outcome and fails with the list of those that did nothing a person could notice.
    static void expectEveryPressDidSomething(const QList<ActionSweep::Outcome> &outcomes,
                                             const char *surface);

    // The tray icon's place that the windowing fake reports.
    std::optional<QRect> trayGeometry;

    Platform platform;
    std::shared_ptr<FakeFileRevealer> revealer;
    std::shared_ptr<FakeScheduledJobs> jobs;
    std::shared_ptr<FakeUserNotifier> notifier;
    std::shared_ptr<FakeWindowing> windowing;
    std::unique_ptr<KestruneApp> app;
    std::unique_ptr<LogCapture> logs;
    std::unique_ptr<ActionSweep> sweep;
};
