/*
 * A session for FTP sites that can be created and asked for its site but never gets connected.
 * Calls that would do work end in an exception from decline(), while disconnect() and
 * setRequestsInFlight() do nothing, so a caller can clean up without handling an error.
 */
#pragma once

#include "TrevantaKit/TransferSession.h"

namespace TrevantaKit {

// The placeholder for FTP sites: it declines every working operation.
class FTPSession : public TransferSession {
public:
    explicit FTPSession(const TransferSite &site);

    TransferSite site() const override { return site_; }
    bool isConnected() override { return false; }
    void connect(const std::optional<QString> &secret) override;
    void disconnect() override {}
    QString startDirectory() override;
    QList<RemoteFile> list(const QString &path) override;
    void download(const QString &remotePath, const QString &localFile, const ProgressCallback &progress = {},
                  const CancelToken &cancel = CancelToken()) override;
    void upload(const QString &localFile, const QString &remotePath, const ProgressCallback &progress = {},
                const CancelToken &cancel = CancelToken()) override;
    void createDirectory(const QString &path) override;
    void deleteItem(const QString &path, bool isDirectory) override;
    void rename(const QString &from, const QString &to) override;
    void setRequestsInFlight(int) override {}

private:
    // Must always throw: returning from a [[noreturn]] function is undefined behaviour, and
    // callers that owe a result rely on it.
    [[noreturn]] void decline() const;
    const TransferSite site_;
};

} // namespace TrevantaKit
