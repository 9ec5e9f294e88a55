#pragma once

#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/TransferSession.h"

#include <QString>

namespace TrevantaKit {

// The file transfers of an SFTP session, over any connected client. Failures are thrown as
// TransferError.
namespace SFTPOperations {

// How long the clean-up after a failed or cancelled transfer may wait for the server at most (less
// when the client's own limit is shorter); a server silent for longer loses the channel.
constexpr int cleanupTimeoutMs = 5000;

// Reads the remote file in chunks, with up to `window` reads outstanding when its size is known,
// into "<localFile>.part", and puts that in place of localFile only once every byte from the first
// to the end of the file has arrived.
void download(SFTPClient &client, const QString &remotePath, const QString &localFile, int window,
              const ProgressCallback &progress, const CancelToken &cancel);
// Writes the local file to "<remotePath>.temp" with up to `window` writes outstanding, then renames
// it to remotePath.
void upload(SFTPClient &client, const QString &localFile, const QString &remotePath, int window,
            const ProgressCallback &progress, const CancelToken &cancel);

} // namespace SFTPOperations

} // namespace TrevantaKit
