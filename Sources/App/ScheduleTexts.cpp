/*
 * Builds the display strings for a daily time, a repeat interval and the next and last runs from
 * plain values and a locale. The functions keep no state and do not call one another. TimeTexts
 * formats dates and clock times, so only the wording and the interval arithmetic are decided here.
 */
#include "App/ScheduleTexts.h"

#include "Records/TimeTexts.h"

#include <algorithm>
#include <cmath>

namespace ScheduleTexts {

QString dailyTimeText(bool enabled, qint64 hour, qint64 minute, const QLocale &locale) {
    if (!enabled)
        return QStringLiteral("(not set)");
    return TimeTexts::scheduleTimeText(hour, minute, locale);
}

QString repeatUnitText(double minutes, const QLocale &locale) {
    const QString plain = QStringLiteral("minutes while Kestrune is running");
    if (!std::isfinite(minutes) || minutes == std::round(minutes))
        return plain;
    QString seconds = locale.toString(minutes * 60.0, 'f', 1);
    // Built from the locale's decimal point, so that ",0" is dropped as well as ".0".
    const QString zeroFraction = locale.decimalPoint() + QLatin1Char('0');
    if (seconds.endsWith(zeroFraction))
        seconds.chop(zeroFraction.size());
    return QStringLiteral("minutes (") + seconds + QStringLiteral(" secs) while Kestrune is running");
}

qint64 repeatFieldMinutes(double minutes, qint64 lowest) {
    if (!std::isfinite(minutes))
        return lowest;
    // Far outside any interval a person types; keeps the conversion defined.
    const double bounded = std::clamp(std::trunc(minutes), -1.0e15, 1.0e15);
    return static_cast<qint64>(bounded);
}

QString nextRunText(const std::optional<QDateTime> &next, bool hundredths, const QLocale &locale) {
    return QStringLiteral("Next run: ") +
           (next ? TimeTexts::timeText(*next, TimeTexts::DateStyle::complete, hundredths, locale)
                 : QStringLiteral("(not scheduled)"));
}

QString lastRunText(const std::optional<QDateTime> &last, const std::optional<QString> &summary,
                    bool hundredths, const QLocale &locale) {
    QString text = QStringLiteral("Last run: ") +
                   (last ? TimeTexts::timeText(*last, TimeTexts::DateStyle::complete, hundredths, locale)
                         : QStringLiteral("(not yet)"));
    if (summary)
        text += QStringLiteral(" — ") + *summary;
    return text;
}

} // namespace ScheduleTexts
