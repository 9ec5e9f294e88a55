#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

// Property lists as Qt values: dictionaries, arrays, strings, numbers, Booleans, data and dates
// (UTC). Integers keep their sign: a negative number reads back as qint64 and one above INT64_MAX
// as quint64. Dates hold whole seconds in 32 bits, so ones outside that span are clamped.
namespace PropertyList {
// The dictionary at the root of XML or binary property-list data; absent when the data is empty,
// not a property list, has something other than a dictionary at its root, nests arrays and
// dictionaries more than 128 deep, would unfold into more than 20,000 values, or holds a text
// with a NUL byte. Then `problem` (when given) says why.
std::optional<QVariantMap> parse(const QByteArray &data, QString *problem = nullptr);
// The values as an XML property list.
QByteArray toXml(const QVariantMap &values);
} // namespace PropertyList
