#pragma once

#include <QString>

// The one place where a share address loses its password before it is logged, shown, stored or put
// on a command line.
namespace ShareAddress {
// The URL text without a password in its user part ("smb://me:pw@nas/x" gives "smb://me@nas/x"); text
// that is not a URL with an authority comes back unchanged.
QString withoutPassword(const QString &url);
} // namespace ShareAddress
