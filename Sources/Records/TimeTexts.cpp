/*
 * Builds date and time texts by editing the format strings of the locale and letting QLocale fill
 * them in. abbreviatedDateFormat, secondsTimeFormat and shortTimeFormat derive the formats; the
 * text functions convert the moment to local time and join the parts. Hundredths take a detour: a
 * marker goes into the format, the locale writes the time around it, and the digits then replace
 * the marker.
 */
#include "Records/TimeTexts.h"

#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace TimeTexts {

namespace {

// Marks where the hundredths go, so that the locale's own formatting does the rest.
const QChar kFractionMark(0x0001);

QString withHundredths(const QString &format) {
    QString result = format;
    const qsizetype seconds = result.indexOf(QLatin1String("ss"));
    // The quotes make the mark literal text that toString copies unchanged. A format without "ss"
    // gets no mark, and the later replacement then finds nothing to fill.
    if (seconds >= 0)
        result.insert(seconds + 2, QStringLiteral("'") + kFractionMark + QStringLiteral("'"));
    return result;
}

QString fillHundredths(QString text, const QDateTime &local, const QLocale &locale) {
    // Cut off, not rounded, so 999 ms gives 99 and never needs a carry into the seconds. The
    // padding turns 50 ms into "05".
    const int centiseconds = local.time().msec() / 10;
    return text.replace(kFractionMark, locale.decimalPoint() +
                                           QStringLiteral("%1").arg(centiseconds, 2, 10, QLatin1Char('0')));
}

QString clockText(const QDateTime &date, bool hundredths, const QLocale &locale) {
    const QDateTime local = date.toLocalTime();
    if (!hundredths)
        return locale.toString(local.time(), secondsTimeFormat(locale));
    return fillHundredths(locale.toString(local.time(), withHundredths(secondsTimeFormat(locale))), local,
                          locale);
}

// "Tue Mar 10": the abbreviated weekday in front of the abbreviated date without its year.
QString weekdayDayMonth(const QDateTime &date, const QLocale &locale) {
    QString format = abbreviatedDateFormat(locale);
    // Takes the separators in front of the year along with it: "MMM d, yyyy" becomes "MMM d".
    static const QRegularExpression year(QStringLiteral("[,.\\s]*y+\\.?"));
    format.remove(year);
    format = format.trimmed();
    return locale.toString(date.toLocalTime().date(), QStringLiteral("ddd ") + format);
}

} // namespace

QString abbreviatedDateFormat(const QLocale &locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches a run of four d, so the day number stays: "dddd, MMMM d, yyyy" becomes "MMMM d,
    // yyyy" here and "MMM d, yyyy" below.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

QString secondsTimeFormat(const QLocale &locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Seconds already present are not added twice. Otherwise they go right after the minutes, in
    // front of an AM/PM part: "h:mm AP" becomes "h:mm:ss AP".
    if (!format.contains(QLatin1String("ss"))) {
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return format;
}

QString shortTimeFormat(const QLocale &locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Walks the format so that quoted literal text stays as it is; a run of "s" goes together with
    // the separator in front of it and a fraction of seconds after it.
    QString result;
    result.reserve(format.size());
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(QLatin1Char('\''), i + 1);
            // Without a closing quote the rest of the format counts as literal, which also ends
            // the loop.
            const qsizetype end = close < 0 ? format.size() : close + 1;
            result += format.mid(i, end - i);
            i = end;
            continue;
        }
        if (c != QLatin1Char('s')) {
            result += c;
            ++i;
            continue;
        }
        while (i < format.size() && format.at(i) == QLatin1Char('s'))
            ++i;
        // The separator goes only when a z follows it; a dot that is not part of a fraction stays
        // in the format.
        if (i + 1 < format.size() && (format.at(i) == QLatin1Char('.') || format.at(i) == QLatin1Char(',')) &&
            format.at(i + 1) == QLatin1Char('z')) {
            ++i;
            while (i < format.size() && format.at(i) == QLatin1Char('z'))
                ++i;
        }
        // The separator was already copied before the run of s was reached: "h:mm:ss AP" has built
        // "h:mm:", loses the colon and ends as "h:mm AP". Letters, digits and closing quotes
        // belong to other parts and stay.
        if (!result.isEmpty() && !result.back().isLetterOrNumber() && result.back() != QLatin1Char('\''))
            result.chop(1);
    }
    return result.trimmed();
}

QString shortTimeText(const QTime &time, const QLocale &locale) {
    return locale.toString(time, shortTimeFormat(locale));
}

QString timeText(const QDateTime &date, DateStyle style, bool hundredths, const QLocale &locale) {
    const QString clock = clockText(date, hundredths, locale);
    switch (style) {
    case DateStyle::omitted:
        return clock;
    case DateStyle::abbreviated:
        return locale.toString(date.toLocalTime().date(), abbreviatedDateFormat(locale)) + QLatin1Char(' ') +
               clock;
    case DateStyle::complete:
        return locale.toString(date.toLocalTime().date(), QLocale::LongFormat) + QLatin1Char(' ') + clock;
    }
    return clock;
}

QString dayTimeSecondsText(const QDateTime &date, const QDateTime &now, bool hundredths,
                           const QLocale &locale) {
    const QString clock = timeText(date, DateStyle::omitted, hundredths, locale);
    // Calendar days are compared in local time, not spans of 24 hours: at 23:59, a time two
    // minutes ahead is already "Tomorrow".
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("Today ") + clock;
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow ") + clock;
    return weekdayDayMonth(date, locale) + QLatin1Char(' ') + clock;
}

QString dayTimeText(const QDateTime &date, const QDateTime &now, const QLocale &locale) {
    const QString clock = shortTimeText(date.toLocalTime().time(), locale);
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("Today ") + clock;
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + clock;
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow ") + clock;
    return weekdayDayMonth(date, locale) + QLatin1Char(' ') + clock;
}

QString durationText(double seconds, bool hundredths, const QLocale &locale) {
    if (!std::isfinite(seconds))
        return QStringLiteral("—");
    if (hundredths && seconds < 60)
        return locale.toString(seconds, 'f', 2) + QStringLiteral(" s");
    if (seconds < 10)
        return locale.toString(seconds, 'f', 1) + QStringLiteral(" s");
    // Halves away from zero; far beyond any run's length the count stops growing rather than
    // leaving the range of a whole number.
    const double rounded = std::round(std::min(seconds, 9.0e15));
    // The unit is chosen after rounding, so without hundredths 59.6 s reads "1 min 0 s", not "60
    // s". The hour form drops the seconds: 3725 s reads "1 h 2 min".
    const qint64 n = static_cast<qint64>(rounded);
    if (n <= 59)
        return QString::number(n) + QStringLiteral(" s");
    if (n <= 3599)
        return QString::number(n / 60) + QStringLiteral(" min ") + QString::number(n % 60) +
               QStringLiteral(" s");
    return QString::number(n / 3600) + QStringLiteral(" h ") + QString::number((n % 3600) / 60) +
           QStringLiteral(" min");
}

QString scheduleTimeText(qint64 hour, qint64 minute, const QLocale &locale) {
    QTime time;
    // Checked before the narrowing to int, so a huge value cannot wrap round into a valid hour.
    if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60)
        time = QTime(int(hour), int(minute));
    else
        time = QTime::currentTime();
    return shortTimeText(time, locale);
}

QString shortDateTimeText(const QDateTime &date, const QLocale &locale) {
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
           shortTimeText(local.time(), locale);
}

} // namespace TimeTexts
