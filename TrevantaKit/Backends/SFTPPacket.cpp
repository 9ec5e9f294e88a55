/*
 * Turns values into the bytes of an SFTP packet and back, with numbers in big-endian order. The
 * writer appends fields behind a blank length word that is filled in last. The reader moves one
 * position through a packet body, so fields must be read in the order they were sent, and a read
 * past the end throws SFTPProtocolError.
 */
#include "TrevantaKit/Backends/SFTPPacket.h"

#include <QtEndian>

namespace TrevantaKit {

namespace {
// One bit per group of fields. The word with these bits leads the block, and the groups present
// follow in this order.
enum : quint32 {
    AttrSize = 0x1,
    AttrUidGid = 0x2,
    AttrPermissions = 0x4,
    AttrAcModTime = 0x8,
    AttrExtended = 0x80000000u,
};
}

// Four zero bytes hold the place of the length until finish() knows it.
SFTPPacketWriter::SFTPPacketWriter(quint8 type, qsizetype reserve) {
    bytes_.reserve(reserve + 5);
    bytes_.append(4, '\0');
    bytes_.append(static_cast<char>(type));
}

SFTPPacketWriter &SFTPPacketWriter::u8(quint8 value) {
    bytes_.append(static_cast<char>(value));
    return *this;
}

SFTPPacketWriter &SFTPPacketWriter::u32(quint32 value) {
    char b[4];
    qToBigEndian(value, b);
    bytes_.append(b, 4);
    return *this;
}

SFTPPacketWriter &SFTPPacketWriter::u64(quint64 value) {
    char b[8];
    qToBigEndian(value, b);
    bytes_.append(b, 8);
    return *this;
}

SFTPPacketWriter &SFTPPacketWriter::string(const char *data, qsizetype size) {
    u32(static_cast<quint32>(size));
    bytes_.append(data, size);
    return *this;
}

SFTPPacketWriter &SFTPPacketWriter::string(const QByteArray &bytes) {
    return string(bytes.constData(), bytes.size());
}

SFTPPacketWriter &SFTPPacketWriter::text(const QString &value) {
    return string(value.toUtf8());
}

// One bit covers both ids, and one covers both times, so half a pair is left out altogether. With
// only size and permissions set, the flags are 0x1 | 0x4 = 0x5, followed by eight bytes and then
// four.
SFTPPacketWriter &SFTPPacketWriter::attributes(const SFTPAttributes &a) {
    quint32 flags = 0;
    if (a.size)
        flags |= AttrSize;
    if (a.uid && a.gid)
        flags |= AttrUidGid;
    if (a.permissions)
        flags |= AttrPermissions;
    if (a.accessTime && a.modificationTime)
        flags |= AttrAcModTime;
    u32(flags);
    if (flags & AttrSize)
        u64(*a.size);
    if (flags & AttrUidGid)
        u32(*a.uid).u32(*a.gid);
    if (flags & AttrPermissions)
        u32(*a.permissions);
    if (flags & AttrAcModTime)
        u32(*a.accessTime).u32(*a.modificationTime);
    return *this;
}

// The length doesn't count its own four bytes: a type and one u32 make nine bytes in all and a
// length of 5. The buffer is moved out, so the writer is spent afterwards.
QByteArray SFTPPacketWriter::finish() {
    qToBigEndian(static_cast<quint32>(bytes_.size() - 4), bytes_.data());
    return std::move(bytes_);
}

// Comparing with the bytes left, instead of adding count to pos_, means a huge count can't
// overflow the sum.
void SFTPPacketReader::need(qsizetype count) const {
    if (count < 0 || count > size_ - pos_)
        throw SFTPProtocolError("the server sent a truncated or malformed SFTP reply");
}

quint8 SFTPPacketReader::u8() {
    need(1);
    return static_cast<quint8>(data_[pos_++]);
}

quint32 SFTPPacketReader::u32() {
    need(4);
    const quint32 v = qFromBigEndian<quint32>(data_ + pos_);
    pos_ += 4;
    return v;
}

quint64 SFTPPacketReader::u64() {
    need(8);
    const quint64 v = qFromBigEndian<quint64>(data_ + pos_);
    pos_ += 8;
    return v;
}

QByteArray SFTPPacketReader::string() {
    return stringView().toByteArray();
}

// The view borrows the packet's memory and must not outlive it.
QByteArrayView SFTPPacketReader::stringView() {
    const quint32 length = u32();
    need(static_cast<qsizetype>(length));
    const QByteArrayView out(data_ + pos_, static_cast<qsizetype>(length));
    pos_ += length;
    return out;
}

QString SFTPPacketReader::text() {
    return QString::fromUtf8(stringView());
}

SFTPAttributes SFTPPacketReader::attributes() {
    SFTPAttributes a;
    const quint32 flags = u32();
    if (flags & AttrSize)
        a.size = u64();
    if (flags & AttrUidGid) {
        a.uid = u32();
        a.gid = u32();
    }
    if (flags & AttrPermissions)
        a.permissions = u32();
    if (flags & AttrAcModTime) {
        a.accessTime = u32();
        a.modificationTime = u32();
    }
    if (flags & AttrExtended) {
        const quint32 count = u32();
        // Each pair takes at least eight bytes, so the count cannot promise more than is there.
        if (static_cast<quint64>(count) * 8 > static_cast<quint64>(remaining()))
            throw SFTPProtocolError("the server sent a malformed attribute block");
        // The pairs are read only to get past them; otherwise the next entry of a listing would
        // start inside this block.
        for (quint32 i = 0; i < count; ++i) {
            string();
            string();
        }
    }
    return a;
}

} // namespace TrevantaKit
