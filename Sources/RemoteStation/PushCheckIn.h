#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The record a Remote Station leaves on its Backup Station after each send.
struct PushCheckIn {
    // The name under which the sender is paired.
    QString station;
    // The sending computer's own name.
    QString stationHost;
    QDateTime started;
    QDateTime finished;
    qint64 filesSent = 0;
    qint64 bytesSent = 0;
    qint64 failures = 0;
    bool ok = true;
    QString appVersion;

    QJsonObject toJson() const;
    // Pretty-printed with the keys in ascending order.
    QByteArray encoded() const;
    // All nine keys are required.
    static std::optional<PushCheckIn> fromJson(const QJsonValue &value);
    static std::optional<PushCheckIn> decode(const QByteArray &bytes);

    friend bool operator==(const PushCheckIn &, const PushCheckIn &) = default;
};
