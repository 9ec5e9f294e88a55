#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// This computer's own SSH host keys as another computer sees them when it logs in for the first
// time: each public key in the SSH server's folder with its SHA256 fingerprint, written as ssh-keygen
// -l and the host-key question write it ("SHA256:" and unpadded base64), so that a person can compare
// the two.
namespace ThisComputersHostKeys {

struct Key {
    // The key type as the host-key question names it ("ssh-ed25519").
    QString type;
    QString fingerprint;
    QString path;

    friend bool operator==(const Key &, const Key &) = default;
};

// The SSH server's public host keys: every regular file "ssh_host_*_key.pub" in the folder, read
// with a size cap, in name order; a file that holds no public key is left out.
QList<Key> read(const QString &folder = QStringLiteral("/etc/ssh"));

// The type and fingerprint of an OpenSSH public key line ("<type> <base64> [comment]"); nothing when
// the line holds no key the SSH library knows.
std::optional<Key> fromLine(const QByteArray &line);

// "<type> <fingerprint> (<path>)".
QString text(const Key &key);

} // namespace ThisComputersHostKeys
