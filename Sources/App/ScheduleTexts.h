#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// The schedule lines of the advanced settings: the daily time, the repeat interval's unit, and
// when the next and the last run are.
namespace ScheduleTexts {

// The daily time in the locale's short form while the daily backup is on, else "(not set)".
QString dailyTimeText(bool enabled, qint64 hour, qint64 minute, const QLocale &locale = QLocale());
// "minutes while Kestrune is running" for a whole number of minutes, else the seconds spelled out:
// "minutes (450 secs) while Kestrune is running".
QString repeatUnitText(double minutes, const QLocale &locale = QLocale());
// The whole number the minutes field shows for a stored interval: truncated toward zero; a value
// that is no finite number shows the field's lower end.
qint64 repeatFieldMinutes(double minutes, qint64 lowest);
// "Next run: <complete date and time>" or "Next run: (not scheduled)".
QString nextRunText(const std::optional<QDateTime> &next, bool hundredths, const QLocale &locale = QLocale());
// "Last run: <complete date and time> — <summary>" or "Last run: (not yet)".
QString lastRunText(const std::optional<QDateTime> &last, const std::optional<QString> &summary,
                    bool hundredths, const QLocale &locale = QLocale());

} // namespace ScheduleTexts
