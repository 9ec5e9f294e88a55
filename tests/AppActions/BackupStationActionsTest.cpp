// Every button and menu item of a Backup Station with a destination and a source set up, pressed in
// the running application: the full window's tabs, the tray's panel, the panel-size window and the
// tray icon's right-click menu.
#include "ActionSweep.h"
#include "AppLaunchFixture.h"

#include "App/AppModel.h"
#include "Copy/DeletePreview.h"
#include "UI/App/WindowShell.h"
#include "UI/DeletePreview/DeletePreviewView.h"
#include "UI/DeletePreview/DeletePreviewWindow.h"
#include "UI/DeletePreview/FilePreviewList.h"
#include "UI/MainWindow/ContentView.h"
#include "UI/MainWindow/KeptCopiesButton.h"
#include "UI/MenuBar/StatusItemRightClick.h"

#include "TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Presses the buttons and menu items of the launched application and checks what came of it in the
// window, the files, the fakes and the log. The first fixture makes an archive and a source with
// an old and a new photo, stores settings that delete old files, and only then launches; its tests
// share that state and the sweep helper. A backup runs on after the press returns, so the tests
// that follow one through wait for the copied file and then for the model to stop before going on.
// The second fixture lays out kept copies instead and follows their removal from button to
// question to result.
class BackupStationActions : public AppLaunchFixture {
protected:
    void SetUp() override {
        destination = makeFolder(QStringLiteral("Archive"));
        source = makeFolder(QStringLiteral("Capture"));
        // The two ages fall either side of the 30 days stored below: old.jpg at 60 is past the
        // limit, new.jpg with the default age of 0 is not. The tests rely on this pair for one
        // file that goes and one that stays.
        writeFile(source + QStringLiteral("/old.jpg"), "old", 60);
        writeFile(source + QStringLiteral("/new.jpg"), "new");
        QVariantMap values = backupStationSettings(destination, source);
        values.insert(QStringLiteral("deleteEnabled"), true);
        values.insert(QStringLiteral("deleteAfterDays"), qint64(30));
        writeSettings(values);
        launch();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT never reaches its own close, so a preview still
        // open is closed here, ahead of the base class's teardown.
        if (auto *window = DeletePreviewWindow::current())
            window->close();
        AppLaunchFixture::TearDown();
    }

    // Null when there is no main window and also when that window holds no ContentView, so a
    // caller asserts on the result before using it.
    ContentView *content() const {
        QWidget *window = app->windows()->mainWindow(false);
        return window ? window->findChild<ContentView *>() : nullptr;
    }
    // Copies of `name` anywhere under the destination.
    int copiesInArchive(const QString &name) const {
        // Callers poll this and compare it with 1, so the walk stops at 100 matches: a larger
        // count would tell them nothing more. The name is used as a wildcard filter, and hidden
        // files are not counted.
        int count = 0;
        QDirIterator it(destination, {name}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && count < 100) {
            it.next();
            ++count;
        }
        return count;
    }
    QString destination;
    QString source;
};

TEST_F(BackupStationActions, ShowWhatWouldBeDeletedOpensItsWindowWithTheListAndItsExport) {
    ContentView *view = content();
    ASSERT_TRUE(view) << visibleWindows().join(QLatin1Char(',')).toStdString();
    view->setTab(ContentView::Tab::main);
    auto *preview = view->findChild<QAbstractButton *>(QStringLiteral("showWhatWouldBeDeleted"));
    ASSERT_TRUE(preview && preview->isVisible() && preview->isEnabled());

    const ActionSweep::Outcome outcome = sweep->press(preview);
    std::printf("%s\n", outcome.describe().toUtf8().constData());
    DeletePreviewWindow *window = DeletePreviewWindow::current();
    ASSERT_TRUE(window && window->isVisible()) << outcome.describe().toStdString();
    EXPECT_TRUE(outcome.windowsShown.contains(QStringLiteral("What Would Be Deleted")));

    // The dry run fills the list: the old file would go, the new one is too new.
    FilePreviewList *list = window->view()->list();
    // The save button showing and the dry run being over are separate conditions; both must hold
    // before the rows and the export are read.
    ASSERT_TRUE(waitUntil([&] { return list->saveButton()->isVisible(); }))
        << WidgetTree::toString(window).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !DeletePreview::shared().isRunning(); }));
    // The name may be text shown by a widget or an item of the tree, and either will do. The
    // recursive match also reaches items nested under others.
    EXPECT_TRUE(
        WidgetTree::showsTextContaining(window, QStringLiteral("old.jpg")) ||
        list->tree()->findItems(QStringLiteral("old.jpg"), Qt::MatchContains | Qt::MatchRecursive).size() > 0)
        << WidgetTree::toString(window).toStdString();

    const QString csv = home.filePath(QStringLiteral("would-delete.csv"));
    // Answers the question for a file name at once; it has to be in place before the click, or the
    // view's own chooser would be asked. The path is captured by value, so the function does not
    // depend on this test's locals.
    window->view()->chooseFile = [csv](const QString &) { return std::optional<QString>(csv); };
    list->saveButton()->click();
    // Read with no wait in between, so the export has to be written by the time click() returns.
    const QByteArray saved = TestFiles::readFile(csv);
    // The quotes and the comma pin the end of the field: "old.jpg", matches, while a name such as
    // old.jpg.bak would not.
    EXPECT_TRUE(saved.contains("\"old.jpg\",") && saved.contains("then delete")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"new.jpg\",") && saved.contains("too new")) << saved.toStdString();

    list->closeButton()->click();
    // Lets the event loop handle whatever closing the window has posted before current() is
    // expected to be null.
    settle();
    EXPECT_EQ(DeletePreviewWindow::current(), nullptr);
}

