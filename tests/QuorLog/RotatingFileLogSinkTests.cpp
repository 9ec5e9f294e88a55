/*
 * Checks the rotating log sink against real files: when a line triggers a rotation, how old files
 * are numbered and dropped, and what listing, deleting and an unusable folder lead to. The tests
 * build entries of a known byte length, write them, and flush or delete before they read the
 * folder, so that earlier lines have been dealt with. One fixture supplies the folder and the file
 * helpers, and two parameterized suites derive from it to run tables of size limits and file
 * counts. The last tests cover the filter for base names and the default name.
 */
#include "QuorLog/RotatingFileLogSink.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// With this stem the current file is B.log, and rotated files are B-1.log, B-2.log and so on, with
// the newest at 1.
const QString kBase = QStringLiteral("B");

// An entry whose formatted line plus its line feed is exactly `bytes` long, tagged by `tag`.
LogEntry entryOfBytes(qsizetype bytes, QChar tag = QLatin1Char('x')) {
    LogEntry entry;
    entry.timestamp = QDateTime::currentDateTime();
    entry.level = LogLevel::info;
    entry.category = QStringLiteral("t");
    // Measured while the message is still empty: 23 characters of time, the bracketed level and
    // category, the blanks and the line feed come to 33 bytes. Asking for 100 therefore gives a
    // message of 67 characters, and asking for less than 33 still gives 33. The tag has to be one
    // byte in UTF-8, or the line would come out too long.
    const qsizetype overhead = entry.formattedLine().toUtf8().size() + 1;
    entry.message = QString(qMax<qsizetype>(bytes - overhead, 0), tag);
    return entry;
}

class RotatingFileLogSinkTest : public TempHomeTest {
protected:
    QString folder() const { return home.filePath("logs"); }
    QString path(const QString &name) const { return folder() + "/" + name; }

