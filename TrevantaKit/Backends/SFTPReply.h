#pragma once

#include "TrevantaKit/Backends/SFTPPacket.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace TrevantaKit {

// A failure status answered by the server, with its code and message kept for the error texts.
struct SFTPStatusError {
    quint32 code = 0;
    QString message;
};

// The size and free space of the file system that holds a path (statvfs@openssh.com), in bytes.
struct SFTPDiskFigures {
    quint64 size = 0;
    // What an unprivileged account may still write.
    quint64 free = 0;
};

struct SFTPName {
    QString fileName;
    QString longName;
    SFTPAttributes attributes;
};

// One packet from the server: its type, its request id (the version word of a version reply) and
// the rest of its body. The body is a view into the bytes it was read from, so a reply is used at
// once and never kept. Every decoder checks the type and each length against what is there; a
// reply that doesn't hold what its type promises throws SFTPProtocolError.
struct SFTPReply {
    enum Type : quint8 {
        Version = 2,
        Status = 101,
        Handle = 102,
        Data = 103,
        Name = 104,
        Attrs = 105,
        ExtendedReply = 201,
    };
    static constexpr quint32 StatusOk = 0;
    static constexpr quint32 StatusEof = 1;
    // Nothing the client asks for needs a longer packet.
    static constexpr quint32 maxPacketLength = 1024 * 1024;

    quint8 type = 0;
    quint32 id = 0;
    QByteArrayView body;

    // The first packet in [data, data + size): nothing while it is incomplete. Throws
    // SFTPProtocolError for a length no packet can have. *consumed is the packet's whole length.
    static std::optional<SFTPReply> frame(const char *data, qsizetype size, qsizetype *consumed);

    bool isStatus() const { return type == Status; }
    bool isEndOfFile() const;
    // A status reply's code and message.
    SFTPStatusError status() const;
    // Throws the status of a status reply, SFTPProtocolError for anything else.
    [[noreturn]] void fail() const;
    // Throws unless this is a status reply with code 0.
    void expectOk() const;
    QByteArray handle() const;
    SFTPAttributes attributes() const;
    // The bytes of a data reply, as a view into the body.
    QByteArrayView data() const;
    // The entries of a name reply; an end-of-file status gives none.
    QList<SFTPName> names() const;
    // The one name of an answer to a path request.
    QString firstName() const;
    // The figures of an extended reply to statvfs@openssh.com.
    SFTPDiskFigures diskFigures() const;
    // The extension pairs of a version reply whose data is "1", by name.
    QList<QByteArray> versionExtensions() const;
};

} // namespace TrevantaKit
