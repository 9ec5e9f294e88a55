#include "TrevantaKit/Backends/SFTPClient.h"

#include <QtEndian>

#include <libssh/libssh.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace TrevantaKit {

namespace {
enum Request : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    ReadReq = 5,
    WriteReq = 6,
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

// Nothing we ask for needs more; a longer reply is a broken or hostile stream.
constexpr quint32 kMaxPacket = 1024 * 1024;
constexpr int kPollMs = 100;
} // namespace

bool SFTPReply::isStatus() const {
    return type == SFTPClient::Status;
}

SFTPStatusError SFTPReply::status() const {
    SFTPPacketReader r(body.constData(), body.size());
    SFTPStatusError s;
    s.code = r.u32();
    // Some servers end the reply after the code.
    if (r.remaining() > 0)
        s.message = r.text();
    return s;
}

SFTPClient::SFTPClient(ssh_session_struct *session) : session_(session) {}

SFTPClient::~SFTPClient() {
    if (channel_)
        ssh_channel_free(channel_);
}

void SFTPClient::open() {
    channel_ = ssh_channel_new(session_);
    if (!channel_)
        throw SFTPProtocolError("couldn't make an SSH channel");
    if (ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_subsystem(channel_, "sftp") != SSH_OK)
        throw SFTPProtocolError(ssh_get_error(session_));

    send(SFTPPacketWriter(Init).u32(3).finish());
    // The version reply has no request id: its version word sits where the id would be.
    const SFTPReply reply = nextReply();
    if (reply.type != Version)
        throw SFTPProtocolError("the server did not answer the SFTP version request");
    const quint32 version = reply.id;
    SFTPPacketReader r(reply.body.constData(), reply.body.size());
    if (version < 3)
        throw SFTPProtocolError("the server speaks SFTP version " + std::to_string(version) + ", not 3");
    while (r.remaining() > 0) {
        const QByteArray name = r.string();
        const QByteArray data = r.string();
        if (name == "posix-rename@openssh.com" && data == "1")
            posixRename_ = true;
    }
}

void SFTPClient::close() {
    if (!channel_)
        return;
    if (ssh_channel_is_open(channel_)) {
        ssh_channel_send_eof(channel_);
        ssh_channel_close(channel_);
    }
    ssh_channel_free(channel_);
    channel_ = nullptr;
}

// The server's small answers wait behind Nagle's rule until our acknowledgement of its last packet
// arrives; a delayed acknowledgement stalls every round trip by tens of milliseconds. Asking the
// kernel to acknowledge at once (it forgets after each receive, so it is asked before every wait)
// keeps the answers flowing.
void SFTPClient::quickAck() {
    const socket_t fd = ssh_get_fd(session_);
    if (fd == SSH_INVALID_SOCKET)
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

quint32 SFTPClient::nextId() {
    return ++lastId_;
}

void SFTPClient::send(const QByteArray &packet) {
    if (!channel_)
        throw SFTPProtocolError("the SFTP channel is closed");
    const char *data = packet.constData();
    qsizetype left = packet.size();
    while (left > 0) {
        const int n = ssh_channel_write(channel_, data, static_cast<uint32_t>(left));
        if (n == SSH_ERROR || n < 0)
            throw SFTPProtocolError(std::string("the SFTP channel failed: ") + ssh_get_error(session_));
        data += n;
        left -= n;
    }
}

bool SFTPClient::fill(const CancelToken *cancel) {
    if (!channel_)
        throw SFTPProtocolError("the SFTP channel is closed");
    if (inPos_ > 0 && inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    } else if (inPos_ > 1024 * 1024) {
        in_.remove(0, inPos_);
        inPos_ = 0;
    }
    char buffer[256 * 1024];
    quickAck();
    const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0, kPollMs);
    if (n == SSH_ERROR || n < 0)
        throw SFTPProtocolError(std::string("the SFTP channel failed: ") + ssh_get_error(session_));
    if (n > 0) {
        in_.append(buffer, n);
        return true;
    }
    if (ssh_channel_is_eof(channel_) || !ssh_channel_is_open(channel_))
        throw SFTPProtocolError("the server closed the SFTP channel");
    if (cancel && cancel->isCancelled())
        throw SFTPCancelled{};
    return false;
}

SFTPReply SFTPClient::nextReply(const CancelToken *cancel) {
    for (;;) {
        const qsizetype available = in_.size() - inPos_;
        if (available >= 4) {
            const quint32 length = qFromBigEndian<quint32>(in_.constData() + inPos_);
            if (length < 5 || length > kMaxPacket)
                throw SFTPProtocolError("the server sent an SFTP packet of impossible length");
            if (available >= 4 + static_cast<qsizetype>(length)) {
                SFTPPacketReader r(in_.constData() + inPos_ + 4, length);
                SFTPReply reply;
                reply.type = r.u8();
                reply.id = r.u32();
                reply.body = QByteArray(in_.constData() + inPos_ + 9, length - 5);
                inPos_ += 4 + length;
                return reply;
            }
        }
        fill(cancel);
    }
}

quint32 SFTPClient::sendRead(const QByteArray &handle, quint64 offset, quint32 length) {
    const quint32 id = nextId();
    send(SFTPPacketWriter(ReadReq).u32(id).string(handle).u64(offset).u32(length).finish());
    return id;
}

