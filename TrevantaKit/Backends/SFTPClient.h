#pragma once

#include "TrevantaKit/Backends/SFTPPacket.h"
#include "TrevantaKit/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct ssh_session_struct;
struct ssh_channel_struct;

namespace TrevantaKit {

// A failure status answered by the server, with its code and message kept for the error texts.
struct SFTPStatusError {
    quint32 code = 0;
    QString message;
};

// The calling transfer was cancelled while the client waited for the server.
struct SFTPCancelled {};

struct SFTPName {
    QString fileName;
    QString longName;
    SFTPAttributes attributes;
};

// One reply: its type, its request id and the rest of its body.
struct SFTPReply {
    quint8 type = 0;
    quint32 id = 0;
    QByteArray body;

    bool isStatus() const;
    // For a status reply: its code and message.
    SFTPStatusError status() const;
};

// A small SFTP version 3 client over one channel of a logged-in libssh session. It is used from one
// thread. Requests carry ids, so several reads or writes can be outstanding at once; the simple
// calls send one request and wait for its answer, throwing SFTPStatusError on a failure status and
// SFTPProtocolError when the stream breaks.
class SFTPClient {
public:
    enum Reply : quint8 {
        Status = 101,
        Handle = 102,
        Data = 103,
        Name = 104,
        Attrs = 105,
        ExtendedReply = 201,
    };
    enum OpenFlag : quint32 {
        Read = 0x1,
        Write = 0x2,
        Append = 0x4,
        Create = 0x8,
        Truncate = 0x10,
        Exclusive = 0x20
    };
    static constexpr quint32 StatusOk = 0;
    static constexpr quint32 StatusEof = 1;

    explicit SFTPClient(ssh_session_struct *session);
    ~SFTPClient();
    SFTPClient(const SFTPClient &) = delete;
    SFTPClient &operator=(const SFTPClient &) = delete;

    // Opens the "sftp" subsystem and agrees on version 3; throws SFTPProtocolError.
    void open();
    void close();
    bool supportsPosixRename() const { return posixRename_; }

    // Pipelined requests: send now, collect with nextReply().
    quint32 sendRead(const QByteArray &handle, quint64 offset, quint32 length);
    quint32 sendWrite(const QByteArray &handle, quint64 offset, const char *data, qsizetype size);
    // The next reply in arrival order. A cancelled token makes it throw SFTPCancelled.
    SFTPReply nextReply(const CancelToken *cancel = nullptr);

    QByteArray openFile(const QString &path, quint32 flags, const SFTPAttributes &attributes = {});
    void closeHandle(const QByteArray &handle);
    SFTPAttributes fstat(const QByteArray &handle);
    SFTPAttributes stat(const QString &path);
    QByteArray openDirectory(const QString &path);
    // One batch of entries; an empty list at the end of the folder.
    QList<SFTPName> readDirectory(const QByteArray &handle);
    QString realPath(const QString &path);
    void makeDirectory(const QString &path, const SFTPAttributes &attributes = {});
    void removeDirectory(const QString &path);
    void removeFile(const QString &path);
    void rename(const QString &from, const QString &to);
    // Replaces an existing target atomically; only where the server offers the extension.
    void posixRename(const QString &from, const QString &to);
    void setAttributes(const QString &path, const SFTPAttributes &attributes);

private:
    quint32 nextId();
    void send(const QByteArray &packet);
    SFTPReply call(const QByteArray &packet, quint32 id);
    void expectOk(const SFTPReply &reply);
    bool fill(const CancelToken *cancel);
    void quickAck();

    ssh_session_struct *session_;
    ssh_channel_struct *channel_ = nullptr;
    QByteArray in_;
    qsizetype inPos_ = 0;
    quint32 lastId_ = 0;
    bool posixRename_ = false;
};

} // namespace TrevantaKit
