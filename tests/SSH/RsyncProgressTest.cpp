/*
 * Checks the helpers that turn a transfer's raw output and its arriving files into progress
 * reports, along with path ordering and waiting with a time limit. Output bytes are cut into
 * lines, a parser keeps the current file's state from line to line, and a relay thins the
 * resulting updates before they reach a callback. A watcher measures progress another way, by
 * comparing the files in a folder with a list of expected sizes. The relay tests move a fake clock
 * by hand, so their intervals are exact, while the watcher and waiting tests use real time and
 * semaphores.
 */
#include "Platform/FakeClock.h"
#include "QtPrinters.h"
#include "SSH/ArrivalWatcher.h"
#include "SSH/DeepestFirst.h"
#include "SSH/LineSplitter.h"
#include "SSH/ProgressRelay.h"
#include "SSH/RsyncFeed.h"
#include "SSH/RsyncProgressParser.h"
#include "SSH/SSHError.h"
#include "SSH/WaitForAsync.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace {

TEST(LineSplitterTest, CutsAtCarriageReturnsAndLineFeeds) {
    QStringList lines;
    LineSplitter splitter([&](const QString &line) { lines << line; });
    splitter.feed("ab");
    EXPECT_TRUE(lines.isEmpty()) << "a partial line waits for its end";
    // The "c" completes the waiting "ab". The run "\r\n\n" ends that one line and yields no empty
    // ones, and the lone "\r" ends "  12%" with its leading spaces kept.
    splitter.feed("c\r\n\n  12%\rdone\n");
    // A byte that isn't valid UTF-8 becomes U+FFFD, and the rest of the line survives.
    splitter.feed(QByteArray("bad \xff byte\n"));
    splitter.feed({});
    splitter.flush();
    EXPECT_EQ(lines, (QStringList{"abc", "  12%", "done", QStringLiteral("bad \uFFFD byte")}));

    splitter.flush();
    EXPECT_EQ(lines.size(), 4) << "nothing pending, nothing delivered";
    splitter.feed("abc");
    splitter.flush();
    EXPECT_EQ(lines.last(), "abc");
}

// One line of output and the parser's whole state expected after it. The state carries over, so an
// ignored line repeats the values of the row before it.
struct ParserStep {
    const char *line;
    bool changed;
    std::optional<const char *> path;
    qint64 bytes;
    std::optional<int> percent;
    int finished;
};

