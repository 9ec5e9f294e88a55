#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// Strict reading of the station records' JSON: a required key that is missing or holds another
// type fails the whole record, an absent or null optional key is simply absent. Time points are
// seconds since 2001-01-01 00:00:00 UTC, the form every station writes.
namespace StationJson {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr qint64 referenceDateOffset = 978307200;

double referenceSeconds(const QDateTime &date);
// Nothing for a number that is not finite or lies beyond any date a clock can show.
std::optional<QDateTime> fromReferenceSeconds(double seconds);

// A key that is present and not null.
bool has(const QJsonObject &object, const QString &key);

std::optional<QString> string(const QJsonObject &object, const QString &key);
std::optional<bool> boolean(const QJsonObject &object, const QString &key);
// A JSON number without a fraction that a signed 64-bit integer holds exactly.
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
std::optional<QDateTime> date(const QJsonObject &object, const QString &key);
// The 36-character text form, either case.
std::optional<QUuid> uuid(const QJsonObject &object, const QString &key);
std::optional<QByteArray> base64(const QJsonObject &object, const QString &key);

// The upper-case 36-character text of a UUID.
QString uuidText(const QUuid &id);

// The object of a whole document, or nothing when the bytes are not one JSON object.
std::optional<QJsonObject> object(const QByteArray &bytes);

} // namespace StationJson
