#pragma once

#include "RemoteStation/PairingFiles.h"
#include "TrevantaKit/RemoteFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The reads that both ways of reaching the Backup Station's files over a transfer session share;
// each caller hands in how it reaches the session (directly, or through a bounded wait).
namespace PairingFileReads {

// The parent of a remote path ("/" when only one component is left) and its last component.
QString parentPath(const QString &path);
QString lastComponent(const QString &path);

// What stands at the path, from the listing of its parent folder; a folder that cannot be listed
// throws.
PairingFiles::EntryKind entryKind(const QString &path,
                                  const std::function<QList<TrevantaKit::RemoteFile>(const QString &)> &list);

// The remote file as UTF-8 text: `download` copies it to a private temporary file (named with the
// prefix), which goes again whatever happens. A copy that cannot be read, one larger than `largest`
// bytes or one that is not UTF-8 throws a PairError.
QString readText(const QString &path, const QString &prefix,
                 const std::function<void(const QString &localFile)> &download,
                 std::optional<qint64> largest = std::nullopt);

} // namespace PairingFileReads
