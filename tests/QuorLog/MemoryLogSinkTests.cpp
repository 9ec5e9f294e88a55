/*
 * Exercises the in-memory log buffer: bounded storage, writes from other threads, parsing of
 * formatted lines and loading the end of a log file. The helper entry() gives every record the
 * same fixed time, so tests tell records apart by message, and messages() reduces a sink to those
 * texts. Signal counts are checked along with contents, because inserting and trimming each
 * announce themselves. Parsing and loading rely on the line format that LogEntry::formattedLine
 * produces.
 */
#include "QuorLog/MemoryLogSink.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

namespace {

LogEntry entry(const QString &message, LogLevel level = LogLevel::info, const QString &category = "c") {
    LogEntry e;
    // Formats as 2025-03-04 05:06:07.089, the timestamp that the parse table below writes out by
    // hand.
    e.timestamp = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
    e.level = level;
    e.category = category;
    e.message = message;
    return e;
}

QStringList messages(const MemoryLogSink &sink) {
    QStringList out;
    for (const LogEntry &e : sink.entries())
        out.append(e.message);
    return out;
}

// Capacity and trimming

TEST(MemoryLogSink, CapacityZeroKeepsNothingButSignalsBothChanges) {
    MemoryLogSink sink(0);
    QSignalSpy changes(&sink, &MemoryLogSink::entriesChanged);
    sink.append(entry("a"));
    EXPECT_TRUE(sink.entries().isEmpty());
    // The entry is inserted and then trimmed away, and each step sends its own signal.
    EXPECT_EQ(changes.count(), 2);
}

TEST(MemoryLogSink, AFullBufferDropsTheOldest) {
    MemoryLogSink sink(3);
    for (const char *m : {"A", "B", "C", "D"})
        sink.append(entry(m));
    EXPECT_EQ(messages(sink), (QStringList{"B", "C", "D"}));
}

TEST(MemoryLogSink, LoweredCapacityTrimsAtTheNextWriteInOneStep) {
    MemoryLogSink sink(1000);
    for (int i = 0; i < 500; ++i)
        sink.append(entry(QString::number(i)));
    QSignalSpy capacityChanges(&sink, &MemoryLogSink::capacityChanged);
    // Setting the value it already has must not send a signal.
    sink.setCapacity(1000);
    EXPECT_EQ(capacityChanges.count(), 0);
    sink.setCapacity(10);
    EXPECT_EQ(capacityChanges.count(), 1);
    // Lowering the capacity removes nothing by itself; the 500 entries stay until the next write.
    EXPECT_EQ(sink.entries().size(), 500);

    QSignalSpy changes(&sink, &MemoryLogSink::entriesChanged);
    sink.append(entry("500"));
    // The append makes 501 entries, and trimming to 10 removes 0 to 490, leaving 491 to 500. Two
    // signals mean one for the insertion and one for the whole trim, not one per removed entry.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(messages(sink).front(), QStringLiteral("491"));
    EXPECT_EQ(messages(sink).back(), QStringLiteral("500"));
    EXPECT_EQ(sink.entries().size(), 10);
}

TEST(MemoryLogSink, ClearEmptiesButKeepsCapacity) {
    MemoryLogSink sink(5);
    sink.append(entry("a"));
    sink.clear();
    EXPECT_TRUE(sink.entries().isEmpty());
    EXPECT_EQ(sink.capacity(), 5);
}

// Writes from other threads land on the main thread, in order, and keep a shared sink alive.
TEST(MemoryLogSink, WritesFromAnotherThreadArriveOnTheMainThread) {
    // Held by a shared_ptr because writes still waiting for the main thread have to keep the sink
    // alive.
    auto sink = std::make_shared<MemoryLogSink>(100);
    std::thread writer([sink] {
        for (int i = 0; i < 20; ++i)
            sink->write(entry(QString::number(i)));
    });
    // No events are processed before the join, so the writes are still pending when the test gives
    // up its own reference.
    writer.join();
    std::weak_ptr<MemoryLogSink> watch = sink;
    // A plain pointer, since another shared_ptr would keep the sink alive and the weak_ptr could
    // never expire.
    MemoryLogSink *raw = sink.get();
    QSignalSpy changes(raw, &MemoryLogSink::entriesChanged);
    sink.reset();
    EXPECT_FALSE(watch.expired()); // pending writes hold it
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected.append(QString::number(i));

    QStringList seen;
    // Copies the messages at every change, because the sink is destroyed after the last write and
    // can't be asked once the loop ends.
    QObject::connect(raw, &MemoryLogSink::entriesChanged, raw, [&seen, raw] { seen = messages(*raw); });
    // Upper limit of 60 seconds, so a write that never arrives fails the test instead of hanging
    // it.
    const QDeadlineTimer deadline(60000);
    while (!watch.expired() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(seen, expected);
    // Twenty entries stay below the capacity of 100, so nothing is trimmed and each write gives
    // one signal.
    EXPECT_EQ(changes.count(), 20);
}

// Parsing

struct ParseRow {
    QString line;
    // True for lines without a valid date at the start; those are expected to get the epoch as
    // their time.
    bool atEpoch;
    LogLevel level;
    QString category;
    QString message;
};

void PrintTo(const ParseRow &row, std::ostream *os) {
    *os << '"' << row.line.left(32).toStdString() << '"';
}

class MemoryLogSinkParse : public ::testing::TestWithParam<ParseRow> {};

TEST_P(MemoryLogSinkParse, ReadsLines) {
    const ParseRow row = GetParam();
    const std::optional<LogEntry> parsed = MemoryLogSink::parse(row.line);
    ASSERT_TRUE(parsed.has_value());
    const QDateTime expectedTime = row.atEpoch
                                       ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)
                                       : QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
    EXPECT_EQ(parsed->timestamp.toMSecsSinceEpoch(), expectedTime.toMSecsSinceEpoch());
    EXPECT_EQ(parsed->level, row.level);
    EXPECT_EQ(parsed->category, row.category);
    EXPECT_EQ(parsed->message, row.message);
    // The text format carries neither source file nor line number, so both stay at their empty
    // values.
    EXPECT_EQ(parsed->file, QString());
    EXPECT_EQ(parsed->line, 0);
}

// With a valid date, an unknown or empty level letter falls back to info, and everything after the
// category's bracket and space is message, further brackets included. Without one, as with month
// 13 or a leading blank, the whole line is kept unchanged as the message, with level info and no
// category, even if it contains [E] [copy].
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryLogSinkParse,
    ::testing::Values(
        ParseRow{"2025-03-04 05:06:07.089 [E] [copy] disk: full — stopped", false, LogLevel::error, "copy",
                 "disk: full — stopped"},
        ParseRow{"2025-03-04 05:06:07.089 [D] [ssh] x", false, LogLevel::debug, "ssh", "x"},
        ParseRow{"2025-03-04 05:06:07.089 [W] [copy] m", false, LogLevel::info, "copy", "m"},
        ParseRow{"2025-03-04 05:06:07.089 [] [copy] m", false, LogLevel::info, "copy", "m"},
        ParseRow{"2025-03-04 05:06:07.089 [I] [] m", false, LogLevel::info, "", "m"},
        ParseRow{"2025-03-04 05:06:07.089 [I] [app] ", false, LogLevel::info, "app", ""},
        ParseRow{"2025-03-04 05:06:07.089 [I] [app] a ] [b] c", false, LogLevel::info, "app", "a ] [b] c"},
        ParseRow{"2025-03-04 05:06:07.089", false, LogLevel::info, "", ""},
        ParseRow{"   continued text", true, LogLevel::info, "", "   continued text"},
        ParseRow{" [E] [copy] no date", true, LogLevel::info, "", " [E] [copy] no date"},
        ParseRow{"2025-13-04 05:06:07.089 [E] [copy] m", true, LogLevel::info, "",
                 "2025-13-04 05:06:07.089 [E] [copy] m"},
        ParseRow{"written by another program", true, LogLevel::info, "", "written by another program"}));

