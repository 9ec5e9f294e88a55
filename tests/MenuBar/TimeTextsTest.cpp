// Every clock time, day and length of time in the small windows and the run lists.
#include "Records/TimeTexts.h"
#include "App/MenuBar/PanelTexts.h"
#include "App/ScheduleTexts.h"
#include "RemoteStation/RoleChange.h"

#include <QLocale>
#include <QTimeZone>

#include <QRegularExpression>

#include <limits>

#include <gtest/gtest.h>

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale british(QLocale::English, QLocale::UnitedKingdom);
const QLocale german(QLocale::German, QLocale::Germany);

struct DurationCase {
    double seconds;
    bool hundredths;
    const char *expected;
};

TEST(TimeTexts, durationsByLength) {
    const DurationCase cases[] = {
        // Under a minute: tenths, or hundredths when asked for.
        {0, false, "0.0 s"},
        {0, true, "0.00 s"},
        {4.37, true, "4.37 s"},
        {4.37, false, "4.4 s"},
        {4.44, false, "4.4 s"},
        {9.96, false, "10.0 s"},
        {59.999, true, "60.00 s"},
        {59.4, false, "59 s"},
        {-3, false, "-3.0 s"},
        // Minutes and seconds, then hours and minutes, rounded to the shown unit.
        {59.5, false, "1 min 0 s"},
        {60, false, "1 min 0 s"},
        {125, false, "2 min 5 s"},
        {3599.4, false, "59 min 59 s"},
        {3599.5, false, "1 h 0 min"},
        {3720, true, "1 h 2 min"},
        {3725, true, "1 h 2 min"},
        {90061, false, "25 h 1 min"},
    };
    for (const DurationCase &c : cases)
        EXPECT_EQ(TimeTexts::durationText(c.seconds, c.hundredths, english), QString::fromUtf8(c.expected))
            << c.seconds << " hundredths " << c.hundredths;
    // The decimal forms use the locale's separator; whole numbers are plain digits and never group.
    EXPECT_EQ(TimeTexts::durationText(4.37, true, german), QStringLiteral("4,37 s"));
    EXPECT_EQ(TimeTexts::durationText(4.37, false, german), QStringLiteral("4,4 s"));
    EXPECT_EQ(TimeTexts::durationText(90061, false, german), QStringLiteral("25 h 1 min"));
    EXPECT_EQ(TimeTexts::durationText(3600 * 2000.0, false, german), QStringLiteral("2000 h 0 min"));
    // Lengths no run can have still give a text of their own and never an undefined conversion.
    EXPECT_EQ(TimeTexts::durationText(std::numeric_limits<double>::quiet_NaN(), false, english),
              QStringLiteral("—"));
    EXPECT_EQ(TimeTexts::durationText(std::numeric_limits<double>::infinity(), false, english),
              QStringLiteral("—"));
    EXPECT_TRUE(TimeTexts::durationText(1e300, false, english).endsWith(QStringLiteral(" min")));
}

TEST(TimeTexts, dayWordsDependOnTheCalendarDay) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const QDateTime yesterday(QDate(2026, 3, 9), QTime(14, 5, 7, 270));
    const QDateTime today(QDate(2026, 3, 10), QTime(9, 3, 4));
    const QDateTime tomorrow(QDate(2026, 3, 11), QTime(23, 58));
    const QDateTime later(QDate(2026, 3, 14), QTime(8, 0));

    EXPECT_EQ(TimeTexts::dayTimeText(yesterday, now, british), QStringLiteral("Yesterday 14:05"));
    EXPECT_EQ(TimeTexts::dayTimeText(today, now, british), QStringLiteral("Today 09:03"));
    EXPECT_EQ(TimeTexts::dayTimeText(tomorrow, now, british), QStringLiteral("Tomorrow 23:58"));
    // No "Yesterday" with seconds: the weekday form.
    const QString weekday = TimeTexts::dayTimeSecondsText(yesterday, now, false, british);
    EXPECT_TRUE(weekday.startsWith(QStringLiteral("Mon"))) << weekday.toStdString();
    EXPECT_TRUE(weekday.endsWith(QStringLiteral(" 14:05:07"))) << weekday.toStdString();
    EXPECT_TRUE(weekday.contains(QStringLiteral("9"))) << weekday.toStdString();
    EXPECT_EQ(TimeTexts::dayTimeSecondsText(today, now, false, british), QStringLiteral("Today 09:03:04"));
    EXPECT_EQ(TimeTexts::dayTimeSecondsText(tomorrow, now, false, british),
              QStringLiteral("Tomorrow 23:58:00"));
    EXPECT_EQ(TimeTexts::dayTimeSecondsText(yesterday, now, true, british).right(12),
              QStringLiteral(" 14:05:07.27"));
    const QString other = TimeTexts::dayTimeText(later, now, british);
    EXPECT_TRUE(other.startsWith(QStringLiteral("Sat"))) << other.toStdString();
    EXPECT_TRUE(other.endsWith(QStringLiteral(" 08:00"))) << other.toStdString();
    // The locale's clock.
    const QString twelveHour = TimeTexts::dayTimeText(yesterday, now, english);
    EXPECT_TRUE(twelveHour.startsWith(QStringLiteral("Yesterday 2:05")) &&
                twelveHour.endsWith(QStringLiteral("PM")))
        << twelveHour.toStdString();
}

