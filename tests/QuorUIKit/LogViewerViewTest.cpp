/*
 * Runs the log viewer as a user would: entries go through the shared logger into a log file, the
 * viewer reads that file back, and the tests click its buttons and check the counter, the text,
 * the clipboard and the disk. The logger is shared by the whole process, so the fixture replaces
 * its sinks and level for each test and restores them afterwards. Entries are flushed before a
 * viewer reads them, because it sees only what is on disk. Other tests hand the viewer a path of
 * their own and change what lies there between two reads.
 */
#include "KitGrab.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include "Platform/FakeFileRevealer.h"
#include "QuorLog/Log.h"
#include "QuorLog/RotatingFileLogSink.h"
#include "QuorUIKit/LogViewerView.h"
#include "QuorUIKit/MacLogTextView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces the whole content of the file; the bytes are on their way to disk once the QFile closes
// on return. A failed ASSERT leaves only this helper, so the calling test runs on with the failure
// recorded.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The shared logger writing to a real rotating file sink in a private folder, debug lines included.
class LogViewer : public TempHomeTest {
protected:
    void SetUp() override {
        // The old level and sinks must be saved before either is replaced, or TearDown would
        // restore the test's own values.
        savedLevel = Log::shared().minimumLevel();
        savedSinks = Log::shared().sinks();
        Log::shared().setMinimumLevel(LogLevel::debug);
        folder = home.filePath(QStringLiteral("Library/Logs/Quor"));
        QDir().mkpath(folder);
        // The name "Viewer" makes the current file Viewer.log, with older ones named like
        // Viewer-1.log. The delete and share tests build their paths on this pattern.
        sink = std::make_shared<RotatingFileLogSink>(folder, QStringLiteral("Viewer"), 1 << 20, 4);
        Log::shared().setSinks({sink});
    }
    // Runs after a failed assertion as well, so later tests in the process do not log into this
    // test's folder.
    void TearDown() override {
        Log::shared().setSinks(savedSinks);
        Log::shared().setMinimumLevel(savedLevel);
    }

    // Levels go round by the remainder of i: errors for 0, 3, 6 and 9, info for 1, 4 and 7, debug
    // for 2, 5 and 8. That makes four errors, three info and three debug entries, and the first
    // three lines of the file show one level each.
    void writeTen() {
        for (int i = 0; i < 10; ++i) {
            const QString message = QStringLiteral("entry %1").arg(i);
            if (i % 3 == 0)
                Log::shared().error(QStringLiteral("test"), message);
            else if (i % 3 == 1)
                Log::shared().info(QStringLiteral("test"), message);
            else
                Log::shared().debug(QStringLiteral("test"), message);
        }
        // The viewer reads the file, not the logger, so the entries have to be written out first.
        sink->flush();
    }

    // Finds a button by object name, not by label. The result is null if the name is unknown, and
    // callers use it unchecked.
    static QToolButton *tool(QWidget &view, const char *name) {
        return view.findChild<QToolButton *>(QString::fromLatin1(name));
    }
    static QString counter(QWidget &view) {
        return view.findChild<QLabel *>(QStringLiteral("counter"))->text();
    }
    static bool showsEmptyState(QWidget &view) {
        auto *stack = view.findChild<QStackedWidget *>();
        return stack->currentWidget()->objectName() == QLatin1String("emptyState");
    }
    // Takes the colour from the first stretch of text in the block, so the block must not be
    // empty: an empty one has no fragment to ask.
    static QColor blockColor(MacLogTextView *text, int block) {
        const QTextBlock b = text->document()->findBlockByNumber(block);
        return b.begin().fragment().charFormat().foreground().color();
    }

    // Hold the logger's earlier state from SetUp until TearDown.
    LogLevel savedLevel = LogLevel::info;
    Log::SinkList savedSinks;
    QString folder;
    // Shared with the logger; the fixture keeps its own pointer to flush the sink and to list or
    // delete its files.
    std::shared_ptr<RotatingFileLogSink> sink;
};

} // namespace

