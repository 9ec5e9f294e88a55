/*
 * Pins down how text is made fit for a single log line. The parameterised table feeds strings to
 * escaped, which must turn control characters, line separators and backslashes into visible
 * sequences and leave other text alone. A separate loop covers escapedLines, where line breaks
 * separate pieces that are joined again instead of being escaped.
 */
#include "QuorLog/LogEscape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeRow {
    QString input;
    QString expected;
};

// Prints the expected text rather than the input, since the input may hold raw line breaks or a
// NUL that would garble the test output.
void PrintTo(const EscapeRow &row, std::ostream *os) {
    *os << '"' << row.expected.toStdString() << '"';
}

class LogEscapeTable : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(LogEscapeTable, Escapes) {
    EXPECT_EQ(LogEscape::escaped(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEscapeTable,
    ::testing::Values(EscapeRow{QString(), QString()},
                      EscapeRow{QStringLiteral("plain name.jpg"), QStringLiteral("plain name.jpg")},
                      EscapeRow{QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
                      EscapeRow{QStringLiteral("col\tumn"), QStringLiteral("col\\tumn")},
                      EscapeRow{QString(QChar(0)) + QChar(0x1B) + QChar(0x1F) + QChar(0x7F),
                                QStringLiteral("\\x00\\x1b\\x1f\\x7f")},
                      EscapeRow{QString(QChar(0x0085)) + QChar(0x2028) + QChar(0x2029),
                                QStringLiteral("\\u0085\\u2028\\u2029")},
                      // A backslash that already looks like an escape must not read as one afterwards.
                      EscapeRow{QStringLiteral("fake\\n line"), QStringLiteral("fake\\\\n line")},
                      EscapeRow{QStringLiteral("C:\\dir"), QStringLiteral("C:\\\\dir")},
                      // Printable text outside ASCII passes unchanged.
                      EscapeRow{QStringLiteral("Élise’s Mac ✓"), QStringLiteral("Élise’s Mac ✓")},
                      // A forged log line stays on one line.
                      EscapeRow{QStringLiteral("x\n2025-03-05 14:03:07.250 [E] [app] fake"),
                                QStringLiteral("x\\n2025-03-05 14:03:07.250 [E] [app] fake")}));

// Pieces are trimmed and blank ones dropped before joining with " | ". The second case splits into
// "", "one", "", "two" and "three" and ends as "one | two | three", U+2028 counting as a break.
// Inside a piece, tabs and backslashes are still escaped, and text made only of breaks gives an
// empty line.
TEST(LogEscapeLines, AProgramsLinesShareOneLogLineWithoutEscapedBreaks) {
    const struct {
        QString text;
        QString line;
    } cases[] = {
        {QStringLiteral("rsync: [sender] link_stat \"/a/b.jpg\" failed: No such file or directory (2)\n"
                        "rsync error: some files/attrs were not transferred (code 23)\n"),
         QStringLiteral("rsync: [sender] link_stat \"/a/b.jpg\" failed: No such file or directory (2) | "
                        "rsync error: some files/attrs were not transferred (code 23)")},
        {QStringLiteral("\r\n  one  \r\n\r\ntwo\u2028three"), QStringLiteral("one | two | three")},
        {QStringLiteral("tab\there \\n"), QStringLiteral("tab\\there \\\\n")},
        {QStringLiteral("\n\n"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogEscape::escapedLines(c.text), c.line) << c.text.toStdString();
}

} // namespace
