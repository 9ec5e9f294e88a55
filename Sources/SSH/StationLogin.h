#pragma once

#include "Settings/SSHTarget.h"
#include "TrevantaKit/DiscoveredServer.h"

#include <QString>

#include <optional>

namespace TrevantaKit {
class ServerDiscovery;
}

// The first two steps that the sheets logging in to another computer share: the computer picked
// from the ones discovery found, and the login target made from it and the typed user name.
namespace StationLogin {

// The first discovered server whose id is the selection; none without a selection or such a server.
std::optional<TrevantaKit::DiscoveredServer> selectedServer(const TrevantaKit::ServerDiscovery &discovery,
                                                            const std::optional<QString> &selection);
// The text over the list while discovery has found nothing; empty once it has.
QString emptyListText(const TrevantaKit::ServerDiscovery &discovery);
// What the other computer needs to be listed: its SSH server running and announced by Avahi.
QString notListedAdvice();
// What to do when this computer's Avahi daemon does not run: the command that starts it.
QString noDaemonAdvice();
// The command that starts this computer's Avahi daemon, now and at every start-up.
QString startDaemonCommand();
// The one command that announces the other computer's SSH server, on two lines a shell reads as one.
QString announceCommand();
// Blanks and tabs removed at both ends (line breaks stay).
QString trimmed(const QString &text);
// The port a login uses: none for a server without one or on 22.
std::optional<qint64> loginPort(const std::optional<int> &serverPort);
// The login to the server as the user (trimmed), with an empty remote path.
SSHTarget loginTarget(const TrevantaKit::DiscoveredServer &server, const QString &user);

} // namespace StationLogin
