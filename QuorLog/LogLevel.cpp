/*
 * Maps log levels to letters, display texts and integers, and integers back to levels, without
 * keeping any state.
 */
#include "QuorLog/LogLevel.h"

namespace LogLevels {

QString letter(LogLevel level) {
    switch (level) {
    case LogLevel::error:
        return QStringLiteral("E");
    case LogLevel::info:
        return QStringLiteral("I");
    case LogLevel::debug:
        return QStringLiteral("D");
    }
    // Reached only by a value cast from outside the three enumerators, which then counts as info.
    return QStringLiteral("I");
}

QString displayName(LogLevel level) {
    switch (level) {
    case LogLevel::error:
        return QStringLiteral("Errors only");
    case LogLevel::info:
        return QStringLiteral("Normal (info + errors)");
    case LogLevel::debug:
        return QStringLiteral("Verbose (all)");
    }
    return QString();
}

QList<LogLevel> allCases() {
    return {LogLevel::error, LogLevel::info, LogLevel::debug};
}

int rawValue(LogLevel level) {
    return static_cast<int>(level);
}

// The 64-bit parameter keeps a large number from being narrowed first: 4294967297 cut to 32 bits
// would pass as 1, info.
std::optional<LogLevel> fromRawValue(qint64 raw) {
    switch (raw) {
    case 0:
        return LogLevel::error;
    case 1:
        return LogLevel::info;
    case 2:
        return LogLevel::debug;
    default:
        return std::nullopt;
    }
}

} // namespace LogLevels
