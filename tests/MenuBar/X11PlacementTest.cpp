// Windows placed by a real window manager (openbox) with a real panel (trayer) reserving the top, the
// left or the bottom edge of the screen, on the screen size the test run gives (a large one, and a
// 1024×600 one): the full window of both roles, shown the way "Show Kestrune Window" shows it, and
// What Would Be Deleted end with their whole frame, title bar included, in the work area.
#include "MenuBarFixture.h"
#include "X11Panel.h"
#include "X11Server.h"

#include "Copy/DeletePreview.h"
#include "Platform/DesktopWindowing.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/App/WindowShell.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/MainWindow/MainWindow.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationWindow.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPanelThickness = 28;

// The frame the window manager gave the window: the client's place on the server widened by the
// frame extents it published.
std::optional<QRect> serverFrame(QWidget *window) {
    const std::optional<QRect> client = X11Server::shared().windowRect(window->winId());
    QString extents;
    if (!client || !X11Server::shared().runClient(QStringLiteral("/usr/bin/xprop"),
                                                  {QStringLiteral("-id"), QString::number(window->winId()),
                                                   QStringLiteral("_NET_FRAME_EXTENTS")},
                                                  &extents))
        return std::nullopt;
    // Left, right, top, bottom.
    const auto sides =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    if (!sides.hasMatch())
        return std::nullopt;
    return client->adjusted(-sides.captured(1).toInt(), -sides.captured(3).toInt(), sides.captured(2).toInt(),
                            sides.captured(4).toInt());
}

QString text(const QRect &rect) {
    return QStringLiteral("%1×%2 at (%3, %4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

class X11Placement : public MenuBarFixture {
protected:
    virtual X11Panel::Edge edge() const = 0;

    void SetUp() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        MenuBarFixture::SetUp();
        makeModel();
        setUpFolders(2);
        panel_ = std::make_unique<X11Panel>(edge(), kPanelThickness);
        ASSERT_TRUE(panel_->ok()) << "the panel (trayer) reserves the " << X11Panel::name(edge()) << " edge";
    }

    void TearDown() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        closeBeaconWindows();
        delete panel.data();
        delete shown_.data();
        shell_.reset();
        remote_.reset();
        MenuBarFixture::TearDown();
        panel_.reset();
    }

    // Settled once the window manager has framed the window and nothing has moved it for a moment.
    std::optional<QRect> settledFrame(QWidget *window) {
        std::optional<QRect> last;
        QElapsedTimer timer;
        timer.start();
        int steady = 0;
        while (timer.elapsed() < 20000 && steady < 4) {
            QTest::qWait(100);
            const std::optional<QRect> now = serverFrame(window);
            steady = (now && now == last && now->size() != window->size()) ? steady + 1 : 0;
            last = now;
        }
        return steady >= 4 ? last : std::nullopt;
    }

    void expectInWorkArea(QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        const std::optional<QRect> frame = settledFrame(window);
        ASSERT_TRUE(frame) << "the window manager framed it";
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(*frame))
            << "frame " << text(*frame).toStdString() << " in the work area " << text(area).toStdString();
        EXPECT_EQ(window->frameGeometry(), *frame) << "Qt knows the frame it has";
        // Nothing outside a scrolling list is cut off: the bottom row (padlock, Quit, Backup Now or
        // Send Now; Save List… and Close) lies inside the window.
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window) || isScrolled(button))
                continue;
            const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window->rect().contains(place))
                << "\"" << button->text().toStdString() << "\" at " << text(place).toStdString() << " in "
                << text(window->rect()).toStdString();
        }
    }

    static bool isScrolled(const QWidget *widget) {
        for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (qobject_cast<const QAbstractScrollArea *>(parent))
                return true;
        }
        return false;
    }

    WindowShell &shell() {
        if (!shell_)
            shell_ = std::make_unique<WindowShell>(AppRole::LaunchState{}, defaults);
        return *shell_;
    }

    QWidget *backupStationWindow() {
        MainWindowServices services;
        services.clock = clock;
        services.quit = [] {};
        auto *window = new MainWindow(*model, services);
        shown_ = window;
        return window;
    }

    QWidget *remoteStationWindow() {
        remote_ = std::make_unique<RemoteStationModel>(defaults);
        RemoteStationWindowServices services;
        services.clock = clock;
        services.defaults = defaults;
        services.revealer = revealer;
        services.appModel = model.get();
        services.computerName = QStringLiteral("Tether-B");
        services.quit = [] {};
        services.relaunch = [] {};
        services.applyDockIcon = [](bool) {};
        services.completeFor(defaults);
        auto *window = new RemoteStationWindow();
        window->setContent(new RemoteStationFullView(*remote_, services, window));
        shown_ = window;
        return window;
    }

    // "Show Kestrune Window": the shell's own way to the full window; then once more after it was
    // closed.
    void fullWindowBody(bool remote) {
        QWidget *made = nullptr;
        shell().setMainWindowFactory(
            [&] { return made = remote ? remoteStationWindow() : backupStationWindow(); });
        shell().showFullWindow();
        ASSERT_TRUE(made);
        expectInWorkArea(made, "the full window");
        made->close();
        ASSERT_TRUE(settle([made] { return !made->isVisible(); }));
        shell().showFullWindow();
        expectInWorkArea(made, "the full window shown again");
    }

    std::unique_ptr<X11Panel> panel_;
    std::unique_ptr<WindowShell> shell_;
    std::unique_ptr<RemoteStationModel> remote_;
    QPointer<QWidget> shown_;
};