quint32 SFTPClient::sendWrite(const QByteArray &handle, quint64 offset, const char *data, qsizetype size) {
    const quint32 id = nextId();
    send(SFTPPacketWriter(WriteReq, size + handle.size() + 32)
             .u32(id)
             .string(handle)
             .u64(offset)
             .string(data, size)
             .finish());
    return id;
}

SFTPReply SFTPClient::call(const QByteArray &packet, quint32 id) {
    send(packet);
    for (;;) {
        SFTPReply reply = nextReply();
        // Answers to requests abandoned earlier (a cancelled transfer) are passed over.
        if (reply.id == id)
            return reply;
    }
}

void SFTPClient::expectOk(const SFTPReply &reply) {
    if (reply.type != Status)
        throw SFTPProtocolError("the server sent an unexpected SFTP reply");
    const SFTPStatusError s = reply.status();
    if (s.code != StatusOk)
        throw s;
}

namespace {
[[noreturn]] void failWith(const SFTPReply &reply) {
    if (reply.isStatus())
        throw reply.status();
    throw SFTPProtocolError("the server sent an unexpected SFTP reply");
}

QByteArray handleFrom(const SFTPReply &reply) {
    if (reply.type != SFTPClient::Handle)
        failWith(reply);
    SFTPPacketReader r(reply.body.constData(), reply.body.size());
    QByteArray handle = r.string();
    if (handle.size() > 256)
        throw SFTPProtocolError("the server sent an oversized file handle");
    return handle;
}

SFTPAttributes attributesFrom(const SFTPReply &reply) {
    if (reply.type != SFTPClient::Attrs)
        failWith(reply);
    SFTPPacketReader r(reply.body.constData(), reply.body.size());
    return r.attributes();
}
} // namespace

QByteArray SFTPClient::openFile(const QString &path, quint32 flags, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    return handleFrom(
        call(SFTPPacketWriter(Open).u32(id).text(path).u32(flags).attributes(attributes).finish(), id));
}

void SFTPClient::closeHandle(const QByteArray &handle) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Close).u32(id).string(handle).finish(), id));
}

SFTPAttributes SFTPClient::fstat(const QByteArray &handle) {
    const quint32 id = nextId();
    return attributesFrom(call(SFTPPacketWriter(Fstat).u32(id).string(handle).finish(), id));
}

SFTPAttributes SFTPClient::stat(const QString &path) {
    const quint32 id = nextId();
    return attributesFrom(call(SFTPPacketWriter(Stat).u32(id).text(path).finish(), id));
}

QByteArray SFTPClient::openDirectory(const QString &path) {
    const quint32 id = nextId();
    return handleFrom(call(SFTPPacketWriter(Opendir).u32(id).text(path).finish(), id));
}

QList<SFTPName> SFTPClient::readDirectory(const QByteArray &handle) {
    const quint32 id = nextId();
    const SFTPReply reply = call(SFTPPacketWriter(Readdir).u32(id).string(handle).finish(), id);
    if (reply.isStatus()) {
        const SFTPStatusError s = reply.status();
        if (s.code == StatusEof)
            return {};
        throw s;
    }
    if (reply.type != Name)
        failWith(reply);
    SFTPPacketReader r(reply.body.constData(), reply.body.size());
    const quint32 count = r.u32();
    // Every entry takes at least twelve bytes (two empty strings and a flag word).
    if (static_cast<quint64>(count) * 12 > static_cast<quint64>(r.remaining()))
        throw SFTPProtocolError("the server sent a malformed directory listing");
    QList<SFTPName> names;
    names.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        SFTPName n;
        n.fileName = r.text();
        n.longName = r.text();
        n.attributes = r.attributes();
        names.append(std::move(n));
    }
    return names;
}

QString SFTPClient::realPath(const QString &path) {
    const quint32 id = nextId();
    const SFTPReply reply = call(SFTPPacketWriter(Realpath).u32(id).text(path).finish(), id);
    if (reply.type != Name)
        failWith(reply);
    SFTPPacketReader r(reply.body.constData(), reply.body.size());
    if (r.u32() < 1)
        throw SFTPProtocolError("the server answered the path request with no name");
    return r.text();
}

void SFTPClient::makeDirectory(const QString &path, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Mkdir).u32(id).text(path).attributes(attributes).finish(), id));
}

void SFTPClient::removeDirectory(const QString &path) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Rmdir).u32(id).text(path).finish(), id));
}

void SFTPClient::removeFile(const QString &path) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Remove).u32(id).text(path).finish(), id));
}

void SFTPClient::rename(const QString &from, const QString &to) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Rename).u32(id).text(from).text(to).finish(), id));
}

void SFTPClient::posixRename(const QString &from, const QString &to) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Extended)
                      .u32(id)
                      .text(QStringLiteral("posix-rename@openssh.com"))
                      .text(from)
                      .text(to)
                      .finish(),
                  id));
}

void SFTPClient::setAttributes(const QString &path, const SFTPAttributes &attributes) {
    const quint32 id = nextId();
    expectOk(call(SFTPPacketWriter(Setstat).u32(id).text(path).attributes(attributes).finish(), id));
}

} // namespace TrevantaKit
