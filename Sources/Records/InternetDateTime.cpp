/*
 * Turns a QDateTime into the stored text form and back. Reading checks the shape with one pattern,
 * then the calendar values and the offset, and returns the moment in UTC.
 */
#include "Records/InternetDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

QString InternetDateTime::format(const QDateTime &date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> InternetDateTime::parse(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(7).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" gives -19800, so 10:00 at that
        // offset becomes 15:30 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime result(date, time, offsetSeconds == 0 ? QTimeZone::utc() : QTimeZone(offsetSeconds));
    // QTimeZone takes a narrower range than the 23:59 let through above; beyond it the zone and
    // this result are invalid.
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}
