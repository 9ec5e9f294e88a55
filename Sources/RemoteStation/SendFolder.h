#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One folder on this computer that a Remote Station sends.
struct SendFolder {
    // The key of the folder's results.
    QUuid id;
    QString path;
    std::optional<QByteArray> bookmark;
    bool enabled = true;
    // The sub-folder of the station folder its files arrive in; absent or empty: the station folder.
    std::optional<QString> arrivesAs;

    // The folder's name in log and progress lines: its arrival name, else its last path component.
    QString name() const;
    // The folder below the station folder that it is listed and sent into; empty for the station
    // folder itself.
    QString remoteFolder() const;

    QJsonObject toJson() const;
    static std::optional<SendFolder> fromJson(const QJsonValue &value);

    friend bool operator==(const SendFolder &, const SendFolder &) = default;
};
