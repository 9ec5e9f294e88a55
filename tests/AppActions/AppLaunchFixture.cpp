/*
 * Starts the application inside the test process, with fakes for services that reach outside it,
 * and presses its way through its windows. launch() puts the platform together, hands it to the
 * application and then sets up the log capture and the sweep, which the two sweep methods need.
 * sweepFullWindow() and sweepPanels() return their outcomes, and the two expect methods judge
 * them. Both go through the same ActionSweep, so a button pressed by one is passed over in the
 * other's pressAll().
 */
#include "AppLaunchFixture.h"

#include "App/AppModel.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeMotionPreference.h"
#include "Platform/FakePasswordStore.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/PropertyList.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"
#include "UI/App/WindowShell.h"
#include "UI/MenuBar/StatusPopOut.h"

#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>

// The sweep goes before the logs because it holds a reference to them. Modals are closed while the
// application still exists, and the last settle() lets events left over from its end run inside
// this test.
void AppLaunchFixture::TearDown() {
    closeModalWindows();
    sweep.reset();
    logs.reset();
    app.reset();
    settle();
}

// Missing parents are made too, and a folder that already exists is left as it is.
QString AppLaunchFixture::makeFolder(const QString &relative) {
    const QString path = home.filePath(relative);
    QDir().mkpath(path);
    return path;
}

// An ageDays of 3 dates the file three days before now; 0 or less leaves the times that writing
// gave it.
void AppLaunchFixture::writeFile(const QString &path, const QByteArray &bytes, int ageDays) {
    TestFiles::writeFile(path, bytes);
    if (ageDays > 0) {
        // setFileTime() needs an open file, and ReadWrite opens it without cutting off the bytes
        // just written.
        QFile file(path);
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime when = QDateTime::currentDateTime().addDays(-ageDays);
        file.setFileTime(when, QFileDevice::FileModificationTime);
        file.setFileTime(when, QFileDevice::FileAccessTime);
    }
}

void AppLaunchFixture::writeSettings(const QVariantMap &values) {
    QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
    TestFiles::writeFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
                         PropertyList::toXml(values));
}

// Both slots start from fresh() and get just a path, so their other values stay at the defaults.
// Nothing is written here: the map is for writeSettings().
QVariantMap AppLaunchFixture::backupStationSettings(const QString &destination, const QString &source) const {
    FolderSlot destinationSlot = FolderSlot::fresh(SlotID::destination());
    destinationSlot.path = destination;
    FolderSlot sourceSlot = FolderSlot::fresh(SlotID::source1());
    sourceSlot.path = source;
    QVariantMap values;
    values.insert(QStringLiteral("slots"), FolderSlot::encodeList({destinationSlot, sourceSlot}));
    values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    return values;
}

// Starts from the Linux platform and swaps services one by one, so whatever is not replaced below
// is the real thing. trayGeometry is read here and must be set before the call.
void AppLaunchFixture::launch(const std::optional<QString> &url) {
    platform = Platform::makeLinux();
    const Platform fakes = Platform::makeFakes();
    // These four are kept as members so that a test can ask them afterwards what the application
    // did; the services taken from fakes further down have no member of their own.
    revealer = std::make_shared<FakeFileRevealer>();
    jobs = std::make_shared<FakeScheduledJobs>();
    notifier = std::make_shared<FakeUserNotifier>();
    windowing = std::make_shared<FakeWindowing>();
    windowing->tray = trayGeometry;
    platform.fileRevealer = revealer;
    platform.scheduledJobs = jobs;
    platform.userNotifier = notifier;
    platform.windowing = windowing;
    platform.passwordStore = fakes.passwordStore;
    platform.adminAuthorizer = fakes.adminAuthorizer;
    platform.serviceBrowser = fakes.serviceBrowser;
    platform.serviceResolver = fakes.serviceResolver;
    platform.shareMounts = fakes.shareMounts;
    // Reduce Motion: windows swap at once instead of morphing.
    platform.motionPreference = std::make_shared<FakeMotionPreference>(true);
    // The platform has to be complete by now, as this is where the application receives it.
    app = std::make_unique<KestruneApp>(*qApp, platform);
    app->launch(url, url ? QStringList{*url} : QStringList());
    logs = std::make_unique<LogCapture>();
    sweep = std::make_unique<ActionSweep>(*logs, [revealer = revealer] {
        QStringList calls;
        for (const QString &path : revealer->revealed())
            calls << QStringLiteral("reveal ") + path;
        for (const QString &path : revealer->shownFolders())
            calls << QStringLiteral("show folder ") + path;
        return calls;
    });
    settle();
}

