/*
 * Checks when a last good time counts as stale, when that calls for a notice, and how an age is
 * worded. All times are offsets from one fixed moment, so limits can be tested to the second. The
 * default alarm used here turns stale just past 93600 seconds, which is 26 hours.
 */
#include "Records/StaleAlarm.h"
#include "QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
constexpr double kHour = 3600;

// A negative argument gives a time after kNow. The result is optional so that it can stand beside
// std::nullopt in the tables.
std::optional<QDateTime> ago(double seconds) {
    return kNow.addMSecs(qint64(-seconds * 1000));
}

TEST(StaleAlarmState, table) {
    const StaleAlarm alarm;
    EXPECT_EQ(alarm.state(std::nullopt, kNow), StaleAlarm::State::stale(std::nullopt));
    // Without a good time the state is stale however large the threshold is.
    const StaleAlarm huge{1e12, 1};
    EXPECT_EQ(huge.state(std::nullopt, kNow), StaleAlarm::State::stale(std::nullopt));
    // The threshold itself is still fine and one second more is stale. A good time one hour in the
    // future also counts as fine.
    EXPECT_EQ(alarm.state(ago(93600), kNow), StaleAlarm::State::ok());
    EXPECT_EQ(alarm.state(ago(93601), kNow), StaleAlarm::State::stale(93601.0));
    EXPECT_EQ(alarm.state(ago(-kHour), kNow), StaleAlarm::State::ok());
    // A stale state with an age differs from one without.
    EXPECT_NE(StaleAlarm::State::stale(5.0), StaleAlarm::State::stale(std::nullopt));
}

// A notice needs a stale state and either no earlier notice or one at least 24 hours old. At 23 h
// 59 min it is held back, at exactly 24 h it goes out.
TEST(StaleAlarmShouldNotify, table) {
    struct Case {
        const char *name;
        std::optional<QDateTime> lastGood;
        std::optional<QDateTime> lastNotice;
        bool expected;
    };
    const Case cases[] = {
        {"recent good time, no notice", ago(3 * kHour), std::nullopt, false},
        {"recent good time, old notice", ago(3 * kHour), ago(100 * kHour), false},
        {"good time exactly at the threshold", ago(93600), std::nullopt, false},
        {"stale, no notice yet", ago(30 * kHour), std::nullopt, true},
        {"stale, notice from before the good time", ago(30 * kHour), ago(40 * kHour), true},
        {"stale, notice 23 h 59 min ago", ago(40 * kHour), ago(24 * kHour - 60), false},
        {"stale, notice exactly 24 h ago", ago(40 * kHour), ago(24 * kHour), true},
        {"never good, notice 10 h ago", std::nullopt, ago(10 * kHour), false},
        {"never good, notice 24 h ago", std::nullopt, ago(24 * kHour), true},
        {"never good, no notice", std::nullopt, std::nullopt, true},
    };
    const StaleAlarm alarm;
    for (const Case &c : cases)
        EXPECT_EQ(alarm.shouldNotify(c.lastGood, c.lastNotice, kNow), c.expected) << c.name;
}

// Ages below 48 hours read in whole hours and later ones in whole days, both cut toward zero:
// 1000000 / 86400 is 11.57 and reads "11 days". The singular is used for exactly 1, so -3600 reads
// "-1 hours".
TEST(StaleAlarmAgeText, table) {
    const std::pair<double, const char *> cases[] = {
        {0, "0 hours"},
        {3599, "0 hours"},
        {3600, "1 hour"},
        {7199, "1 hour"},
        {7200, "2 hours"},
        {93601, "26 hours"},
        {48 * kHour - 1, "47 hours"},
        {48 * kHour, "2 days"},
        {72 * kHour - 1, "2 days"},
        {72 * kHour, "3 days"},
        {1000000, "11 days"},
        {-1, "0 hours"},
        {-7200, "-2 hours"},
        {-3600, "-1 hours"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(StaleAlarm::ageText(seconds), QString::fromUtf8(text)) << seconds;
    // Values no integer can hold are clamped, not converted.
    EXPECT_TRUE(StaleAlarm::ageText(1e300).endsWith(QStringLiteral(" days")));
    EXPECT_EQ(StaleAlarm::ageText(std::nan("")), QStringLiteral("0 hours"));
}

} // namespace
