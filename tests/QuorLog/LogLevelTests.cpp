/*
 * Fixes the numbers, letters and display names that belong to the log levels, and their order. The
 * table checks each level in both directions, from level to number and back, and the remaining
 * tests cover the ordering and the numbers that have no level.
 */
#include "QuorLog/LogLevel.h"

#include <gtest/gtest.h>

namespace {

struct LevelRow {
    LogLevel level;
    int raw;
    const char *letter;
    const char *displayName;
};

void PrintTo(const LevelRow &row, std::ostream *os) {
    *os << row.letter;
}

class LogLevelTable : public ::testing::TestWithParam<LevelRow> {};

TEST_P(LogLevelTable, CodesAndTexts) {
    const LevelRow row = GetParam();
    EXPECT_EQ(LogLevels::rawValue(row.level), row.raw);
    EXPECT_EQ(LogLevels::letter(row.level), QString::fromUtf8(row.letter));
    EXPECT_EQ(LogLevels::displayName(row.level), QString::fromUtf8(row.displayName));
    EXPECT_EQ(LogLevels::fromRawValue(row.raw), row.level);
}

INSTANTIATE_TEST_SUITE_P(AllLevels, LogLevelTable,
                         ::testing::Values(LevelRow{LogLevel::error, 0, "E", "Errors only"},
                                           LevelRow{LogLevel::info, 1, "I", "Normal (info + errors)"},
                                           LevelRow{LogLevel::debug, 2, "D", "Verbose (all)"}));

TEST(LogLevel, OrderedFromErrorToDebug) {
    EXPECT_EQ(LogLevels::allCases(), (QList<LogLevel>{LogLevel::error, LogLevel::info, LogLevel::debug}));
    // Level filtering relies on this order: the more verbose a level, the greater it compares.
    EXPECT_LT(LogLevel::error, LogLevel::info);
    EXPECT_LT(LogLevel::info, LogLevel::debug);
}

TEST(LogLevel, DecodingAnyOtherIntegerFails) {
    // 1 << 32 has its low 32 bits all zero, so narrowing it to an int before the check would
    // wrongly yield 0, which is error.
    for (qint64 raw : {qint64(-1), qint64(3), qint64(100), qint64(1) << 32})
        EXPECT_FALSE(LogLevels::fromRawValue(raw).has_value()) << raw;
}

} // namespace
