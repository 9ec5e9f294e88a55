/*
 * Words an outage's length by splitting whole seconds into units, largest first. A start time is
 * first turned into rounded seconds, at least one, because a duration of zero yields empty text.
 */
#include "Monitor/OutageText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

QString OutageText::duration(qint64 seconds) {
    struct Unit {
        qint64 seconds;
        const char *one;
        const char *many;
    };
    static constexpr Unit units[] = {
        {86400, "day", "days"}, {3600, "hr", "hr"}, {60, "min", "min"}, {1, "sec", "sec"}};
    QStringList parts;
    qint64 rest = std::max<qint64>(seconds, 0);
    for (const Unit &unit : units) {
        if (parts.size() == 2)
            break;
        // 90061 seconds gives "1 day, 1 hr" and drops the last 61; 3605 gives just "1 hr", since
        // its zero minutes end the loop.
        const qint64 count = rest / unit.seconds;
        rest %= unit.seconds;
        if (count == 0) {
            // Units below the largest one shown stay adjacent: "1 hr, 0 min" is not written.
            if (!parts.isEmpty())
                break;
            continue;
        }
        parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
    }
    return parts.join(QStringLiteral(", "));
}

QString OutageText::after(const std::optional<QDateTime> &since, const QDateTime &now) {
    if (!since)
        return {};
    const double seconds = double(since->msecsTo(now)) / 1000.0;
    qint64 whole = std::isfinite(seconds) ? qint64(std::llround(std::clamp(seconds, -1e15, 1e15))) : 1;
    // A clock set back makes the difference negative; it then reads as "1 sec".
    whole = std::max<qint64>(whole, 1);
    return QStringLiteral(" after ") + duration(whole);
}