TEST_F(LogViewer, ShowsTheCurrentFileWithCounterAndColours) {
    writeTen();
    LogViewerView view;
    view.resize(640, 420);
    view.show();

    // Ten entries each end in a line feed, so splitting gives eleven pieces with an empty one at
    // the end.
    EXPECT_EQ(view.rawLines().size(), 11);
    EXPECT_EQ(counter(view), QStringLiteral("10 of 11")) << "the last, empty piece counts but is never shown";
    EXPECT_FALSE(showsEmptyState(view));
    MacLogTextView *text = view.textView();
    EXPECT_EQ(text->lastLines().size(), 10);
    // Blocks 0, 1 and 2 are the error, info and debug entries that writeTen puts first.
    EXPECT_EQ(blockColor(text, 0), QColor(Qt::red));
    EXPECT_EQ(blockColor(text, 1), QColor(Qt::blue));
    EXPECT_EQ(blockColor(text, 2), QColor(Qt::gray));
    EXPECT_TRUE(tool(view, "copy")->isEnabled());
    EXPECT_TRUE(tool(view, "share")->isEnabled());
    EXPECT_TRUE(tool(view, "delete")->isEnabled());
    EXPECT_EQ(tool(view, "copy")->toolTip(), QStringLiteral("Copy all filtered lines"));
    EXPECT_EQ(tool(view, "delete")->property("symbol").toString(), QStringLiteral("trash"));
    KitGrab::save(view, "log-viewer");
}

