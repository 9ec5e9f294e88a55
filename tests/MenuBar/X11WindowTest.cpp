// The menu-bar windows on a real X server: the tray icon's panel opens next to the tray icon's
// place, and a morph completes without leaving a ghost window on the server.
#include "MenuBarFixture.h"
#include "X11Server.h"

#include "App/MenuBar/PanelPlacement.h"
#include "App/MenuBar/PopOutGeometry.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

const QString kXwininfo = QStringLiteral("/usr/bin/xwininfo");

// What xwininfo says, or nothing when it cannot run.
std::optional<QString> xwininfo(const QStringList &arguments) {
    QProcess process;
    process.setProgram(kXwininfo);
    process.setArguments(QStringList{QStringLiteral("-display"), X11Server::shared().display()} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(5000) || process.exitCode() != 0) {
        process.kill();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window's top-left corner as the X server has it.
std::optional<QPoint> serverPosition(QWidget *window) {
    const auto text = xwininfo({QStringLiteral("-id"), QString::number(window->winId())});
    if (!text)
        return std::nullopt;
    const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
    const QRegularExpression y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
    const auto mx = x.match(*text);
    const auto my = y.match(*text);
    if (!mx.hasMatch() || !my.hasMatch())
        return std::nullopt;
    return QPoint(mx.captured(1).toInt(), my.captured(1).toInt());
}

int ghostsOnServer() {
    const auto text = xwininfo({QStringLiteral("-root"), QStringLiteral("-tree")});
    return text ? int(text->count(QStringLiteral("kestrune-ghost"))) : -1;
}

class X11Windows : public MenuBarFixture {
protected:
    void SetUp() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (Xvfb) here";
        MenuBarFixture::SetUp();
        windowing->tray = QRect(900, 0, 24, 24);
    }
};

TEST_F(X11Windows, ThePanelOpensUnderTheTrayIcon) {
    makeModel();
    setUpFolders(1);
    MenuBarEnvironment::shared().clickStatusButton();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QSize size = panel->size();
    const QPointF expected =
        PanelPlacement::topLeft(QSizeF(size), QRectF(900, 0, 24, 24), std::nullopt,
                                {QRectF(QGuiApplication::primaryScreen()->availableGeometry())});
    EXPECT_EQ(panel->pos(), expected.toPoint());
    EXPECT_EQ(panel->pos(), QPoint(912 - size.width() / 2, 28));
    const auto onServer = serverPosition(panel);
    ASSERT_TRUE(onServer) << "xwininfo answers";
    EXPECT_EQ(*onServer, expected.toPoint()) << "the X server put it there";
    // A second click closes it.
    MenuBarEnvironment::shared().clickStatusButton();
    EXPECT_FALSE(panel->isVisible());
}

// The depth of the window's pixels on the X server: 32 carries an alpha channel, which only a
// compositor blends; without one those pixels show black.
std::optional<int> serverDepth(QWidget *window) {
    const auto text = xwininfo({QStringLiteral("-id"), QString::number(window->winId())});
    const auto match = text ? QRegularExpression(QStringLiteral("Depth:\\s+(\\d+)")).match(*text)
                            : QRegularExpressionMatch();
    return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
}

// A compositor that quits or starts between two openings: each opening shows a window made for what
// the desktop does now.
TEST_F(X11Windows, ThePanelIsMadeForTheCompositorAtEachOpening) {
    makeModel();
    setUpFolders(1);
    for (const bool compositor : {true, false, true}) {
        windowing->translucent = compositor;
        MenuBarEnvironment::shared().clickStatusButton();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        const auto depth = serverDepth(panel);
        ASSERT_TRUE(depth) << "xwininfo answers";
        if (compositor)
            EXPECT_EQ(*depth, 32) << "blended by the compositor";
        else
            EXPECT_LT(*depth, 32) << "opaque: no black corners without a compositor";
        EXPECT_EQ(panel->mask().isEmpty(), compositor);
        MenuBarEnvironment::shared().clickStatusButton();
        ASSERT_FALSE(panel->isVisible());
    }
}

// How long a morph's end is waited for: its animation runs by the wall clock, but on a busy machine its
// frames on the X server come late, and the fixture's manual clock holds the product's own watchdog.
constexpr int kMorphEndsMs = 30000;

TEST_F(X11Windows, AMorphCompletesAndLeavesNoGhostWindow) {
    makeModel();
    fullWindow->resize(700, 500);
    fullWindow->move(100, 100);
    fullWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fullWindow));

    StatusPopOut::shared().shrinkToPanel(fullWindow, true, QStringLiteral("test"));
    ASSERT_TRUE(settle([] { return !WindowGhost::liveGhosts().isEmpty(); }));
    EXPECT_GT(ghostsOnServer(), 0) << "the ghosts are real windows while the morph runs";
    ASSERT_TRUE(settle([] { return !StatusPopOut::shared().isMorphing(); }, kMorphEndsMs));
    ASSERT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }, kMorphEndsMs));
    deliver();
    EXPECT_EQ(ghostsOnServer(), 0) << "no ghost window left behind";
    QWidget *popOut = controller().window();
    ASSERT_TRUE(popOut && popOut->isVisible());
    EXPECT_EQ(popOut->windowOpacity(), 1.0);
    EXPECT_FALSE(fullWindow->isVisible());
    EXPECT_EQ(serverPosition(popOut), std::optional<QPoint>(fullWindow->frameGeometry().topLeft()));

    // And back into the full window.
    StatusPopOut::shared().growToFullSize();
    ASSERT_TRUE(settle([] { return !StatusPopOut::shared().isMorphing(); }, kMorphEndsMs));
    ASSERT_TRUE(settle([] { return WindowGhost::liveGhosts().isEmpty(); }, kMorphEndsMs));
    deliver();
    EXPECT_EQ(ghostsOnServer(), 0);
    EXPECT_TRUE(fullWindow->isVisible());
    EXPECT_EQ(fullWindow->windowOpacity(), 1.0);
    EXPECT_FALSE(popOut->isVisible());
}

} // namespace
