#include "TrevantaKit/Backends/SFTPClient.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace TrevantaKit {

namespace {
enum Request : quint8 {
    Init = 1,
    Open = 3,
    Close = 4,
    ReadReq = 5,
    WriteReq = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Extended = 200,
};

// Waits are made of short slices so that a cancellation is seen soon.
constexpr int kSliceMs = 100;
// Gathered requests go out once they are this large, without waiting for the next wait.
constexpr size_t kSendAtOnce = 256 * 1024;

QString seconds(int milliseconds) {
    return QString::number(milliseconds / 1000.0, 'g', 3) + QStringLiteral(" s");
}
} // namespace

SFTPClient::SFTPClient(std::unique_ptr<SFTPByteStream> stream) : stream_(std::move(stream)) {}

SFTPClient::~SFTPClient() = default;

void SFTPClient::setReplyTimeout(int milliseconds) {
    replyTimeoutMs_ = std::max(1, milliseconds);
}

void SFTPClient::ensureOpen() const {
    if (!stream_)
        throw SFTPProtocolError("the SFTP channel is closed");
}

template <class Error> void SFTPClient::broken(const Error &error) {
    close();
    throw error;
}

void SFTPClient::close() {
    if (!stream_)
        return;
    stream_->close();
    stream_.reset();
    outstanding_.clear();
    abandoned_.clear();
    out_.clear();
    outSent_ = 0;
    begin_ = end_ = 0;
}

SFTPClient::Clock::time_point SFTPClient::deadlineFromNow() const {
    return Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
}

void SFTPClient::open() {
    ensureOpen();
    out_.append(SFTPPacketWriter(Init).u32(3).finish().toStdString());
    // The version reply has no request id: its version word sits where the id would be.
    const Clock::time_point deadline = deadlineFromNow();
    std::optional<SFTPReply> reply;
    while (!(reply = takePacket()))
        wait(nullptr, deadline);
    try {
        if (reply->type != SFTPReply::Version)
            throw SFTPProtocolError("the server did not answer the SFTP version request");
        if (reply->id < 3)
            throw SFTPProtocolError("the server speaks SFTP version " + std::to_string(reply->id) +
                                    ", not 3");
        posixRename_ = reply->versionExtensions().contains("posix-rename@openssh.com");
    } catch (const SFTPProtocolError &) {
        close();
        throw;
    }
}

quint32 SFTPClient::nextId() {
    do
        ++lastId_;
    while (outstanding_.count(lastId_) || abandoned_.count(lastId_));
    return lastId_;
}

void SFTPClient::queue(const QByteArray &packet, quint32 id) {
    ensureOpen();
    out_.append(packet.constData(), static_cast<size_t>(packet.size()));
    outstanding_.insert(id);
    if (out_.size() - static_cast<size_t>(outSent_) >= kSendAtOnce)
        flush(nullptr, deadlineFromNow());
}

quint32 SFTPClient::queueRead(const QByteArray &handle, quint64 offset, quint32 length) {
    const quint32 id = nextId();
    queue(SFTPPacketWriter(ReadReq).u32(id).string(handle).u64(offset).u32(length).finish(), id);
    return id;
}

quint32 SFTPClient::queueWrite(const QByteArray &handle, quint64 offset, const char *data, qsizetype size) {
    ensureOpen();
    const quint32 id = nextId();
    // The header is built alone and the data appended behind it, so the chunk is copied once.
    QByteArray header = SFTPPacketWriter(WriteReq)
                            .u32(id)
                            .string(handle)
                            .u64(offset)
                            .u32(static_cast<quint32>(size))
                            .finish();
    qToBigEndian(static_cast<quint32>(header.size() - 4 + size), header.data());
    out_.append(header.constData(), static_cast<size_t>(header.size()));
    queue(QByteArray::fromRawData(data, size), id);
    return id;
}

quint32 SFTPClient::queueFstat(const QByteArray &handle) {
    const quint32 id = nextId();
    queue(SFTPPacketWriter(Fstat).u32(id).string(handle).finish(), id);
    return id;
}

quint32 SFTPClient::queueLstat(const QString &path) {
    const quint32 id = nextId();
    queue(SFTPPacketWriter(Lstat).u32(id).text(path).finish(), id);
    return id;
}

quint32 SFTPClient::queueRemove(const QString &path) {
    const quint32 id = nextId();
    queue(SFTPPacketWriter(Remove).u32(id).text(path).finish(), id);
    return id;
}

void SFTPClient::abandon(quint32 id) {
    if (outstanding_.erase(id))
        abandoned_.insert(id);
}

// The next whole packet from what has arrived, or nothing yet.
std::optional<SFTPReply> SFTPClient::takePacket() {
    qsizetype consumed = 0;
    std::optional<SFTPReply> reply;
    try {
        reply = SFTPReply::frame(in_.get() + begin_, end_ - begin_, &consumed);
    } catch (const SFTPProtocolError &) {
        close();
        throw;
    }
    if (reply)
        begin_ += consumed;
    return reply;
}

SFTPReply SFTPClient::nextReply(const CancelToken *cancel) {
    ensureOpen();
    Clock::time_point deadline = deadlineFromNow();
    for (;;) {
        if (std::optional<SFTPReply> reply = takePacket()) {
            if (abandoned_.erase(reply->id)) {
                deadline = deadlineFromNow();
                continue;
            }
            if (!outstanding_.erase(reply->id))
                broken(SFTPProtocolError("the server answered a request that was never made"));
            return *reply;
        }
        wait(cancel, deadline);
    }
}

