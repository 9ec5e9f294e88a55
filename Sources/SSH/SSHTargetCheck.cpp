#include "SSH/SSHTargetCheck.h"

#include "Settings/SSHTarget.h"
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"

// The names an SSH source logs in with follow the same rules as a transfer site's.
bool SSHTargetCheck::isValidHost(const QString &host) {
    return TrevantaKit::ConnectionTargetCheck::isValidHost(host);
}

bool SSHTargetCheck::isValidUser(const QString &user) {
    return TrevantaKit::ConnectionTargetCheck::isValidUsername(user);
}

std::optional<QString> SSHTargetCheck::problem(const SSHTarget &target) {
    if (const auto why = TrevantaKit::ConnectionTargetCheck::hostProblem(target.host)) {
        // The computer comes from discovery, and no sheet has a field for its address: the way on is
        // on that computer.
        if (TrevantaKit::ConnectionTargetCheck::isValidHost(
                QString(target.host).replace(QLatin1Char('_'), QLatin1Char('-'))))
            return QStringLiteral("“") + target.host +
                   QStringLiteral("” can’t be reached over SSH: its network name holds “_”, which SSH logins "
                                  "can’t take. Give that computer a network name without “_” (on it, for "
                                  "instance: sudo hostnamectl hostname studio-a), then choose it again.");
        return why;
    }
    if (!isValidUser(target.user))
        return QStringLiteral("the user name must be a plain account name");
    if (target.port && (*target.port < 1 || *target.port > 65535))
        return QStringLiteral("the port must lie between 1 and 65535");
    return std::nullopt;
}
