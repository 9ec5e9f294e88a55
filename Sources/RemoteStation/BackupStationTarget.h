#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The Backup Station a Remote Station is paired with: where ssh and rsync log in, the station's
// folder there and the name under which the station is known there.
struct BackupStationTarget {
    QString user;
    QString host;
    // Absent means the default port 22.
    std::optional<qint64> port;
    QString displayName;
    // The station folder on the Backup Station; empty until pairing has resolved it.
    QString remoteRoot;
    QString stationName;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or has the wrong type.
    static std::optional<BackupStationTarget> fromJson(const QJsonValue &value);

    friend bool operator==(const BackupStationTarget &, const BackupStationTarget &) = default;
};
