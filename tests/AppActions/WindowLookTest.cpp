// How the running application's windows look as a person meets them: the tray's panel made for the
// compositor there is at each opening, the mark of the keyboard focus on the controls that draw
// themselves, and a Remote Station's long failure lines kept on one line inside the window.
#include "AppLaunchFixture.h"

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/PlainText.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class WindowLook : public AppLaunchFixture {
protected:
    // Tab pressed as a person presses it, at the control that has the focus, until `target` has it;
    // false when it never comes.
    bool tabTo(QWidget *window, QWidget *target) {
        for (int press = 0; press < 120 && QApplication::focusWidget() != target; ++press) {
            QWidget *at = QApplication::focusWidget();
            QTest::keyClick(at && at->window() == window ? at : window, Qt::Key_Tab);
            settle(1);
        }
        return QApplication::focusWidget() == target;
    }

    // The pixels that the focus changes plainly (by more than a quarter of a channel's range).
    static int markedPixels(const QImage &focused, const QImage &unfocused) {
        if (focused.size() != unfocused.size())
            return focused.width() * focused.height();
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                const QColor a = focused.pixelColor(x, y);
                const QColor b = unfocused.pixelColor(x, y);
                const int difference = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                                 std::abs(a.blue() - b.blue())});
                changed += difference > 64 ? 1 : 0;
            }
        }
        return changed;
    }
};

// A compositor that quits (or starts) between two openings of the panel: the next opening makes the
// panel for what the desktop can do now, opaque and cut to its rounded corners without one.
TEST_F(WindowLook, TheTrayPanelIsMadeForTheCompositorAtEachOpening) {
    launch();
    for (const bool compositor : {true, false, true, false}) {
        windowing->translucent = compositor;
        app->windows()->togglePanel(QPoint(400, 0));
        settle();
        QWidget *panel = visibleWindow(QStringLiteral("menuBarPanel"));
        ASSERT_TRUE(panel) << visibleWindows().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(panel->testAttribute(Qt::WA_TranslucentBackground), compositor) << compositor;
        EXPECT_EQ(panel->mask().isEmpty(), compositor) << "without one it is cut to its rounded corners";
        ASSERT_TRUE(panel->windowHandle());
        EXPECT_EQ(panel->windowHandle()->requestedFormat().alphaBufferSize() > 0, compositor)
            << "its window has an alpha channel only where one is blended";
        app->windows()->togglePanel(QPoint(400, 0));
        settle();
        EXPECT_FALSE(panel->isVisible());
    }
}

// Tab reaches Backup Now, the panel-size button and the tab pills, and each shows plainly that it
// has the focus.
TEST_F(WindowLook, TheKeyboardFocusIsMarkedOnBackupNowThePanelSizeButtonAndTheTabs) {
    writeSettings(
        backupStationSettings(makeFolder(QStringLiteral("archive")), makeFolder(QStringLiteral("cards"))));
    launch();
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([window] { return window->isActiveWindow(); }, 5000));
    QList<QWidget *> targets{window->findChild<QAbstractButton *>(QStringLiteral("backupButton")),
                             window->findChild<QAbstractButton *>(QStringLiteral("panelSize"))};
    for (PillTabButton *pill : window->findChildren<PillTabButton *>())
        targets << pill;
    ASSERT_EQ(targets.size(), 4);
    for (QWidget *target : targets) {
        ASSERT_TRUE(target && target->isEnabled());
        const std::string name =
            (target->objectName() + QLatin1Char(' ') + WidgetTree::textOf(target)).toStdString();
        ASSERT_TRUE(tabTo(window, target)) << name << " is reached by Tab";
        const QImage focused = target->grab().toImage();
        QTest::keyClick(target, Qt::Key_Tab);
        settle(1);
        ASSERT_FALSE(target->hasFocus()) << name;
        const QImage unfocused = target->grab().toImage();
        EXPECT_GE(markedPixels(focused, unfocused), 2 * (target->width() + target->height()) / 3)
            << name << " shows that it has the focus";
    }
}