    // Returns void because a fatal gtest assertion needs a function without a result. A failed
    // open ends just this helper, and the calling test goes on.
    void makeFile(const QString &name, const QByteArray &content = QByteArray()) const {
        QDir().mkpath(folder());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that is missing or can't be opened reads as empty bytes, the same as an empty file,
    // so a caller that must tell them apart has to check for existence separately.
    QByteArray read(const QString &name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files are included so that an unexpected dot file would make a comparison fail. The
    // result is a set because the order of a directory listing doesn't matter here.
    QSet<QString> names() const {
        const QStringList list = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return QSet<QString>(list.begin(), list.end());
    }
    static QStringList fileNames(const QStringList &paths) {
        QStringList out;
        for (const QString &p : paths)
            out.append(QFileInfo(p).fileName());
        return out;
    }
};

// Both sizes are in bytes, and the line's size includes its line feed.
struct LimitRow {
    qsizetype existing;
    qsizetype line;
    bool rotates;
};

// Found by gtest through argument-dependent lookup, so that a failing row is shown as "68 + 33"
// instead of raw bytes.
void PrintTo(const LimitRow &row, std::ostream *os) {
    *os << row.existing << " + " << row.line;
}

class RotationAtLimit : public RotatingFileLogSinkTest, public ::testing::WithParamInterface<LimitRow> {};

// The file may reach the limit exactly; one byte more and the line goes into a fresh file.
TEST_P(RotationAtLimit, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    const LimitRow row = GetParam();
    const QByteArray old(row.existing, 'o');
    // Written before the sink is constructed, so the sink starts on a file that already has a
    // size.
    makeFile("B.log", old);
    RotatingFileLogSink sink(folder(), kBase, 100, 5);
    const LogEntry entry = entryOfBytes(row.line);
    const QByteArray line = entry.formattedLine().toUtf8() + "\n";
    // Guards the helper: if the format's overhead grew past 33 bytes, the rows with a 33-byte line
    // would no longer test the exact limit.
    ASSERT_EQ(line.size(), row.line);
    sink.write(entry);
    sink.flush();
    if (row.rotates) {
        // For the row 0 + 150 the old content is empty, so this check, and not the comparison of
        // contents, shows that the empty file was rotated.
        EXPECT_TRUE(QFile::exists(path("B-1.log")));
        EXPECT_EQ(read("B-1.log"), old);
        EXPECT_EQ(read("B.log"), line);
    } else {
        EXPECT_FALSE(QFile::exists(path("B-1.log")));
        EXPECT_EQ(read("B.log"), old + line);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RotationAtLimit,
                         ::testing::Values(LimitRow{67, 33, false}, // reaches exactly 100
                                           LimitRow{68, 33, true},  // would reach 101
                                           LimitRow{0, 100, false}, // a full-size line on an empty file
                                           LimitRow{0, 150,
                                                    true}, // longer than the limit: empty file rotates
                                           LimitRow{4000, 40, true}, // existing size counts
                                           LimitRow{60, 40, false}));

TEST_F(RotatingFileLogSinkTest, AppendsToAnExistingFileAndCountsFromItsSize) {
    const QByteArray old(4000, 'o');
    makeFile("B.log", old);
    RotatingFileLogSink sink(folder(), kBase, 5000, 5);
    const LogEntry first = entryOfBytes(1000, 'a');
    const LogEntry second = entryOfBytes(1, 'b'); // the shortest line: one more byte
    sink.write(first);
    sink.write(second);
    sink.flush();
    // The first line fills the file to exactly 5000 bytes; the next starts a new one.
    EXPECT_EQ(read("B-1.log"), old + first.formattedLine().toUtf8() + "\n");
    EXPECT_EQ(read("B.log"), second.formattedLine().toUtf8() + "\n");
}

// Two rotations happen here. The first line makes 0 + 250 pass 100, so the empty file becomes
// B-1.log. The second makes 250 + 40 pass it, so the empty file moves on to B-2.log and the long
// line to B-1.log. A long line is written whole, not split or cut.
TEST_F(RotatingFileLogSinkTest, ALineLongerThanTheLimitRotatesBeforeAndAfter) {
    RotatingFileLogSink sink(folder(), kBase, 100, 5);
    const LogEntry big = entryOfBytes(250, 'g');
    const LogEntry small = entryOfBytes(40, 's');
    sink.write(big);
    sink.write(small);
    sink.flush();
    EXPECT_EQ(read("B-2.log"), QByteArray());
    EXPECT_EQ(read("B-1.log"), big.formattedLine().toUtf8() + "\n");
    EXPECT_EQ(read("B.log"), small.formattedLine().toUtf8() + "\n");
}

// The file count of 5 includes the current file. Each 100-byte line fills a file, so seven lines
// cause six rotations: "g" stays in B.log, "f" to "c" sit in numbers 1 to 4, and "a" and "b" have
// been dropped.
TEST_F(RotatingFileLogSinkTest, KeepsNamesOneToFourAndDropsTheOldest) {
    RotatingFileLogSink sink(folder(), kBase, 100, 5);
    const QString tags = QStringLiteral("abcdefg");
    for (QChar tag : tags)
        sink.write(entryOfBytes(100, tag));
    sink.flush();
    EXPECT_EQ(names(), (QSet<QString>{"B.log", "B-1.log", "B-2.log", "B-3.log", "B-4.log"}));
    const char *expected[][2] = {
        {"B.log", "g"}, {"B-1.log", "f"}, {"B-2.log", "e"}, {"B-3.log", "d"}, {"B-4.log", "c"}};
    for (const auto &row : expected) {
        const QByteArray content = read(row[0]);
        EXPECT_EQ(content.size(), 100) << row[0];
        // The message has 67 tag characters, so the last ten are enough to tell which line the
        // file holds.
        EXPECT_TRUE(content.endsWith(QByteArray(row[1]).repeated(10) + "\n")) << row[0];
    }
}

// The count includes the current file, and a value below 1 acts like 1: rotation then keeps no
// older file at all.
struct FewFilesRow {
    qint64 maxFiles;
    QSet<QString> names;
    const char *previousTag; // content of B-1.log, or nothing
};

void PrintTo(const FewFilesRow &row, std::ostream *os) {
    *os << "maxFiles " << row.maxFiles;
}

class FewFiles : public RotatingFileLogSinkTest, public ::testing::WithParamInterface<FewFilesRow> {};

TEST_P(FewFiles, RotationKeepsAtMostMaxFiles) {
    const FewFilesRow row = GetParam();
    RotatingFileLogSink sink(folder(), kBase, 100, row.maxFiles);
    for (QChar tag : QStringLiteral("abc"))
        sink.write(entryOfBytes(100, tag));
    sink.flush();
    EXPECT_EQ(names(), row.names);
    EXPECT_TRUE(read("B.log").endsWith("cccccccccc\n"));
    if (row.previousTag) {
        EXPECT_TRUE(read("B-1.log").endsWith(QByteArray(row.previousTag).repeated(10) + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FewFiles,
                         ::testing::Values(FewFilesRow{2, {"B.log", "B-1.log"}, "b"},
                                           FewFilesRow{1, {"B.log"}, nullptr},
                                           FewFilesRow{0, {"B.log"}, nullptr},
                                           FewFilesRow{-3, {"B.log"}, nullptr}));

TEST_F(RotatingFileLogSinkTest, LinesFromManyThreadsAreWrittenWholeAndInOrderPerThread) {
    // About 400 short lines stay far below this limit, so no rotation can split them over several
    // files.
    RotatingFileLogSink sink(folder(), kBase, 10'000'000, 5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while threads
        // run. The sink is captured by reference, which holds because the threads are joined
        // before it goes out of scope.
        threads.emplace_back([&sink, t] {
            for (int i = 0; i < 100; ++i) {
                LogEntry entry = entryOfBytes(0);
                entry.message = QStringLiteral("t%1 n%2").arg(t).arg(i);
                sink.write(entry);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    sink.flush();
    const QList<QByteArray> lines = read("B.log").split('\n');
    ASSERT_EQ(lines.size(), 401); // the last piece after the final line feed is empty
    // The next expected counter for each thread. Lines of different threads may interleave freely,
    // but those of one thread must count up without a gap.
    int next[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < 400; ++i) {
        // Splitting "time [I] [t] t2 n7" at "] " gives the time with the level, the category, and
        // then the message as part 2. The thread number is the single digit after its "t".
        const QString message = QString::fromUtf8(lines[i]).section("] ", 2);
        const int t = message.mid(1, 1).toInt();
        EXPECT_EQ(message, QStringLiteral("t%1 n%2").arg(t).arg(next[t]));
        ++next[t];
    }
}

TEST_F(RotatingFileLogSinkTest, ListsCurrentThenNumberedThenOddNames) {
    // Six of these eleven names are listed. The others fail on the stem, the extension, its upper
    // case or the leading dot.
    for (const char *name : {"other.log", "B.log", "B-10.log", "B.txt", "B-x.log", ".B-3.log", "B-2.log",
                             "B-.log", "B-5.LOG", "Bx.log", "B--3.log"})
        makeFile(name);
    RotatingFileLogSink sink(folder(), kBase, 1000, 5);
    const QStringList listed = fileNames(sink.logFiles());
    ASSERT_EQ(listed.size(), 6);
    // The order is by number and not by text, so 2 comes before 10. "B--3.log" stands where -3
    // would, before the current file at 0.
    EXPECT_EQ(listed.mid(0, 4), (QStringList{"B--3.log", "B.log", "B-2.log", "B-10.log"}));
    // Names without a number come last. Their order among themselves is left open, hence the set.
    EXPECT_EQ(QSet<QString>(listed.begin() + 4, listed.end()), (QSet<QString>{"B-x.log", "B-.log"}));
    EXPECT_EQ(sink.totalSize(), 0);
}

TEST_F(RotatingFileLogSinkTest, ListingOfAMissingFolderIsEmpty) {
    RotatingFileLogSink sink(folder(), kBase, 1000, 5);
    // Removed after the sink was constructed, so both calls meet a folder that has disappeared in
    // the meantime.
    QDir(folder()).removeRecursively();
    EXPECT_TRUE(sink.logFiles().isEmpty());
    EXPECT_EQ(sink.totalSize(), 0);
}

// The folder is shared with the family's other applications: "B-x.log" may be the current
// file of an application whose stem is "B-x".
TEST_F(RotatingFileLogSinkTest, DeleteAllFilesRemovesOnlyItsOwnNames) {
    for (const char *name : {"B-1.log", "B-12.log", "B-x.log", "B-x-1.log", "B--3.log", "Other.log", "B.txt"})
        makeFile(name, "keep?");
    RotatingFileLogSink sink(folder(), kBase, 1000, 5);
    sink.write(entryOfBytes(50));
    sink.deleteAllFiles();
    // Just B-1.log and B-12.log are gone. Deleting is narrower than listing: "B--3.log" and
    // "B-x.log" appear in logFiles() but stay on disk here. The current file remains, emptied.
    EXPECT_EQ(names(), (QSet<QString>{"B.log", "B-x.log", "B-x-1.log", "B--3.log", "Other.log", "B.txt"}));
    EXPECT_EQ(read("B.log"), QByteArray());

    const LogEntry after = entryOfBytes(60, 'z');
    sink.write(after);
    sink.flush();
    EXPECT_EQ(read("B.log"), after.formattedLine().toUtf8() + "\n");
}

TEST_F(RotatingFileLogSinkTest, DeleteAllFilesWaitsForEarlierLines) {
    RotatingFileLogSink sink(folder(), kBase, 150, 5);
    // Three lines of 50 bytes fill a file, so these twenty also cause rotations. A line written
    // after the deletion had finished would show up as content or as an extra file.
    for (int i = 0; i < 20; ++i)
        sink.write(entryOfBytes(50));
    sink.deleteAllFiles();
    EXPECT_EQ(names(), QSet<QString>{"B.log"});
    EXPECT_EQ(read("B.log"), QByteArray());
    // Counting restarted at zero: three more lines fit exactly.
    for (int i = 0; i < 3; ++i)
        sink.write(entryOfBytes(50));
    sink.flush();
    EXPECT_EQ(read("B.log").size(), 150);
    EXPECT_FALSE(QFile::exists(path("B-1.log")));
}

TEST_F(RotatingFileLogSinkTest, FolderAndFilesArePrivate) {
    RotatingFileLogSink sink(folder(), kBase, 100, 3);
    sink.write(entryOfBytes(80));
    // 80 + 80 passes 100, so this line creates B-1.log and both a rotated and a fresh file can be
    // checked.
    sink.write(entryOfBytes(80));
    sink.flush();
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_EQ(QFileInfo(folder()).permissions() & others, QFileDevice::Permissions());
    // A folder also needs the execute permission, or its owner could not open the files inside.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (owner | QFileDevice::ExeOwner),
              owner | QFileDevice::ExeOwner);
    for (const char *name : {"B.log", "B-1.log"}) {
        EXPECT_EQ(QFileInfo(path(name)).permissions() & others, QFileDevice::Permissions()) << name;
        EXPECT_EQ(QFileInfo(path(name)).permissions() & owner, owner) << name;
    }
}

TEST_F(RotatingFileLogSinkTest, AnUncreatableFolderDropsLinesUntilARotationFindsItUsable) {
    const QString blocker = home.filePath("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString logs = blocker + "/logs";
    RotatingFileLogSink sink(logs, kBase, 100, 3);
    sink.write(entryOfBytes(40, 'a'));
    sink.write(entryOfBytes(40, 'b'));
    // Flushed while the plain file still blocks the path, so both lines are handled before the
    // folder becomes usable.
    sink.flush();
    EXPECT_FALSE(QFileInfo(logs).exists());

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(logs));
    // 80 bytes were dropped but counted; 40 more pass the limit and the rotation opens the file.
    const LogEntry third = entryOfBytes(40, 'c');
    sink.write(third);
    sink.flush();
    QFile file(logs + "/B.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), third.formattedLine().toUtf8() + "\n");
}

TEST_F(RotatingFileLogSinkTest, LogsFolderIsUnderLibraryLogsAndPrivate) {
    // The folder is created by the call itself, not just named.
    const QString made = RotatingFileLogSink::logsFolder("Quor");
    EXPECT_EQ(made, home.path() + "/Library/Logs/Quor");
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(QFileInfo(made).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST(RotatingFileLogSinkName, FilteredBaseNames) {
    struct Row {
        QString input;
        QString expected;
    } rows[] = {
        {"Kestrune", "Kestrune"}, {"Two Words", "TwoWords"},
        {" .,!/ ", "app"},        {"", "app"},
        {"a-b_c.d", "a-b_cd"},    {"Élise2 ✓", "Élise2"},
        {"../../etc", "etc"},     {"x\u0301y", "x\u0301y"}, // a combining mark stays
    };
    for (const Row &row : rows)
        EXPECT_EQ(RotatingFileLogSink::filteredBaseName(row.input), row.expected) << qPrintable(row.input);
}

TEST(RotatingFileLogSinkName, DefaultBaseNameFollowsTheApplicationName) {
    // The application name is shared by the whole process, so it is put back before other tests
    // can see the change.
    const QString saved = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Quor Test");
    EXPECT_EQ(RotatingFileLogSink::defaultBaseName(), QStringLiteral("QuorTest"));
    QCoreApplication::setApplicationName(saved);

    TempHome home;
    // Without a given base name the sink takes the default one.
    RotatingFileLogSink sink(home.filePath("logs"), std::nullopt, 100, 2);
    EXPECT_EQ(sink.baseName(), RotatingFileLogSink::defaultBaseName());
    EXPECT_FALSE(sink.baseName().isEmpty());
}

} // namespace
