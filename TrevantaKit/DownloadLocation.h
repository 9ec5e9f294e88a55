#pragma once

#include <QSet>
#include <QString>

namespace TrevantaKit {

// Where a downloaded file lands: the user's download folder, under a name that collides neither with
// anything on disk nor with a name already promised to another pending download. Paths are plain
// absolute local paths; a reserved set holds them in clean form (QDir::cleanPath).
namespace DownloadLocation {

// The XDG download folder, made when missing; throws TransferError::localWriteFailed when it can't
// be had.
QString downloadsFolder();
// A free path in the folder for the name, never failing. The name is first reduced to one safe
// component (see safeName), so the result always lies directly inside the folder. A name too long
// for the file system once ".part" is added (NAME_MAX bytes) is shortened between characters,
// keeping its extension and its number.
QString uniqueURL(const QString &name, const QString &folder, const QSet<QString> &reserved);
// uniqueURL of the name in downloadsFolder() with nothing reserved.
QString url(const QString &name);

// A name from elsewhere (a server's listing, say) as one local file name: only the part after its
// last "/" counts and NUL characters are dropped; what is then empty, "." or ".." becomes
// "download".
QString safeName(const QString &name);
// The clean form under which a path is reserved and compared.
QString standardized(const QString &path);

} // namespace DownloadLocation

} // namespace TrevantaKit