// Serves the failure message in sweepPanels(). Unlike the sweep's own list it includes tooltips
// and prefers object names to titles.
QStringList AppLaunchFixture::visibleWindows() const {
    QStringList names;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            names << (window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                     : window->objectName());
    }
    return names;
}

// A hidden window of that name gives nullptr just like a missing one, which is how sweepPanels()
// sees that its panel has to be shown again.
QWidget *AppLaunchFixture::visibleWindow(const QString &objectName) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == objectName)
            return window;
    }
    return nullptr;
}

// Closing one modal may uncover another, hence the rounds; there are five at most, so a window
// that refuses to close cannot hang TearDown().
void AppLaunchFixture::closeModalWindows() {
    for (int round = 0; round < 5; ++round) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        EventLoopWait::settle(2);
    }
}

// A disabled match gives nullptr, the same as no match; the search does not go on to another
// button with that text.
QAbstractButton *AppLaunchFixture::button(QWidget *root, const QString &text) {
    auto *found = WidgetTree::findWithText<QAbstractButton>(root, text);
    return found && found->isEnabled() ? found : nullptr;
}

// Both sweeps skip these, since such a press would take the application away under the rest of the
// sweep. The match is case-sensitive, and "Quit" counts only at the start: "Quit Now" matches, "Do
// Not Quit" does not.
bool AppLaunchFixture::endsTheApplication(QAbstractButton *button) {
    const QString text = WidgetTree::textOf(button);
    return text.startsWith(QLatin1String("Quit")) || text.contains(QLatin1String("Relaunch")) ||
           text.contains(QLatin1String("Reset")) || button->objectName() == QLatin1String("useThisCopy");
}

// Buttons that would leave the tab or window being swept are held back and pressed at the end:
// first the tabs, then the one that shrinks the window. Without a main window the list comes back
// empty.
QList<ActionSweep::Outcome> AppLaunchFixture::sweepFullWindow() {
    QList<ActionSweep::Outcome> outcomes;
    QWidget *window = app->windows()->mainWindow(false);
    if (!window)
        return outcomes;
    const QStringList tabNames = {QStringLiteral("Main"), QStringLiteral("Advanced")};
    QList<QPointer<QAbstractButton>> tabs;
    // A tab that is not found leaves a null entry, which the loops below step over.
    for (const QString &name : tabNames)
        tabs << WidgetTree::findWithText<QAbstractButton>(window, name, false);
    const auto isTabOrShrink = [&tabs](QAbstractButton *button) {
        return tabs.contains(QPointer<QAbstractButton>(button)) ||
               button->objectName() == QLatin1String("panelSize") || endsTheApplication(button);
    };
    for (const QPointer<QAbstractButton> &tab : tabs) {
        if (!tab)
            continue;
        // pressAll() calls this before a press, because the press before it may have left a dialog
        // open, hidden the window or changed the tab.
        const auto bringBack = [this, tab] {
            closeModalWindows();
            app->windows()->showFullWindow();
            if (tab)
                tab->click();
            EventLoopWait::settle(2);
        };
        // Needed once up front as well, so that the tab is open before pressAll() collects its
        // buttons.
        bringBack();
        // The search covers the whole window each time. Buttons that are hidden under this tab are
        // passed over, and those shown under both are pressed under the first one only.
        outcomes << sweep->pressAll(window, isTabOrShrink, bringBack);
    }
    // Each tab pressed from the other one.
    for (int i = 0; i < tabs.size(); ++i) {
        // With two tabs, i = 0 clicks tab 1 and then presses tab 0, and i = 1 does the reverse.
        // Without this click the pressed tab could already be the open one and show no effect. The
        // click itself is not reported.
        if (tabs.at((i + 1) % tabs.size()))
            tabs.at((i + 1) % tabs.size())->click();
        if (tabs.at(i))
            outcomes << sweep->press(tabs.at(i));
    }
    app->windows()->showFullWindow();
    settle();
    if (auto *shrink = window->findChild<QAbstractButton *>(QStringLiteral("panelSize")))
        outcomes << sweep->press(shrink);
    return outcomes;
}

