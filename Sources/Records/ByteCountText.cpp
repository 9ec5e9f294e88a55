/*
 * Writes a byte count as short text by dividing by 1000 until the rounded number fits below 1000,
 * then dropping needless zeros.
 */
#include "Records/ByteCountText.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace {
// Zeros are cut only when there is a fraction, or "100" would become "1". "2.00" loses its zeros,
// then the bare point, and ends as "2".
QString trimmedNumber(double value, int digits) {
    QLocale locale;
    QString text = locale.toString(value, 'f', digits);
    if (digits > 0) {
        const QString point = locale.decimalPoint();
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}
} // namespace

QString ByteCountText::fileSize(qint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000)
        return QLocale().toString(bytes) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    static constexpr std::array<const char *, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> digits{0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, digits[unit]);
        // The rounded value decides: 999999 bytes is 999.999 KB, which would show as 1000 KB, so
        // it moves on and reads "1 MB".
        if (std::fabs(std::round(value * scale) / scale) < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    return trimmedNumber(value, digits[unit]) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
