#pragma once

#include "TrevantaKit/CancelToken.h"
#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/TransferProgress.h"
#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace TrevantaKit {

using ProgressCallback = std::function<void(const TransferProgress &)>;

// The one interface through which the kit talks to a remote file server. Every call blocks the
// calling thread until it is done (call it from a worker, never the main thread); a session runs
// its calls one at a time. Failures are thrown as TransferError.
class TransferSession {
public:
    virtual ~TransferSession() = default;

    virtual TransferSite site() const = 0;
    virtual bool isConnected() = 0;
    // The password of a password site or the passphrase of a key site; absent or empty means none.
    virtual void connect(const std::optional<QString> &secret) = 0;
    virtual void disconnect() = 0;
    virtual QString startDirectory() = 0;
    virtual QList<RemoteFile> list(const QString &path) = 0;
    // localFile is an absolute local path. The progress callback runs on the session's thread.
    virtual void download(const QString &remotePath, const QString &localFile,
                          const ProgressCallback &progress = {},
                          const CancelToken &cancel = CancelToken()) = 0;
    virtual void upload(const QString &localFile, const QString &remotePath,
                        const ProgressCallback &progress = {}, const CancelToken &cancel = CancelToken()) = 0;
    virtual void createDirectory(const QString &path) = 0;
    // "delete" in the interface's own words; the name is taken by C++.
    virtual void deleteItem(const QString &path, bool isDirectory) = 0;
    virtual void rename(const QString &from, const QString &to) = 0;
    virtual void setRequestsInFlight(int count) = 0;

    // The folder to open after login: the site's remote path, absolute as it stands or relative to
    // the start folder, else the start folder.
    QString initialDirectory();
    QList<RemoteFile> connectAndList(const std::optional<QString> &secret);
    // Downloads a listed entry into a local folder under the entry's own name, refusing a name
    // that could leave the folder (empty, ".", "..", or one holding "/" or NUL).
    void downloadEntry(const RemoteFile &entry, const QString &localFolder,
                       const ProgressCallback &progress = {}, const CancelToken &cancel = CancelToken());
};

} // namespace TrevantaKit
