/*
 * Judges a host and a user name by their text alone, with no name lookup. Both host checks run
 * through isValidName, which takes a colon as the sign of an IPv6 literal and otherwise tests each
 * label between dots. problem() asks about the host first, so a bad user name is reported only
 * once the host passes.
 */
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace TrevantaKit::ConnectionTargetCheck {

namespace {

// The rule of a name's labels, with or without "_".
bool isValidName(const QString &host, bool underscores) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    if (host.contains(QLatin1Char(':')))
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
    // One character, or two end characters around up to 61 more: 1 + 61 + 1 = 63. Unlike "$", "\z"
    // does not match before a final line break.
    static const QRegularExpression withUnderscores(
        QStringLiteral("\\A[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?\\z"));
    static const QRegularExpression plain(
        QStringLiteral("\\A[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\z"));
    const QRegularExpression &label = underscores ? withUnderscores : plain;
    QString name = host;
    // One closing dot is allowed: "example.com." passes, but "." is left empty and "a..b" fails on
    // its empty label.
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

} // namespace

bool isValidHost(const QString &host) {
    return isValidName(host, false);
}

std::optional<QString> hostProblem(const QString &host) {
    if (isValidName(host, false))
        return std::nullopt;
    // The strict rule has already failed, so passing here means "_" is the only obstacle.
    if (isValidName(host, true))
        return QStringLiteral("the name “") + host +
               QStringLiteral("” holds “_”, which SSH connections can’t take — use the computer’s address, "
                              "or a name without “_”");
    return QStringLiteral("the host must be a DNS name or an IP address");
}

bool isValidUsername(const QString &username) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._][A-Za-z0-9._-]{0,63}\\z"));
    return pattern.match(username).hasMatch();
}

std::optional<QString> problem(const QString &host, const QString &username) {
    if (const auto why = hostProblem(host))
        return why;
    if (!isValidUsername(username))
        return QStringLiteral("the username must be a plain account name");
    return std::nullopt;
}

} // namespace TrevantaKit::ConnectionTargetCheck
