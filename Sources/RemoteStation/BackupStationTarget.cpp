/*
 * Turns a pairing target into a JSON object and back, with the same keys in both directions.
 * Reading is all or nothing: the fields are checked first and copied at the end, so a caller gets
 * a filled target or none.
 */
#include "RemoteStation/BackupStationTarget.h"

#include "RemoteStation/StationJson.h"

QJsonObject BackupStationTarget::toJson() const {
    QJsonObject object{
        {QStringLiteral("user"), user},
        {QStringLiteral("host"), host},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("remoteRoot"), remoteRoot},
        {QStringLiteral("stationName"), stationName},
    };
    // An absent port leaves its key out, so it reads back as absent and stays distinct from a
    // stored 22.
    if (port)
        object.insert(QStringLiteral("port"), QJsonValue(*port));
    return object;
}

std::optional<BackupStationTarget> BackupStationTarget::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    BackupStationTarget target;
    const auto user = StationJson::string(object, QStringLiteral("user"));
    const auto host = StationJson::string(object, QStringLiteral("host"));
    const auto displayName = StationJson::string(object, QStringLiteral("displayName"));
    const auto remoteRoot = StationJson::string(object, QStringLiteral("remoteRoot"));
    const auto stationName = StationJson::string(object, QStringLiteral("stationName"));
    if (!user || !host || !displayName || !remoteRoot || !stationName)
        return std::nullopt;
    // A missing key is fine and leaves the port absent, but a key without a usable integer refuses
    // the whole target instead of quietly falling back to the default port.
    if (StationJson::has(object, QStringLiteral("port"))) {
        const auto port = StationJson::integer(object, QStringLiteral("port"));
        if (!port)
            return std::nullopt;
        target.port = *port;
    }
    target.user = *user;
    target.host = *host;
    target.displayName = *displayName;
    target.remoteRoot = *remoteRoot;
    target.stationName = *stationName;
    return target;
}
