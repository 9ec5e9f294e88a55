/*
 * Cuts single replies out of the bytes received from an SFTP server and reads their contents by
 * type. frame() comes first and yields the type, the id and a view of the body; the other methods
 * each parse that body afresh, so calling one doesn't disturb another. A reply of the wrong type
 * throws: as the server's own status where it sent one, or else as a protocol error.
 */
#include "TrevantaKit/Backends/SFTPReply.h"

#include <QtEndian>

namespace TrevantaKit {

namespace {
// A handle is the server's own token; real servers use a few bytes.
constexpr qsizetype kMaxHandle = 256;

SFTPPacketReader readerOf(QByteArrayView body) {
    return SFTPPacketReader(body.data(), body.size());
}
} // namespace

// Gives nothing while the packet is incomplete, leaving consumed untouched, so the caller can try
// again with more bytes. The body points into data and is valid only as long as that buffer. A
// status with just a code has length 9: type, id and four body bytes, with 13 consumed.
std::optional<SFTPReply> SFTPReply::frame(const char *data, qsizetype size, qsizetype *consumed) {
    if (size < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(data);
    // Five bytes are the least, for the type and the id. Checking the upper bound before the wait
    // below keeps a bogus length from making the caller gather bytes without end.
    if (length < 5 || length > maxPacketLength)
        throw SFTPProtocolError("the server sent an SFTP packet of impossible length");
    if (size - 4 < static_cast<qsizetype>(length))
        return std::nullopt;
    SFTPReply reply;
    reply.type = static_cast<quint8>(data[4]);
    reply.id = qFromBigEndian<quint32>(data + 5);
    reply.body = QByteArrayView(data + 9, static_cast<qsizetype>(length) - 5);
    *consumed = 4 + static_cast<qsizetype>(length);
    return reply;
}

bool SFTPReply::isEndOfFile() const {
    return isStatus() && status().code == StatusEof;
}

SFTPStatusError SFTPReply::status() const {
    if (type != Status)
        throw SFTPProtocolError("the server sent an unexpected SFTP reply");
    SFTPPacketReader r = readerOf(body);
    SFTPStatusError s;
    s.code = r.u32();
    // Some servers end the reply after the code.
    if (r.remaining() > 0)
        s.message = r.text();
    return s;
}

// Never returns: a status is thrown whatever its code, since the caller wanted another type of
// reply.
void SFTPReply::fail() const {
    if (isStatus())
        throw status();
    throw SFTPProtocolError("the server sent an unexpected SFTP reply");
}

void SFTPReply::expectOk() const {
    const SFTPStatusError s = status();
    if (s.code != StatusOk)
        throw s;
}

QByteArray SFTPReply::handle() const {
    if (type != Handle)
        fail();
    SFTPPacketReader r = readerOf(body);
    QByteArray handle = r.string();
    if (handle.size() > kMaxHandle)
        throw SFTPProtocolError("the server sent an oversized file handle");
    return handle;
}

SFTPAttributes SFTPReply::attributes() const {
    if (type != Attrs)
        fail();
    SFTPPacketReader r = readerOf(body);
    return r.attributes();
}

// A view into the reply's buffer, not a copy; it must be used while that buffer is unchanged.
QByteArrayView SFTPReply::data() const {
    if (type != Data)
        fail();
    SFTPPacketReader r = readerOf(body);
    return r.stringView();
}

QList<SFTPName> SFTPReply::names() const {
    if (isStatus()) {
        const SFTPStatusError s = status();
        // End of file here means that the listing has no more entries, so it gives an empty list
        // instead of an error.
        if (s.code == StatusEof)
            return {};
        throw s;
    }
    if (type != Name)
        fail();
    SFTPPacketReader r = readerOf(body);
    const quint32 count = r.u32();
    // Every entry takes at least twelve bytes (two empty strings and a flag word).
    if (static_cast<quint64>(count) * 12 > static_cast<quint64>(r.remaining()))
        throw SFTPProtocolError("the server sent a malformed directory listing");
    QList<SFTPName> names;
    // Reserving is left until the count has been checked against the bytes present, so a false
    // count can't claim a huge allocation.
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

QString SFTPReply::firstName() const {
    if (type != Name)
        fail();
    SFTPPacketReader r = readerOf(body);
    if (r.u32() < 1)
        throw SFTPProtocolError("the server answered the path request with no name");
    return r.text();
}

// The fields come in a fixed order, so the unused ones must still be read. With fragments of 4096
// bytes, 1000 blocks and 250 available, the result is 4096000 and 1024000 bytes.
SFTPDiskFigures SFTPReply::diskFigures() const {
    if (type != ExtendedReply)
        fail();
    SFTPPacketReader r = readerOf(body);
    r.u64(); // the block size; the figures are counted in fragments
    const quint64 fragment = r.u64();
    const quint64 blocks = r.u64();
    r.u64(); // free blocks, the administrator's reserve included
    const quint64 available = r.u64();
    return SFTPDiskFigures{fragment * blocks, fragment * available};
}

// frame() has already taken the four bytes after the type as the id, so the body starts at the
// extension pairs. Only names whose data is exactly "1" are kept; a pair cut short throws.
QList<QByteArray> SFTPReply::versionExtensions() const {
    if (type != Version)
        throw SFTPProtocolError("the server did not answer the SFTP version request");
    SFTPPacketReader r = readerOf(body);
    QList<QByteArray> names;
    while (r.remaining() > 0) {
        QByteArray name = r.string();
        const QByteArrayView data = r.stringView();
        if (data == "1")
            names.append(std::move(name));
    }
    return names;
}

} // namespace TrevantaKit
