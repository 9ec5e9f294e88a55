/*
 * Builds the protocol-independent session steps on the virtual calls that a backend supplies:
 * choosing the first folder, logging in and listing it, and fetching a listed entry.
 */
#include "TrevantaKit/TransferSession.h"

#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>

namespace TrevantaKit {

QString TransferSession::initialDirectory() {
    const std::optional<QString> trimmed = site().trimmedRemotePath();
    if (!trimmed)
        return startDirectory();
    if (trimmed->startsWith(QLatin1Char('/')))
        return RemotePath::normalize(*trimmed);
    return RemotePath::join(startDirectory(), *trimmed);
}

QList<RemoteFile> TransferSession::connectAndList(const std::optional<QString> &secret) {
    // The login comes first, since initialDirectory may have to ask the backend for its start
    // folder.
    connect(secret);
    return list(initialDirectory());
}

void TransferSession::downloadEntry(const RemoteFile &entry, const QString &localFolder,
                                    const ProgressCallback &progress, const CancelToken &cancel) {
    // Checked before the name becomes part of a local path.
    if (!RemotePath::isSafeLocalName(entry.name))
        throw TransferError::localWriteFailed(
            localFolder, QStringLiteral("the server sent a file name that can't be used here"));
    download(entry.path, QDir(localFolder).filePath(entry.name), progress, cancel);
}

} // namespace TrevantaKit
