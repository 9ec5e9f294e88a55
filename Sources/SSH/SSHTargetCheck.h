#pragma once

#include <QString>

#include <optional>

struct SSHTarget;

// The host and user of an SSH target are checked before any ssh, rsync or SFTP login starts, so
// that no stored or discovered text can pass itself off as an option or an odd name.
namespace SSHTargetCheck {

// A DNS name (letters, digits, hyphens, dots; labels of at most 63 characters) or an IPv4 or IPv6
// address literal. Never begins with "-". A name with "_" is refused with its own reason: the SFTP
// library every SSH source lists with can't take it.
bool isValidHost(const QString &host);
// A plain account name: letters, digits, ".", "_", "-", not beginning with "-", at most 64
// characters.
bool isValidUser(const QString &user);
// Why the target cannot be used, or nothing when it can.
std::optional<QString> problem(const SSHTarget &target);

} // namespace SSHTargetCheck
