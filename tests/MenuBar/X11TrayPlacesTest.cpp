// The tray's windows on a real X server of 1600×1000, with the tray icon at the top-right of the
// screen and, in the tests whose names end in AtTheBottom, at the bottom-right in a taskbar that
// reserves the screen's lowest 40 pixels: the panel, the panel-size window, the start bubbles and the
// popovers of both roles open beside the icon or their control, on the side with room, and stay inside
// the screen's free area. The shared watch checks every window shown besides.
#include "MenuBarFixture.h"
#include "OnScreen.h"
#include "X11Server.h"

#include "App/MenuBar/LaunchBeaconLayout.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/StatusPanelSections.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/RecentRuns/RecentRunsPopover.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationPanelView.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
constexpr int kTaskbarHeight = 40;

// Runs an X client program against the test's server; false when it cannot run or fails.
bool runX(const QString &program, const QStringList &arguments, QString *output = nullptr) {
    return X11Server::shared().runClient(program, arguments, output);
}

bool xprop(const QStringList &arguments) {
    return runX(QStringLiteral("/usr/bin/xprop"), arguments);
}

// The window's frame as the X server has it.
std::optional<QRect> serverFrame(QWidget *window) {
    return X11Server::shared().windowRect(window->winId());
}

bool waitFor(const std::function<bool()> &condition, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A taskbar along the bottom of the screen: a dock window that reserves its strip through
// _NET_WM_STRUT(_PARTIAL). Xvfb runs no window manager to turn struts into the work area, so the
// taskbar also publishes the work area on the root window the way a window manager does
// (_NET_SUPPORTED naming _NET_WORKAREA, and _NET_WORKAREA itself); Qt reads it from there for
// QScreen::availableGeometry and follows its changes. Gone with the object.
class Taskbar {
public:
    Taskbar() {
        bar_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        bar_->setObjectName(QStringLiteral("testTaskbar"));
        // It stands where the free area ends, on purpose.
        OnScreen::allowOffScreen(bar_);
        bar_->setGeometry(0, kScreenHeight - kTaskbarHeight, kScreenWidth, kTaskbarHeight);
        bar_->setStyleSheet(QStringLiteral("background: #30343a;"));
        const QString id = QString::number(bar_->winId());
        const QString bottom = QString::number(kTaskbarHeight);
        ok_ =
            xprop({QStringLiteral("-id"), id, QStringLiteral("-f"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                   QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                   QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")}) &&
            xprop(
                {QStringLiteral("-id"), id, QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
                 QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
                 QStringLiteral("0, 0, 0, %1, 0, 0, 0, 0, 0, 0, 0, %2").arg(bottom).arg(kScreenWidth - 1)}) &&
            xprop({QStringLiteral("-id"), id, QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT"),
                   QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT"),
                   QStringLiteral("0, 0, 0, %1").arg(bottom)});
        bar_->show();
        ok_ = ok_ &&
              xprop({QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"),
                     QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
                     QStringLiteral("_NET_WORKAREA")}) &&
              xprop({QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                     QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                     QStringLiteral("0, 0, %1, %2").arg(kScreenWidth).arg(kScreenHeight - kTaskbarHeight)});
        ok_ = ok_ && waitFor([] { return screenArea().height() == kScreenHeight - kTaskbarHeight; });
    }
    ~Taskbar() {
        xprop({QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")});
        xprop({QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_SUPPORTED")});
        waitFor([] { return screenArea().height() == kScreenHeight; });
        delete bar_;
    }
    Taskbar(const Taskbar &) = delete;
    Taskbar &operator=(const Taskbar &) = delete;
    bool ok() const { return ok_; }

private:
    QWidget *bar_ = nullptr;
    bool ok_ = false;
};

// The two roles' panel content over the fixture's model: the Backup Station's status panel, or a
// Remote Station's panel over a Remote Station model with the same defaults.
class X11TrayPlaces : public MenuBarFixture {
protected:
    virtual bool atTheBottom() const = 0;

    void SetUp() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (Xvfb) here";
        MenuBarFixture::SetUp();
        makeModel();
        setUpFolders(2);
        if (atTheBottom()) {
            taskbar_ = std::make_unique<Taskbar>();
            ASSERT_TRUE(taskbar_->ok()) << "the taskbar and its work area (xprop)";
        }
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
        windowing->tray = icon();
    }

    void TearDown() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        closeBeaconWindows();
        StatusPopOut::reset();
        delete panel.data();
        delete remoteWindow_.data();
        MenuBarFixture::TearDown();
        remote_.reset();
        taskbar_.reset();
    }

    // The tray icon: top-right, or bottom-right inside the taskbar.
    QRect icon() const {
        return atTheBottom() ? QRect(kScreenWidth - 40, kScreenHeight - kTaskbarHeight + 8, 24, 24)
                             : QRect(kScreenWidth - 40, 8, 24, 24);
    }
    QString suffix() const { return atTheBottom() ? QStringLiteral("-at-the-bottom") : QString(); }

    void useRemoteStation() {
        remote_ = std::make_unique<RemoteStationModel>(defaults);
        remoteServices_.clock = clock;
        remoteServices_.defaults = defaults;
        remoteServices_.revealer = revealer;
        remoteServices_.appModel = model.get();
        remoteServices_.computerName = QStringLiteral("Tether-B");
        remoteServices_.quit = [] {};
        remoteServices_.relaunch = [] {};
        remoteServices_.applyDockIcon = [](bool) {};
        remoteServices_.completeFor(defaults);
        MenuBarEnvironment environment = MenuBarEnvironment::shared();
        RemoteStationModel *station = remote_.get();
        const RemoteStationWindowServices services = remoteServices_;
        environment.panelContent = [station, services](bool inPanel, QWidget *parent) -> QWidget * {
            return new RemoteStationPanelView(*station, services, inPanel, parent);
        };
        MenuBarEnvironment::install(environment);
    }

    // The window lies inside the free area, and the X server has it where Qt does.
    void expectOnScreen(QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        const QRect area = screenArea();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << "frame " << window->frameGeometry().top() << "–" << window->frameGeometry().bottom() << ", "
            << window->frameGeometry().left() << "–" << window->frameGeometry().right() << " in "
            << area.bottom() << "/" << area.right();
        const auto onServer = serverFrame(window);
        ASSERT_TRUE(onServer) << "xwininfo answers";
        EXPECT_TRUE(area.contains(*onServer))
            << "as the X server has it: " << onServer->y() << "+" << onServer->height();
    }

    // Beside the anchor (global rectangle): below it with the tray at the top, above it at the bottom.
    void expectBeside(QWidget *window, const QRect &anchor, const char *what) {
        SCOPED_TRACE(what);
        const QRect frame = window->frameGeometry();
        if (atTheBottom())
            EXPECT_LE(frame.bottom(), anchor.top()) << "above it";
        else
            EXPECT_GE(frame.top(), anchor.bottom()) << "below it";
    }

    // A picture of the whole screen, for a person to look at.
    void grabScreen(const QString &name) {
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name + suffix() +
                                                             QStringLiteral(".png"));
    }

    void panelBody(bool remote) {
        if (remote)
            useRemoteStation();
        MenuBarEnvironment::shared().clickStatusButton();
        ASSERT_TRUE(panel);
        expectOnScreen(panel, "the panel");
        expectBeside(panel, icon(), "the panel at the tray icon");
        grabScreen(remote ? QStringLiteral("x11-remote-panel") : QStringLiteral("x11-panel"));
    }

    void popOutBody(bool remote) {
        if (remote)
            useRemoteStation();
        controller().popOut(nullptr);
        deliver();
        QWidget *window = controller().window();
        expectOnScreen(window, "the panel-size window");
        // It grows (a station's first check-in adds its rows) and stays on the screen.
        QWidget *content = window->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QWidget *view = remote ? static_cast<QWidget *>(window->findChild<RemoteStationPanelView *>())
                               : static_cast<QWidget *>(window->findChild<PopOutStatusView *>());
        Q_UNUSED(content);
        ASSERT_TRUE(view && view->layout());
        const int before = window->height();
        auto *rows = new QWidget(view);
        rows->setFixedHeight(90);
        view->layout()->addWidget(rows);
        ASSERT_TRUE(waitFor([&] { return window->height() >= before + 90; }));
        deliver();
        expectOnScreen(window, "the grown panel-size window");
        grabScreen(remote ? QStringLiteral("x11-remote-popout") : QStringLiteral("x11-popout"));
    }

    void bubbleBody(bool status) {
        LaunchBeacon::shared().show(status, 0);
        deliver();
        const QList<QWidget *> windows = LaunchBeacon::shared().windows();
        ASSERT_FALSE(windows.isEmpty());
        QWidget *bubble = windows.last();
        expectOnScreen(bubble, status ? "the status bubble" : "the start bubble");
        expectBeside(bubble, icon(), "the bubble at the tray icon");
        auto *arrow = bubble->findChild<QWidget *>(QStringLiteral("beaconArrow"));
        ASSERT_TRUE(arrow);
        EXPECT_EQ(arrow->property("pointsDown").toBool(), atTheBottom());
        EXPECT_EQ(arrow->mapToGlobal(arrow->rect().center()).x(), icon().center().x())
            << "it points at the icon";
        grabScreen(status ? QStringLiteral("x11-status-bubble") : QStringLiteral("x11-start-bubble"));
    }

    // The recent-runs popover of the Backup Station's panel.
    void recentRunsBody() {
        MenuBarEnvironment::shared().clickStatusButton();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        auto *sections = panel->findChild<StatusPanelSections *>();
        ASSERT_TRUE(sections && sections->backupsButton());
        sections->backupsButton()->click();
        QWidget *popover = sections->historyPopover();
        expectOnScreen(popover, "the recent-runs popover");
        const QRect button(sections->backupsButton()->mapToGlobal(QPoint(0, 0)),
                           sections->backupsButton()->size());
        expectBeside(popover, button, "the popover at its button");
        grabScreen(QStringLiteral("x11-recent-runs"));
    }

    // The padlock's offer in a role's full window standing at the tray's edge of the free area.
    void padlockBody(bool remote) {
        AdminLockButton *padlock = nullptr;
        if (remote) {
            useRemoteStation();
            remoteWindow_ = new QWidget();
            remoteWindow_->setObjectName(QStringLiteral("main"));
            auto *layout = new QVBoxLayout(remoteWindow_);
            auto *view = new RemoteStationFullView(*remote_, remoteServices_, remoteWindow_);
            layout->addWidget(view);
            padlock = view->lockButton();
        } else {
            remoteWindow_ = new QWidget();
            remoteWindow_->setObjectName(QStringLiteral("main"));
            auto *layout = new QVBoxLayout(remoteWindow_);
            layout->addStretch(1);
            padlock = new AdminLockButton(false, nullptr, remoteWindow_);
            layout->addWidget(padlock);
            remoteWindow_->resize(700, 500);
        }
        const QRect area = screenArea();
        remoteWindow_->adjustSize();
        remoteWindow_->move(area.right() + 1 - remoteWindow_->width() - 20,
                            atTheBottom() ? area.bottom() + 1 - remoteWindow_->height() : area.top());
        remoteWindow_->show();
        expectOnScreen(remoteWindow_, "the full window");
        ASSERT_TRUE(padlock && padlock->button());
        padlock->button()->click();
        ASSERT_TRUE(padlock->isOffering());
        QWidget *offer = padlock->offerPopup();
        expectOnScreen(offer, "Lock these settings?");
        const QRect button(padlock->button()->mapToGlobal(QPoint(0, 0)), padlock->button()->size());
        // Below the padlock where there is room; at the foot of the screen, above it.
        const QRect frame = offer->frameGeometry();
        if (frame.top() > button.top())
            EXPECT_GE(frame.top(), button.bottom());
        else
            EXPECT_LE(frame.bottom(), button.top());
        EXPECT_EQ(frame.top() < button.top(), area.bottom() - button.bottom() < frame.height())
            << "above only where below has no room";
        grabScreen(remote ? QStringLiteral("x11-remote-padlock") : QStringLiteral("x11-padlock"));
    }

    std::unique_ptr<Taskbar> taskbar_;
    std::unique_ptr<RemoteStationModel> remote_;
    RemoteStationWindowServices remoteServices_;
    QPointer<QWidget> remoteWindow_;
};

class X11TrayAtTheTop : public X11TrayPlaces {
protected:
    bool atTheBottom() const override { return false; }
};

class X11TrayAtTheBottom : public X11TrayPlaces {
protected:
    bool atTheBottom() const override { return true; }
};

// Each case twice: the tray at the top-right, then at the bottom-right over a taskbar.
#define KESTRUNE_BOTH_TRAY_PLACES(Name, Body)                                                                \
    TEST_F(X11TrayAtTheTop, Name) {                                                                          \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(X11TrayAtTheBottom, Name##AtTheBottom) {                                                          \
        Body;                                                                                                \
    }

KESTRUNE_BOTH_TRAY_PLACES(BackupStationPanel, panelBody(false))
KESTRUNE_BOTH_TRAY_PLACES(RemoteStationPanel, panelBody(true))
KESTRUNE_BOTH_TRAY_PLACES(BackupStationPanelSizeWindow, popOutBody(false))
KESTRUNE_BOTH_TRAY_PLACES(RemoteStationPanelSizeWindow, popOutBody(true))
KESTRUNE_BOTH_TRAY_PLACES(StartBubble, bubbleBody(false))
KESTRUNE_BOTH_TRAY_PLACES(StatusBubble, bubbleBody(true))
KESTRUNE_BOTH_TRAY_PLACES(RecentRunsPopover, recentRunsBody())
KESTRUNE_BOTH_TRAY_PLACES(BackupStationPadlockPopover, padlockBody(false))
KESTRUNE_BOTH_TRAY_PLACES(RemoteStationPadlockPopover, padlockBody(true))

} // namespace