TEST(RsyncProgressParserTest, ReadsRsyncOutputLineByLine) {
    // The order of the rows matters. "32,768" isn't a plain integer, so bytes stays 0 while the 3
    // percent is taken. A new name resets bytes and percent but keeps the finished count, and
    // "2024 notes.txt" is a name although it starts with digits. The count is read from "xfr#1" or
    // "xfer#12", so it can jump from 1 to 12.
    const ParserStep steps[] = {
        {"receiving incremental file list", false, std::nullopt, 0, std::nullopt, 0},
        {"Day 1/", false, std::nullopt, 0, std::nullopt, 0},
        {"Day 1/a.jpg", true, "Day 1/a.jpg", 0, std::nullopt, 0},
        {"         32,768   3%    0.00kB/s    0:00:00", true, "Day 1/a.jpg", 0, 3, 0},
        {"  524288  50%  1.00MB/s    0:00:01", true, "Day 1/a.jpg", 524288, 50, 0},
        {"  524288  50%  1.00MB/s    0:00:01", false, "Day 1/a.jpg", 524288, 50, 0},
        {"  1048576 100%  2.00MB/s    0:00:00 (xfr#1, to-chk=1/3)", true, "Day 1/a.jpg", 1048576, 100, 1},
        {"2024 notes.txt", true, "2024 notes.txt", 0, std::nullopt, 1},
        {"2024 notes.txt", true, "2024 notes.txt", 0, std::nullopt, 1},
        {"7,0 7% (xfer#12, to-check=0/3)", true, "2024 notes.txt", 0, 7, 12},
        {"7 7% (xfer#12, to-check=0/3)", true, "2024 notes.txt", 7, 7, 12},
        {" \t ", false, "2024 notes.txt", 7, 7, 12},
        {"rsync: [sender] link_stat failed", false, "2024 notes.txt", 7, 7, 12},
        {"Warning: Permanently added", false, "2024 notes.txt", 7, 7, 12},
        {"*deleting x", false, "2024 notes.txt", 7, 7, 12},
        {"not a folder but ends/", false, "2024 notes.txt", 7, 7, 12},
        {"sent 1,234 bytes  received 99 bytes", false, "2024 notes.txt", 7, 7, 12},
        {"late.jpg", false, "2024 notes.txt", 7, 7, 12},
        {"  99 99%", false, "2024 notes.txt", 7, 7, 12},
    };
    RsyncProgressParser parser;
    for (const ParserStep &step : steps) {
        EXPECT_EQ(parser.feed(QString::fromUtf8(step.line)), step.changed) << step.line;
        EXPECT_EQ(parser.path,
                  step.path ? std::optional<QString>(QString::fromUtf8(*step.path)) : std::nullopt)
            << step.line;
        EXPECT_EQ(parser.bytes, step.bytes) << step.line;
        EXPECT_EQ(parser.percent, step.percent) << step.line;
        EXPECT_EQ(parser.finished, step.finished) << step.line;
    }
    // The "sent ... received" line switched this on, which is why "late.jpg" and "  99 99%" after
    // it changed nothing.
    EXPECT_TRUE(parser.inStats);
}

