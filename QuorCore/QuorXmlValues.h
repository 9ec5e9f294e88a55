#pragma once

#include <QString>

#include <optional>

// The number and flag texts of the template and order files.
namespace QuorXmlValues {
// The whole text as a C-locale floating-point number (exponent form, infinity and NaN included);
// leading white space or anything left over gives nothing.
std::optional<double> parseDecimal(const QString &text);
// Base 10 with an optional leading sign, digits only, within the 64-bit signed range.
std::optional<qint64> parseInteger(const QString &text);
// "yes", "true" and "1" in any letter case are true; everything else is false.
bool parseBoolean(const QString &text);
} // namespace QuorXmlValues