// Makes the test's own X connection the screen's compositing manager, as far as the selection that
// announces one goes; gives the selection up with the object.
class CompositorSelection {
public:
    CompositorSelection() {
        static const char *const kName = "_NET_WM_CM_S0";
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_)
            return;
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(kName)), kName), nullptr);
        if (!reply)
            return;
        atom_ = reply->atom;
        std::free(reply);
        owner_ = xcb_generate_id(connection_);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, owner_, atom_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    ~CompositorSelection() {
        if (!owner_)
            return;
        xcb_set_selection_owner(connection_, XCB_NONE, atom_, XCB_CURRENT_TIME);
        xcb_destroy_window(connection_, owner_);
        xcb_flush(connection_);
    }
    CompositorSelection(const CompositorSelection &) = delete;
    CompositorSelection &operator=(const CompositorSelection &) = delete;

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_atom_t atom_ = XCB_NONE;
    xcb_window_t owner_ = XCB_NONE;
};

// The tray's windows on a desktop without a compositor take opaque shapes: only what a bubble, the
// ring or the panel draws shows, never a black rectangle round it.
void expectShaped(QWidget *window, const QPoint &outside, const QPoint &inside, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window->mask().isEmpty()) << "it has a shape";
    EXPECT_FALSE(window->mask().contains(outside)) << "a corner outside the outline";
    EXPECT_TRUE(window->mask().contains(inside));
}

class X11PanelAtTheTop : public X11Placement {
protected:
    X11Panel::Edge edge() const override { return X11Panel::Edge::top; }
};

class X11PanelOnTheLeft : public X11Placement {
protected:
    X11Panel::Edge edge() const override { return X11Panel::Edge::left; }
};

class X11PanelAtTheBottom : public X11Placement {
protected:
    X11Panel::Edge edge() const override { return X11Panel::Edge::bottom; }
};

#define KESTRUNE_EVERY_PANEL_EDGE(Name, Body)                                                                \
    TEST_F(X11PanelAtTheTop, Name) {                                                                         \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(X11PanelOnTheLeft, Name) {                                                                        \
        Body;                                                                                                \
    }                                                                                                        \
    TEST_F(X11PanelAtTheBottom, Name) {                                                                      \
        Body;                                                                                                \
    }

KESTRUNE_EVERY_PANEL_EDGE(BackupStationFullWindowUnderAWindowManager, fullWindowBody(false))
KESTRUNE_EVERY_PANEL_EDGE(RemoteStationFullWindowUnderAWindowManager, fullWindowBody(true))
KESTRUNE_EVERY_PANEL_EDGE(WhatWouldBeDeletedUnderAWindowManager, {
    DeletePreview preview;
    DeletePreviewWindow *window = DeletePreviewWindow::showWindow(preview);
    shown_ = window;
    expectInWorkArea(window, "What Would Be Deleted");
})

} // namespace

namespace {

// The test's window manager is no compositor: no translucent windows, until something owns the
// screen's compositor selection.
TEST_F(X11PanelAtTheTop, TranslucencyOnlyWithACompositorUnderAWindowManager) {
    DesktopWindowing desktop;
    EXPECT_FALSE(desktop.canMakeTranslucent()) << "openbox composites nothing";
    {
        CompositorSelection compositor;
        EXPECT_TRUE(desktop.canMakeTranslucent()) << "a compositing manager announced itself";
    }
    EXPECT_FALSE(desktop.canMakeTranslucent()) << "and it went";
}

// With the tray in a panel on the left: the bubbles stand right of the icon, their arrow on their left
// pointing at its middle; and on this desktop without a compositor they, the ring and the panel are
// opaque shapes.
TEST_F(X11PanelOnTheLeft, BubblesBesideTheIconUnderAWindowManager) {
    windowing->translucent = DesktopWindowing().canMakeTranslucent();
    ASSERT_FALSE(windowing->translucent);
    const QRect icon(2, 120, 24, 24);
    windowing->tray = icon;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool status : {false, true}) {
        SCOPED_TRACE(status ? "the status bubble" : "the start bubble");
        LaunchBeacon::shared().show(status, 0);
        deliver();
        const QList<QWidget *> windows = LaunchBeacon::shared().windows();
        ASSERT_FALSE(windows.isEmpty());
        QWidget *bubble = windows.last();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble, 20000));
        deliver();
        EXPECT_TRUE(area.contains(bubble->frameGeometry()));
        EXPECT_GE(bubble->frameGeometry().left(), icon.right()) << "right of the icon";
        auto *arrow = bubble->findChild<QWidget *>(QStringLiteral("beaconArrow"));
        ASSERT_TRUE(arrow);
        EXPECT_TRUE(arrow->property("pointsLeft").toBool());
        const QRect tip(arrow->mapToGlobal(QPoint(0, 0)), arrow->size());
        EXPECT_EQ(tip.left(), bubble->frameGeometry().left()) << "on the bubble's left edge";
        EXPECT_LE(std::abs(tip.center().y() - icon.center().y()), 1) << "it points at the icon";
        expectShaped(bubble, QPoint(bubble->width() - 1, 0),
                     QPoint(bubble->width() / 2, bubble->height() / 2), "the bubble");
        if (!status) {
            QWidget *ring = windows.first();
            ASSERT_NE(ring, bubble);
            expectShaped(ring, ring->rect().center(), QPoint(ring->width() / 2 + 12, ring->height() / 2),
                         "the ring: a ring, hollow");
        }
    }
    MenuBarEnvironment::shared().clickStatusButton();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 20000));
    expectShaped(panel, QPoint(0, 0), panel->rect().center(), "the tray panel's rounded corners");
}

} // namespace
