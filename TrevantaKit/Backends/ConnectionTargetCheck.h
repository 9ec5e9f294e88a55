#pragma once

#include <QString>

#include <optional>

namespace TrevantaKit {

// The host and user name of a site are checked before any connection is made, so that no outside
// text can smuggle options or odd names into the SSH client.
namespace ConnectionTargetCheck {
// A DNS name (letters, digits, hyphens, dots; labels up to 63 characters) or an IPv4 or IPv6
// address literal.
bool isValidHost(const QString &host);
// Why the host can't be used, or nothing. A name with "_" is a name some resolvers answer, but the
// SSH library refuses it, so every SFTP connection to it would fail: it is refused here, saying so.
std::optional<QString> hostProblem(const QString &host);
// A plain account name: letters, digits, ".", "_", "-", not starting with "-", at most 64 characters.
bool isValidUsername(const QString &username);
// Why the pair is refused, or nothing when it is fine.
std::optional<QString> problem(const QString &host, const QString &username);
} // namespace ConnectionTargetCheck

} // namespace TrevantaKit
