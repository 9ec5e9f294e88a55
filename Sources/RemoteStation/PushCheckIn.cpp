/*
 * Turns a send's check-in record into JSON text and back. Writing goes from toJson() to encoded().
 * Reading goes from decode(), which first needs the bytes to parse as a JSON object, to
 * fromJson(), which takes the fields out by key. Both directions spell the same nine keys, so a
 * key renamed on one side alone makes new records unreadable.
 */
#include "RemoteStation/PushCheckIn.h"

#include "RemoteStation/StationJson.h"

#include <QJsonDocument>

QJsonObject PushCheckIn::toJson() const {
    return QJsonObject{
        {QStringLiteral("station"), station},
        {QStringLiteral("stationHost"), stationHost},
        {QStringLiteral("started"), StationJson::referenceSeconds(started)},
        {QStringLiteral("finished"), StationJson::referenceSeconds(finished)},
        {QStringLiteral("filesSent"), QJsonValue(filesSent)},
        {QStringLiteral("bytesSent"), QJsonValue(bytesSent)},
        {QStringLiteral("failures"), QJsonValue(failures)},
        {QStringLiteral("ok"), ok},
        {QStringLiteral("appVersion"), appVersion},
    };
}

QByteArray PushCheckIn::encoded() const {
    // The object keeps its keys sorted, which is the order every check-in is written in.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

std::optional<PushCheckIn> PushCheckIn::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto station = StationJson::string(object, QStringLiteral("station"));
    const auto stationHost = StationJson::string(object, QStringLiteral("stationHost"));
    const auto started = StationJson::date(object, QStringLiteral("started"));
    const auto finished = StationJson::date(object, QStringLiteral("finished"));
    const auto filesSent = StationJson::integer(object, QStringLiteral("filesSent"));
    const auto bytesSent = StationJson::integer(object, QStringLiteral("bytesSent"));
    const auto failures = StationJson::integer(object, QStringLiteral("failures"));
    const auto ok = StationJson::boolean(object, QStringLiteral("ok"));
    const auto appVersion = StationJson::string(object, QStringLiteral("appVersion"));
    // Each test asks whether a value was found, not what it is: failures 0 and ok false pass,
    // while one missing key rejects the whole record.
    if (!station || !stationHost || !started || !finished || !filesSent || !bytesSent || !failures || !ok ||
        !appVersion)
        return std::nullopt;
    // The values are matched by position, so their order must follow the field order in the
    // struct; a swap of two counts would still compile.
    return PushCheckIn{*station,   *stationHost, *started, *finished,  *filesSent,
                       *bytesSent, *failures,    *ok,      *appVersion};
}

std::optional<PushCheckIn> PushCheckIn::decode(const QByteArray &bytes) {
    const auto object = StationJson::object(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}
