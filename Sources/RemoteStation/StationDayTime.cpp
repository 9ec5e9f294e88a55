/*
 * Turns a moment into a short local-time text by comparing its calendar date with that of now.
 * Near days get a fixed English word, and the rest go through otherDay(), whose names follow the
 * default QLocale.
 */
#include "RemoteStation/StationDayTime.h"

#include <QLocale>

namespace {

// Ends in a space so the time can be appended directly, as in "Tue 3 Mar ". No year is given.
QString otherDay(const QDateTime &local) {
    const QLocale locale;
    return locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QString::number(local.date().day()) + QLatin1Char(' ') +
           locale.monthName(local.date().month(), QLocale::ShortFormat) + QLatin1Char(' ');
}

} // namespace

QString StationDayTime::dayTimeSecondsText(const QDateTime &date, const QDateTime &now, bool hundredths) {
    const QDateTime local = date.toLocalTime();
    QString time = local.time().toString(QStringLiteral("HH:mm:ss"));
    // Integer division cuts rather than rounds: 987 ms gives ".98", and 45 ms gives 4, padded to
    // ".04".
    if (hundredths)
        time +=
            QLatin1Char('.') + QString::number(local.time().msec() / 10).rightJustified(2, QLatin1Char('0'));
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days == 0)
        return QStringLiteral("Today ") + time;
    if (days == 1)
        return QStringLiteral("Tomorrow ") + time;
    return otherDay(local) + time;
}

QString StationDayTime::dayTimeText(const QDateTime &date, const QDateTime &now) {
    const QDateTime local = date.toLocalTime();
    const QString time = local.time().toString(QStringLiteral("HH:mm"));
    // Dates are compared, not elapsed hours: from 23:59 to 00:01 is already 1. Past days are
    // negative.
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days == 0)
        return QStringLiteral("Today ") + time;
    if (days == -1)
        return QStringLiteral("Yesterday ") + time;
    if (days == 1)
        return QStringLiteral("Tomorrow ") + time;
    return otherDay(local) + time;
}
