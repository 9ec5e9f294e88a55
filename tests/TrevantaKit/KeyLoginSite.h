#pragma once

#include "SshServer.h"
#include "TrevantaKit/TransferSite.h"

#include <QUuid>

// The connect limit of a test site whose test is not about that limit. A loaded machine's sshd may take
// several seconds from the host key to an open SFTP service, more than a site's usual 15 s when many
// tests run at once; the tests that prove the limit set a short one against a server silent on purpose.
inline constexpr qint64 kRoomyConnectSeconds = 180;

// A site that logs into the test server as its user with a private key.
inline TrevantaKit::TransferSite keyLoginSite(const SshServer &server, const QString &keyPath) {
    using namespace TrevantaKit;
    return TransferSite(QUuid::createUuid(), {}, TransferProtocolKind::sftp, server.host(), server.port(),
                        server.userName(), TransferSite::AuthMethod::privateKey, keyPath, {},
                        kRoomyConnectSeconds);
}
