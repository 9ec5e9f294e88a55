#pragma once

#include "RemoteStation/BackupStationTarget.h"
#include "RemoteStation/SendFolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

class UserDefaults;

// Everything a Remote Station keeps between launches, stored as compact JSON bytes under the user
// default "remoteStation.settings".
struct RemoteStationSettings {
    static inline const QString defaultsKey = QStringLiteral("remoteStation.settings");

    // Absent: not paired.
    std::optional<BackupStationTarget> backupStation;
    QList<SendFolder> folders;
    qint64 olderThanMinutes = 10;
    bool deleteEnabled = false;
    qint64 deleteAfterDays = 14;
    bool scheduleEnabled = false;
    qint64 scheduleHour = 1;
    qint64 scheduleMinute = 30;
    std::optional<QDateTime> lastSent;
    std::optional<QString> lastSendSummary;

    // The stored settings, or the defaults when nothing usable is stored. Never fails.
    static RemoteStationSettings load(const UserDefaults &defaults);

    QJsonObject toJson() const;
    // Compact JSON.
    QByteArray toJsonBytes() const;
    static std::optional<RemoteStationSettings> fromJson(const QJsonValue &value);
    static std::optional<RemoteStationSettings> fromJsonBytes(const QByteArray &bytes);

    // The first moment strictly after the given one at the daily send time in the zone; nothing
    // while no daily send is set. A time that a clock change skips gives the first moment after the
    // gap; a time that occurs twice gives its first occurrence.
    std::optional<QDateTime> nextSend(const QDateTime &after,
                                      const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    friend bool operator==(const RemoteStationSettings &, const RemoteStationSettings &) = default;
};
