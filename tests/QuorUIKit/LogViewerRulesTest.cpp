/*
 * Pins down, without building a viewer, which log lines are shown, how file text becomes lines and
 * which colour a line takes. The sample lines at the top feed both the filter and the colour
 * tests, so changing a marker in one of them shifts expectations in several places. Reading is
 * tested in stages: splitting text, decoding bytes, then reading real paths in a temporary folder,
 * some of which are not ordinary files. The last tests cover the counter and copy texts and the
 * colours a style falls back to.
 */
#include "QuorUIKit/LogViewerFilter.h"
#include "QuorUIKit/LogViewerStyle.h"
#include "QuorUIKit/MacLogTextView.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString errorLine = QStringLiteral("2026-03-04 05:06:07.089 [E] [ssh] login failed");
const QString infoLine = QStringLiteral("2026-03-04 05:06:07.090 [I] [copy] copied IMG_1.JPG");
const QString debugLine = QStringLiteral("2026-03-04 05:06:07.091 [D] [scan] 12 files");
// Has no level marker: the filter counts it as info, while lineColor gives it the plain label
// colour.
const QString continuation = QStringLiteral("  second line of the message");
// Carries two markers, so either level lets it through the filter, but it can have only one
// colour.
const QString errorAndDebug = QStringLiteral("2026-03-04 05:06:07.092 [E] [x] quoted [D] inside");

// One row of the filter table: a line, the three level switches, the search text and the expected
// verdict. The name is printed when the row fails.
struct FilterCase {
    const char *name;
    QString line;
    bool showError, showInfo, showDebug;
    QString search;
    bool passes;
};

} // namespace

TEST(LogViewerFilter, LevelsMarkersAndSearch) {
    // A line passes when a level it counts as is switched on and it also contains the search text.
    // A line without [E] or [D] counts as info, so "x[E]y" fails with info off although errors are
    // on. Lines of nothing but white space fail with every level on, and the no-break space and em
    // space in that row count as white space too.
    const FilterCase cases[] = {
        {"error line, all on", errorLine, true, true, true, {}, true},
        {"error line, errors off", errorLine, false, true, true, {}, false},
        {"info line, info off", infoLine, true, false, true, {}, false},
        {"debug line, debug only", debugLine, false, false, true, {}, true},
        {"debug line, debug off", debugLine, true, true, false, {}, false},
        {"continuation counts as info", continuation, false, true, false, {}, true},
        {"continuation hidden with info off", continuation, true, false, true, {}, false},
        {"error and debug marker, errors only", errorAndDebug, true, false, false, {}, true},
        {"error and debug marker, debug only", errorAndDebug, false, false, true, {}, true},
        {"error and debug marker, info only", errorAndDebug, false, true, false, {}, false},
        {"lower-case marker is no marker", QStringLiteral("x [e] y"), false, true, false, {}, true},
        {"marker needs its blanks", QStringLiteral("x[E]y"), true, false, true, {}, false},
        {"empty line never", QString(), true, true, true, {}, false},
        {"blanks and tabs never", QStringLiteral(" \t\u00a0\u2003 "), true, true, true, {}, false},
        {"search ignores case", errorLine, true, true, true, QStringLiteral("LOGIN"), true},
        {"search in the level tag", errorLine, true, true, true, QStringLiteral("[e]"), true},
        {"search misses", errorLine, true, true, true, QStringLiteral("copied"), false},
        {"search of one blank", errorLine, true, true, true, QStringLiteral(" "), true},
        {"search is not trimmed", QStringLiteral("a [I] login"), true, true, true, QStringLiteral(" login "),
         false},
        {"search of non-ASCII", QStringLiteral("a [I] Ärger"), true, true, true, QStringLiteral("äRGER"),
         true},
    };
    for (const FilterCase &c : cases) {
        // The filter is filled by position: search, errors, info, debug. Swapping two of the
        // switches would still compile.
        const LogViewerFilter filter{c.search, c.showError, c.showInfo, c.showDebug};
        EXPECT_EQ(filter.passesFilters(c.line), c.passes) << c.name;
    }
}

