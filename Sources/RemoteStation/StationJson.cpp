/*
 * Reads typed values out of JSON objects and converts dates between QDateTime and seconds since
 * 2001. Each reader checks the stored type first and gives nothing on a mismatch, so no value is
 * converted from another type. date() goes through fromReferenceSeconds() for its range check, and
 * uuid() and base64() start from string().
 */
#include "RemoteStation/StationJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>

namespace {
// Dates further out than this are no dates any station wrote (the year 10000 and beyond).
constexpr double kLargestSeconds = 253402300799.0 - double(StationJson::referenceDateOffset);
} // namespace

// Half a second past 2001-01-01 00:00:01 UTC is 978307201500 ms, which gives 978307201.5 -
// 978307200 = 1.5.
double StationJson::referenceSeconds(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffset);
}

std::optional<QDateTime> StationJson::fromReferenceSeconds(double seconds) {
    // The range must be checked before llround(), whose result is unspecified for a number too
    // large for its type.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return std::nullopt;
    // Rounds to the nearest millisecond, because a binary fraction may lie just under the decimal
    // one and truncation would then lose a millisecond.
    const qint64 milliseconds = qint64(std::llround((seconds + double(referenceDateOffset)) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

bool StationJson::has(const QJsonObject &object, const QString &key) {
    const auto it = object.constFind(key);
    return it != object.constEnd() && !it->isNull() && !it->isUndefined();
}

std::optional<QString> StationJson::string(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> StationJson::boolean(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> StationJson::integer(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Integers are kept exactly; only numbers stored as doubles need the range check.
    const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number))
        return std::nullopt;
    if (exact != std::numeric_limits<qint64>::min() || number == -9223372036854775808.0)
        return exact;
    return std::nullopt;
}

std::optional<QDateTime> StationJson::date(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return fromReferenceSeconds(value.toDouble());
}

std::optional<QUuid> StationJson::uuid(const QJsonObject &object, const QString &key) {
    const auto text = string(object, key);
    if (!text || text->size() != 36)
        return std::nullopt;
    // The length test has ruled out the braced form, which fromString() also takes. A null id is
    // its sign of failure, so only the text of the null UUID itself may yield one.
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull() && *text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QByteArray> StationJson::base64(const QJsonObject &object, const QString &key) {
    const auto text = string(object, key);
    if (!text)
        return std::nullopt;
    // Without the abort option Qt skips invalid characters, and damaged text would pass as other
    // bytes. The test below asks for the decoding status, so empty text gives an empty array, not
    // nothing.
    const auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString StationJson::uuidText(const QUuid &id) {
    // QUuid writes lower case, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QJsonObject> StationJson::object(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}
