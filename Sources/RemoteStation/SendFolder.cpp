/*
 * Names a send folder for display and carries it to JSON and back. Reading is strict: a missing or
 * malformed required field rejects the whole folder, so callers get either a complete folder or
 * nothing.
 */
#include "RemoteStation/SendFolder.h"

#include "RemoteStation/StationJson.h"

#include <QFileInfo>

QString SendFolder::name() const {
    if (arrivesAs && !arrivesAs->isEmpty())
        return *arrivesAs;
    QString trimmed = path;
    // QFileInfo::fileName() is empty for a path that ends in a slash, so "/photos/2024//" is cut
    // to "/photos/2024" and gives "2024". The size check leaves the root "/" as it is.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

QString SendFolder::remoteFolder() const {
    return arrivesAs ? *arrivesAs : QString();
}

QJsonObject SendFolder::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StationJson::uuidText(id)},
        {QStringLiteral("path"), path},
        {QStringLiteral("enabled"), enabled},
    };
    if (bookmark)
        object.insert(QStringLiteral("bookmark"), QString::fromLatin1(bookmark->toBase64()));
    if (arrivesAs)
        object.insert(QStringLiteral("arrivesAs"), *arrivesAs);
    return object;
}

std::optional<SendFolder> SendFolder::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = StationJson::uuid(object, QStringLiteral("id"));
    const auto path = StationJson::string(object, QStringLiteral("path"));
    const auto enabled = StationJson::boolean(object, QStringLiteral("enabled"));
    if (!id || !path || !enabled)
        return std::nullopt;
    SendFolder folder;
    folder.id = *id;
    folder.path = *path;
    folder.enabled = *enabled;
    // An absent key is fine and leaves the optional empty. A key that is there but cannot be read
    // rejects the folder, as it would otherwise pass for one that never had the value.
    if (StationJson::has(object, QStringLiteral("bookmark"))) {
        folder.bookmark = StationJson::base64(object, QStringLiteral("bookmark"));
        if (!folder.bookmark)
            return std::nullopt;
    }
    if (StationJson::has(object, QStringLiteral("arrivesAs"))) {
        folder.arrivesAs = StationJson::string(object, QStringLiteral("arrivesAs"));
        if (!folder.arrivesAs)
            return std::nullopt;
    }
    return folder;
}
