#pragma once

#include <QString>

#include <optional>

namespace TrevantaKit {

// Reads what the login needs to know of OpenSSH private-key text before handing it to libssh.
namespace OpenSSHKeyReader {
inline const QString openingMarker = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
inline const QString closingMarker = QStringLiteral("-----END OPENSSH PRIVATE KEY-----");

// The key type name ("ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...) of an OpenSSH
// private-key block, or nothing when the text is not one.
std::optional<QString> keyType(const QString &text);
} // namespace OpenSSHKeyReader

} // namespace TrevantaKit