TEST_F(BackupStationActions, EveryButtonOfTheFullWindowDoesSomething) {
    ContentView *view = content();
    ASSERT_TRUE(view) << visibleWindows().join(QLatin1Char(',')).toStdString();
    view->setTab(ContentView::Tab::main);
    settle();
    // Back Up Now first, so that the run it starts is over before the rest is pressed: the old file
    // is copied and then deleted at its source, the new one is left for later.
    auto *backup = view->findChild<QAbstractButton *>(QStringLiteral("backupButton"));
    ASSERT_TRUE(backup && backup->isEnabled());
    // This press opens the list of outcomes, so the backupButton row further down is checked
    // against it too.
    QList<ActionSweep::Outcome> outcomes{sweep->press(backup)};
    // Waiting only for isRunning() to turn false could succeed before the run has begun. The copy
    // proves that it began; the second wait covers the deletion at the source, which follows the
    // copy.
    EXPECT_TRUE(waitUntil([&] { return copiesInArchive(QStringLiteral("old.jpg")) == 1; }))
        << logs->allText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !app->model()->isRunning(); }));
    EXPECT_FALSE(QFile::exists(source + QStringLiteral("/old.jpg")));
    EXPECT_TRUE(QFile::exists(source + QStringLiteral("/new.jpg")));

    outcomes << sweepFullWindow();
    if (auto *window = DeletePreviewWindow::current())
        window->close();
    expectEveryPressDidSomething(outcomes, "full window");
    // The deleteEnabled row reads on → off because SetUp stored the setting as on; storing it as
    // off would turn the expected text round.
    expectOutcomes(outcomes, {
                                 {"backupButton", "manual run started"},
                                 {"showWhatWouldBeDeleted", "window shown: What Would Be Deleted"},
                                 {"reveal", "asked: show folder"},
                                 {"addRemoteSource", "menu: "},
                                 {"setupDailyTime", "modal: Run the backup every day at:"},
                                 {"transferSettings", "modal: Transfer Settings"},
                                 {"openAtLogin", "open at login on"},
                                 {"deleteEnabled", "delete source files: on → off"},
                                 {"panelSize", "full-size window → panel-size window"},
                             });
}

TEST_F(BackupStationActions, EveryButtonOfThePanelAndThePanelSizeWindowDoesSomething) {
    // Nothing is pressed before the sweep here, so the "manual run started" text has to come from
    // the panel's own button.
    const QList<ActionSweep::Outcome> outcomes = sweepPanels();
    expectEveryPressDidSomething(outcomes, "panel and panel-size window");
    expectOutcomes(outcomes, {
                                 {"PanelBackupButton", "manual run started"},
                                 {"flipButton", "flipped to the status"},
                                 {"headerButton", "full size asked for"},
                                 {"closeButton", "panel-size window closing"},
                             });
}

