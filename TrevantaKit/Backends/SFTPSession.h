#pragma once

#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/SFTPPipeline.h"
#include "TrevantaKit/Backends/SFTPReply.h"
#include "TrevantaKit/TransferSession.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace TrevantaKit {

class StationReach;

// The SFTP session: one SSH connection (libssh) to one server, logged in as one user, with one SFTP
// version 3 channel of the kit's own over it. All its work runs on the session's own thread, one
// call at a time; the public calls block their caller until that work is done.
class SFTPSession : public TransferSession {
public:
    // What a caller is shown before a password goes to a server met for the first time, or to one
    // whose key is no longer the one on record.
    struct HostKeyPrompt {
        QString host;
        qint64 port = 0;
        QString keyType;
        // "SHA256:" and the unpadded base64 digest, as OpenSSH prints it.
        QString fingerprint;
        // The server answers with another key than the one on record for its name; a yes replaces
        // the recorded key.
        bool changed = false;
        // The key on record (of the presented key's type where there is one), when changed.
        QString recordedKeyType = QString();
        QString recordedFingerprint = QString();
    };
    // Called on the session's thread; returns whether the person trusts the key. It is asked about a
    // new key only once askAboutNewKeys() was called. Without it, a password is never sent to a new
    // host, and a changed key is always refused; key logins never ask and refuse a changed key too.
    using HostKeyConfirmation = std::function<bool(const HostKeyPrompt &)>;
    // Puts a host key on record: the known-hosts file, the name as recorded ("name", or "[name]:port"
    // off port 22) and the known_hosts line; false with the reason when nothing was written.
    using HostKeyRecorder = std::function<bool(const QString &path, const QString &hostPort,
                                               const QByteArray &line, QString *error)>;

    struct NegotiatedAlgorithms {
        QString keyExchange;
        QString cipherOut;
        QString cipherIn;
        QString macOut;
        QString macIn;
    };

    explicit SFTPSession(const TransferSite &site);
    ~SFTPSession() override;

    TransferSite site() const override;
    bool isConnected() override;
    void connect(const std::optional<QString> &secret) override;
    void disconnect() override;
    QString startDirectory() override;
    QList<RemoteFile> list(const QString &path) override;
    void download(const QString &remotePath, const QString &localFile, const ProgressCallback &progress = {},
                  const CancelToken &cancel = CancelToken()) override;
    void upload(const QString &localFile, const QString &remotePath, const ProgressCallback &progress = {},
                const CancelToken &cancel = CancelToken()) override;
    void createDirectory(const QString &path) override;
    void deleteItem(const QString &path, bool isDirectory) override;
    void rename(const QString &from, const QString &to) override;
    void setRequestsInFlight(int count) override;

    int requestsInFlight();

