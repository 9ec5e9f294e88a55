// The application as a person starts it: its own launch sequence over a fresh home folder, so with
// its default settings (no taskbar entry: the full window is a tool window), under a real window
// manager (openbox) with a real panel (trayer) along one edge of the screen the run gives. The full
// window of either role, shown at the start and through the tray's "Show Kestrune Window", first
// and again after it was closed, ends with its frame in the work area and every button of its
// bottom row (padlock, Quit, Quit And Relaunch, Backup Now or Send Now) whole inside the window and
// the work area. The program itself, started in its own process, is checked from outside as well:
// its full window's frame as the X server has it. The full window grown from a panel's grow button
// (the tray panel's on a Remote Station, the panel-size window's a Backup Station starts with), first
// and again, lands in the work area too, title bar included.
#include "X11FramedPlace.h"
#include "X11LaunchedApp.h"
#include "X11Panel.h"
#include "X11Server.h"

#include "EventLoopWait.h"
#include "TempHome.h"
#include "TestFiles.h"

#include "Platform/Platform.h"
#include "Platform/PropertyList.h"
#include "RemoteStation/StationRole.h"
#include "UI/App/KestruneApp.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/FullWindowContent.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/MenuBar/WindowAnimation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVariantMap>

#include <cmath>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

constexpr int kLaunchPanelThickness = 28;

