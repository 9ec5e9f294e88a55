/*
 * Maps the speed choices to their stored text, their label and their request count, and keeps the
 * chosen one in the defaults. The text from rawValue is what gets stored, and reading goes back
 * through fromRawValue, so a changed text makes earlier choices read as the default.
 */
#include "TrevantaKit/TransferSpeed.h"

#include "Platform/UserDefaults.h"

namespace TrevantaKit::TransferSpeeds {

QList<TransferSpeed> allCases() {
    return {TransferSpeed::slow, TransferSpeed::fast, TransferSpeed::faster, TransferSpeed::blazing,
            TransferSpeed::ludicrous};
}

QString rawValue(TransferSpeed speed) {
    switch (speed) {
    case TransferSpeed::slow:
        return QStringLiteral("slow");
    case TransferSpeed::fast:
        return QStringLiteral("fast");
    case TransferSpeed::faster:
        return QStringLiteral("faster");
    case TransferSpeed::blazing:
        return QStringLiteral("blazing");
    case TransferSpeed::ludicrous:
        return QStringLiteral("ludicrous");
    }
    // Reached only by a value outside the enum, for instance one made by a cast.
    return QString();
}

QString label(TransferSpeed speed) {
    // The counts in these labels repeat those in parallelRequests, so the two change together.
    switch (speed) {
    case TransferSpeed::slow:
        return QStringLiteral("Slow (1 at a time)");
    case TransferSpeed::fast:
        return QStringLiteral("Fast (32 parallel)");
    case TransferSpeed::faster:
        return QStringLiteral("Faster (64 parallel)");
    case TransferSpeed::blazing:
        return QStringLiteral("Blazing (128 parallel)");
    case TransferSpeed::ludicrous:
        return QStringLiteral("Ludicrous (256 parallel)");
    }
    return QString();
}

int parallelRequests(TransferSpeed speed) {
    switch (speed) {
    case TransferSpeed::slow:
        return 1;
    case TransferSpeed::fast:
        return 32;
    case TransferSpeed::faster:
        return 64;
    case TransferSpeed::blazing:
        return 128;
    case TransferSpeed::ludicrous:
        return 256;
    }
    // The same count as the default speed, faster.
    return 64;
}

std::optional<TransferSpeed> fromRawValue(const QString &text) {
    // Searches allCases, so a new speed missing from that list could be stored but not read back.
    for (TransferSpeed s : allCases())
        if (rawValue(s) == text)
            return s;
    return std::nullopt;
}

TransferSpeed current(const UserDefaults &defaults) {
    const std::optional<QString> text = defaults.stringForKey(storageKey);
    if (!text)
        return defaultSpeed;
    return fromRawValue(*text).value_or(defaultSpeed);
}

void setCurrent(UserDefaults &defaults, TransferSpeed speed) {
    defaults.set(storageKey, rawValue(speed));
}

} // namespace TrevantaKit::TransferSpeeds
