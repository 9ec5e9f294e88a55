#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// How every window writes a point in time and a length of time. Pure functions: the caller passes
// the current moment and the "showHundredths" preference, so nothing here reads a clock or a
// setting, and the texts can be checked as tables.
namespace TimeTexts {

// The date part of a clock text: none, "Mar 10, 2026" or "Tuesday, March 10, 2026" in the locale's
// own arrangement.
enum class DateStyle { omitted, abbreviated, complete };

// The date in the given style followed by the time with hours, minutes and seconds (two digits of
// the second's fraction when hundredths is on), in local time and the locale's order and clock.
QString timeText(const QDateTime &date, DateStyle style, bool hundredths, const QLocale &locale = QLocale());
// "Today 10:04:31", "Tomorrow 10:04:31", else "Tue 10 Mar 10:04:31" (weekday, day and month as the
// locale arranges them). No "Yesterday" form.
QString dayTimeSecondsText(const QDateTime &date, const QDateTime &now, bool hundredths,
                           const QLocale &locale = QLocale());
// "Today 10:04", "Yesterday 10:04", "Tomorrow 10:04", else the weekday form with hours and minutes.
QString dayTimeText(const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());
// "4.4 s", "4.37 s" (hundredths, under a minute), "59 s", "2 min 5 s", "1 h 2 min".
QString durationText(double seconds, bool hundredths, const QLocale &locale = QLocale());
// The time of day alone in the locale's short form: "23:58" or "11:58 PM". An hour or minute
// outside a day gives the current time's text.
QString scheduleTimeText(qint64 hour, qint64 minute, const QLocale &locale = QLocale());
// The abbreviated date and the short time: "Mar 10, 2026, 09:30".
QString shortDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());
// The time of day in hours and minutes, in the locale's order and clock: "09:30", "9:30 AM".
QString shortTimeText(const QTime &time, const QLocale &locale = QLocale());

// The locale's abbreviated date format, derived from its long one ("MMM d, yyyy").
QString abbreviatedDateFormat(const QLocale &locale);
// The locale's time format with seconds.
QString secondsTimeFormat(const QLocale &locale);
// The locale's short time format, always without seconds: some locales (C and C.UTF-8 among them)
// carry seconds in their short form.
QString shortTimeFormat(const QLocale &locale);

} // namespace TimeTexts
