#include "QuorCore/QuorXmlValues.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace {

// The process may run under any locale; numbers in files always use the C one.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<double> QuorXmlValues::parseDecimal(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // strtod would stop at an embedded NUL and call the rest of the text absent.
    if (bytes.contains('\0') || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    const char *begin = bytes.constData();
    char *end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    if (end == begin || end != begin + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> QuorXmlValues::parseInteger(const QString &text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulated as a negative number so the most negative value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const int digit = u - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool QuorXmlValues::parseBoolean(const QString &text) {
    const QString lower = text.toLower();
    return lower == QLatin1String("yes") || lower == QLatin1String("true") || lower == QLatin1String("1");
}