TEST_F(LogViewer, LevelTogglesAndFilterFieldNarrowTheLines) {
    // The two line feeds inside the message spread this entry over three lines of the file. With
    // the info entry and the empty last piece that makes five, of which four are shown.
    Log::shared().error(QStringLiteral("ssh"), QStringLiteral("login failed\nsecond line\nthird line"));
    Log::shared().info(QStringLiteral("copy"), QStringLiteral("Copied IMG_1.JPG"));
    sink->flush();
    LogViewerView view;
    view.resize(640, 420);
    view.show();
    ASSERT_EQ(counter(view), QStringLiteral("4 of 5"));
    EXPECT_EQ(blockColor(view.textView(), 1), view.textView()->palette().color(QPalette::Text))
        << "a continuation line has no marker and takes the text colour";

    QToolButton *info = tool(view, "Info");
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_EQ(counter(view), QStringLiteral("1 of 5")) << "continuation lines count as info";
    EXPECT_EQ(info->property("symbol").toString(), QStringLiteral("eye.slash"));
    // The only line left carried an error marker, so switching errors off empties the view; the
    // copy button must follow.
    QTest::mouseClick(tool(view, "Errors"), Qt::LeftButton);
    QTest::mouseClick(tool(view, "Debug"), Qt::LeftButton);
    EXPECT_EQ(counter(view), QStringLiteral("0 of 5"));
    EXPECT_FALSE(tool(view, "copy")->isEnabled());
    // Debug stays off from here on. That changes no count, because neither entry is a debug one.
    QTest::mouseClick(info, Qt::LeftButton);
    QTest::mouseClick(tool(view, "Errors"), Qt::LeftButton);

    auto *field = view.findChild<QLineEdit *>(QStringLiteral("filter"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Filter"));
    // isVisibleTo asks whether the button would show inside the view, leaving aside whether the
    // view itself is on screen.
    EXPECT_FALSE(tool(view, "clearFilter")->isVisibleTo(&view));
    QTest::keyClicks(field, QStringLiteral("IMG_1"));
    EXPECT_EQ(counter(view), QStringLiteral("1 of 5"));
    // Keeps the result for the typed upper-case text, to compare with the same search in lower
    // case below.
    const QStringList upper = view.filteredLines();
    view.setSearchText(QStringLiteral("img_1"));
    EXPECT_EQ(view.filteredLines(), upper);
    ASSERT_TRUE(tool(view, "clearFilter")->isVisibleTo(&view));
    // Clearing must empty the field and also lift the filter, so both the text and the counter are
    // checked.
    QTest::mouseClick(tool(view, "clearFilter"), Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(counter(view), QStringLiteral("4 of 5"));
}

TEST_F(LogViewer, CopyPutsTheShownLinesOnTheClipboard) {
    writeTen();
    LogViewerView view;
    view.show();
    view.setShowDebug(false);
    QTest::mouseClick(tool(view, "copy"), Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    // Without the three debug entries, four errors and three info lines remain. Splitting the
    // copied text gives exactly seven pieces only if nothing follows the last line.
    EXPECT_EQ(copied.split(QLatin1Char('\n')).size(), 7)
        << "errors and info only, no line feed after the last";
    EXPECT_FALSE(copied.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(view.justCopied());
    EXPECT_EQ(tool(view, "copy")->property("symbol").toString(), QStringLiteral("checkmark"));
}

TEST_F(LogViewer, NoSinkAndNoOverrideShowsTheEmptyState) {
    // Takes away the fixture's sink, so the viewer has neither a log file nor a path of its own.
    Log::shared().setSinks({});
    LogViewerView view;
    view.show();
    EXPECT_TRUE(showsEmptyState(view));
    EXPECT_TRUE(WidgetTree::showsTextContaining(&view, QStringLiteral("No Log Lines")));
    EXPECT_FALSE(tool(view, "copy")->isEnabled());
    EXPECT_FALSE(tool(view, "share")->isEnabled());
    EXPECT_FALSE(tool(view, "delete")->isEnabled());
    // Reloading with nothing to read must be harmless and leave the empty state in place.
    QTest::mouseClick(tool(view, "reload"), Qt::LeftButton);
    EXPECT_TRUE(showsEmptyState(view));
    EXPECT_EQ(counter(view), QStringLiteral("0 of 0"));
}

TEST_F(LogViewer, AnEmptyCurrentFileShowsTheTextNotTheEmptyState) {
    sink->deleteAllFiles();
    LogViewerView view;
    view.show();
    EXPECT_FALSE(showsEmptyState(view));
    // An empty file still splits into one empty piece, hence a total of 1. Without any file the
    // total is 0, as in the test before.
    EXPECT_EQ(counter(view), QStringLiteral("0 of 1"));
}

TEST_F(LogViewer, DeleteAsksThenRemovesOnlyThisAppsFiles) {
    writeTen();
    // Viewer-1.log fits the sink's naming and has to go. The next two each miss it in one respect,
    // the name or the suffix, and have to stay.
    writeFile(folder + QStringLiteral("/Viewer-1.log"), "old\n");
    writeFile(folder + QStringLiteral("/Other.log"), "another app\n");
    writeFile(folder + QStringLiteral("/Viewer.txt"), "not a log\n");
    // The viewer shows this file, while its delete button acts on the files of the logger's sink.
    // The test needs both to prove that they are kept apart.
    const QString overridePath = home.filePath(QStringLiteral("override.log"));
    writeFile(overridePath, "2026-01-01 00:00:00.000 [I] [x] kept\n");

    LogViewerView view(overridePath);
    view.show();
    ASSERT_EQ(view.rawLines().first(), QStringLiteral("2026-01-01 00:00:00.000 [I] [x] kept"));

    // Escape cancels.
    QTest::mouseClick(tool(view, "delete"), Qt::LeftButton);
    // The click has already returned while the box is open, so the box does not block the caller.
    // It is found as a child of the view.
    auto *box = view.findChild<QMessageBox *>(QStringLiteral("deleteConfirmation"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(view.confirmingClear());
    EXPECT_EQ(box->text(), QStringLiteral("Delete this app's log files?"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Logs belonging to other apps")));
    KitGrab::save(*box, "log-viewer-delete-confirmation");
    QTest::keyClick(box, Qt::Key_Escape);
    // Lets anything queued by the closing box run before the state is read.
    QApplication::processEvents();
    EXPECT_FALSE(view.confirmingClear());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Viewer-1.log")));

    QTest::mouseClick(tool(view, "delete"), Qt::LeftButton);
    // Looked up afresh, because the box dismissed with Escape may be gone by now.
    box = view.findChild<QMessageBox *>(QStringLiteral("deleteConfirmation"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("deleteLogs")), Qt::LeftButton);
    QApplication::processEvents();
    // Clearing the log writes a new entry, which must be on disk before the file is read below.
    sink->flush();

    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Viewer-1.log")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Other.log"))) << "another app's log stays";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Viewer.txt")));
    EXPECT_TRUE(QFile::exists(overridePath)) << "the override file is never deleted";
    EXPECT_EQ(view.rawLines().first(), QStringLiteral("2026-01-01 00:00:00.000 [I] [x] kept"));
    // After the deletion one file is left: the current log, whose first line records that the user
    // cleared it.
    const QStringList files = sink->logFiles();
    ASSERT_EQ(files.size(), 1);
    const std::optional<QStringList> current = LogViewerLines::read(files.first());
    ASSERT_TRUE(current.has_value());
    // Only the end is compared, since the line starts with a time that differs on every run.
    EXPECT_TRUE(current->first().endsWith(QStringLiteral("[I] [log] log cleared by user")));
}

TEST_F(LogViewer, ReloadKeepsTheLinesWhenTheFileTurnsUnreadable) {
    const QString path = home.filePath(QStringLiteral("given.log"));
    writeFile(path, "2026-01-01 00:00:00.000 [E] [x] first\n");
    LogViewerView view(path);
    view.show();
    ASSERT_EQ(counter(view), QStringLiteral("1 of 2"));

    // The byte c3 needs a continuation byte after it and "(" is none, so the whole file is refused
    // as invalid UTF-8 and the old lines stay.
    writeFile(path, QByteArray("bad \xc3(\n"));
    QTest::mouseClick(tool(view, "reload"), Qt::LeftButton);
    EXPECT_EQ(counter(view), QStringLiteral("1 of 2"));
    // A missing file is treated like an unreadable one: the view keeps what it had.
    QFile::remove(path);
    view.reload();
    EXPECT_EQ(counter(view), QStringLiteral("1 of 2"));

    // Earlier failures must not stop later reads. Two lines and the empty last piece give 2 of 3.
    writeFile(path, "a [I] b\nc [I] d\n");
    view.reload();
    EXPECT_EQ(counter(view), QStringLiteral("2 of 3"));
}

// What replaces the log file between two reads; the view keeps the lines it shows.
TEST_F(LogViewer, ReloadKeepsTheLinesWhenAPipeDeviceOrHugeFileTakesTheLogsPlace) {
    const QString path = home.filePath(QStringLiteral("given.log"));
    writeFile(path, "2026-01-01 00:00:00.000 [E] [x] first\n");
    LogViewerView view(path);
    view.show();
    ASSERT_EQ(counter(view), QStringLiteral("1 of 2"));

    // Pipe and oversized file are made under other names first, so that each can be moved into the
    // log's place in one step.
    const QString pipe = home.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = home.filePath(QStringLiteral("huge"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(LogViewerLines::maximumFileBytes + 1));
    }
    // Should the pipe be opened for reading, a writer lets it go after 5 s (and the test fails).
    std::promise<void> finished;
    // In a good run the promise is set within the five seconds and the pipe is left alone. The
    // open does not block: without a reader it fails, hence the check of the descriptor.
    std::thread releaser([pipe, done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    // The order matters, as each step replaces what the one before left at the path. The pipe is
    // renamed over the log, then removed for the link, which is removed in turn for the large
    // file. Removing the link leaves /dev/zero itself alone.
    const struct {
        const char *what;
        std::function<bool()> replace;
    } cases[] = {
        {"a pipe", [&] { return ::rename(QFile::encodeName(pipe), QFile::encodeName(path)) == 0; }},
        {"a link to /dev/zero",
         [&] { return QFile::remove(path) && QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"a sparse file past the cap",
         [&] {
             return QFile::remove(path) && ::rename(QFile::encodeName(huge), QFile::encodeName(path)) == 0;
         }},
    };
    for (const auto &c : cases) {
        // If the swap failed, the old log would still be there and the checks below would pass
        // without proving anything.
        ASSERT_TRUE(c.replace()) << c.what;
        view.reload();
        EXPECT_EQ(counter(view), QStringLiteral("1 of 2")) << c.what;
        // The counter alone is not enough: another file with one line and a final line feed would
        // also read 1 of 2.
        EXPECT_EQ(view.rawLines().first(), QStringLiteral("2026-01-01 00:00:00.000 [E] [x] first")) << c.what;
    }
    // Tells the waiting thread to finish; the join after it would otherwise last up to five
    // seconds.
    finished.set_value();
    releaser.join();
}

// Log lines are set in the desktop's fixed-width font, a size smaller than the interface's text.
TEST_F(LogViewer, LogLinesUseTheSmallFixedWidthSize) {
    writeTen();
    LogViewerView view;
    view.show();
    const QFont lines = view.textView()->font();
    const QFont interface = QApplication::font();
    // Measured rather than read from the font's flag, which some monospaced fonts leave unset.
    const QFontMetrics metrics(lines);
    // In a fixed-width font eight narrow letters take as much room as eight wide ones.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiii")),
              metrics.horizontalAdvance(QStringLiteral("MMMMMMMM")))
        << QFontInfo(lines).family().toStdString();
    EXPECT_EQ(lines.weight(), QFont::Normal);
    // QFontInfo gives the size really used. QFont::pixelSize would return -1 for a font whose size
    // was set in points.
    EXPECT_LT(QFontInfo(lines).pixelSize(), QFontInfo(interface).pixelSize())
        << QFontInfo(lines).pixelSize() << " against " << QFontInfo(interface).pixelSize();
    // Smaller, but still readable: with interface text of 13 pixels the limit is 13 * 2 / 3 = 8 in
    // whole numbers, so 8 to 12 pixels pass.
    EXPECT_GE(QFontInfo(lines).pixelSize(), QFontInfo(interface).pixelSize() * 2 / 3);
}

TEST_F(LogViewer, StyleColoursTheTextButNotTheToggles) {
    writeTen();
    LogViewerView view;
    view.show();
    // Taken after the view is shown, so the comparisons below count only the rebuilds caused by
    // later calls.
    const int rebuilds = view.textView()->rebuildCount();
    LogViewerStyle style;
    style.errorColor = QColor(Qt::magenta);
    style.background = QColor(Qt::darkBlue);
    view.setLogViewerStyle(style);
    EXPECT_EQ(view.textView()->rebuildCount(), rebuilds) << "a colour change alone does not redraw";
    view.reload();
    EXPECT_EQ(view.textView()->rebuildCount(), rebuilds) << "nor does reading the same lines again";

    // Inherited from a parent that sets it, and drawn in the new colour at the next rebuild.
    QWidget parent;
    setLogViewerStyle(&parent, style);
    // Without a path of its own the child shows the sink's file. It is created before the parent
    // is shown and so appears with it; the parent owns it.
    auto *child = new LogViewerView(std::nullopt, &parent);
    parent.resize(600, 400);
    parent.show();
    EXPECT_EQ(blockColor(child->textView(), 0), QColor(Qt::magenta));
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor(Qt::darkBlue));
    // The toggle keeps the default red although the error lines are now magenta.
    EXPECT_EQ(tool(*child, "Errors")->property("levelColor").value<QColor>(), QColor(Qt::red));
    KitGrab::save(parent, "log-viewer-styled");
}

TEST_F(LogViewer, ReturnIsDoneAndShareRevealsOrCopiesPaths) {
    writeTen();
    // Stands in for an older log of the same app; it matters only for the copied paths at the end.
    writeFile(folder + QStringLiteral("/Viewer-2.log"), "older\n");
    LogViewerView view;
    int dismissed = 0;
    view.setDismiss([&] { ++dismissed; });
    auto revealer = std::make_shared<FakeFileRevealer>();
    view.setRevealer(revealer);
    view.show();
    // The filter field can take the keyboard focus only while its window is the active one.
    QApplication::setActiveWindow(&view);

    auto *field = view.findChild<QLineEdit *>(QStringLiteral("filter"));
    field->setFocus();
    // Return is pressed inside the filter field, which must not keep the key to itself.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1) << "Escape is not Done";

    QMenu *menu = tool(view, "share")->menu();
    ASSERT_NE(menu, nullptr);
    // The action is triggered directly, so the menu never has to open and wait for a choice.
    menu->findChild<QAction *>(QStringLiteral("revealLogFiles"))->trigger();
    // Only the current file is revealed, whereas copying the paths lists every log of the app, the
    // current one first.
    EXPECT_EQ(revealer->revealed(), QStringList{folder + QStringLiteral("/Viewer.log")});
    menu->findChild<QAction *>(QStringLiteral("copyFilePaths"))->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              folder + QStringLiteral("/Viewer.log\n") + folder + QStringLiteral("/Viewer-2.log"));
}
