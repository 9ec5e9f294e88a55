#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <stdexcept>

namespace TrevantaKit {

// The attribute block of SFTP version 3; a field is present when the server sent it.
struct SFTPAttributes {
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions;
    std::optional<quint32> accessTime;
    std::optional<quint32> modificationTime;
};

// A reply the client could not make sense of, or a channel that broke: the SFTP stream is gone.
class SFTPProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server gave no answer within the time allowed; the stream is given up like a broken one.
class SFTPTimeout : public SFTPProtocolError {
public:
    using SFTPProtocolError::SFTPProtocolError;
};

// Builds one SFTP packet: the length word is put in front by finish().
class SFTPPacketWriter {
public:
    explicit SFTPPacketWriter(quint8 type, qsizetype reserve = 64);
    SFTPPacketWriter &u8(quint8 value);
    SFTPPacketWriter &u32(quint32 value);
    SFTPPacketWriter &u64(quint64 value);
    SFTPPacketWriter &string(const QByteArray &bytes);
    SFTPPacketWriter &string(const char *data, qsizetype size);
    SFTPPacketWriter &text(const QString &value); // UTF-8
    SFTPPacketWriter &attributes(const SFTPAttributes &attributes);
    QByteArray finish();

private:
    QByteArray bytes_;
};

// Reads fields from a packet body that came from the server. Every length and count is checked
// against what is actually there, so a hostile reply can only fail, never overrun.
class SFTPPacketReader {
public:
    SFTPPacketReader(const char *data, qsizetype size) : data_(data), size_(size) {}
    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    // The same bytes as string(), as a view into the packet.
    QByteArrayView stringView();
    QString text(); // UTF-8
    SFTPAttributes attributes();
    qsizetype remaining() const { return size_ - pos_; }

private:
    void need(qsizetype count) const;
    const char *data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

} // namespace TrevantaKit