TEST(TimeTexts, clockTextsTakeHundredthsWhenAsked) {
    const QDateTime moment(QDate(2026, 3, 10), QTime(10, 4, 31, 275));
    EXPECT_EQ(TimeTexts::timeText(moment, TimeTexts::DateStyle::omitted, false, british),
              QStringLiteral("10:04:31"));
    EXPECT_EQ(TimeTexts::timeText(moment, TimeTexts::DateStyle::omitted, true, british),
              QStringLiteral("10:04:31.27"));
    EXPECT_EQ(TimeTexts::timeText(moment, TimeTexts::DateStyle::omitted, true, german),
              QStringLiteral("10:04:31,27"));
    EXPECT_TRUE(TimeTexts::timeText(moment, TimeTexts::DateStyle::abbreviated, false, english)
                    .endsWith(QStringLiteral("AM")));
}

// Sets the process's default locale, as the environment does at start, and puts the old one back.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    const QLocale saved_;
};

struct ShortTimeCase {
    const char *name;
    QLocale locale;
    const char *today;    // dayTimeText of 14:05:09 today
    const char *schedule; // scheduleTimeText of 23:58
    const char *morning;  // shortTimeText of 09:03:04
};

TEST(TimeTexts, hoursAndMinutesShowNoSecondsInAnyLocale) {
    // The C locale (and C.UTF-8, the default of containers and servers) has seconds in its short
    // time form; the other three do not.
    const ShortTimeCase cases[] = {
        {"C.UTF-8", QLocale(QStringLiteral("C.UTF-8")), "Today 14:05", "23:58", "09:03"},
        {"en_US", english, "Today 2:05 PM", "11:58 PM", "9:03 AM"},
        {"en_GB", british, "Today 14:05", "23:58", "09:03"},
        {"de_DE", german, "Today 14:05", "23:58", "09:03"},
    };
    const QDateTime now(QDate(2026, 3, 10), QTime(16, 0));
    const QDateTime run(QDate(2026, 3, 10), QTime(14, 5, 9));
    const QLocale before;
    for (const ShortTimeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DefaultLocale scope(c.locale);
        const QString today = QString::fromUtf8(c.today);
        const QString schedule = QString::fromUtf8(c.schedule);
        // Given the locale, and through the default as every window calls them.
        EXPECT_EQ(TimeTexts::dayTimeText(run, now, c.locale), today);
        EXPECT_EQ(TimeTexts::dayTimeText(run, now), today);
        EXPECT_EQ(TimeTexts::scheduleTimeText(23, 58, c.locale), schedule);
        EXPECT_EQ(TimeTexts::scheduleTimeText(23, 58), schedule);
        EXPECT_EQ(TimeTexts::shortTimeText(QTime(9, 3, 4)), QString::fromUtf8(c.morning));
        EXPECT_TRUE(TimeTexts::shortDateTimeText(run).endsWith(QStringLiteral(", ") + today.mid(6)))
            << TimeTexts::shortDateTimeText(run).toStdString();
        // The panel's last and next texts, the daily time of the schedule rows and the role change.
        EXPECT_EQ(PanelTexts::lastText(run, now), today);
        EXPECT_EQ(PanelTexts::nextText(run.addDays(1), now), QStringLiteral("Tomorrow ") + today.mid(6));
        EXPECT_EQ(ScheduleTexts::dailyTimeText(true, 23, 58), schedule);
        EXPECT_EQ(RoleChange::scheduleTimeText(23, 58), schedule);
        // The texts with seconds keep them.
        EXPECT_TRUE(TimeTexts::dayTimeSecondsText(run, now, false).contains(QStringLiteral("05:09")))
            << TimeTexts::dayTimeSecondsText(run, now, false).toStdString();
    }
    EXPECT_EQ(QLocale(), before) << "the default locale is back";
}

TEST(TimeTexts, everyLocalesShortTimeFormatLosesItsSecondsOnly) {
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(all.size(), 100);
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    const QTime time(14, 5, 9);
    for (const QLocale &locale : all) {
        const QString format = TimeTexts::shortTimeFormat(locale);
        QString unquoted = format;
        unquoted.remove(quoted);
        EXPECT_FALSE(unquoted.contains(QLatin1Char('s')))
            << locale.name().toStdString() << " " << format.toStdString();
        EXPECT_TRUE(unquoted.contains(QLatin1Char('m')))
            << locale.name().toStdString() << " " << format.toStdString();
        // Whatever the locale's own short form shows besides seconds, it still shows.
        const QString own = locale.timeFormat(QLocale::ShortFormat);
        if (!own.contains(QLatin1Char('s'))) {
            EXPECT_EQ(format, own) << locale.name().toStdString();
        }
        // The seconds of a moment never reach the text.
        EXPECT_EQ(locale.toString(time, format), locale.toString(QTime(14, 5), format))
            << locale.name().toStdString();
    }
}

} // namespace
