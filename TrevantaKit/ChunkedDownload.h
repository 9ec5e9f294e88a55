#pragma once

#include "TrevantaKit/CancelToken.h"
#include "TrevantaKit/TransferSession.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace TrevantaKit {

// One download read in pieces over several connections at once: each connection takes the next
// piece of the file as it finishes the last, so a slow one holds back nobody. The pieces land in
// "<localFile>.part", which takes the place of localFile only once every byte is there; on any
// failure it is removed. Used by the transfer queue for large files when connection slots are idle.
namespace ChunkedDownload {

inline constexpr qint64 pieceSize = 16LL * 1024 * 1024;

// What became of one extra connection: the session it used (new when isNew), or why none opened.
struct Helper {
    std::shared_ptr<TransferSession> session;
    bool isNew = false;
    std::exception_ptr error;
};

// Whether the session can read ranges (an SFTP session).
bool supports(const TransferSession &session);

// Opens the extra connections (reusing `existing` sessions where they are still connected, else
// making new ones with `connect`), then reads the file over all that opened, `window` requests in
// flight each; with none opened it is an ordinary download over `main`. Throws the download's
// failure (TransferError::cancelled when cancelled) after every connection has stopped; `helpers`
// always receives what became of each extra connection, in the order of `existing`.
void run(const std::shared_ptr<TransferSession> &main,
         const QList<std::shared_ptr<TransferSession>> &existing,
         const std::function<std::shared_ptr<TransferSession>()> &connect, const QString &remotePath,
         const QString &localFile, int window, const ProgressCallback &progress, const CancelToken &cancel,
         QList<Helper> *helpers);

} // namespace ChunkedDownload

} // namespace TrevantaKit
