// How the running application's windows look as a person meets them: the tray's panel made for the
// compositor there is at each opening, the mark of the keyboard focus on the controls that draw
// themselves, and a Remote Station's long failure lines kept on one line inside the window.
#include "AppLaunchFixture.h"

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/TabPage.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <optional>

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

    // A widget as a failure names it: its kind, name, text and the window it is in.
    static QString describe(const QWidget *widget) {
        if (!widget)
            return QStringLiteral("none");
        return QStringLiteral("%1 %2 \"%3\" in %4")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                 WidgetTree::textOf(widget), widget->window()->objectName());
    }

    // A Remote Station launched with its full window at the start, sending a folder of each name
    // (made for the test) besides what `settings` holds already.
    QWidget *launchRemoteStation(RemoteStationSettings &settings, const QStringList &folderNames) {
        for (const QString &name : folderNames) {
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
        return app->windows()->mainWindow(false);
    }

    // The part of the window that the scroll area holding `widget` shows; none outside a scroll area.
    static std::optional<QRect> shownAround(QWidget *window, QWidget *widget) {
        QAbstractScrollArea *scroll = nullptr;
        for (QWidget *up = widget->parentWidget(); up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QAbstractScrollArea *>(up);
        if (!scroll)
            return std::nullopt;
        return QRect(scroll->viewport()->mapTo(window, QPoint(0, 0)), scroll->viewport()->size());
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

// Every stop of the full window's Tab chain, both roles: the tab's page (the scroll area under the
// pills) is not one of them, since it would take the focus with no mark and no use, and the
// Backup Station's "Saves to … Edit…" link shows plainly that it has the focus.
TEST_F(WindowLook, EveryTabStopOfTheFullWindowShowsItsFocus) {
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "Remote Station" : "Backup Station");
        app.reset();
        settle();
        if (remote) {
            QVariantMap values;
            values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
            values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
            writeSettings(values);
        } else {
            writeSettings(backupStationSettings(makeFolder(QStringLiteral("archive")),
                                                makeFolder(QStringLiteral("cards"))));
        }
        launch();
        QWidget *window = app->windows()->mainWindow(false);
        ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
        window->activateWindow();
        ASSERT_TRUE(waitUntil([window] { return window->isActiveWindow(); }, 5000));
        // A window that has only just shown takes the focus from a number field, whatever put it there:
        // on a busy machine the round reaches the rules' field that soon. It starts once the window's
        // guards are done.
        ASSERT_TRUE(waitUntil(
            [window] {
                const QList<NoInitialFocus *> guards = window->findChildren<NoInitialFocus *>();
                return std::none_of(guards.cbegin(), guards.cend(),
                                    [](const NoInitialFocus *guard) { return guard->isGuarding(); });
            },
            5000));
        // Round the whole chain once (bounded), from the first stop back to it.
        QList<QWidget *> stops;
        QString roundEnd = QStringLiteral("120 presses");
        for (int press = 0; press < 120; ++press) {
            QWidget *at = QApplication::focusWidget();
            QTest::keyClick(at && at->window() == window ? at : window, Qt::Key_Tab);
            settle(1);
            // On a busy machine the window may be without a focus for a moment after the press, until its
            // events have all been delivered: the round ends only where the focus does not land in it.
            waitUntil(
                [window] {
                    QWidget *landed = QApplication::focusWidget();
                    return landed && landed->window() == window;
                },
                5000);
            QWidget *now = QApplication::focusWidget();
            if (!now || (!stops.isEmpty() && now == stops.first())) {
                roundEnd =
                    now ? QStringLiteral("back at the first stop")
                        : QStringLiteral("no focus; active window ") + describe(QApplication::activeWindow());
                break;
            }
            if (!stops.contains(now))
                stops << now;
        }
        ASSERT_GE(stops.size(), 4) << "Tab moves through the window";
        for (QWidget *stop : stops) {
            EXPECT_FALSE(qobject_cast<TabPage *>(stop))
                << "the tab's page takes the focus: " << stop->metaObject()->className();
        }
        if (remote)
            continue;
        auto *edit = window->findChild<QAbstractButton *>(QStringLiteral("editSavesTo"));
        ASSERT_TRUE(edit && edit->isVisible());
        QStringList stopNames;
        for (QWidget *stop : std::as_const(stops))
            stopNames << describe(stop);
        ASSERT_TRUE(stops.contains(edit)) << "Tab reaches Edit…; the round ended (" << roundEnd.toStdString()
                                          << ") after " << stopNames.join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(tabTo(window, edit));
        const QImage focused = edit->grab().toImage();
        QTest::keyClick(edit, Qt::Key_Tab);
        settle(1);
        ASSERT_FALSE(edit->hasFocus());
        const QImage unfocused = edit->grab().toImage();
        EXPECT_GE(markedPixels(focused, unfocused), 2 * (edit->width() + edit->height()) / 3)
            << "Edit… shows that it has the focus";
    }
}

// Folders whose names are longer than the window is wide, and one whose last send met files of the
// same name: each card keeps inside the page, its name shortened in its middle and whole in its
// tooltip, so Set Up…, Change… and Edit… stay in sight; the result line stays inside and readable.
TEST_F(WindowLook, ARemoteStationsLongFolderNamesStayInsideItsWindow) {
    RemoteStationSettings settings;
    // 115 and 151 characters.
    const QStringList names{QStringLiteral("2026-12-17 Hochzeit Anna und Benedikt im Schlossgarten ") +
                                QString(60, QLatin1Char('x')),
                            QStringLiteral("Studio session ") + QString(136, QLatin1Char('y'))};
    ASSERT_EQ(names[0].size(), 115);
    ASSERT_EQ(names[1].size(), 151);
    QWidget *window = launchRemoteStation(settings, names);
    RemoteStationModel *station = app->remoteStation();
    ASSERT_TRUE(station);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    const QString collision = QStringLiteral(
        "sent 12 (48 MB), already there 3, too new 0, deleted 0, errors 0, same name as another file there 2 "
        "(that one kept in Same Name Kept on the Backup Station): IMG_0001.CR3, IMG_0002.CR3");
    station->setFolderResult({{settings.folders.first().id, collision}});
    settle();

    QList<QCheckBox *> boxes = window->findChildren<QCheckBox *>(QStringLiteral("sendFolder"));
    ASSERT_EQ(boxes.size(), 2);
    for (int i = 0; i < boxes.size(); ++i) {
        QCheckBox *box = boxes.at(i);
        const QString whole = QStringLiteral("Send ") + names.at(i);
        EXPECT_EQ(box->text(), whole);
        EXPECT_EQ(PlainText::shownToolTip(box->toolTip()), names.at(i)) << "the whole name in its tooltip";
        const QRect place(box->mapTo(window, QPoint(0, 0)), box->size());
        EXPECT_LE(place.right(), window->rect().right()) << i;
        EXPECT_LT(box->width(), box->fontMetrics().horizontalAdvance(whole)) << "shortened to its room";
        const QString shown = box->property("shownText").toString();
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(names.at(i).left(8).prepend(QStringLiteral("Send "))))
            << "shortened in the middle: " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(names.at(i).right(3))) << shown.toStdString();
    }

    const QList<ElidedLabel *> results = window->findChildren<ElidedLabel *>(QStringLiteral("lastResult"));
    ElidedLabel *result = nullptr;
    for (ElidedLabel *label : results)
        result = label->isVisible() ? label : result;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(), QStringLiteral("Last: ") + collision);
    EXPECT_EQ(PlainText::shownToolTip(result->toolTip()), result->text()) << "whole in its tooltip";
    EXPECT_GE(result->shownText().size(), 20) << "readable: " << result->shownText().toStdString();

    for (auto *scroll : window->findChildren<QAbstractScrollArea *>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no sideways scrolling";
    QList<QWidget *> inSight{window->findChild<QPushButton *>(QStringLiteral("setUp")), result};
    for (QPushButton *button : window->findChildren<QPushButton *>(QStringLiteral("changeFolder")))
        inSight << button;
    for (QPushButton *button : window->findChildren<QPushButton *>(QStringLiteral("editArrival")))
        inSight << button;
    ASSERT_EQ(inSight.size(), 6);
    for (QWidget *widget : inSight) {
        ASSERT_TRUE(widget && widget->isVisible());
        const std::string name =
            (widget->objectName() + QLatin1Char(' ') + WidgetTree::textOf(widget)).toStdString();
        const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const std::optional<QRect> shown = shownAround(window, widget);
        ASSERT_TRUE(shown) << name;
        EXPECT_GE(place.left(), shown->left()) << name;
        EXPECT_LE(place.right(), shown->right()) << name << " in sight";
    }
    EventLoopWait::saveGrab(window, QStringLiteral("remote-launched-long-folder-names"));
}

// A failed send's result carries the whole of rsync's error and the link ssh's two lines: the page
// keeps each on one line inside the window, so Change… and Test, the way on after a changed key,
// stay in sight without scrolling.
TEST_F(WindowLook, ARemoteStationsLongFailureLinesStayInsideItsWindow) {
    RemoteStationSettings settings;
    settings.backupStation =
        BackupStationTarget{"ann", "127.0.0.1", 2222, "Backup Station", "/srv/backups/Studio", "Studio"};
    QWidget *window = launchRemoteStation(settings, {QStringLiteral("Card A"), QStringLiteral("Card B")});
    RemoteStationModel *station = app->remoteStation();
    ASSERT_TRUE(station);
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
        const std::optional<QRect> shown = shownAround(window, button);
        ASSERT_TRUE(shown) << name;
        EXPECT_GE(place.left(), shown->left()) << name;
        EXPECT_LE(place.right(), shown->right()) << name << " in sight";
        if (i < 2) {
            EXPECT_TRUE(shown->contains(place)) << name << " in sight";
        }
    }
    EventLoopWait::saveGrab(window, QStringLiteral("remote-launched-long-failure"));
}

} // namespace
