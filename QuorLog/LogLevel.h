#pragma once

#include <QList>
#include <QString>

#include <optional>

// A larger value is more verbose: error < info < debug.
enum class LogLevel : int { error = 0, info = 1, debug = 2 };

namespace LogLevels {
// The one-letter code a formatted line carries ("E", "I", "D").
QString letter(LogLevel level);
// The text of the level choice in a console view's filter.
QString displayName(LogLevel level);
// Every level, in the order error, info, debug.
QList<LogLevel> allCases();
// The integer coding of a level: 0, 1 or 2.
int rawValue(LogLevel level);
// Decodes the integer coding; any other integer gives nothing.
std::optional<LogLevel> fromRawValue(qint64 raw);
} // namespace LogLevels
