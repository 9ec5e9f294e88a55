/*
 * Tests the shared logger from the call to the sinks, then the text form of an entry. The
 * LogFrontEnd fixture swaps the logger's sinks for a RecordingSink and restores the saved state
 * afterwards, so each test can log through Log::shared() and inspect what arrived. Level filtering
 * runs as a parameter table on the same fixture. The formatting tests need no logger: they build
 * entries by hand with a fixed local time and compare whole lines.
 */
#include "QuorLog/Log.h"

#include "QuorLog/ConsoleLogSink.h"
#include "QuorLog/MemoryLogSink.h"
#include "QuorLog/RotatingFileLogSink.h"
#include "RecordingSink.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

// The logger is process-wide: every test puts back what it found.
class LogFrontEnd : public TempHomeTest {
protected:
    void SetUp() override {
        // Sinks and level have to be read before setSinks replaces the list; otherwise TearDown
        // would put the recorder back as if it were the original.
        savedSinks = Log::shared().sinks();
        savedLevel = Log::shared().minimumLevel();
        Log::shared().setSinks({recorder});
    }
    void TearDown() override {
        Log::shared().setSinks(savedSinks);
        Log::shared().setMinimumLevel(savedLevel);
    }

    // GoogleTest constructs a new fixture object for each test, so every test starts with an empty
    // recorder.
    std::shared_ptr<RecordingSink> recorder = std::make_shared<RecordingSink>();
    Log::SinkList savedSinks;
    LogLevel savedLevel = LogLevel::info;
};

// The last two go through the general log() with an explicit level; the others use the method of
// the same name.
enum class Call { error, info, debug, always, logDebug, logError };

struct FilterRow {
    LogLevel minimum;
    Call call;
    bool delivered;
    // Compared only when delivered is true; in the other rows it has no effect.
    LogLevel entryLevel;
};

void PrintTo(const FilterRow &row, std::ostream *os) {
    *os << "minimum " << static_cast<int>(row.minimum) << " call " << static_cast<int>(row.call);
}

// Uses WithParamInterface instead of TestWithParam because LogFrontEnd already brings in
// ::testing::Test, and a second copy of that base would be ambiguous.
class LogLevelFilter : public LogFrontEnd, public ::testing::WithParamInterface<FilterRow> {};

TEST_P(LogLevelFilter, DropsWhatIsMoreVerboseThanTheMinimum) {
    const FilterRow row = GetParam();
    Log &log = Log::shared();
    log.setMinimumLevel(row.minimum);
    switch (row.call) {
    case Call::error:
        log.error("test", "m");
        break;
    case Call::info:
        log.info("test", "m");
        break;
    case Call::debug:
        log.debug("test", "m");
        break;
    case Call::always:
        log.always("test", "m");
        break;
    case Call::logDebug:
        log.log(LogLevel::debug, "test", "m");
        break;
    case Call::logError:
        log.log(LogLevel::error, "test", "m");
        break;
    }
    const QList<LogEntry> entries = recorder->entries();
    // An ASSERT, so that a missing entry ends the test before front() is called on an empty list.
    ASSERT_EQ(entries.size(), row.delivered ? 1 : 0);
    if (row.delivered) {
        EXPECT_EQ(entries.front().level, row.entryLevel);
    }
}

// An entry passes when its level is not above the minimum in the order error, info, debug. With
// minimum error, info is dropped but always() still gets through, and its entry carries level
// info, not error.
INSTANTIATE_TEST_SUITE_P(Table, LogLevelFilter,
                         ::testing::Values(FilterRow{LogLevel::info, Call::debug, false, LogLevel::debug},
                                           FilterRow{LogLevel::info, Call::info, true, LogLevel::info},
                                           FilterRow{LogLevel::info, Call::error, true, LogLevel::error},
                                           FilterRow{LogLevel::info, Call::always, true, LogLevel::info},
                                           FilterRow{LogLevel::info, Call::logDebug, false, LogLevel::debug},
                                           FilterRow{LogLevel::error, Call::info, false, LogLevel::info},
                                           FilterRow{LogLevel::error, Call::error, true, LogLevel::error},
                                           FilterRow{LogLevel::error, Call::always, true, LogLevel::info},
                                           FilterRow{LogLevel::error, Call::logError, true, LogLevel::error},
                                           FilterRow{LogLevel::debug, Call::debug, true, LogLevel::debug},
                                           FilterRow{LogLevel::debug, Call::logDebug, true,
                                                     LogLevel::debug}));

TEST_F(LogFrontEnd, StartsAtInfoWithTheConsoleSinkAlone) {
    // Looks at the state SetUp saved, since the recorder has already taken the place of the
    // starting sinks. This holds only while earlier tests in the same process restore what they
    // change.
    ASSERT_EQ(savedSinks.size(), 1);
    EXPECT_NE(std::dynamic_pointer_cast<ConsoleLogSink>(savedSinks.front()), nullptr);
    EXPECT_EQ(savedLevel, LogLevel::info);
}