    // The calls below take a path exactly as given: nothing trimmed, no "/" collapsed. Names that
    // came from a listing are data and go back to the server byte for byte; `list` and
    // `deleteItem` tidy a path a person typed.
    QList<RemoteFile> listExactly(const QString &path);
    // The entry at the path itself (LSTAT: a link is described, never followed); nothing when the
    // server says there is no such entry. `path` and `name` are set from the path given.
    std::optional<RemoteFile> linkStatus(const QString &path);
    void deleteExactly(const QString &path, bool isDirectory);
    // linkStatus and deleteExactly (of files) for many paths, with the session's requests in flight:
    // each path's own answer in the order given; only a channel that broke or stopped answering
    // throws (see SFTPPipeline).
    QList<SFTPPipeline::LinkStatus> linkStatuses(const QStringList &paths);
    QList<std::exception_ptr> deleteFilesExactly(const QStringList &paths);
    // Runs the job on the session's own thread, where the session's calls run inline, waiting for it
    // at most `limit`: SessionWorker::TimedOut is thrown then, and the job, still to end, must own
    // everything it uses (the session itself outlives it).
    void runWithin(std::chrono::milliseconds limit, std::function<void()> job);
    // The server's absolute, link-free form of the path (REALPATH).
    QString resolvedPath(const QString &path);
    // The size and free space of the disk that holds the path; throws where the server can't tell.
    SFTPDiskFigures diskFigures(const QString &path);
    // How long any wait for the server's SFTP answers may last (30 s unless set); a server silent
    // for longer loses its channel, and the call that waited fails. Opening the channel at connect
    // is bounded by the site's connection time limit instead, where it has one.
    void setReplyTimeout(int milliseconds);
    // The program's own known-hosts file; defaults to defaultKnownHostsPath().
    void setKnownHostsPath(const QString &path);
    QString knownHostsPath();
    static QString defaultKnownHostsPath();
    void setHostKeyConfirmation(HostKeyConfirmation confirmation);
    // How a new or confirmed key is put on record; KnownHostsFile::replaceKeys unless set. Whatever
    // it reports, the key is trusted only when the record holds it afterwards.
    void setHostKeyRecorder(HostKeyRecorder recorder);
    // The station's addresses as a run knows them (the one that answered its other logins first);
    // without them, the site's host is resolved at each connect.
    void setStationReach(std::shared_ptr<StationReach> reach);
    // What the caller has just read of the known-hosts file for this site (KnownHostsFile::lookUp of
    // the same file and name): the next connect checks the host key against it instead of reading
    // the file again.
    void setHostKeyRecord(KnownHostsFile::Lookup record);
    // Meets the server only as far as its host key: a key on record that matches is taken; one that
    // differs from the record, or a new one once askAboutNewKeys() was called, goes to the
    // confirmation and is recorded (replacing the old) only when trusted. Nothing is sent to log in. Throws
    // as connect does (a key not trusted: an error that says the server answered and its key wasn't trusted).
    void confirmHostKey();
    // A server whose name has no key on record is refused (the error's text holds
    // noRecordedKeyText), never asked about nor recorded, unless askAboutNewKeys() was called.
    // setRecordedKeysOnly() says so again, for a session handed on whose history the receiver
    // doesn't know.
    void setRecordedKeysOnly();
    // From now on a new key goes to the host-key confirmation and is recorded when trusted (a key
    // login, which asks no one, records it): only for the step that shows a person the fingerprint.
    void askAboutNewKeys();
    static constexpr char noRecordedKeyText[] = "no host key on record";
    // What the key exchange settled on, while connected.
    std::optional<NegotiatedAlgorithms> negotiatedAlgorithms();
    // Whether the connected server offers posix-rename@openssh.com.
    bool serverSupportsPosixRename();

    // Paths exactly as given, like listExactly and deleteExactly.
    void renameVerbatim(const QString &from, const QString &to);
    void createDirectoryVerbatim(const QString &path);
    // Like upload and createDirectory, but the new file or folder has the permission bits from the
    // moment it exists (the server's umask may take more away), never the server's defaults first.
    void uploadWithPermissions(const QString &localFile, const QString &remotePath, quint32 permissions);
    void createDirectoryWithPermissions(const QString &path, quint32 permissions);
    // Makes the file with the bytes and the permission bits unless an entry of that name is there
    // (false then): the server's exclusive create, so of two sessions making one name only one gets
    // true. For small files such as lock files; a write that fails takes the file away again.
    bool createExclusively(const QString &path, const QByteArray &contents, quint32 permissions);
    // Reads ranges of the remote file into the existing local file at the same offsets (see
    // SFTPOperations::readRanges), with the session's requests in flight; several sessions can read
    // pieces of one file at once.
    RemoteFile readRanges(const QString &remotePath, const QString &localFile,
                          const std::function<std::optional<std::pair<qint64, qint64>>(qint64)> &nextRange,
                          const std::function<void(qint64)> &received, const CancelToken &cancel);
    // Directories first, then names in natural order (case-insensitive, digits by value).
    static void sortForListing(QList<RemoteFile> &entries);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TrevantaKit
