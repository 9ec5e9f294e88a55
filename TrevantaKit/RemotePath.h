#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace TrevantaKit {

// Pure operations on remote POSIX paths; "." and ".." are names here, never resolved.
namespace RemotePath {

inline const QString root = QStringLiteral("/");

struct Crumb {
    QString name;
    QString path;
    bool operator==(const Crumb &) const = default;
};

QString normalize(const QString &path);
QString join(const QString &folder, const QString &name);
QString lastComponent(const QString &path);
QString parent(const QString &path);
QList<Crumb> breadcrumbs(const QString &path);

// A remote entry's name when it may serve as a local file name: never empty, ".", "..", and
// never holding "/" or NUL, so a server cannot steer a download outside the chosen folder.
bool isSafeLocalName(const QString &name);

} // namespace RemotePath

} // namespace TrevantaKit