// The program's own client windows the window manager manages (override-redirect bubbles are not
// among them), by the process id Qt publishes on each.
QList<WId> programWindows(qint64 pid) {
    QList<WId> found;
    QString list;
    if (!X11Server::shared().runClient(QStringLiteral("/usr/bin/xprop"),
                                       {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}, &list))
        return found;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto match = hex.globalMatch(list); match.hasNext();) {
        bool ok = false;
        const WId id = match.next().captured(0).toULongLong(&ok, 16);
        QString owner;
        if (ok &&
            X11Server::shared().runClient(
                QStringLiteral("/usr/bin/xprop"),
                {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_PID")}, &owner) &&
            owner.contains(QStringLiteral("= %1").arg(pid)))
            found << id;
    }
    return found;
}

// The program as a person starts it, in its own process and the test's fresh home folder, with a
// session bus of its own (what services it asks for there start in that home, and end with the
// bus); both ended (bounded) with the object.
class Program {
public:
    explicit Program(const QString &home) {
        const QString address = QStringLiteral("unix:path=") + home + QStringLiteral("/.session-bus");
        bus_.setProgram(QStringLiteral("/usr/bin/dbus-daemon"));
        bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
        bus_.setStandardInputFile(QProcess::nullDevice());
        bus_.start();
        if (!bus_.waitForStarted(20000) || !bus_.waitForReadyRead(20000))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Never the desktop session of whoever runs the tests, nor one started for the display.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("DISPLAY"), X11Server::shared().display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral(KESTRUNE_PROGRAM));
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        started_ = process_.waitForStarted(20000);
    }
    ~Program() {
        stop(process_);
        stop(bus_);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return started_; }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

private:
    static void stop(QProcess &process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess bus_;
    QProcess process_;
    bool started_ = false;
};

class LaunchedApplication : public ::testing::Test {
protected:
    virtual X11Panel::Edge edge() const = 0;

    static bool hasWindowManager() {
        return X11Server::shared().available() && QGuiApplication::platformName() == QLatin1String("xcb");
    }

    // One panel serves every case of its edge.
    static void startPanel(X11Panel::Edge edge) {
        if (hasWindowManager())
            panel_ = std::make_unique<X11Panel>(edge, kLaunchPanelThickness);
    }
    static void TearDownTestSuite() { panel_.reset(); }

    void SetUp() override {
        if (!hasWindowManager())
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        ASSERT_TRUE(panel_ && panel_->ok())
            << "the panel (trayer) reserves the " << X11Panel::name(edge()) << " edge";
        workArea_ =
            X11Panel::freeArea(QGuiApplication::primaryScreen()->geometry(), edge(), kLaunchPanelThickness);
    }

    void TearDown() override { app_.quit(); }

    // The tray's "Show Kestrune Window": the Backup Station's right-click menu item; the Remote
    // Station's tray has no menu, and its panel's way to the full window is the same call.
    void showFromTray(bool remote) {
        ASSERT_TRUE(app_->statusIcon() && app_->statusIcon()->isShown()) << "the icon is in the panel's tray";
        QMenu *menu = app_->statusIcon()->trayIcon()->contextMenu();
        ASSERT_TRUE(menu);
        emit menu->aboutToShow();
        QAction *show = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Show Kestrune Window"))
                show = action;
        }
        if (!remote) {
            ASSERT_TRUE(show) << "the tray's menu has \"Show Kestrune Window\"";
            show->trigger();
            return;
        }
        ASSERT_TRUE(MenuBarEnvironment::shared().showFullWindow);
        MenuBarEnvironment::shared().showFullWindow();
    }

    QWidget *fullWindow() const { return app_ ? app_->windows()->mainWindow(false) : nullptr; }

    // The padlock, Quit, Quit And Relaunch and the main action: the row that holds Quit.
    static QList<QWidget *> bottomRow(FullWindowContent *content) {
        QList<QWidget *> row;
        QPushButton *quit = content->quitButton();
        for (QBoxLayout *layout : content->findChildren<QBoxLayout *>()) {
            if (layout->indexOf(quit) < 0)
                continue;
            for (int i = 0; i < layout->count(); ++i) {
                if (QWidget *widget = layout->itemAt(i)->widget())
                    row << widget;
            }
        }
        return row;
    }

    void expectWhole(const char *what) {
        SCOPED_TRACE(what);
        QWidget *window = fullWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(EventLoopWait::until([window] { return window->isVisible(); }, 20000)) << "it shows";
        EXPECT_EQ(window->windowType(), Qt::Tool) << "no taskbar entry by default: a tool window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        // A window grown from a panel is placed while the morph runs; it stands where it ends.
        EXPECT_TRUE(EventLoopWait::until(
            [window] { return !StatusPopOut::shared().isMorphing() && window->windowOpacity() == 1; }, 20000))
            << "the morph ends";
        const std::optional<FramedPlace> place = FramedPlace::settled(window);
        ASSERT_TRUE(place) << "the window manager framed it";
        EXPECT_TRUE(workArea_.contains(place->frame))
            << "frame " << FramedPlace::text(place->frame).toStdString() << " in the work area "
            << FramedPlace::text(workArea_).toStdString();
        // A frame as large as the work area is taken for one too large by some window managers
        // (xfwm4): they maximise it when it is mapped and keep it at their size and place from then
        // on, past the screen's edges.
        EXPECT_LT(place->frame.width(), workArea_.width()) << "a frame narrower than the work area";
        EXPECT_LT(place->frame.height(), workArea_.height()) << "a frame lower than the work area";
        auto *content = window->findChild<FullWindowContent *>();
        ASSERT_TRUE(content);
        const QList<QWidget *> row = bottomRow(content);
        EXPECT_EQ(row.size(), 4) << "padlock, Quit, Quit And Relaunch and the main action";
        const QRect inside(QPoint(0, 0), place->client.size());
        // The window's own pixels turned into the server's, edge by edge as Qt turns them.
        const double ratio = window->devicePixelRatioF();
        const auto devicePixels = [ratio](const QRect &rect) {
            return QRect(
                QPoint(qRound(rect.left() * ratio), qRound(rect.top() * ratio)),
                QPoint(qRound((rect.right() + 1) * ratio) - 1, qRound((rect.bottom() + 1) * ratio) - 1));
        };
        for (QWidget *widget : row) {
            const auto *button = qobject_cast<const QAbstractButton *>(widget);
            const std::string name =
                (button && !button->text().isEmpty() ? button->text() : QStringLiteral("the padlock"))
                    .toStdString();
            EXPECT_TRUE(widget->isVisibleTo(window)) << name << " is drawn";
            const QRect local = devicePixels(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
            EXPECT_TRUE(inside.contains(local))
                << "\"" << name << "\" at " << FramedPlace::text(local).toStdString()
                << " inside the window's " << FramedPlace::text(inside).toStdString();
            const QRect onScreen = local.translated(place->client.topLeft());
            EXPECT_TRUE(workArea_.contains(onScreen))
                << "\"" << name << "\" at " << FramedPlace::text(onScreen).toStdString()
                << " in the work area " << FramedPlace::text(workArea_).toStdString();
        }
    }

    // A window's frame, as the window manager framed it, in the work area.
    void expectFrameInside(QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(window);
        ASSERT_TRUE(EventLoopWait::until(
            [window] { return window->isVisible() && window->windowOpacity() == 1; }, 20000));
        std::optional<QRect> frame;
        if (window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            // A window without a frame: its own place, once it stays put.
            std::optional<QRect> last;
            for (int steady = 0, round = 0; round < 200 && steady < 4; ++round) {
                QTest::qWait(100);
                const std::optional<QRect> now = X11Server::shared().windowRect(window->winId());
                steady = now && last && *now == *last ? steady + 1 : 0;
                last = now;
                if (steady >= 4)
                    frame = now;
            }
        } else if (const std::optional<FramedPlace> place = FramedPlace::settled(window)) {
            frame = place->frame;
        }
        ASSERT_TRUE(frame) << "the window stands still on the screen";
        EXPECT_TRUE(workArea_.contains(*frame))
            << "frame " << FramedPlace::text(*frame).toStdString() << " in the work area "
            << FramedPlace::text(workArea_).toStdString();
    }

    void closeFullWindow() {
        QWidget *window = fullWindow();
        ASSERT_TRUE(window);
        window->close();
        ASSERT_TRUE(EventLoopWait::until([window] { return !window->isVisible(); }, 20000));
        EventLoopWait::settle();
    }

    // Clicks the grow button in the header of the shown panel: the tray panel, or the panel-size
    // window.
    static void clickGrowButton(QWidget *panel, const char *which) {
        ASSERT_TRUE(panel) << which;
        ASSERT_TRUE(EventLoopWait::until(
            [panel] { return panel->isVisible() && panel->windowOpacity() == 1; }, 20000))
            << which << " shows";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 20000)) << which;
        auto *grow = panel->findChild<QAbstractButton *>(QStringLiteral("headerButton"));
        ASSERT_TRUE(grow && grow->isVisibleTo(panel)) << which << " has its grow button";
        grow->click();
    }

    // A left click on the tray icon opens the tray panel beside it; its grow button grows the full
    // window out of it.
    void growFromTrayPanel() {
        ASSERT_TRUE(app_->statusIcon() && app_->statusIcon()->isShown()) << "the icon is in the panel's tray";
        // The tray panel that an earlier grow came out of goes away in its own time, unseen until then: a
        // click on the icon while it is still up puts it away instead of opening it.
        ASSERT_TRUE(MenuBarEnvironment::shared().panelWindow);
        if (QWidget *earlier = MenuBarEnvironment::shared().panelWindow()) {
            ASSERT_TRUE(EventLoopWait::until([earlier] { return !earlier->isVisible(); }, 20000))
                << "the tray panel of the last grow went away";
        }
        const QRect icon = app_->statusIcon()->trayIcon()->geometry();
        emit app_->statusIcon()->clicked(icon.center());
        ASSERT_TRUE(MenuBarEnvironment::shared().panelWindow);
        clickGrowButton(MenuBarEnvironment::shared().panelWindow(), "the tray panel");
    }

    // A fresh start of either role by a grow button, then again: the Remote Station's from its tray
    // panel (once more after the full window was closed), the Backup Station's from the panel-size
    // window it starts with (once more after the full window's panel-size button shrank it back).
    void growButtonBody(bool remote) {
        // The full window's saved size fits a large screen with room to spare; small ones are where
        // it has to give way.
        if (QGuiApplication::primaryScreen()->geometry().height() > 768)
            GTEST_SKIP() << "the small screens' runs grow the full window";
        app_.launch(X11LaunchedApp::roleSettings(remote));
        PopOutWindowController &controller = StatusPopOut::shared().controller();
        // Either role starts with its panel-size window, which takes a while to show on a busy machine;
        // the tray panel opened once it shows puts it away (opened before, the panel would stay up
        // behind the grown window).
        ASSERT_TRUE(EventLoopWait::until(
            [&controller] {
                QWidget *window = controller.window();
                return window && window->isVisible() && window->windowHandle() &&
                       window->windowHandle()->isExposed();
            },
            20000))
            << "a fresh start shows the panel-size window";
        if (remote) {
            growFromTrayPanel();
            expectWhole("grown from the tray panel's grow button");
            closeFullWindow();
            growFromTrayPanel();
            expectWhole("grown again from the tray panel's grow button");
            return;
        }
        expectFrameInside(controller.window(), "the panel-size window at the start");
        clickGrowButton(controller.window(), "the panel-size window at the start");
        expectWhole("grown from the panel-size window's grow button");
        auto *content = fullWindow()->findChild<FullWindowContent *>();
        ASSERT_TRUE(content && content->panelSizeButton());
        content->panelSizeButton()->click();
        ASSERT_TRUE(EventLoopWait::until([this] { return !fullWindow()->isVisible(); }, 20000))
            << "the panel-size button shrinks the full window";
        clickGrowButton(controller.window(), "the panel-size window");
        expectWhole("grown again from the panel-size window's grow button");
    }

    // Both ways to the full window's first show, each followed by a second show from the tray.
    void body(bool remote) {
        app_.launch(X11LaunchedApp::roleSettings(remote));
        ASSERT_FALSE(fullWindow() && fullWindow()->isVisible()) << "a fresh start shows no full window";
        showFromTray(remote);
        expectWhole("first shown from the tray");
        closeFullWindow();
        showFromTray(remote);
        expectWhole("shown again from the tray");

        QVariantMap startFull = X11LaunchedApp::roleSettings(remote);
        startFull.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        app_.launch(startFull);
        expectWhole("shown at the start");
        closeFullWindow();
        showFromTray(remote);
        expectWhole("shown again from the tray after the start");
    }

    // The program itself (build/Sources/kestrune) started with the full window at the start: its
    // window's frame, read from the X server, in the work area; a tool window, as the default has it.
    void programBody(bool remote) {
        TempHome programHome;
        QVariantMap settings = X11LaunchedApp::roleSettings(remote);
        settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        QDir().mkpath(programHome.filePath(QStringLiteral("Library/Preferences")));
        TestFiles::writeFile(
            programHome.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
            PropertyList::toXml(settings));
        Program program(programHome.path());
        ASSERT_TRUE(program.started());
        // The full window: the program's one framed window with a title bar and the full window's
        // least height.
        std::optional<FramedPlace> last;
        WId shown = 0;
        int steady = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && steady < 4 && program.running()) {
            QTest::qWait(100);
            std::optional<FramedPlace> now;
            for (const WId id : programWindows(program.pid())) {
                const std::optional<FramedPlace> place = FramedPlace::of(id);
                if (place && place->frame.top() < place->client.top() && place->client.height() >= 400) {
                    now = place;
                    shown = id;
                }
            }
            const bool same = now && last && now->frame == last->frame && now->client == last->client;
            steady = same ? steady + 1 : 0;
            last = now;
        }
        ASSERT_TRUE(program.running()) << "the program runs";
        ASSERT_GE(steady, 4) << "the window manager framed the program's full window";
        EXPECT_TRUE(workArea_.contains(last->frame))
            << "frame " << FramedPlace::text(last->frame).toStdString() << " in the work area "
            << FramedPlace::text(workArea_).toStdString();
        EXPECT_LT(last->frame.width(), workArea_.width()) << "a frame narrower than the work area";
        EXPECT_LT(last->frame.height(), workArea_.height()) << "a frame lower than the work area";
        QString type;
        ASSERT_TRUE(X11Server::shared().runClient(
            QStringLiteral("/usr/bin/xprop"),
            {QStringLiteral("-id"), QString::number(shown), QStringLiteral("_NET_WM_WINDOW_TYPE")}, &type));
        EXPECT_TRUE(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
            << "no taskbar entry by default: a tool window; " << type.toStdString();
    }

    static inline std::unique_ptr<X11Panel> panel_;
    QRect workArea_;
    X11LaunchedApp app_;
};

