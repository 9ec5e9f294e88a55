/*
 * Checks the log console widget over an in-memory sink: the controls it builds, filtering by
 * level, category and search text, copying, clearing, revealing the file and following the last
 * row. The fixture fills a sink with four entries, and most tests build a view on it, change a
 * filter or click a button, and read the result from the view, its list model or the clipboard.
 * After the sink changes they process events before reading the view. The level is shared with the
 * process-wide logger, so the fixture saves and restores it.
 */
#include "QtPrinters.h"
#include "TempHome.h"

#include "QuorLog/Log.h"
#include "QuorLog/MemoryLogSink.h"
#include "QuorUIKit/LogConsoleView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The fixed time makes the formatted line repeatable from run to run.
LogEntry entry(LogLevel level, const QString &category, const QString &message) {
    LogEntry e;
    e.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    e.level = level;
    e.category = category;
    e.message = message;
    return e;
}

QStringList messages(const QList<LogEntry> &entries) {
    QStringList result;
    for (const LogEntry &e : entries)
        result.append(e.message);
    return result;
}

// Returns the first button whose text matches exactly, or null, which one test uses to show that a
// button is absent.
QPushButton *button(QWidget &view, const QString &text) {
    for (QPushButton *b : view.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

class LogConsole : public TempHomeTest {
protected:
    void SetUp() override {
        // The view takes its starting level from the shared logger, so debug is set here to make
        // new views show the lot. TearDown puts the old level back for the other tests in the
        // process.
        savedLevel = Log::shared().minimumLevel();
        Log::shared().setMinimumLevel(LogLevel::debug);
        sink = std::make_shared<MemoryLogSink>(100);
        // The order matters: tests refer to the error as entry 1 and to "run finished" as entry 3.
        // With two info lines, one error and one debug line, every level choice shows a different
        // number of rows.
        sink->append(entry(LogLevel::info, QStringLiteral("copy"), QStringLiteral("copied IMG_1.JPG")));
        sink->append(entry(LogLevel::error, QStringLiteral("ssh"), QStringLiteral("login failed")));
        sink->append(entry(LogLevel::debug, QStringLiteral("monitor"), QStringLiteral("checking source1")));
        sink->append(entry(LogLevel::info, QStringLiteral("backup"), QStringLiteral("run finished")));
    }
    void TearDown() override { Log::shared().setMinimumLevel(savedLevel); }

    LogLevel savedLevel = LogLevel::info;
    std::shared_ptr<MemoryLogSink> sink;
};

TEST_F(LogConsole, rendersItsControlsAndRows) {
    LogConsoleView view(sink, home.filePath(QStringLiteral("Library/Logs/Quor/Kestrune.log")));
    view.resize(700, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const char *text : {"Copy All", "Clear", "Reveal"})
        EXPECT_NE(button(view, QString::fromUtf8(text)), nullptr) << text;
    EXPECT_EQ(view.findChild<QLineEdit *>()->placeholderText(), QStringLiteral("Filter"));
    EXPECT_EQ(view.findChild<QCheckBox *>()->text(), QStringLiteral("Auto-scroll"));
    // Found in the order they were created: the level pop-up first, the category pop-up second.
    const QList<QComboBox *> boxes = view.findChildren<QComboBox *>();
    ASSERT_EQ(boxes.size(), 2);
    QStringList levels;
    for (int i = 0; i < boxes.at(0)->count(); ++i)
        levels.append(boxes.at(0)->itemText(i));
    EXPECT_EQ(levels, (QStringList{QStringLiteral("Errors only"), QStringLiteral("Normal (info + errors)"),
                                   QStringLiteral("Verbose (all)")}));
    EXPECT_EQ(boxes.at(0)->currentText(), QStringLiteral("Verbose (all)"));
    // "All" leads, and the categories found in the sink follow in alphabetical order, not in the
    // order of their entries.
    EXPECT_EQ(view.categories(),
              (QStringList{QStringLiteral("All"), QStringLiteral("backup"), QStringLiteral("copy"),
                           QStringLiteral("monitor"), QStringLiteral("ssh")}));

    QStringList labels;
    for (QLabel *label : view.findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("4 of 4 lines")));
    EXPECT_TRUE(labels.contains(home.filePath(QStringLiteral("Library/Logs/Quor/Kestrune.log"))));

    QAbstractItemModel *model = view.findChild<QListView *>()->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(1, 0).data().toString(), sink->entries().at(1).formattedLine());
    // Row 1 is the error entry, and its text is red.
    EXPECT_EQ(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(view.grab().isNull());
}

TEST_F(LogConsole, withoutAFileThereIsNoRevealAndNoPath) {
    auto empty = std::make_shared<MemoryLogSink>(10);
    LogConsoleView view(empty, std::nullopt);
    EXPECT_EQ(button(view, QStringLiteral("Reveal")), nullptr);
    EXPECT_EQ(view.categories(), QStringList{QStringLiteral("All")});
    EXPECT_EQ(view.countText(), QStringLiteral("0 of 0 lines"));
    // The one label left is the line count. The label for the path isn't created at all without a
    // file.
    EXPECT_EQ(view.findChildren<QLabel *>().size(), 1);
}

TEST_F(LogConsole, filters) {
    struct Case {
        const char *name;
        LogLevel level;
        QString category;
        QString search;
        // The messages expected to remain, in the order of the sink.
        QStringList shown;
    };
    const Case cases[] = {
        {"everything",
         LogLevel::debug,
         QStringLiteral("All"),
         {},
         {QStringLiteral("copied IMG_1.JPG"), QStringLiteral("login failed"),
          QStringLiteral("checking source1"), QStringLiteral("run finished")}},
        {"errors only", LogLevel::error, QStringLiteral("All"), {}, {QStringLiteral("login failed")}},
        {"normal",
         LogLevel::info,
         QStringLiteral("All"),
         {},
         {QStringLiteral("copied IMG_1.JPG"), QStringLiteral("login failed"),
          QStringLiteral("run finished")}},
        {"one category", LogLevel::debug, QStringLiteral("ssh"), {}, {QStringLiteral("login failed")}},
        {"search ignores case",
         LogLevel::debug,
         QStringLiteral("All"),
         QStringLiteral("img_1"),
         {QStringLiteral("copied IMG_1.JPG")}},
        {"search matches the category",
         LogLevel::debug,
         QStringLiteral("All"),
         QStringLiteral("MONI"),
         {QStringLiteral("checking source1")}},
        {"search keeps its blanks",
         LogLevel::debug,
         QStringLiteral("All"),
         QStringLiteral("run "),
         {QStringLiteral("run finished")}},
        {"a debug line hidden by the level", LogLevel::info, QStringLiteral("monitor"), {}, {}},
    };
    for (const Case &c : cases) {
        // A new view for each row keeps one case's filters out of the next. The chosen level does
        // carry over through the shared logger, so every row sets its own.
        LogConsoleView view(sink, std::nullopt);
        view.chooseLevel(c.level);
        view.setCategory(c.category);
        view.setSearch(c.search);
        EXPECT_EQ(messages(view.filtered()), c.shown) << c.name;
        // The second number counts the whole sink, whatever the filters hide, so the debug line
        // hidden by the level gives "0 of 4 lines".
        EXPECT_EQ(view.countText(), QStringLiteral("%1 of 4 lines").arg(c.shown.size())) << c.name;
    }
}

TEST_F(LogConsole, theLevelChoiceSetsTheSharedLogger) {
    Log::shared().setMinimumLevel(LogLevel::info);
    LogConsoleView view(sink, std::nullopt);
    EXPECT_EQ(view.minLevel(), LogLevel::info);
    QComboBox *levels = view.findChildren<QComboBox *>().at(0);
    EXPECT_EQ(levels->currentText(), QStringLiteral("Normal (info + errors)"));
    // A choice in the pop-up, as the user makes it.
    levels->setCurrentIndex(2);
    // QComboBox emits activated just for a choice by the user, not for setCurrentIndex, so the
    // signal is sent by hand. Index 2 is the verbose entry.
    emit levels->activated(2);
    EXPECT_EQ(Log::shared().minimumLevel(), LogLevel::debug);
    // The other direction: a call from code updates both the shared logger and the pop-up.
    view.chooseLevel(LogLevel::error);
    EXPECT_EQ(Log::shared().minimumLevel(), LogLevel::error);
    EXPECT_EQ(levels->currentText(), QStringLiteral("Errors only"));
}

TEST_F(LogConsole, copyAllTakesOnlyWhatIsShown) {
    LogConsoleView view(sink, std::nullopt);
    view.setSearch(QStringLiteral("finished"));
    view.copyAll();
    // A single shown line is copied without a line feed at its end.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sink->entries().at(3).formattedLine());
    view.setSearch(QString());
    view.chooseLevel(LogLevel::error);
    QTest::mouseClick(button(view, QStringLiteral("Copy All")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sink->entries().at(1).formattedLine());
    view.setSearch(QStringLiteral("nothing matches"));
    // With no rows shown the clipboard is set to empty text. It held the error line before, so
    // leaving it alone would fail here.
    view.copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(LogConsole, clearEmptiesTheBufferAndKeepsTheFilters) {
    LogConsoleView view(sink, std::nullopt);
    view.setCategory(QStringLiteral("ssh"));
    view.setSearch(QStringLiteral("login"));
    QTest::mouseClick(button(view, QStringLiteral("Clear")), Qt::LeftButton);
    // Lets an update of the view that the change in the sink has queued run before the view is
    // read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink->entries().isEmpty());
    EXPECT_TRUE(view.filtered().isEmpty());
    EXPECT_EQ(view.category(), QStringLiteral("ssh"));
    EXPECT_EQ(view.search(), QStringLiteral("login"));
    // The chosen category stays "ssh" although the list no longer offers it, because no entry has
    // that category now.
    EXPECT_EQ(view.categories(), QStringList{QStringLiteral("All")});
    EXPECT_EQ(view.countText(), QStringLiteral("0 of 0 lines"));
    // The filter still holds for new entries.
    sink->append(entry(LogLevel::info, QStringLiteral("ssh"), QStringLiteral("login ok")));
    // This message also contains "login", but its category keeps it out, so one of the two new
    // lines is shown.
    sink->append(entry(LogLevel::info, QStringLiteral("copy"), QStringLiteral("login elsewhere")));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.countText(), QStringLiteral("1 of 2 lines"));
    EXPECT_EQ(messages(view.filtered()), QStringList{QStringLiteral("login ok")});
}

TEST_F(LogConsole, revealShowsTheFileOrItsFolder) {
    const QString folder = home.filePath(QStringLiteral("Library/Logs/Quor"));
    const QString file = folder + QStringLiteral("/Kestrune.log");
    LogConsoleView view(sink, file);
    QStringList revealed;
    // Records the path instead of opening a file manager.
    view.setRevealer([&revealed](const QString &path) { revealed.append(path); });
    // Nothing exists on disk yet, so the folder is passed. Once the file has been created below,
    // the file itself is passed. The check is therefore made at each call and not when the view is
    // built.
    view.reveal();
    QDir().mkpath(folder);
    QFile(file).open(QIODevice::WriteOnly);
    QTest::mouseClick(button(view, QStringLiteral("Reveal")), Qt::LeftButton);
    EXPECT_EQ(revealed, (QStringList{folder, file}));
}

TEST_F(LogConsole, followsTheLastRowOnlyWhenTheShownCountChanges) {
    // The capacity equals the number of entries, so the next append has to push out the oldest
    // one.
    auto small = std::make_shared<MemoryLogSink>(3);
    for (int i = 0; i < 3; ++i)
        small->append(entry(LogLevel::info, QStringLiteral("copy"), QStringLiteral("line %1").arg(i)));
    LogConsoleView view(small, std::nullopt);
    QSignalSpy followed(&view, &LogConsoleView::followedLastRow);
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(followed.count(), 1) << "first shown with entries";
    // The signal carries the index of the last shown row, 2 for three rows. Taking it from the spy
    // brings the count back to zero for the next step.
    EXPECT_EQ(followed.takeFirst().at(0).toInt(), 2);

    // A full buffer: the new entry replaces the oldest, the count stays, nothing scrolls.
    small->append(entry(LogLevel::info, QStringLiteral("copy"), QStringLiteral("line 3")));
    QCoreApplication::processEvents();
    EXPECT_EQ(followed.count(), 0);
    // A new entry that changes the count does.
    small->setCapacity(4);
    small->append(entry(LogLevel::info, QStringLiteral("copy"), QStringLiteral("line 4")));
    QCoreApplication::processEvents();
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.takeFirst().at(0).toInt(), 3);

    // Narrowing to fewer (but some) rows follows the new last row; narrowing to none does not.
    view.setSearch(QStringLiteral("line 3"));
    // Checked without processing events, since a filter change takes effect within the call,
    // unlike an append to the sink.
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.takeFirst().at(0).toInt(), 0);
    view.setSearch(QStringLiteral("no such line"));
    EXPECT_EQ(followed.count(), 0);

    // With auto-scroll off nothing follows.
    view.setAutoscroll(false);
    // Clearing the search brings the count from none back to four, which would have been followed
    // with auto-scroll on.
    view.setSearch(QString());
    EXPECT_EQ(followed.count(), 0);
    EXPECT_FALSE(view.findChild<QCheckBox *>()->isChecked());
}

TEST_F(LogConsole, aLineOutsideTheFormatShowsAsReadAtTheEpoch) {
    auto buffer = std::make_shared<MemoryLogSink>(10);
    // Text that doesn't have the log format still gives an entry: information level, empty
    // category, the epoch as its time and the whole text, leading blanks included, as its message.
    const std::optional<LogEntry> parsed = MemoryLogSink::parse(QStringLiteral("   continued text"));
    ASSERT_TRUE(parsed);
    buffer->append(*parsed);
    LogConsoleView view(buffer, std::nullopt);
    QAbstractItemModel *model = view.findChild<QListView *>()->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QString epoch =
        QDateTime::fromMSecsSinceEpoch(0).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Of the four blanks after the empty category, one belongs to the format and three to the
    // original text.
    EXPECT_EQ(model->index(0, 0).data().toString(), epoch + QStringLiteral(" [I] []    continued text"));
}

} // namespace
