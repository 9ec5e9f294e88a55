#pragma once

#include "SshServer.h"
#include "TrevantaKit/TransferSite.h"

#include <QUuid>

// A site that logs into the test server as its user with a private key.
inline TrevantaKit::TransferSite keyLoginSite(const SshServer &server, const QString &keyPath) {
    using namespace TrevantaKit;
    return TransferSite(QUuid::createUuid(), {}, TransferProtocolKind::sftp, server.host(), server.port(),
                        server.userName(), TransferSite::AuthMethod::privateKey, keyPath, {});
}
