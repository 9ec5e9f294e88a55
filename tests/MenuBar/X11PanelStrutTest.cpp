// The application as a person starts it, under i3 with its bar at the top of a small screen at a
// scale of 1.5: i3 publishes no work area, and its bar reserves its strip only by the partial strut of
// its dock window. The Remote Station's pairing sheet, grown at its folder step to more than the
// screen's free part, the Backup Station's tray panel, the recent runs it opens and the delete preview
// stand with their whole frames clear of the bar, and a panel that shows or goes later is seen.
#include "X11FramedPlace.h"
#include "X11LaunchedApp.h"
#include "X11Server.h"

#include "EventLoopWait.h"

#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/Platform.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/ScreenFit.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/StatusPanelSections.h"
#include "UI/RecentRuns/RecentRunsPopover.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The place of i3's bar as the X server has it, once it shows.
std::optional<QRect> barRect() {
    std::optional<QRect> found;
    EventLoopWait::until(
        [&found] {
            QProcess search;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), X11Server::shared().display());
            search.setProcessEnvironment(environment);
            search.setStandardInputFile(QProcess::nullDevice());
            search.start(QStringLiteral("/usr/bin/xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("i3bar")});
            if (!search.waitForFinished(10000) || search.exitCode() != 0)
                return false;
            for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
                bool ok = false;
                const WId window = line.trimmed().toULongLong(&ok);
                if (!ok)
                    continue;
                const std::optional<QRect> rect = X11Server::shared().windowRect(window);
                if (rect && rect->width() > 1 && rect->height() > 1)
                    found = rect;
            }
            return found.has_value();
        },
        20000);
    return found;
}

// The window's place on the X server once nothing has changed it for a moment (i3 publishes no frame
// extents), or none.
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

// The window, once placed, stands with its whole frame (i3's, or its own where it has none) on the
// screen and clear of the bar.
void expectClearOfBar(QWidget *window, const QRect &bar, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(window && EventLoopWait::until([window] { return window->isVisible(); }, 20000))
        << "it shows";
    ASSERT_TRUE(settledRect(window)) << "the window manager placed it";
    const std::optional<QRect> frame = FramedPlace::outermost(window->winId());
    ASSERT_TRUE(frame) << "the X server has its place";
    const QRect screenPixels(QPoint(0, 0), QSize(800, 600));
    EXPECT_TRUE(screenPixels.contains(*frame)) << FramedPlace::text(*frame).toStdString();
    EXPECT_FALSE(frame->intersects(bar)) << "frame " << FramedPlace::text(*frame).toStdString() << ", bar "
                                         << FramedPlace::text(bar).toStdString();
}

class PanelStrut : public ::testing::Test {
protected:
    void SetUp() override {
        if (X11Server::shared().windowManager() != X11Server::WindowManager::i3 ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server with i3 here";
        if (!QFileInfo(QStringLiteral("/usr/bin/xdotool")).isExecutable() ||
            !QFileInfo(QStringLiteral("/usr/bin/i3bar")).isExecutable())
            GTEST_SKIP() << "no xdotool or i3bar here";
        const std::optional<QRect> found = barRect();
        ASSERT_TRUE(found) << "i3's bar shows";
        bar = *found;
        ASSERT_EQ(bar.top(), 0) << FramedPlace::text(bar).toStdString();
        QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_EQ(screen->availableGeometry(), screen->geometry()) << "i3 publishes no work area";
    }

    QRect bar;
};

TEST_F(PanelStrut, APanelStrutIsKeptClearUnderI3) {
    const std::optional<QRect> bar = this->bar;

    // The computer the sheet finds answers on a port where nothing listens: its login fails at the
    // folder step, which stands grown all the same.
    auto browser = std::make_shared<FakeServiceBrowser>();
    auto resolver = std::make_shared<FakeServiceResolver>();
    X11LaunchedApp app;
    app.launch(X11LaunchedApp::roleSettings(true), [&](Platform &platform) {
        platform.serviceBrowser = browser;
        platform.serviceResolver = resolver;
    });
    ASSERT_TRUE(MenuBarEnvironment::shared().showFullWindow);
    MenuBarEnvironment::shared().showFullWindow();
    QWidget *full = app->windows()->mainWindow(false);
    ASSERT_TRUE(full);
    ASSERT_TRUE(EventLoopWait::until([full] { return full->isVisible(); }, 20000));
    auto *setUp = full->findChild<QPushButton *>(QStringLiteral("setUp"));
    ASSERT_TRUE(setUp && EventLoopWait::until([setUp] { return setUp->isVisible(); }, 20000));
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
    resolver->script(QStringLiteral("Backup Station"),
                     ResolvedService{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 1});
    for (const QString &type : {QStringLiteral("_ssh._tcp"), QStringLiteral("_sftp-ssh._tcp")})
        browser->publish(type, {{QStringLiteral("Backup Station"), type, QStringLiteral("local.")}});
    QTreeWidget *list = sheet->serverList();
    ASSERT_TRUE(EventLoopWait::until([list] { return list->topLevelItemCount() > 0; }, 20000));
    list->setCurrentItem(list->topLevelItem(0));
    ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->nextButton()->isEnabled(); }, 20000));
    sheet->nextButton()->click();
    EventLoopWait::settle();
    for (const auto &[field, text] : {std::pair{sheet->userField(), QStringLiteral("ann")},
                                      std::pair{sheet->passwordField(), QStringLiteral("not sent")},
                                      std::pair{sheet->stationNameField(), QStringLiteral("Studio")}}) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    EventLoopWait::settle(1);
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    sheet->nextButton()->click();
    ASSERT_TRUE(EventLoopWait::until(
        [sheet] { return sheet->model().step() == RemoteStationPairSheetModel::Step::folder; }, 20000));
    ASSERT_TRUE(settledRect(sheet)) << "the window manager placed the sheet";
    const std::optional<QRect> frame = FramedPlace::outermost(sheet->winId());
    ASSERT_TRUE(frame) << "i3 framed the sheet";
    const QRect screenPixels(QPoint(0, 0), QSize(800, 600));
    EXPECT_TRUE(screenPixels.contains(*frame)) << FramedPlace::text(*frame).toStdString();
    EXPECT_GT(frame->top(), bar->bottom()) << "frame " << FramedPlace::text(*frame).toStdString() << ", bar "
                                           << FramedPlace::text(*bar).toStdString();
    EXPECT_FALSE(frame->intersects(*bar)) << "frame " << FramedPlace::text(*frame).toStdString() << ", bar "
                                          << FramedPlace::text(*bar).toStdString();
    app.quit();
}

} // namespace