TEST_F(LogFrontEnd, SinksReceiveTheSameEntryInListOrder) {
    // Both sinks append their names to this one list, which makes the order between them visible.
    auto journal = std::make_shared<QStringList>();
    auto first = std::make_shared<RecordingSink>("first", journal);
    auto second = std::make_shared<RecordingSink>("second", journal);
    Log::shared().setSinks({first, second});

    Log::shared().info("app", "one");
    Log::shared().error("copy", "two");

    // One entry reaches all sinks before the next is sent; sink by sink delivery would read first,
    // first, second, second.
    EXPECT_EQ(*journal, (QStringList{"first", "second", "first", "second"}));
    const QList<LogEntry> a = first->entries();
    const QList<LogEntry> b = second->entries();
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Equal timestamps show that the time is taken once per call, not once per sink.
        EXPECT_EQ(a[i].timestamp, b[i].timestamp);
        EXPECT_EQ(a[i].message, b[i].message);
        EXPECT_EQ(a[i].category, b[i].category);
    }
}

TEST_F(LogFrontEnd, EmptySinkListAcceptsCalls) {
    Log::shared().setSinks({});
    Log::shared().error("app", "nowhere");
    // The recorder was displaced by the empty list, so it must not see the entry.
    EXPECT_TRUE(recorder->entries().isEmpty());
}

TEST_F(LogFrontEnd, EntryCarriesTheCallersFileNameAndLine) {
    // The logging call must stay on the very next line: its expected line number is this one plus
    // 1.
    const auto here = std::source_location::current();
    Log::shared().info("app", "started");
    const QList<LogEntry> entries = recorder->entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().file, QStringLiteral("LogFrontEndTests.cpp"));
    EXPECT_EQ(entries.front().line, qint64(here.line()) + 1);
    EXPECT_EQ(entries.front().category, QStringLiteral("app"));
    EXPECT_EQ(entries.front().message, QStringLiteral("started"));
}

TEST(LogFileComponent, CutsToTheLastPathComponent) {
    EXPECT_EQ(Log::lastPathComponent("/a/b/File.cpp"), QStringLiteral("File.cpp"));
    EXPECT_EQ(Log::lastPathComponent("File.cpp"), QStringLiteral("File.cpp"));
    // Nothing follows the last slash, so the result is empty rather than "dir".
    EXPECT_EQ(Log::lastPathComponent("dir/"), QString());
}

TEST_F(LogFrontEnd, FileSinkIsTheFirstRotatingSinkInListOrder) {
    // At this point the recorder is the only sink, and it isn't a rotating file sink.
    EXPECT_EQ(Log::shared().fileSink(), nullptr);

    auto memory = std::make_shared<MemoryLogSink>(10);
    auto first = std::make_shared<RotatingFileLogSink>(home.filePath("a"), QStringLiteral("A"), 1000, 2);
    auto second = std::make_shared<RotatingFileLogSink>(home.filePath("b"), QStringLiteral("B"), 1000, 2);
    Log::shared().setSinks({memory, recorder, first, second});
    // The memory sink and the recorder come earlier in the list but are skipped by type; of the
    // two rotating sinks the earlier one wins.
    EXPECT_EQ(Log::shared().fileSink(), first);
}

// Format

QDateTime localTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
}

LogEntry entryAt(const QDateTime &time, LogLevel level, const QString &category, const QString &message) {
    LogEntry entry;
    entry.timestamp = time;
    entry.level = level;
    entry.category = category;
    entry.message = message;
    entry.file = QStringLiteral("X.cpp");
    entry.line = 12;
    return entry;
}

// Formatting doesn't escape: the line break in "two\nlines" and the bracket in "a]b" come out as
// they are. An empty message leaves the space after the category, which makes the line end in a
// blank.
TEST(LogEntryFormat, LinesInLocalTime) {
    const QDateTime time = localTime(2025, 3, 5, 14, 3, 7, 250);
    struct Row {
        LogLevel level;
        QString category;
        QString message;
        QString expected;
    } rows[] = {
        {LogLevel::info, "admin", "unlocked", "2025-03-05 14:03:07.250 [I] [admin] unlocked"},
        {LogLevel::error, "copy", "", "2025-03-05 14:03:07.250 [E] [copy] "},
        {LogLevel::debug, "a]b", "two\nlines", "2025-03-05 14:03:07.250 [D] [a]b] two\nlines"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(entryAt(time, row.level, row.category, row.message).formattedLine(), row.expected);
    // The same moment given in UTC is still written in local time.
    EXPECT_EQ(entryAt(time.toUTC(), LogLevel::info, "admin", "unlocked").formattedLine(), rows[0].expected);
}

TEST(ConsoleLogSink, WritesTheLineAndALineFeed) {
    // The message contains a line feed of its own, so the check shows that it passes through and
    // that exactly one more is added at the end.
    const LogEntry entry = entryAt(localTime(2025, 3, 5, 14, 3, 7, 250), LogLevel::error, "ssh", "a\nb");
    ConsoleLogSink sink;
    ::testing::internal::CaptureStdout();
    sink.write(entry);
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStdout()), entry.formattedLine() + "\n");
}

TEST(LogEntryFormat, PadsEveryDateField) {
    // Year 987 must become 0987 and 6 milliseconds 006, so that every timestamp has the same
    // width.
    const LogEntry entry = entryAt(localTime(987, 1, 2, 3, 4, 5, 6), LogLevel::info, "c", "m");
    EXPECT_EQ(entry.formattedLine(), QStringLiteral("0987-01-02 03:04:05.006 [I] [c] m"));
}

} // namespace