TEST_F(BackupStationActions, EveryItemOfTheTrayMenuDoesWhatItSays) {
    QWidget *main = app->windows()->mainWindow(false);
    ASSERT_TRUE(main);
    // Hidden first, so that the visibility check after the loop proves that a menu item brought
    // the window back.
    main->hide();
    QMenu menu;
    StatusItemRightClick::makeStatusItemMenu(menu);
    QStringList items;
    QAction *quit = nullptr;
    QList<ActionSweep::Outcome> outcomes;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator() || !action->isEnabled())
            continue;
        items << action->text();
        // Quit is set aside, as it would end the application before the remaining items had their
        // turn. It is triggered last, inside a running event loop.
        if (action->text().startsWith(QLatin1String("Quit"))) {
            quit = action;
            continue;
        }
        outcomes << sweep->run(action->text(), [action] { action->trigger(); });
    }
    expectEveryPressDidSomething(outcomes, "tray menu");
    expectOutcomes(outcomes, {{"Backup Now", "manual run started"}});
    EXPECT_TRUE(main->isVisible()) << "the menu's window item shows the full window";
    // Fails only when both lists are empty: one revealed file, or one shown folder, is enough.
    EXPECT_FALSE(revealer->revealed().isEmpty() && revealer->shownFolders().isEmpty()) << "a folder line";
    EXPECT_TRUE(waitUntil([&] { return copiesInArchive(QStringLiteral("old.jpg")) == 1; })) << "Back Up Now";
    ASSERT_TRUE(waitUntil([&] { return !app->model()->isRunning(); }));

    // Quit ends the event loop with the quit line.
    ASSERT_TRUE(quit) << items.join(QStringLiteral(", ")).toStdString();
    // The timer fires only once runUntilQuit() is processing events. Triggered directly, Quit
    // would come before there was a loop to end.
    QTimer::singleShot(0, quit, [quit] { quit->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If Quit does nothing, the loop ends after 10 seconds with status 2, so the test fails on 2
    // against 0 instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    EXPECT_EQ(app->runUntilQuit(), 0) << "Quit ended the application";
    EXPECT_TRUE(logs->messages(QStringLiteral("app")).filter(QStringLiteral("quit from Kestrune")).size() ==
                1)
        << logs->allText().toStdString();
}

// A Backup Station whose archive holds what stations' sends replaced: in one station folder, a kept copy
// of a photo the archive shows and a kept photo the archive no longer has.
class KeptCopiesInTheRunningApplication : public AppLaunchFixture {
protected:
    void SetUp() override {
        destination = makeFolder(QStringLiteral("Archive"));
        const QString source = makeFolder(QStringLiteral("Capture"));
        const QString shared = destination + QStringLiteral("/Shared");
        keptRun = shared + QStringLiteral("/.kestrune-replaced/2026-12-01_101010_studiob_77");
        // IMG_0001 has the same 3000 bytes in the archive and in the kept run, and IMG_0002 exists
        // only as a kept copy. The question must therefore speak of 1 copy and 3 KB; counting both
        // would give 2 copies and 8000 bytes.
        writeFile(shared + QStringLiteral("/IMG_0001.CR3"), QByteArray(3000, 'A'));
        writeFile(keptRun + QStringLiteral("/IMG_0001.CR3"), QByteArray(3000, 'A'));
        writeFile(keptRun + QStringLiteral("/IMG_0002.CR3"), QByteArray(5000, 'B'));
        writeSettings(backupStationSettings(destination, source));
        launch();
    }
    QString destination;
    QString keptRun;
};

// From the running application's full window: the destination's button counts the kept copies whose
// bytes the archive holds and tells their size before anything goes; agreed, only those go.
TEST_F(KeptCopiesInTheRunningApplication, KeptCopiesAlsoInTheArchiveGoFromTheFullWindowAfterTheCount) {
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window) << visibleWindows().join(QLatin1Char(',')).toStdString();
    auto *view = window->findChild<ContentView *>();
    ASSERT_TRUE(view);
    view->setTab(ContentView::Tab::main);
    KeptCopiesButton *copies = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on each poll, since the button may not exist yet at the first one. The
        // pointer left in copies is the one that met all the conditions.
        copies = window->findChild<KeptCopiesButton *>();
        return copies && copies->isVisibleTo(window) && copies->button()->isEnabled();
    })) << "no kept copies' button on the destination row";
    EXPECT_EQ(copies->button()->text(), QStringLiteral("Remove Copies Also in the Archive…"));

    QTest::mouseClick(copies->button(), Qt::LeftButton);
    // The question is polled for after the click has returned, so it must not block: a dialog run
    // with exec() would hold the test inside mouseClick.
    ASSERT_TRUE(waitUntil([&] { return copies->question() != nullptr; }));
    QMessageBox *question = copies->question();
    EXPECT_EQ(question->text(), QStringLiteral("Remove 1 kept copy (3 KB)?"));
    EXPECT_TRUE(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0001.CR3")))
        << "nothing goes before the answer";
    QAbstractButton *agree = nullptr;
    for (QAbstractButton *button : question->buttons()) {
        // Found by role, so that the wording is checked on its own afterwards and a changed label
        // fails there, not as a missing button.
        if (question->buttonRole(button) == QMessageBox::DestructiveRole)
            agree = button;
    }
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->text(), QStringLiteral("Remove 1 kept copy"));
    QTest::mouseClick(agree, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return copies->outcome() != nullptr; }));
    EXPECT_EQ(copies->outcome()->text(), QStringLiteral("Removed 1 kept copy (3 KB)."));
    EXPECT_FALSE(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0001.CR3")));
    EXPECT_TRUE(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0002.CR3")))
        << "a copy the archive lacks stays";
    // The archive's own photo is what made its kept copy removable, so it has to outlast the
    // removal.
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/Shared/IMG_0001.CR3")));
}

} // namespace
