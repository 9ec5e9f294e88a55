#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The internet date-time form of stored records: "2025-03-04T05:06:07Z", whole seconds.
namespace InternetDateTime {
// In UTC with the suffix Z; a fraction of a second is dropped.
QString format(const QDateTime &date);
// Reads exactly "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm"; anything else, an
// impossible date or time included, gives nothing.
std::optional<QDateTime> parse(const QString &text);
} // namespace InternetDateTime