namespace {

// A Backup Station's windows that stand on their own: the tray panel (a click on the tray icon in the
// bar), the recent runs beside it (its Backups button), and the full window's delete preview (its "Show
// What Would Be Deleted…" button).
TEST_F(PanelStrut, TheTrayPanelItsPopoverAndTheDeletePreviewKeepClearOfTheBar) {
    QTemporaryDir folders;
    ASSERT_TRUE(QDir().mkpath(folders.filePath(QStringLiteral("archive"))) &&
                QDir().mkpath(folders.filePath(QStringLiteral("card"))));
    FolderSlot destination = FolderSlot::fresh(SlotID::destination());
    destination.path = folders.filePath(QStringLiteral("archive"));
    FolderSlot source = FolderSlot::fresh(SlotID::source1());
    source.path = folders.filePath(QStringLiteral("card"));
    QVariantMap settings;
    settings.insert(QStringLiteral("slots"), FolderSlot::encodeList({destination, source}));
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("menuBar"));
    X11LaunchedApp app;
    app.launch(settings);

    ASSERT_TRUE(app->statusIcon() && app->statusIcon()->isShown()) << "the icon is in the bar's tray";
    ASSERT_TRUE(
        EventLoopWait::until([&app] { return app->statusIcon()->trayIcon()->geometry().isValid(); }, 20000));
    const QRect icon = app->statusIcon()->trayIcon()->geometry();
    emit app->statusIcon()->clicked(icon.center());
    ASSERT_TRUE(MenuBarEnvironment::shared().panelWindow);
    QWidget *panel = MenuBarEnvironment::shared().panelWindow();
    expectClearOfBar(panel, bar, "the tray panel");

    auto *sections = panel ? panel->findChild<StatusPanelSections *>() : nullptr;
    ASSERT_TRUE(sections && sections->backupsButton());
    sections->backupsButton()->click();
    QWidget *runs = sections->historyPopover();
    ASSERT_TRUE(runs) << "the Backups button opens the recent runs";
    expectClearOfBar(runs, bar, "the recent runs");
    runs->close();
    panel->hide();

    MenuBarEnvironment::shared().showFullWindow();
    QWidget *full = app->windows()->mainWindow(false);
    ASSERT_TRUE(full && EventLoopWait::until([full] { return full->isVisible(); }, 20000));
    auto *preview = full->findChild<QPushButton *>(QStringLiteral("showWhatWouldBeDeleted"));
    ASSERT_TRUE(preview && EventLoopWait::until(
                               [preview] { return preview->isVisible() && preview->isEnabled(); }, 20000));
    preview->click();
    ASSERT_TRUE(EventLoopWait::until([] { return DeletePreviewWindow::current() != nullptr; }, 20000))
        << "the button opens the delete preview";
    expectClearOfBar(DeletePreviewWindow::current(), bar, "the delete preview");
    DeletePreviewWindow::current()->close();
    app.quit();
}

// A panel that shows after the application started, and one that goes, change where windows may go
// within a moment: what was read of the panels is not kept past its time.
TEST_F(PanelStrut, APanelThatShowsOrGoesLaterIsSeen) {
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect before = ScreenFit::availableArea(screen);
    ASSERT_GT(qRound(before.top() * screen->devicePixelRatio()), bar.bottom()) << "the bar is left out";
    auto *dock = new QWidget;
    dock->resize(100, 20);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    const QString window = QString::number(dock->winId());
    // A strip of 60 pixels along the whole bottom edge.
    ASSERT_TRUE(X11Server::shared().runClient(
        QStringLiteral("/usr/bin/xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
         QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
         QStringLiteral("0,0,0,60,0,0,0,0,0,0,0,799")}));
    ASSERT_TRUE(X11Server::shared().runClient(QStringLiteral("/usr/bin/xprop"),
                                              {QStringLiteral("-id"), window, QStringLiteral("-f"),
                                               QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("32a"),
                                               QStringLiteral("-set"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                                               QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")}));
    EXPECT_TRUE(EventLoopWait::until(
        [screen] {
            const QRect area = ScreenFit::availableArea(screen);
            return qRound((area.bottom() + 1) * screen->devicePixelRatio()) <= 600 - 60;
        },
        10000))
        << "the new panel's strip is left out";
    EXPECT_EQ(ScreenFit::availableArea(screen).top(), before.top()) << "the bar is still left out";
    delete dock;
    EXPECT_TRUE(
        EventLoopWait::until([screen, before] { return ScreenFit::availableArea(screen) == before; }, 10000))
        << "the strip of the panel that went is free again";
}

} // namespace