TEST(LogViewerFilter, KeepsFileOrderAndCountsAllOffAsNothing) {
    // Holds two empty strings, one in the middle and one at the end, to show that both are dropped
    // without disturbing the order of the rest.
    const QStringList raw = {infoLine, errorLine, continuation, QString(), debugLine, QString()};
    EXPECT_EQ(LogViewerFilter().filteredLines(raw),
              (QStringList{infoLine, errorLine, continuation, debugLine}));
    // With info off the continuation line goes as well, so nothing is left.
    EXPECT_TRUE((LogViewerFilter{{}, false, false, false}).filteredLines(raw).isEmpty());
}

TEST(LogViewerLines, SplitKeepsEveryPieceAndDecodeRefusesBadUtf8) {
    // The number of pieces is the number of line feeds plus one: two line feeds here give three
    // pieces, the last one empty.
    EXPECT_EQ(LogViewerLines::split(QStringLiteral("a\nb\n")), (QStringList{"a", "b", ""}));
    // Empty text still gives one empty piece, never an empty list.
    EXPECT_EQ(LogViewerLines::split(QString()), QStringList{QString()});
    EXPECT_EQ(LogViewerLines::split(QStringLiteral("\n\n")), (QStringList{"", "", ""}));
    // Only the line feed separates; a carriage return stays at the end of its piece.
    EXPECT_EQ(LogViewerLines::split(QStringLiteral("a\r\nb")), (QStringList{"a\r", "b"}));

    EXPECT_EQ(LogViewerLines::decode(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
    // The byte c3 announces a two-byte character, and the input ends before the second byte.
    EXPECT_FALSE(LogViewerLines::decode(QByteArray("caf\xc3")).has_value());
    EXPECT_FALSE(LogViewerLines::decode(QByteArray("\xff\xfe")).has_value());
    EXPECT_FALSE(LogViewerLines::decode(QByteArray("\xed\xa0\x80")).has_value()) << "a lone surrogate";
    // The length is passed because a plain C string would end at the zero byte. That byte is valid
    // UTF-8 and has to survive decoding.
    EXPECT_EQ(LogViewerLines::decode(QByteArray("a\0b", 3)), QString::fromUtf8("a\0b", 3));
}

TEST(LogViewerLines, ReadFailsOnMissingAndInvalidFiles) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.log"));
    const QString bad = dir.filePath(QStringLiteral("bad.log"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write("one\ntwo\n");
    goodFile.close();
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    // The byte 80 can only continue a character, and none was begun. This one byte makes the whole
    // file unreadable, the good first line included.
    badFile.write("one\n\x80two\n");
    badFile.close();

    EXPECT_EQ(LogViewerLines::read(good), (QStringList{"one", "two", ""}));
    EXPECT_FALSE(LogViewerLines::read(bad).has_value());
    EXPECT_FALSE(LogViewerLines::read(dir.filePath(QStringLiteral("missing.log"))).has_value());
    EXPECT_FALSE(LogViewerLines::read(dir.path()).has_value()) << "a folder is no file";
}

// Under the log's name: a pipe nobody writes to, a link to an endless device, a sparse file past the
// cap. Each fails at once; done wrong, the pipe would hold the reader (a writer lets it go after 5 s)
// and the others would read until memory ran out.
TEST(LogViewerLines, ReadRefusesPipesDevicesAndFilesPastTheCap) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.log"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = dir.filePath(QStringLiteral("huge.log"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Setting the length is enough to pass the size limit; no data of that size has to be
        // written.
        ASSERT_TRUE(file.resize(LogViewerLines::maximumFileBytes + 1));
    }
    const QString link = dir.filePath(QStringLiteral("link.log"));
    const QString good = dir.filePath(QStringLiteral("good.log"));
    {
        // The inner scope closes the file, which flushes the text before the link to it is read.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("one\ntwo");
    }
    ASSERT_TRUE(QFile::link(good, link));

    std::promise<void> finished;
    // Waits on the future for up to five seconds and returns without touching the pipe once the
    // promise is set. Otherwise it opens and closes the writing end, which gives a stuck reader
    // its end of file. With O_NONBLOCK the open fails when nobody is reading instead of hanging
    // this thread, hence the check of the descriptor.
    std::thread releaser([pipe, done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    EXPECT_FALSE(LogViewerLines::read(pipe).has_value()) << "a pipe";
    // Has to come before the join, which would otherwise sit out the full five seconds.
    finished.set_value();
    releaser.join();
    EXPECT_FALSE(LogViewerLines::read(zero).has_value()) << "a link to /dev/zero";
    EXPECT_FALSE(LogViewerLines::read(huge).has_value()) << "one byte past the cap";
    EXPECT_EQ(LogViewerLines::read(link), (QStringList{"one", "two"})) << "a link to a log file is followed";
}

TEST(LogViewerLines, ColourOrderDiffersFromTheFilter) {
    using LogViewerLines::LineColor;
    EXPECT_EQ(LogViewerLines::lineColor(errorAndDebug), LineColor::error);
    // Error wins over debug and debug over info, whatever the filter would accept: this line holds
    // [D] and [I] and is coloured as debug.
    EXPECT_EQ(LogViewerLines::lineColor(QStringLiteral("a [D] b [I] c")), LineColor::debug);
    EXPECT_EQ(LogViewerLines::lineColor(infoLine), LineColor::info);
    EXPECT_EQ(LogViewerLines::lineColor(continuation), LineColor::label);

    // Four different colours, so that a mix-up between the arguments would show.
    const QColor e(Qt::darkRed), i(Qt::darkBlue), d(Qt::darkGray), l(Qt::black);
    EXPECT_EQ(MacLogTextView::colorFor(continuation, e, i, d, l), l);
    EXPECT_EQ(MacLogTextView::colorFor(debugLine, e, i, d, l), d);
}

TEST(LogViewerLines, CounterAndCopiedText) {
    EXPECT_EQ(LogViewerLines::counterText(12, 40), QStringLiteral("12 of 40"));
    EXPECT_EQ(LogViewerLines::counterText(0, 1), QStringLiteral("0 of 1"));
    EXPECT_EQ(LogViewerLines::copiedText({"a", "b"}), QStringLiteral("a\nb"));
    // QString treats null and empty as equal, so either result satisfies this check.
    EXPECT_EQ(LogViewerLines::copiedText({}), QString());
}

TEST(LogViewerStyle, DefaultsAndEquality) {
    const LogViewerStyle standard = LogViewerStyle::standard();
    EXPECT_EQ(standard.resolvedErrorColor(), QColor(Qt::red));
    EXPECT_EQ(standard.resolvedInfoColor(), QColor(Qt::blue));
    EXPECT_EQ(standard.resolvedDebugColor(), QColor(Qt::gray));
    // The level colours of a fresh style are unset and resolve to the defaults above, so it equals
    // the standard style.
    EXPECT_EQ(standard, LogViewerStyle());

    LogViewerStyle custom;
    custom.errorColor = QColor(Qt::magenta);
    EXPECT_EQ(custom.resolvedErrorColor(), QColor(Qt::magenta));
    // Setting a colour counts as a difference in itself, since equality looks at the optional
    // value.
    EXPECT_NE(custom, standard) << "absent and present differ";
    LogViewerStyle same = custom;
    EXPECT_EQ(same, custom);
    // The colour scheme takes part in the comparison too, even when all colours match.
    same.colorScheme = KitColorScheme::dark;
    EXPECT_NE(same, custom);
}
