#pragma once

#include "ChildTestRun.h"
#include "SshServer.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/TransferSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <optional>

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

// Puts the test server's host keys on record in the file a session reads by default, as a person's yes
// at a sheet would have: a session meets recorded keys only. A name already on record is left as it is,
// so a key the server changes afterwards still differs from the record. False when it can't be written.
inline bool recordHostKeysOf(const SshServer &server) {
    const QString path = TrevantaKit::SFTPSession::defaultKnownHostsPath();
    const QString name = TrevantaKit::StationAddresses::hostKeyAlias(
        server.host(), server.port() == 22 ? std::nullopt : std::optional<qint64>(server.port()));
    if (!TrevantaKit::KnownHostsFile::lookUp(path, name).keys.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray lines = ChildTestRun::knownHostsLines(name, server.folder());
    return !lines.isEmpty() && file.open(QIODevice::Append) && file.write(lines) == lines.size();
}
