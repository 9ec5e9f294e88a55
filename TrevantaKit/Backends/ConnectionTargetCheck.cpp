#include "TrevantaKit/Backends/ConnectionTargetCheck.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace TrevantaKit::ConnectionTargetCheck {

bool isValidHost(const QString &host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    if (host.contains(QLatin1Char(':')))
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
    static const QRegularExpression label(
        QStringLiteral("\\A[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?\\z"));
    QString name = host;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    for (const QString &part : name.split(QLatin1Char('.'))) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

bool isValidUsername(const QString &username) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._][A-Za-z0-9._-]{0,63}\\z"));
    return pattern.match(username).hasMatch();
}

std::optional<QString> problem(const QString &host, const QString &username) {
    if (!isValidHost(host))
        return QStringLiteral("the host must be a DNS name or an IP address");
    if (!isValidUsername(username))
        return QStringLiteral("the username must be a plain account name");
    return std::nullopt;
}

} // namespace TrevantaKit::ConnectionTargetCheck
