#pragma once

#include <QString>

#include <optional>

// The logins GVfs keeps in the keyring for SMB shares (the Secret Service's network-password items
// with the protocol "smb"), read the way GVfs looks for them when it mounts a share.
namespace GvfsKeyring {

// The name of the login GVfs would try first for the share, or nothing when none is kept or the
// keyring cannot be asked. Never reads or unlocks a secret. Blocks briefly: worker threads only.
std::optional<QString> storedUser(const QString &shareURL);

} // namespace GvfsKeyring