TEST(MemoryLogSink, EmptyLineParsesToNothing) {
    EXPECT_FALSE(MemoryLogSink::parse(QString()).has_value());
}

TEST(MemoryLogSink, TextAndParseRoundTrip) {
    const QList<LogEntry> entries = {entry("first", LogLevel::error, "copy"),
                                     entry("", LogLevel::debug, "app"),
                                     entry("colon: value — why", LogLevel::info, "ssh")};
    const QString text = MemoryLogSink::text(entries);
    EXPECT_EQ(text, entries[0].formattedLine() + "\n" + entries[1].formattedLine() + "\n" +
                        entries[2].formattedLine());
    // Splitting gives one line per entry only because none of these messages contains a line feed.
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const std::optional<LogEntry> back = MemoryLogSink::parse(lines[i]);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->timestamp.toMSecsSinceEpoch(), entries[i].timestamp.toMSecsSinceEpoch());
        EXPECT_EQ(back->level, entries[i].level);
        EXPECT_EQ(back->category, entries[i].category);
        EXPECT_EQ(back->message, entries[i].message);
    }
    EXPECT_EQ(MemoryLogSink::text({}), QString());
}

// Loading a file's tail

class MemoryLogSinkLoad : public TempHomeTest {
protected:
    QString writeFile(const QByteArray &content) {
        // The name is fixed, so a second call within a test replaces the earlier content.
        const QString path = home.filePath("tail.log");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QByteArray line(const char *message) {
        return entry(QString::fromUtf8(message)).formattedLine().toUtf8() + "\n";
    }
};

TEST_F(MemoryLogSinkLoad, TrailingLineFeedCountsAsAnEmptyLine) {
    const QString path = writeFile(line("L1") + line("L2") + line("L3"));
    MemoryLogSink sink(100);
    // Splitting at line feeds gives L1, L2, L3 and an empty piece. The last three pieces are L2,
    // L3 and the empty one, which parses to nothing, so two entries remain.
    sink.load(path, 3);
    EXPECT_EQ(messages(sink), (QStringList{"L2", "L3"}));
}

TEST_F(MemoryLogSinkLoad, FileEntriesGoFirstAndAreTheFirstToBeTrimmed) {
    const QString path = writeFile(line("F1") + line("F2") + line("F3") + "loose text\n");
    MemoryLogSink sink(4);
    sink.append(entry("W1"));
    sink.append(entry("W2"));
    QSignalSpy changes(&sink, &MemoryLogSink::entriesChanged);
    sink.load(path, 100);
    // Four file entries placed before W1 and W2 make six; the capacity of 4 then removes the
    // oldest two, F1 and F2. The line without a date stays in its place in the file.
    EXPECT_EQ(messages(sink), (QStringList{"F3", "loose text", "W1", "W2"}));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MemoryLogSinkLoad, CarriageReturnLineFeedIsNotASplitPoint) {
    // chopped(1) takes off the line feed that line() adds, so the first line ends in CR LF only.
    const QString path = writeFile(line("A").chopped(1) + "\r\n" + line("B"));
    MemoryLogSink sink(10);
    sink.load(path, 10);
    // The pair doesn't end the entry, so the whole second line, date included, becomes part of the
    // first message. Only the final lone line feed splits.
    EXPECT_EQ(messages(sink), (QStringList{"A\r\n" + QString::fromUtf8(line("B").chopped(1))}));
}

TEST_F(MemoryLogSinkLoad, ZeroLinesSignalsOnceAndAddsNothing) {
    const QString path = writeFile(line("A"));
    MemoryLogSink sink(10);
    QSignalSpy changes(&sink, &MemoryLogSink::entriesChanged);
    sink.load(path, 0);
    EXPECT_TRUE(sink.entries().isEmpty());
    // Loading signals even when it adds no entries, unlike the failed loads in the next test.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(MemoryLogSinkLoad, UnreadableOrNonUtf8FilesChangeNothing) {
    MemoryLogSink sink(10);
    sink.append(entry("kept"));
    QSignalSpy changes(&sink, &MemoryLogSink::entriesChanged);
    sink.load(home.filePath("missing.log"), 10);
    // The byte 0xFF can't occur in UTF-8. The file is refused as a whole, so even its valid first
    // line isn't added.
    sink.load(writeFile(line("A") + QByteArray("\xff\xfe broken\n")), 10);
    EXPECT_EQ(messages(sink), QStringList{"kept"});
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
