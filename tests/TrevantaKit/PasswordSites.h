#pragma once

#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// Sites for the tests of sites files and the site store: SFTP with a password, each with an id of
// its own.
namespace PasswordSites {

inline TrevantaKit::TransferSite
site(const QString &name, const QString &host = QStringLiteral("h.example"),
     const QString &user = QStringLiteral("u"), qint64 port = 22,
     TrevantaKit::TransferSite::AuthMethod method = TrevantaKit::TransferSite::AuthMethod::password) {
    return TrevantaKit::TransferSite(QUuid::createUuid(), name, TrevantaKit::TransferProtocolKind::sftp, host,
                                     port, user, method, {}, {});
}

inline QStringList names(const QList<TrevantaKit::TransferSite> &sites) {
    QStringList out;
    for (const TrevantaKit::TransferSite &s : sites)
        out << s.name;
    return out;
}

} // namespace PasswordSites
