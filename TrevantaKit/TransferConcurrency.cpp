/*
 * Keeps the choice of how many files move at once as a word in the user defaults and turns it back
 * into a number for the queue. setCurrent() writes rawValue() and current() reads it through
 * fromRawValue(), so the two must agree.
 */
#include "TrevantaKit/TransferConcurrency.h"

#include "Platform/UserDefaults.h"

namespace TrevantaKit::TransferConcurrencies {

QList<TransferConcurrency> allCases() {
    return {TransferConcurrency::one, TransferConcurrency::two, TransferConcurrency::four,
            TransferConcurrency::six, TransferConcurrency::eight};
}

// These words are what is stored: changing one makes settings saved with it fall back to the
// default.
QString rawValue(TransferConcurrency value) {
    switch (value) {
    case TransferConcurrency::one:
        return QStringLiteral("one");
    case TransferConcurrency::two:
        return QStringLiteral("two");
    case TransferConcurrency::four:
        return QStringLiteral("four");
    case TransferConcurrency::six:
        return QStringLiteral("six");
    case TransferConcurrency::eight:
        return QStringLiteral("eight");
    }
    return QString();
}

// Compares exactly, so "Two" or "2" gives nothing.
std::optional<TransferConcurrency> fromRawValue(const QString &text) {
    for (TransferConcurrency value : allCases())
        if (rawValue(value) == text)
            return value;
    return std::nullopt;
}

int count(TransferConcurrency value) {
    switch (value) {
    case TransferConcurrency::one:
        return 1;
    case TransferConcurrency::two:
        return 2;
    case TransferConcurrency::four:
        return 4;
    case TransferConcurrency::six:
        return 6;
    case TransferConcurrency::eight:
        return 8;
    }
    // Reached only by a value outside the enum; the same number as the default, two.
    return 2;
}

QString title(TransferConcurrency value) {
    const int n = count(value);
    return n == 1 ? QStringLiteral("1 File") : QString::number(n) + QStringLiteral(" Files");
}

TransferConcurrency current(const UserDefaults &defaults) {
    const std::optional<QString> text = defaults.stringForKey(storageKey);
    if (!text)
        return defaultValue;
    return fromRawValue(*text).value_or(defaultValue);
}

void setCurrent(UserDefaults &defaults, TransferConcurrency value) {
    defaults.set(storageKey, rawValue(value));
}

} // namespace TrevantaKit::TransferConcurrencies
