#pragma once

#include "SSH/RemoteRow.h"
#include "Settings/SSHTarget.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Shows one folder of another computer at a time, over an SFTP session of its own (logged in with
// the master key, or with a one-time password). Lives on the main thread; every session call runs on
// a worker thread and its outcome comes back to the main thread.
class RemoteFolderBrowserModel : public QObject {
    Q_OBJECT
public:
    // Given the session (connected) and the login's home folder, on a worker thread: the folder to
    // show first, or nothing for the home folder.
    using StartFolder =
        std::function<std::optional<QString>(TrevantaKit::TransferSession &, const QString &home)>;

    RemoteFolderBrowserModel(const SSHTarget &target, const std::optional<QString> &password,
                             QObject *parent = nullptr);
    // Disconnects in the background.
    ~RemoteFolderBrowserModel() override;

    const SSHTarget &target() const { return target_; }
    const std::optional<QString> &path() const { return path_; }
    const QList<RemoteRow> &rows() const { return rows_; }
    const std::optional<QString> &error() const { return error_; }
    bool isLoading() const { return loading_; }
    // The last failure was the station refusing the login itself (a wrong password or account).
    bool loginRefused() const { return loginRefused_; }
    TrevantaKit::SFTPSession &session() { return *session_; }
    // The same session for work of the browser's owner on a thread of its own, kept alive by it.
    std::shared_ptr<TrevantaKit::SFTPSession> sharedSession() const { return session_; }

    // A password login meets a new station: who decides whether its host key is trusted (on the
    // session's thread).
    void setHostKeyConfirmation(TrevantaKit::SFTPSession::HostKeyConfirmation confirm);

    // Connects, finds the home folder, asks the resolver and shows the folder. Returns at once.
    void load(StartFolder startFolder = {});
    // Shows the folder; the path is kept exactly as given.
    void go(const QString &path);
    // Shows the parent of the shown folder; nothing at "/" or before anything is shown.
    void goUp();
    // Creates a folder of that name in the shown one and shows it.
    void createFolder(const QString &name);

    // The parent by the path rule: a trailing "/" is ignored, and an empty result is "/".
    static QString parentPath(const QString &path);
    // The folder that createFolder makes for the name.
    static QString childPath(const std::optional<QString> &shown, const QString &name);
    // The rows of a listing: hidden names and links dropped, the rest in the listing's order.
    static QList<RemoteRow> rowsFor(const QList<TrevantaKit::RemoteFile> &listing);

signals:
    void changed();

private:
    // Runs the work on a worker thread and the outcome on the main thread (unless this is gone).
    template <class T>
    void inBackground(std::function<T()> work, std::function<void(T)> done,
                      std::function<void(const QString &)> failed);
    void setLoading(bool loading);

    SSHTarget target_;
    std::optional<QString> path_;
    QList<RemoteRow> rows_;
    std::optional<QString> error_;
    bool loading_ = false;
    bool loginRefused_ = false;
    std::shared_ptr<TrevantaKit::SFTPSession> session_;
    std::optional<QString> password_;
};
