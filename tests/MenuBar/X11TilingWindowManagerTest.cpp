// The application as a person starts it (its own launch sequence over a fresh home folder) under a
// tiling window manager (i3): it publishes no work area, puts ordinary windows in a tile at the size
// it decides (refusing every other) and floats dialogs and tool windows. Every window the person
// meets is drawn whole at the size the window manager gave it: the X server's picture of the window
// is the window's own drawing at that size, not a smaller one with stale pixels round it. The
// panel-size window a Backup Station starts with grows into the full window when its grow button is
// clicked through the X server, as a person clicks it, and the Remote Station's pairing sheet stands
// with its frame on the screen.
#include "X11FramedPlace.h"
#include "X11LaunchedApp.h"
#include "X11Server.h"

#include "EventLoopWait.h"

#include "UI/App/KestruneApp.h"
#include "UI/App/WindowShell.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The window's outermost ancestor below the root window: the frame the window manager put round it.
std::optional<QRect> managerFrame(WId window) {
    WId current = window;
    for (int depth = 0; depth < 8; ++depth) {
        QString tree;
        if (!X11Server::shared().runClient(
                QStringLiteral("/usr/bin/xwininfo"),
                {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(current)}, &tree))
            return std::nullopt;
        const auto root = QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-fA-F]+)")).match(tree);
        const auto parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)")).match(tree);
        if (!root.hasMatch() || !parent.hasMatch())
            return std::nullopt;
        if (parent.captured(1) == root.captured(1))
            return X11Server::shared().windowRect(current);
        bool ok = false;
        current = parent.captured(1).toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
    }
    return std::nullopt;
}

// The window's place on the X server once nothing has changed it for a moment, or none.
std::optional<QRect> settledRect(QWidget *window) {
    std::optional<QRect> last;
    int steady = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && steady < 5) {
        QTest::qWait(100);
        const std::optional<QRect> now = X11Server::shared().windowRect(window->winId());
        steady = now && last && *now == *last ? steady + 1 : 0;
        last = now;
    }
    return steady >= 5 ? last : std::nullopt;
}

class TilingWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (X11Server::shared().windowManager() != X11Server::WindowManager::i3 ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server with a tiling window manager (Xvfb, i3) here";
        if (!QFileInfo(QStringLiteral("/usr/bin/xdotool")).isExecutable())
            GTEST_SKIP() << "no xdotool here to point and click through the X server";
        screen_ = QGuiApplication::primaryScreen()->geometry();
    }
    void TearDown() override { app_.quit(); }

    // The window as the X server shows it is the window's own drawing at the size the window manager
    // gave it, from edge to edge.
    void expectDrawnWhole(QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(window);
        ASSERT_TRUE(EventLoopWait::until([window] { return window->isVisible(); }, 20000)) << "it shows";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        const std::optional<QRect> given = settledRect(window);
        ASSERT_TRUE(given) << "the window manager gave it a place";
        EventLoopWait::settle();
        const double ratio = window->devicePixelRatioF();
        const QSize drawn(qRound(window->width() * ratio), qRound(window->height() * ratio));
        EXPECT_EQ(drawn, given->size())
            << "drawn at " << FramedPlace::text(QRect(QPoint(), drawn)).toStdString()
            << " in a window the window manager made " << FramedPlace::text(*given).toStdString();
        // Whatever the window holds covers it whole.
        for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || !child->isVisible() || !child->layout())
                continue;
            EXPECT_EQ(child->geometry(), window->rect()) << child->metaObject()->className();
        }
        // The server's pixels are the window's own drawing, not a smaller picture with stale copies
        // round it: nearly every pixel the same (a caret may blink between the two).
        const QImage onScreen = QGuiApplication::primaryScreen()
                                    ->grabWindow(window->winId())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), given->size()) << "the server's picture of the window";
        ASSERT_EQ(own.size(), onScreen.size()) << "the window's own drawing at the window's size";
        qint64 differ = 0;
        for (int y = 0; y < own.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(own.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(onScreen.constScanLine(y));
            for (int x = 0; x < own.width(); ++x)
                differ += (a[x] & 0xffffff) != (b[x] & 0xffffff) ? 1 : 0;
        }
        EXPECT_LT(differ, qint64(own.width()) * own.height() / 100)
            << differ << " of the server's pixels are not the window's own";
    }

    // The window's frame as the window manager put it, on the screen (title bar included).
    void expectFrameOnScreen(QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(settledRect(window));
        const std::optional<QRect> frame = managerFrame(window->winId());
        ASSERT_TRUE(frame) << "the window manager framed it";
        const std::optional<QRect> client = X11Server::shared().windowRect(window->winId());
        ASSERT_TRUE(client);
        EXPECT_TRUE(screen_.contains(*frame))
            << "frame " << FramedPlace::text(*frame).toStdString() << " round "
            << FramedPlace::text(*client).toStdString() << " on the screen "
            << FramedPlace::text(screen_).toStdString();
        EXPECT_TRUE(frame->contains(*client)) << "the frame holds the window";
    }

    // A click through the X server, at the button's middle as the server shows it: a person's click,
    // which the application reads by the window's true place.
    static void clickThroughTheServer(QWidget *window, QWidget *button) {
        const std::optional<QRect> place = X11Server::shared().windowRect(window->winId());
        ASSERT_TRUE(place);
        const double ratio = window->devicePixelRatioF();
        const QPoint middle = button->mapTo(window, button->rect().center());
        const QPoint at = place->topLeft() + QPoint(qRound(middle.x() * ratio), qRound(middle.y() * ratio));
        ASSERT_NO_FATAL_FAILURE(xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("1")}));
    }

    static void pointTo(const QPoint &at) {
        ASSERT_NO_FATAL_FAILURE(
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    }

    // xdotool takes its display from the environment, which main set to the test's server. It is not
    // asked to wait for the pointer's move (--sync): a pointer already there never reports one.
    static void xdotool(const QStringList &arguments) {
        QProcess xdotool;
        xdotool.setStandardInputFile(QProcess::nullDevice());
        xdotool.start(QStringLiteral("/usr/bin/xdotool"), arguments);
        ASSERT_TRUE(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0)
            << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
            << xdotool.readAllStandardError().toStdString();
    }

    QWidget *fullWindow() const { return app_ ? app_->windows()->mainWindow(false) : nullptr; }

    QRect screen_;
    X11LaunchedApp app_;
};

