/*
 * Tests the sink that hands entries to the system journal: its cache of category fields, the
 * mapping of levels to syslog priorities, and a real write. The cache is filled on demand through
 * logger() and observed through loggerCount(), also while several threads use it.
 */
#include "QuorLog/OSLogSink.h"

#include <QSet>

#include <syslog.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(OSLogSink, MakesOneCategoryFieldPerCategoryAcrossThreads) {
    OSLogSink sink(QStringLiteral("com.orlenza.Kestrune.tests"));
    const QStringList categories = {"app", "backup", "copy", "monitor", "ssh", "send", "log", "quor"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&sink, &categories, t] {
            for (int i = 0; i < 200; ++i)
                sink.logger(categories.at((i + t) % categories.size()));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(sink.loggerCount(), categories.size());
    EXPECT_EQ(sink.logger("copy"), QByteArray("QUOR_CATEGORY=copy"));
    // Asking for "copy" again must reuse its field, so the count stays the same.
    EXPECT_EQ(sink.loggerCount(), categories.size());
}

TEST(OSLogSink, PriorityByLevel) {
    EXPECT_EQ(OSLogSink::priority(LogLevel::error), LOG_ERR);
    EXPECT_EQ(OSLogSink::priority(LogLevel::info), LOG_INFO);
    EXPECT_EQ(OSLogSink::priority(LogLevel::debug), LOG_DEBUG);
}

// With or without a journal on the machine, a record with format characters and line breaks
// must go out (or be dropped) without harm.
TEST(OSLogSink, WritesWithOrWithoutAJournal) {
    OSLogSink sink(QStringLiteral("com.orlenza.Kestrune.tests"));
    LogEntry entry;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.level = LogLevel::debug;
    entry.category = QStringLiteral("log");
    entry.message = QStringLiteral("test record %s %n\nsecond line");
    sink.write(entry);
    // What can be checked on any machine is that the write looked up the field for its one
    // category.
    EXPECT_EQ(sink.loggerCount(), 1);
}

} // namespace