TEST(RsyncProgressParserTest, ReadsIntegersStrictly) {
    EXPECT_EQ(RsyncProgressParser::readInteger("42"), 42);
    EXPECT_EQ(RsyncProgressParser::readInteger("+7"), 7);
    EXPECT_EQ(RsyncProgressParser::readInteger("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(RsyncProgressParser::readInteger("9223372036854775807"), std::numeric_limits<qint64>::max());
    // The long number is one above the largest qint64, and the last entry is a digit outside
    // ASCII. Both give no value, not a clamped or converted one.
    for (const char *bad : {"", "+", "1,000", "1.5", "12kB", "9223372036854775808", "٣"})
        EXPECT_FALSE(RsyncProgressParser::readInteger(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(ProgressRelayTest, PassesAtMostOneCopyPerInterval) {
    auto clock = std::make_shared<FakeClock>();
    QList<TransferProgress> sent;
    ProgressRelay relay(
        TransferProgress{}, 0.25, [&](const TransferProgress &p) { sent << p; }, clock);
    for (int i = 1; i <= 10; ++i) {
        relay.update(false, [i](TransferProgress &p) { p.filesDone = i; });
        clock->advance(std::chrono::milliseconds(100));
    }
    // Sent at 0 ms, then at 300, 600 and 900 ms: the first and then every third.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].filesDone, 1);
    EXPECT_EQ(sent[1].filesDone, 4);
    // Update 10 is made at 900 ms, 300 ms after the one sent at 600. The loop then leaves the
    // clock at 1000 ms.
    EXPECT_EQ(sent[3].filesDone, 10);

    relay.update(true, [](TransferProgress &p) { p.filesDone = 11; });
    EXPECT_EQ(sent.last().filesDone, 11) << "a forced update goes at once";
    relay.update(false, [](TransferProgress &p) { p.filesDone = 12; });
    EXPECT_EQ(sent.size(), 5) << "and restarts the interval";
    clock->advance(std::chrono::milliseconds(250));
    relay.update(false, [](TransferProgress &p) { p.filesDone = 13; });
    EXPECT_EQ(sent.size(), 6) << "exactly one interval later it sends";
    // A flush sends the current state even though 13 has just gone out and the interval has not
    // passed.
    relay.flush();
    EXPECT_EQ(sent.size(), 7);
    EXPECT_EQ(relay.current().filesDone, 13);
}

TEST(RsyncFeedTest, WritesTheCurrentFileIntoTheRelay) {
    QList<TransferProgress> sent;
    auto clock = std::make_shared<FakeClock>();
    ProgressRelay relay(
        TransferProgress{}, 0.25, [&](const TransferProgress &p) { sent << p; }, clock);
    RsyncFeed feed(relay, {{"a.jpg", 1000}});
    feed.feed("receiving file list");
    EXPECT_TRUE(sent.isEmpty());
    feed.feed("a.jpg");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].currentFile, "a.jpg");
    EXPECT_EQ(sent[0].currentFileSize, 1000);
    // Moves past the 0.25 s interval, so the relay has no reason to hold the next update back.
    clock->advance(std::chrono::seconds(1));
    feed.feed("    500  50%");
    EXPECT_EQ(sent.last().currentFileDone, 500);
    clock->advance(std::chrono::seconds(1));
    feed.feed("other.jpg");
    EXPECT_EQ(sent.last().currentFile, "other.jpg");
    EXPECT_EQ(sent.last().currentFileSize, 0) << "a name the transfer doesn't know";
}

TEST(ArrivalWatcherTest, ReportsFilesOfTheListedSizeOnce) {
    QTemporaryDir dir;
    const auto at = [&](const char *rel) { return dir.filePath(QString::fromUtf8(rel)); };
    const QDateTime date = QDateTime::currentDateTimeUtc();
    // Paths relative to the watched folder, with the size at which each counts as arrived.
    QList<StationEntry> pending{{"a", 10, date}, {"sub/b", 20, date}, {"c", 30, date}, {"link/d", 5, date}};
    QList<std::pair<int, qint64>> reports;
    ArrivalWatcher watcher(dir.path(), pending, [&](int files, qint64 bytes) {
        reports.append({files, bytes});
    });

    TestFiles::writeFile(at("a"), QByteArray(10, 'x'));
    // Called directly, so the check runs here and its report can be read on the next line.
    watcher.tick();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], std::make_pair(1, qint64(10)));

    watcher.tick();
    EXPECT_EQ(reports.size(), 1) << "nothing new, nothing sent";

    TestFiles::writeFile(at("sub/b"), QByteArray(20, 'x'));
    TestFiles::writeFile(at("c"), QByteArray(29, 'x'));
    QDir(dir.path()).mkpath("elsewhere");
    TestFiles::writeFile(at("elsewhere/d"), QByteArray(5, 'x'));
    // Makes "link/d" reachable with exactly its listed 5 bytes, so only the link in its path can
    // keep it from counting.
    ASSERT_TRUE(QFile::link(at("elsewhere"), at("link")));
    watcher.tick();
    ASSERT_EQ(reports.size(), 2);
    // Reports carry running totals: "a" and "sub/b" make 2 files and 10 + 20 = 30 bytes. "c" has
    // 29 of its 30 bytes.
    EXPECT_EQ(reports[1], std::make_pair(2, qint64(30)))
        << "a file of another size or behind a link has not arrived";

    watcher.start();
    watcher.stop();
    TestFiles::writeFile(at("c"), QByteArray(30, 'x'));
    EXPECT_EQ(reports.size(), 2) << "no report after stop";
}

TEST(ArrivalWatcherTest, ThreeFilesWithinASecondGiveOneReport) {
    QTemporaryDir dir;
    const QDateTime date = QDateTime::currentDateTimeUtc();
    std::atomic<int> calls{0};
    std::binary_semaphore reported(0);
    std::pair<int, qint64> last;
    ArrivalWatcher watcher(dir.path(), {{"a", 10, date}, {"b", 20, date}, {"c", 30, date}},
                           [&](int files, qint64 bytes) {
                               // Written before the release and read after the acquire, so the
                               // semaphore orders the access and a plain pair is enough.
                               last = {files, bytes};
                               ++calls;
                               reported.release();
                           });
    watcher.start();
    TestFiles::writeFile(dir.filePath("a"), QByteArray(10, 'x'));
    TestFiles::writeFile(dir.filePath("b"), QByteArray(20, 'x'));
    TestFiles::writeFile(dir.filePath("c"), QByteArray(30, 'x'));
    ASSERT_TRUE(reported.try_acquire_for(std::chrono::seconds(10)));
    watcher.stop();
    EXPECT_EQ(calls.load(), 1);
    // 10 + 20 + 30 = 60 bytes in a single report, so the first check has to come after all three
    // writes.
    EXPECT_EQ(last, std::make_pair(3, qint64(60)));
}

TEST(DeepestFirstTest, DepthAndOrder) {
    using DeepestFirst::pathDepth;
    // Depth counts the non-empty parts between slashes: leading, trailing and doubled slashes add
    // nothing, but "." counts as a part.
    EXPECT_EQ(pathDepth(""), 0);
    EXPECT_EQ(pathDepth("///"), 0);
    EXPECT_EQ(pathDepth("a/b/c"), 3);
    EXPECT_EQ(pathDepth("/a/b/"), 2);
    EXPECT_EQ(pathDepth("a//b"), 2);
    EXPECT_EQ(pathDepth("a/./b"), 3);
    // The combining accent joins the slash before it into one character, so that slash separates
    // nothing and the depth is 1.
    EXPECT_EQ(pathDepth(QStringLiteral("x/\u0301y")), 1);

    // Takes the list by value because the sort works in place.
    const auto sorted = [](QStringList list) {
        DeepestFirst::sortDeepestFirst(list);
        return list;
    };
    EXPECT_EQ(sorted({"x/y/z", "a", "p/q"}), (QStringList{"x/y/z", "p/q", "a"}));
    // Equal depths keep their given order: "b/c" stays before "a/z", so the sort must be stable
    // and not alphabetical.
    EXPECT_EQ(sorted({"b/c", "a/z", "d"}), (QStringList{"b/c", "a/z", "d"}));
    EXPECT_EQ(sorted({"p/q", "p/r", "p", "s/t"}), (QStringList{"p/q", "p/r", "s/t", "p"}));
    EXPECT_EQ(sorted({}), QStringList());
    EXPECT_EQ(sorted({"one"}), QStringList{"one"});
}

TEST(WaitForAsyncTest, ValuesErrorsAndTimeOuts) {
    EXPECT_EQ(waitForAsync<QStringList>(5, [] { return QStringList(); }), QStringList())
        << "an empty listing is no time-out";
    EXPECT_EQ(waitForAsync<int>(5, [] { return 7; }), 7);
    // An error thrown inside the call reaches the waiting caller with its own text, not as a
    // time-out.
    try {
        waitForAsync<void>(5, [] { throw SSHError("its own error"); });
        ADD_FAILURE();
    } catch (const SSHError &error) {
        EXPECT_EQ(error.errorDescription(), "its own error");
    }

    // Shared and captured by value, since the call outlives the wait that started it and still
    // uses both semaphores afterwards.
    auto release = std::make_shared<std::binary_semaphore>(0);
    auto finished = std::make_shared<std::binary_semaphore>(0);
    try {
        // The call blocks until the release further down, so the 0.2 s limit is sure to pass
        // first. The message gives the limit in whole seconds, hence "0 s".
        waitForAsync<int>(0.2, [release, finished] {
            release->acquire();
            finished->release();
            return 1;
        });
        ADD_FAILURE();
    } catch (const SSHError &error) {
        EXPECT_EQ(error.errorDescription(), "the station stopped answering (0 s)");
    }
    // The late call still ends, stores its value into a box nobody reads and lets go of it.
    release->release();
    EXPECT_TRUE(finished->try_acquire_for(std::chrono::seconds(10)));
    EXPECT_EQ(SSHError::stationStoppedAnswering(60).errorDescription(),
              "the station stopped answering (60 s)");
}

} // namespace