TEST_F(TilingWindowManager, PanelSizeWindowGrowsAndEveryWindowIsDrawnWholeUnderATilingWindowManager) {
    app_.launch(X11LaunchedApp::roleSettings(false));
    PopOutWindowController &controller = StatusPopOut::shared().controller();
    ASSERT_TRUE(EventLoopWait::until([&controller] { return controller.window() != nullptr; }, 20000))
        << "a fresh start shows the panel-size window";
    QWidget *panel = controller.window();
    expectDrawnWhole(panel, "the panel-size window in its tile");
    auto *content = controller.content();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->geometry(), panel->rect()) << "the content fills the tile";
    auto *grow = panel->findChild<QAbstractButton *>(QStringLiteral("headerButton"));
    ASSERT_TRUE(grow && grow->isVisibleTo(panel)) << "the panel-size window has its grow button";
    clickThroughTheServer(panel, grow);
    ASSERT_TRUE(EventLoopWait::until([this] { return fullWindow() && fullWindow()->isVisible(); }, 20000))
        << "the grow button grows the full window";
    EXPECT_TRUE(EventLoopWait::until([&] { return !StatusPopOut::shared().isMorphing(); }, 20000));
    EXPECT_TRUE(EventLoopWait::until([panel] { return !panel->isVisible(); }, 20000))
        << "the panel-size window gives way to the full window";
    expectDrawnWhole(fullWindow(), "the full window");
    expectFrameOnScreen(fullWindow(), "the full window");
}

TEST_F(TilingWindowManager, ThePairingSheetStandsOnTheScreenUnderATilingWindowManager) {
    // The pointer rests over where the full window opens: the window manager's answers as it frames
    // the sheet then come in a burst that once led the sheet past the screen's top edge.
    ASSERT_NO_FATAL_FAILURE(pointTo(screen_.bottomRight() - QPoint(124, 100)));
    app_.launch(X11LaunchedApp::roleSettings(true));
    ASSERT_TRUE(MenuBarEnvironment::shared().showFullWindow);
    MenuBarEnvironment::shared().showFullWindow();
    QWidget *full = fullWindow();
    expectDrawnWhole(full, "the Remote Station's full window");
    auto *setUp = full->findChild<QPushButton *>(QStringLiteral("setUp"));
    ASSERT_TRUE(setUp && setUp->isVisible());
    setUp->click();
    RemoteStationPairSheet *sheet = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&sheet] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *shown = qobject_cast<RemoteStationPairSheet *>(window); shown && shown->isVisible())
                    sheet = shown;
            }
            return sheet != nullptr;
        },
        20000))
        << "Set Up… opens the pairing sheet";
    expectDrawnWhole(sheet, "the pairing sheet");
    expectFrameOnScreen(sheet, "the pairing sheet");
}

} // namespace