QList<ActionSweep::Outcome> AppLaunchFixture::sweepPanels() {
    QList<ActionSweep::Outcome> outcomes;
    // Each window is brought back until it stays shown, no morph under way, for a few turns of the event
    // loop: an earlier press's effects that come late on a busy machine (a morph, a window that takes
    // the screen from it) would hide it again, and its buttons would be passed over as hidden.
    const auto bringBack = [this](const char *which, const std::function<QWidget *()> &window,
                                  const std::function<void()> &show) {
        int steady = 0;
        // An EXPECT, so a window that will not stay is reported and the sweep goes on. The window
        // is looked up anew at each check, because an earlier pointer may be out of date.
        EXPECT_TRUE(waitUntil([&] {
            QWidget *shown = window();
            // show() waits for a running morph to end, as that morph may itself be bringing the
            // window up.
            if (!shown || !shown->isVisible()) {
                steady = 0;
                if (!StatusPopOut::shared().isMorphing())
                    show();
                return false;
            }
            // Three good checks in a row are needed: shown, shown, morphing starts the count again
            // at 0.
            steady = StatusPopOut::shared().isMorphing() ? 0 : steady + 1;
            return steady >= 3;
        })) << which
            << " did not stay shown: " << visibleWindows().join(QLatin1Char(',')).toStdString();
    };
    const auto openPanel = [this, bringBack] {
        closeModalWindows();
        bringBack(
            "the tray's panel", [] { return visibleWindow(QStringLiteral("menuBarPanel")); },
            [this] { app->windows()->togglePanel(QPoint(400, 0)); });
    };
    openPanel();
    // If the panel did not come up, its part is passed over and the panel-size window still gets
    // its turn.
    if (QWidget *panel = visibleWindow(QStringLiteral("menuBarPanel")))
        outcomes << sweep->pressAll(panel, &endsTheApplication, openPanel);
    // A run that the panel's Back Up Now started is over before the panel-size window is swept: its
    // own Back Up Now, pressed while that run goes on, is the run's Stop.
    EXPECT_TRUE(waitUntil([this] { return !app->model() || !app->model()->isRunning(); }, 120000))
        << "the run that the panel started did not end";
    const auto openPopOut = [this, bringBack] {
        closeModalWindows();
        bringBack(
            "the panel-size window", [this] { return app->windows()->popOutWindow(); },
            [this] { app->windows()->popOut(); });
    };
    openPopOut();
    // pressed_ holds the button objects and not their names, so a button here is pressed even if
    // the panel had one with the same text.
    if (QWidget *popOut = app->windows()->popOutWindow())
        outcomes << sweep->pressAll(popOut, &endsTheApplication, openPopOut);
    return outcomes;
}

// Prints each outcome, on success too, and gathers the silent ones so that one failure names them
// together. An empty list passes.
void AppLaunchFixture::expectEveryPressDidSomething(const QList<ActionSweep::Outcome> &outcomes,
                                                    const char *surface) {
    QStringList silent;
    for (const ActionSweep::Outcome &outcome : outcomes) {
        std::printf("[%s] %s\n", surface, outcome.describe().toUtf8().constData());
        if (!outcome.didSomething())
            silent << outcome.action;
    }
    EXPECT_TRUE(silent.isEmpty()) << surface << ": pressing these did nothing a person could see: "
                                  << silent.join(QStringLiteral(", ")).toStdString();
}

// Each outcome that matches a row must contain the row's text, and a row that matches none fails
// as well.
void AppLaunchFixture::expectOutcomes(const QList<ActionSweep::Outcome> &outcomes,
                                      const QList<Expected> &rows) {
    for (const Expected &row : rows) {
        const QString action = QString::fromUtf8(row.action);
        bool found = false;
        for (const ActionSweep::Outcome &outcome : outcomes) {
            // Accepts the full name or its first part followed by a space and a quote, as nameOf()
            // builds it: "panelSize" finds panelSize "", but "panel" does not.
            if (outcome.action != action && !outcome.action.startsWith(action + QStringLiteral(" \"")))
                continue;
            found = true;
            EXPECT_TRUE(outcome.describe().contains(QString::fromUtf8(row.shows)))
                << row.action << " must show \"" << row.shows << "\": " << outcome.describe().toStdString();
        }
        EXPECT_TRUE(found) << row.action << " was not pressed";
    }
}