// A failed send's result carries the whole of rsync's error and the link ssh's two lines: the page
// keeps each on one line inside the window, so Change… and Test, the way on after a changed key,
// stay in sight without scrolling.
TEST_F(WindowLook, ARemoteStationsLongFailureLinesStayInsideItsWindow) {
    RemoteStationSettings settings;
    settings.backupStation =
        BackupStationTarget{"ann", "127.0.0.1", 2222, "Backup Station", "/srv/backups/Studio", "Studio"};
    for (const QString &name : {QStringLiteral("Card A"), QStringLiteral("Card B")}) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = makeFolder(name);
        settings.folders << folder;
    }
    QVariantMap values;
    values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
    values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    values.insert(RemoteStationSettings::defaultsKey, settings.toJsonBytes());
    writeSettings(values);
    launch();
    RemoteStationModel *station = app->remoteStation();
    ASSERT_TRUE(station);
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();

    const QString failure =
        QStringLiteral("FAILED — rsync: [sender] change_dir \"") + settings.folders.first().path +
        QStringLiteral("/2026-12-17 session with a long name for the whole day\" failed: Permission denied "
                       "(13)\nrsync error: some files/attrs were not transferred (see previous errors) "
                       "(code 23) at main.c(1338) [sender=3.2.7]");
    station->setFolderResult({{settings.folders.first().id, failure}, {settings.folders.last().id, failure}});
    station->setLink(RemoteStationModel::Link::offline(
        QStringLiteral("kex_exchange_identification: read: Connection reset by peer\r\nConnection reset by "
                       "127.0.0.1 port 2222")));
    settle();

    auto *link = window->findChild<ElidedLabel *>(QStringLiteral("linkText"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("— kex_exchange_identification: read: Connection reset by peer; "
                                           "Connection reset by 127.0.0.1 port 2222"));
    const QList<ElidedLabel *> results = window->findChildren<ElidedLabel *>(QStringLiteral("lastResult"));
    ASSERT_EQ(results.size(), 2);
    for (ElidedLabel *result : results) {
        ASSERT_TRUE(result->isVisible());
        EXPECT_TRUE(result->text().startsWith(QStringLiteral("Last: FAILED — rsync: [sender] change_dir")));
        EXPECT_TRUE(result->text().contains(QStringLiteral("(13); rsync error:")))
            << "its lines told apart: " << result->text().toStdString();
        EXPECT_NE(result->shownText(), result->text()) << "shortened to its room";
        EXPECT_TRUE(result->shownText().endsWith(QStringLiteral("…"))) << result->shownText().toStdString();
        EXPECT_EQ(PlainText::shownToolTip(result->toolTip()), result->text()) << "whole in its tooltip";
        const QRect place(result->mapTo(window, QPoint(0, 0)), result->size());
        EXPECT_TRUE(window->rect().contains(place));
    }

    for (auto *scroll : window->findChildren<QAbstractScrollArea *>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no sideways scrolling";
    QList<QWidget *> buttons{window->findChild<QPushButton *>(QStringLiteral("change")),
                             window->findChild<QPushButton *>(QStringLiteral("test"))};
    for (QPushButton *button : window->findChildren<QPushButton *>(QStringLiteral("changeFolder")))
        buttons << button;
    ASSERT_EQ(buttons.size(), 4);
    for (int i = 0; i < buttons.size(); ++i) {
        QWidget *button = buttons.at(i);
        ASSERT_TRUE(button && button->isVisible());
        const std::string name = WidgetTree::textOf(button).toStdString();
        const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
        // Inside the part of the page the tab shows, not only inside the page: the Send To card's
        // buttons at the top wholly, the folders' from side to side (the page scrolls down to them).
        QAbstractScrollArea *scroll = nullptr;
        for (QWidget *up = button->parentWidget(); up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QAbstractScrollArea *>(up);
        ASSERT_TRUE(scroll) << name;
        const QRect shown(scroll->viewport()->mapTo(window, QPoint(0, 0)), scroll->viewport()->size());
        EXPECT_GE(place.left(), shown.left()) << name;
        EXPECT_LE(place.right(), shown.right()) << name << " in sight";
        if (i < 2) {
            EXPECT_TRUE(shown.contains(place)) << name << " in sight";
        }
    }
    EventLoopWait::saveGrab(window, QStringLiteral("remote-launched-long-failure"));
}

} // namespace
