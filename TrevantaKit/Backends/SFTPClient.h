#pragma once

#include "TrevantaKit/Backends/SFTPByteStream.h"
#include "TrevantaKit/Backends/SFTPPacket.h"
#include "TrevantaKit/Backends/SFTPReply.h"
#include "TrevantaKit/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>

namespace TrevantaKit {

// The calling transfer was cancelled while the client waited for the server.
struct SFTPCancelled {};

// A small SFTP version 3 client over one byte stream, used from one thread. Requests carry ids, so
// several reads or writes can be outstanding at once; requests are gathered and sent together
// before the client waits. The simple calls send one request and wait for its answer, throwing
// SFTPStatusError on a failure status.
//
// No wait lasts longer than the reply time limit without a whole reply arriving. When that limit
// passes, or the stream breaks or carries something no server may send, the client throws
// SFTPProtocolError (SFTPTimeout for the time limit) and closes the stream: a stream out of step
// can't be trusted again, and every later call fails at once.
class SFTPClient {
public:
    enum OpenFlag : quint32 {
        Read = 0x1,
        Write = 0x2,
        Append = 0x4,
        Create = 0x8,
        Truncate = 0x10,
        Exclusive = 0x20
    };
    static constexpr int defaultReplyTimeoutMs = 30000;
    // How much the client reads from the stream at once, at the least.
    static constexpr qsizetype readAhead = 4 * 1024 * 1024;

    explicit SFTPClient(std::unique_ptr<SFTPByteStream> stream);
    ~SFTPClient();
    SFTPClient(const SFTPClient &) = delete;
    SFTPClient &operator=(const SFTPClient &) = delete;

    void setReplyTimeout(int milliseconds);
    int replyTimeout() const { return replyTimeoutMs_; }

    // Agrees on version 3 with the server; throws SFTPProtocolError.
    void open();
    void close();
    bool isOpen() const { return stream_ != nullptr; }
    bool supportsPosixRename() const { return posixRename_; }

    // Pipelined requests: gathered now, sent before the client next waits; answers come from
    // nextReply().
    quint32 queueRead(const QByteArray &handle, quint64 offset, quint32 length);
    quint32 queueWrite(const QByteArray &handle, quint64 offset, const char *data, qsizetype size);
    quint32 queueFstat(const QByteArray &handle);
    // The entry itself, a link described and never followed.
    quint32 queueLstat(const QString &path);
    quint32 queueRemove(const QString &path);
    // The next answer, in arrival order, to a request still waited for. Its body stays valid until
    // the next call on the client. A cancelled token makes the wait throw SFTPCancelled.
    SFTPReply nextReply(const CancelToken *cancel = nullptr);
    // The answer to this request is no longer wanted; it is passed over when it comes.
    void abandon(quint32 id);

    QByteArray openFile(const QString &path, quint32 flags, const SFTPAttributes &attributes = {});
    void closeHandle(const QByteArray &handle);
    SFTPAttributes fstat(const QByteArray &handle);
    SFTPAttributes stat(const QString &path);
    // The entry itself: a symbolic link is described, never followed.
    SFTPAttributes lstat(const QString &path);
    QByteArray openDirectory(const QString &path);
    // One batch of entries; an empty list at the end of the folder.
    QList<SFTPName> readDirectory(const QByteArray &handle);
    QString realPath(const QString &path);
    // The figures of the file system that holds the path (statvfs@openssh.com).
    SFTPDiskFigures diskFigures(const QString &path);
    void makeDirectory(const QString &path, const SFTPAttributes &attributes = {});
    void removeDirectory(const QString &path);
    void removeFile(const QString &path);
    void rename(const QString &from, const QString &to);
    // Replaces an existing target atomically; only where the server offers the extension.
    void posixRename(const QString &from, const QString &to);
    void setAttributes(const QString &path, const SFTPAttributes &attributes);

private:
    using Clock = std::chrono::steady_clock;

    quint32 nextId();
    void queue(const QByteArray &packet, quint32 id);
    SFTPReply call(const QByteArray &packet, quint32 id);
    std::optional<SFTPReply> takePacket();
    void flush(const CancelToken *cancel, Clock::time_point deadline);
    bool fill(int waitMs);
    void wait(const CancelToken *cancel, Clock::time_point deadline);
    Clock::time_point deadlineFromNow() const;
    // Closes the stream and throws the error as it is (a timeout stays a timeout).
    template <class Error> [[noreturn]] void broken(const Error &error);
    void ensureOpen() const;

    std::unique_ptr<SFTPByteStream> stream_;
    int replyTimeoutMs_ = defaultReplyTimeoutMs;
    // Bytes from the server: [begin_, end_) not yet taken.
    std::unique_ptr<char[]> in_;
    qsizetype inCapacity_ = 0;
    qsizetype begin_ = 0;
    qsizetype end_ = 0;
    // Requests not yet sent: [outSent_, size).
    std::string out_;
    qsizetype outSent_ = 0;
    std::unordered_set<quint32> outstanding_;
    std::unordered_set<quint32> abandoned_;
    quint32 lastId_ = 0;
    bool posixRename_ = false;
};

} // namespace TrevantaKit
