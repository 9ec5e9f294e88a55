/*
 * Turns one state value into what the tray presents: a comparison key, a symbol name, an optional
 * badge and a text. The methods only read the fields, so they can be called in any order. The
 * badge and the text rank the same conditions, but only the text puts spinning ahead of them.
 */
#include "App/StatusIconState.h"

#include <algorithm>
#include <cmath>

QString StatusIconState::key() const {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    QString angle = QStringLiteral("-");
    if (spinAngle) {
        const double value = *spinAngle;
        // Clamped first: a non-finite or huge angle never reaches the integer conversion.
        const double clamped = std::isfinite(value) ? std::clamp(value, -1e9, 1e9) : 0.0;
        angle = QString::number(static_cast<qint64>(std::trunc(clamped)));
    }
    // Two unavailable folders, attention and an angle of -45.9 give "2|true|false|-45".
    return QString::number(unavailable) + QLatin1Char('|') + flag(attention) + QLatin1Char('|') +
           flag(notSetUp) + QLatin1Char('|') + angle;
}

bool StatusIconState::isPlain() const {
    return unavailable == 0 && !spinAngle && !attention && !notSetUp;
}

QString StatusIconState::symbol() const {
    return spinAngle ? spinSymbol : archiveSymbol;
}

std::optional<StatusIconState::Badge> StatusIconState::badge() const {
    // 9 shows as "9" and 10 as "9+", so a count never takes more than two characters.
    if (unavailable >= 10)
        return Badge{QStringLiteral("9+"), PillColour::red};
    if (unavailable > 0)
        return Badge{QString::number(unavailable), PillColour::red};
    if (attention)
        return Badge{QStringLiteral("!"), PillColour::red};
    if (notSetUp)
        return Badge{QStringLiteral("?"), PillColour::gray};
    return std::nullopt;
}

QString StatusIconState::accessibilityText() const {
    if (isPlain())
        return QStringLiteral("Kestrune");
    if (spinAngle)
        return QStringLiteral("Kestrune — backing up");
    if (unavailable > 0)
        return QStringLiteral("Kestrune — ") + QString::number(unavailable) + QStringLiteral(" folder") +
               (unavailable == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" not available");
    if (attention)
        return QStringLiteral("Kestrune — needs attention");
    // The plain state returned above, so with no negative count only notSetUp is left.
    return QStringLiteral("Kestrune — not set up yet");
}