// Sends what is gathered, then waits (a slice at a time) until more arrives from the server.
void SFTPClient::wait(const CancelToken *cancel, Clock::time_point deadline) {
    flush(cancel, deadline);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (fill(static_cast<int>(std::clamp<qint64>(left, 0, kSliceMs))))
            return;
        if (cancel && cancel->isCancelled())
            throw SFTPCancelled{};
        if (Clock::now() >= deadline)
            broken(SFTPTimeout(QStringLiteral("the server stopped answering (no reply within %1)")
                                   .arg(seconds(replyTimeoutMs_))
                                   .toStdString()));
    }
}

void SFTPClient::flush(const CancelToken *cancel, Clock::time_point deadline) {
    while (outSent_ < static_cast<qsizetype>(out_.size())) {
        ensureOpen();
        qsizetype n = 0;
        try {
            n = stream_->write(out_.data() + outSent_, static_cast<qsizetype>(out_.size()) - outSent_,
                               kSliceMs);
        } catch (const SFTPProtocolError &) {
            close();
            throw;
        }
        outSent_ += n;
        if (n > 0)
            continue;
        // The server isn't taking more: what it sent meanwhile is taken in, so that nothing on
        // its side waits for us to read.
        fill(0);
        if (cancel && cancel->isCancelled())
            throw SFTPCancelled{};
        if (Clock::now() >= deadline)
            broken(SFTPTimeout(QStringLiteral("the server stopped taking requests (none sent within %1)")
                                   .arg(seconds(replyTimeoutMs_))
                                   .toStdString()));
    }
    out_.clear();
    outSent_ = 0;
}

// Reads what the stream has into the free end of the buffer; false when nothing came.
bool SFTPClient::fill(int waitMs) {
    ensureOpen();
    if (!in_) {
        // Room for one whole packet beyond the read-ahead, so that a packet never needs to move
        // far and every read can offer the stream readAhead bytes.
        inCapacity_ = readAhead + 4 + SFTPReply::maxPacketLength;
        in_.reset(new char[static_cast<size_t>(inCapacity_)]);
    }
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (inCapacity_ - end_ < readAhead) {
        std::memmove(in_.get(), in_.get() + begin_, static_cast<size_t>(end_ - begin_));
        end_ -= begin_;
        begin_ = 0;
    }
    const qsizetype room = inCapacity_ - end_;
    if (room <= 0)
        return false;
    qsizetype n = 0;
    try {
        n = stream_->read(in_.get() + end_, room, waitMs);
    } catch (const SFTPProtocolError &) {
        close();
        throw;
    }
    end_ += std::clamp<qsizetype>(n, 0, room);
    return n > 0;
}

SFTPReply SFTPClient::call(const QByteArray &packet, quint32 id) {
    queue(packet, id);
    for (;;) {
        SFTPReply reply = nextReply();
        // An answer to a request someone else left waiting is of no use here.
        if (reply.id == id)
            return reply;
    }
}

QByteArray SFTPClient::openFile(const QString &path, quint32 flags, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Open).u32(id).text(path).u32(flags).attributes(attributes).finish(), id)
        .handle();
}

void SFTPClient::closeHandle(const QByteArray &handle) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Close).u32(id).string(handle).finish(), id).expectOk();
}

SFTPAttributes SFTPClient::fstat(const QByteArray &handle) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Fstat).u32(id).string(handle).finish(), id).attributes();
}

SFTPAttributes SFTPClient::stat(const QString &path) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Stat).u32(id).text(path).finish(), id).attributes();
}

SFTPAttributes SFTPClient::lstat(const QString &path) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Lstat).u32(id).text(path).finish(), id).attributes();
}

QByteArray SFTPClient::openDirectory(const QString &path) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Opendir).u32(id).text(path).finish(), id).handle();
}

QList<SFTPName> SFTPClient::readDirectory(const QByteArray &handle) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Readdir).u32(id).string(handle).finish(), id).names();
}

QString SFTPClient::realPath(const QString &path) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Realpath).u32(id).text(path).finish(), id).firstName();
}

void SFTPClient::makeDirectory(const QString &path, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Mkdir).u32(id).text(path).attributes(attributes).finish(), id).expectOk();
}

void SFTPClient::removeDirectory(const QString &path) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Rmdir).u32(id).text(path).finish(), id).expectOk();
}

void SFTPClient::removeFile(const QString &path) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Remove).u32(id).text(path).finish(), id).expectOk();
}

void SFTPClient::rename(const QString &from, const QString &to) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Rename).u32(id).text(from).text(to).finish(), id).expectOk();
}

SFTPDiskFigures SFTPClient::diskFigures(const QString &path) {
    const quint32 id = nextId();
    return call(SFTPPacketWriter(Extended)
                    .u32(id)
                    .text(QStringLiteral("statvfs@openssh.com"))
                    .text(path)
                    .finish(),
                id)
        .diskFigures();
}

void SFTPClient::posixRename(const QString &from, const QString &to) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Extended)
             .u32(id)
             .text(QStringLiteral("posix-rename@openssh.com"))
             .text(from)
             .text(to)
             .finish(),
         id)
        .expectOk();
}

void SFTPClient::setAttributes(const QString &path, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    call(SFTPPacketWriter(Setstat).u32(id).text(path).attributes(attributes).finish(), id).expectOk();
}

} // namespace TrevantaKit
