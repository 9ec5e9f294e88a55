#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

// Property lists as Qt values: dictionaries, arrays, strings, numbers, Booleans, data and dates
// (UTC). Integers keep their sign: a negative number reads back as qint64 and one above INT64_MAX
// as quint64. Dates hold whole seconds in 32 bits, so ones outside that span are clamped.
namespace PropertyList {
// The dictionary at the root of XML or binary property-list data; absent when the data is empty,
// not a property list, or has something other than a dictionary at its root.
std::optional<QVariantMap> parse(const QByteArray &data);
// The values as an XML property list.
QByteArray toXml(const QVariantMap &values);
} // namespace PropertyList
