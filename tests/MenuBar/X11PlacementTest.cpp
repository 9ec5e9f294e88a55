// Windows placed by a real window manager (openbox) with a real panel (trayer) reserving the top, the
// left or the bottom edge of the screen, on the screen size the test run gives (a large one, and a
// 1024×600 one): the full window of both roles, shown the way "Show Kestrune Window" shows it, and
// What Would Be Deleted end with their whole frame, title bar included, in the work area.
#include "MenuBarFixture.h"
#include "X11Panel.h"
#include "X11Server.h"

#include "Copy/DeletePreview.h"
#include "RemoteStation/RemoteStationModel.h"
#include "UI/App/WindowShell.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/MainWindow/MainWindow.h"
#include "UI/MainWindow/MainWindowServices.h"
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

namespace {

constexpr int kPanelThickness = 28;

// The frame the window manager gave the window: the client's place on the server widened by the
// frame extents it published.
std::optional<QRect> serverFrame(QWidget *window) {
    const QString id = QString::number(window->winId());
    QString info;
    QString extents;
    if (!X11Server::shared().runClient(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-id"), id},
                                       &info) ||
        !X11Server::shared().runClient(QStringLiteral("/usr/bin/xprop"),
                                       {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")},
                                       &extents))
        return std::nullopt;
    const auto number = [&info](const char *label) -> std::optional<int> {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const auto match = pattern.match(info);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X");
    const auto y = number("Absolute upper-left Y");
    const auto width = number("Width");
    const auto height = number("Height");
    const auto sides =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    if (!x || !y || !width || !height || !sides.hasMatch())
        return std::nullopt;
    return QRect(*x, *y, *width, *height)
        .adjusted(-sides.captured(1).toInt(), -sides.captured(3).toInt(), sides.captured(2).toInt(),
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
