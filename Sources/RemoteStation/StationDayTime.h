#pragma once

#include <QDateTime>
#include <QString>

// The day-and-time texts of station check-ins, in local time: "Today 14:03:12", "Yesterday 09:15",
// "Tomorrow …", else the abbreviated weekday, the day and the abbreviated month before the time.
// Days are counted against `now`.
namespace StationDayTime {

// With seconds ("Today 14:03:12"), and hundredths when asked; "Today" or "Tomorrow" only.
QString dayTimeSecondsText(const QDateTime &date, const QDateTime &now, bool hundredths = false);
// Hours and minutes ("Today 14:03"); "Today", "Yesterday" or "Tomorrow".
QString dayTimeText(const QDateTime &date, const QDateTime &now);

} // namespace StationDayTime
