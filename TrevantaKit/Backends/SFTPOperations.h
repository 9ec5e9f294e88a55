#pragma once

#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/TransferSession.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace TrevantaKit {

// The file transfers of an SFTP session, over any connected client. Failures are thrown as
// TransferError.
namespace SFTPOperations {

// How long the clean-up after a failed or cancelled transfer may wait for the server at most (less
// when the client's own limit is shorter); a server silent for longer loses the channel.
constexpr int cleanupTimeoutMs = 5000;
// The most one read or write request carries.
constexpr quint32 chunkSize = 32000;

// Reads the remote file in chunks, with up to `window` reads outstanding when its size is known,
// into "<localFile>.part", and puts that in place of localFile only once every byte from the first
// to the end of the file has arrived.
void download(SFTPClient &client, const QString &remotePath, const QString &localFile, int window,
              const ProgressCallback &progress, const CancelToken &cancel);
// Writes the local file to "<remotePath>.temp" with up to `window` writes outstanding, then renames
// it to remotePath. With permissions, the temporary file is made anew with those bits (a leftover of
// that name is removed first), so that no byte of it is ever readable beyond them.
void upload(SFTPClient &client, const QString &localFile, const QString &remotePath, int window,
            const ProgressCallback &progress, const CancelToken &cancel,
            std::optional<quint32> permissions = std::nullopt);

// Reads byte ranges of the remote file into the existing local file at the same offsets, with up to
// `window` reads outstanding. nextRange is asked, with the size the server gives for the file, for
// one range (offset, length) after another until it gives none; received is told every piece
// written. A range that reaches past the end of the file fails the read. Returns the remote file's
// size and modification time.
RemoteFile readRanges(SFTPClient &client, const QString &remotePath, const QString &localFile, int window,
                      const std::function<std::optional<std::pair<qint64, qint64>>(qint64)> &nextRange,
                      const std::function<void(qint64)> &received, const CancelToken &cancel);
// One folder's entries without "." and "..", the folder taken exactly as given.
QList<RemoteFile> listFolder(SFTPClient &client, const QString &folder);
// The entry that a listing's or an LSTAT's attributes describe (a link as a link).
RemoteFile entryFor(const QString &name, const QString &path, const SFTPAttributes &attributes);

} // namespace SFTPOperations

} // namespace TrevantaKit
