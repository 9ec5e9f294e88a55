#include "SSH/SSHTargetCheck.h"

#include "Settings/SSHTarget.h"

#include <QHostAddress>
#include <QRegularExpression>

bool SSHTargetCheck::isValidHost(const QString &host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (host.contains(QLatin1Char(':'))) {
        QHostAddress address;
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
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

bool SSHTargetCheck::isValidUser(const QString &user) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._][A-Za-z0-9._-]{0,63}\\z"));
    return pattern.match(user).hasMatch();
}

std::optional<QString> SSHTargetCheck::problem(const SSHTarget &target) {
    if (!isValidHost(target.host))
        return QStringLiteral("the host must be a DNS name or an IP address");
    if (!isValidUser(target.user))
        return QStringLiteral("the user name must be a plain account name");
    if (target.port && (*target.port < 1 || *target.port > 65535))
        return QStringLiteral("the port must lie between 1 and 65535");
    return std::nullopt;
}