class LaunchedPanelAtTheTop : public LaunchedApplication {
protected:
    static void SetUpTestSuite() { startPanel(X11Panel::Edge::top); }
    X11Panel::Edge edge() const override { return X11Panel::Edge::top; }
};

class LaunchedPanelOnTheLeft : public LaunchedApplication {
protected:
    static void SetUpTestSuite() { startPanel(X11Panel::Edge::left); }
    X11Panel::Edge edge() const override { return X11Panel::Edge::left; }
};

class LaunchedPanelOnTheRight : public LaunchedApplication {
protected:
    static void SetUpTestSuite() { startPanel(X11Panel::Edge::right); }
    X11Panel::Edge edge() const override { return X11Panel::Edge::right; }
};

class LaunchedPanelAtTheBottom : public LaunchedApplication {
protected:
    static void SetUpTestSuite() { startPanel(X11Panel::Edge::bottom); }
    X11Panel::Edge edge() const override { return X11Panel::Edge::bottom; }
};

#define KESTRUNE_LAUNCHED_AT_EVERY_EDGE(Name, Body)                                                          \
    TEST_F(LaunchedPanelAtTheTop, Name) {                                                                    \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(LaunchedPanelOnTheLeft, Name) {                                                                   \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(LaunchedPanelOnTheRight, Name) {                                                                  \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(LaunchedPanelAtTheBottom, Name) {                                                                 \
        Body;                                                                                                \
    }

// No panel at the start: the screen's free area shrinks under an open full window when a panel takes
// the right edge, as a screen made narrower or swapped for a smaller one does.
class LaunchedScreenShrinks : public LaunchedApplication {
protected:
    static constexpr int kWideThickness = 200;

    X11Panel::Edge edge() const override { return X11Panel::Edge::right; }
    void SetUp() override {
        if (!hasWindowManager())
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        // The 1600-wide screen left 1400 wide (a panel is at most 200 thick); the small screens' runs have no
        // room for the change.
        if (QGuiApplication::primaryScreen()->geometry().width() < 1600)
            GTEST_SKIP() << "the large screen's run narrows the screen";
        workArea_ = QGuiApplication::primaryScreen()->geometry();
    }

    // The full window, open and moved by the person against the screen's right edge, comes back
    // inside the narrower free area whole.
    void shrinkBody(bool remote) {
        QVariantMap settings = X11LaunchedApp::roleSettings(remote);
        settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        app_.launch(settings);
        expectWhole("shown at the start");
        QWidget *window = fullWindow();
        ASSERT_TRUE(window);
        const QRect frame = window->frameGeometry();
        window->move(workArea_.right() + 1 - frame.width(), frame.y());
        ASSERT_TRUE(EventLoopWait::until(
            [window, this] { return window->frameGeometry().right() == workArea_.right(); }, 20000))
            << "moved against the right edge";
        X11Panel panel(X11Panel::Edge::right, kWideThickness);
        ASSERT_TRUE(panel.ok()) << "the panel takes the right edge";
        workArea_ = X11Panel::freeArea(QGuiApplication::primaryScreen()->geometry(), X11Panel::Edge::right,
                                       kWideThickness);
        expectWhole("after the free area shrank");
    }
};

// A run at a fractional scale (QT_SCALE_FACTOR=1.25 on a 1366×768 screen) with a panel 32 of the
// server's pixels thick at the bottom: Qt rounds the free area to whole logical pixels and every part of
// a window back to the server's one by one, so a window fitted to the rounded area can end a pixel
// under the panel. The frames are judged against the work area the window manager publishes, in the
// server's own pixels.
class LaunchedAtAFractionalScale : public LaunchedApplication {
protected:
    static constexpr int kPanelPixels = 32;

    static bool fractionalScale() {
        const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        return ratio != std::floor(ratio);
    }
    static void SetUpTestSuite() {
        if (hasWindowManager() && fractionalScale())
            panel_ = X11Panel::inDevicePixels(X11Panel::Edge::bottom, kPanelPixels);
    }
    X11Panel::Edge edge() const override { return X11Panel::Edge::bottom; }
    void SetUp() override {
        if (!hasWindowManager())
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        if (!fractionalScale())
            GTEST_SKIP() << "the run at a scale of 1.25 checks the rounding";
        ASSERT_TRUE(panel_ && panel_->ok()) << "the panel (trayer) reserves the bottom edge";
        const std::optional<QRect> area = X11Server::shared().workArea();
        ASSERT_TRUE(area) << "the window manager publishes its work area";
        workArea_ = *area;
    }
};

// A small screen at a scale of 1.5 (800×600, QT_SCALE_FACTOR=1.5: 533×400 to the application) with a
// panel at the top: the full window of either role, as it opens at the start, shows its Main tab
// without scrolling sideways, and every button on it reads whole.
class LaunchedSmallAtOneAndAHalf : public LaunchedApplication {
protected:
    static bool smallAtOneAndAHalf() {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen->devicePixelRatio() == 1.5 && screen->geometry().width() * 1.5 <= 800;
    }
    static void SetUpTestSuite() {
        if (hasWindowManager() && smallAtOneAndAHalf())
            panel_ = X11Panel::inDevicePixels(X11Panel::Edge::top, kLaunchPanelThickness);
    }
    X11Panel::Edge edge() const override { return X11Panel::Edge::top; }
    void SetUp() override {
        if (!hasWindowManager())
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        if (!smallAtOneAndAHalf())
            GTEST_SKIP() << "the run at 800×600 and a scale of 1.5 checks the Main tab";
        ASSERT_TRUE(panel_ && panel_->ok()) << "the panel (trayer) reserves the top edge";
    }

    void mainTabBody(bool remote) {
        QVariantMap settings = X11LaunchedApp::roleSettings(remote);
        settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        app_.launch(settings);
        QWidget *window = fullWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(EventLoopWait::until([window] { return window->isVisible(); }, 20000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        ASSERT_TRUE(FramedPlace::settled(window)) << "the window manager framed it";
        EventLoopWait::settle();
        QList<QScrollArea *> pages;
        for (QScrollArea *page : window->findChildren<QScrollArea *>()) {
            if (page->isVisible() && page->widget())
                pages << page;
        }
        ASSERT_FALSE(pages.isEmpty()) << "the Main tab shows";
        EventLoopWait::saveGrab(window, remote ? QStringLiteral("main-tab-800x600-scale1.5-remote")
                                               : QStringLiteral("main-tab-800x600-scale1.5-backup"));
        for (QScrollArea *page : pages) {
            EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0)
                << "the Main tab scrolls sideways: its page is " << page->widget()->width()
                << " wide in a view " << page->viewport()->width() << " wide ("
                << page->widget()->minimumSizeHint().width() << " at the least)";
        }
        // Every text on the page whole inside what holds it (the page itself scrolls up and down).
        for (QScrollArea *page : pages) {
            for (QLabel *label : page->widget()->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                const std::string text = label->text().toStdString();
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height())
                        << "\"" << text << "\" needs more lines than it has";
                }
                for (QWidget *around = label->parentWidget(); around && around != page->widget();
                     around = around->parentWidget()) {
                    const QRect inAround(label->mapTo(around, QPoint(0, 0)), label->size());
                    EXPECT_TRUE(around->rect().contains(inAround))
                        << "\"" << text << "\" is cut by " << around->metaObject()->className();
                }
            }
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            for (QScrollArea *page : pages) {
                if (!page->viewport()->isAncestorOf(button))
                    continue;
                // Below the fold is where the page scrolls to; past its side edge nothing reaches.
                const QRect inView(button->mapTo(page->viewport(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(inView.left() >= 0 && inView.right() < page->viewport()->width())
                    << "\"" << button->text().toStdString() << "\" is cut by the Main tab's side edge";
            }
            // No narrower than it can be drawn whole (a text that wraps may take more lines instead).
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << "\"" << button->text().toStdString() << "\" is cut: " << button->width() << " wide of the "
                << button->minimumSizeHint().width() << " it needs";
        }
    }
};

TEST_F(LaunchedSmallAtOneAndAHalf, BackupStationMainTabNeitherScrollsSidewaysNorCutsAText) {
    mainTabBody(false);
}

TEST_F(LaunchedSmallAtOneAndAHalf, RemoteStationMainTabNeitherScrollsSidewaysNorCutsAText) {
    mainTabBody(true);
}

TEST_F(LaunchedAtAFractionalScale, BackupStationGrownFullWindowLiesInsideTheServersWorkArea) {
    growButtonBody(false);
}

TEST_F(LaunchedAtAFractionalScale, RemoteStationGrownFullWindowLiesInsideTheServersWorkArea) {
    growButtonBody(true);
}

TEST_F(LaunchedScreenShrinks, BackupStationFullWindowComesBackInsideAShrunkScreen) {
    shrinkBody(false);
}

TEST_F(LaunchedScreenShrinks, RemoteStationFullWindowComesBackInsideAShrunkScreen) {
    shrinkBody(true);
}

KESTRUNE_LAUNCHED_AT_EVERY_EDGE(BackupStationLaunchedApplicationFullWindowUnderAWindowManager, body(false))
KESTRUNE_LAUNCHED_AT_EVERY_EDGE(RemoteStationLaunchedApplicationFullWindowUnderAWindowManager, body(true))
KESTRUNE_LAUNCHED_AT_EVERY_EDGE(BackupStationLaunchedApplicationGrowButtonUnderAWindowManager,
                                growButtonBody(false))
KESTRUNE_LAUNCHED_AT_EVERY_EDGE(RemoteStationLaunchedApplicationGrowButtonUnderAWindowManager,
                                growButtonBody(true))
KESTRUNE_LAUNCHED_AT_EVERY_EDGE(BackupStationLaunchedApplicationProgramUnderAWindowManager,
                                programBody(false))
KESTRUNE_LAUNCHED_AT_EVERY_EDGE(RemoteStationLaunchedApplicationProgramUnderAWindowManager, programBody(true))

} // namespace
