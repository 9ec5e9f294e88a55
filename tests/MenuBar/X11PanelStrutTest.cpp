// The application as a person starts it, under i3 with its bar at the top of a small screen at a
// scale of 1.5: i3 publishes no work area, and its bar reserves its strip only by the partial strut of
// its dock window. The Remote Station's pairing sheet, grown at its folder step to more than the
// screen's free part, stands with its whole frame clear of the bar.
#include "X11FramedPlace.h"
#include "X11LaunchedApp.h"
#include "X11Server.h"

#include "EventLoopWait.h"

#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/Platform.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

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

TEST(PanelStrut, APanelStrutIsKeptClearUnderI3) {
    if (X11Server::shared().windowManager() != X11Server::WindowManager::i3 ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server with i3 here";
    if (!QFileInfo(QStringLiteral("/usr/bin/xdotool")).isExecutable() ||
        !QFileInfo(QStringLiteral("/usr/bin/i3bar")).isExecutable())
        GTEST_SKIP() << "no xdotool or i3bar here";
    const std::optional<QRect> bar = barRect();
    ASSERT_TRUE(bar) << "i3's bar shows";
    ASSERT_EQ(bar->top(), 0) << FramedPlace::text(*bar).toStdString();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->availableGeometry(), screen->geometry()) << "i3 publishes no work area";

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
