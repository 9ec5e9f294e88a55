#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace TrevantaKit {

// Where a web server publishes files of a transfer site: the hosts it applies to, the public
// address of the web root, the web roots on the server and the folder-listing page.
struct PublicURLRule {
    QStringList hosts;
    QString publicBase;
    QStringList webRoots;
    QString directoryIndexBase;
    QString directoryIndexRoot;

    bool operator==(const PublicURLRule &other) const = default;

    QJsonObject toJson() const;
    // All five keys required with their types; other keys are ignored.
    static std::optional<PublicURLRule> fromJson(const QJsonObject &object);
};

} // namespace TrevantaKit
