#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Sets permission bits of files on a station over an SFTP connection of its own (the transfer
// kit's sessions create files and folders with the server's default modes and set none). It only
// talks to a station whose host key the known-hosts file already holds, and logs in the way the
// site does: with the password, or with the private key at `keyPath`.
class RemoteModes {
public:
    RemoteModes(QString host, qint64 port, QString user, QString knownHostsPath);

    // Either a password or a key path; the password is used for this one login and kept nowhere.
    void setPassword(const QString &password) { password_ = password; }
    void setKeyPath(const QString &keyPath) { keyPath_ = keyPath; }

    // chmod of each absolute remote path, in order. Throws SSHError with the reason; paths done
    // before a failure keep their new modes.
    void apply(const QList<std::pair<QString, unsigned>> &modes);

private:
    QString host_;
    qint64 port_;
    QString user_;
    QString knownHostsPath_;
    std::optional<QString> password_;
    QString keyPath_;
};
