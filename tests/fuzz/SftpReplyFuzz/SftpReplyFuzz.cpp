// Bytes a server could send, taken apart the ways the SFTP client takes them apart: as a stream of
// packets, each decoded as every kind of reply, and as a bare packet body read field by field. Nothing
// may crash, hang or read past the bytes; attributes that decode must encode back to the same values.
#include "TrevantaKit/Backends/SFTPPacket.h"
#include "TrevantaKit/Backends/SFTPReply.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace TrevantaKit;

namespace {

template <class F> void tolerant(F &&decode) {
    try {
        decode();
    } catch (const SFTPProtocolError &) {
    } catch (const SFTPStatusError &) {
    }
}

void decodeEveryWay(const SFTPReply &reply) {
    tolerant([&] { (void)reply.isEndOfFile(); });
    tolerant([&] { (void)reply.status(); });
    tolerant([&] { reply.expectOk(); });
    tolerant([&] { (void)reply.handle(); });
    tolerant([&] { (void)reply.attributes(); });
    tolerant([&] {
        const QByteArrayView bytes = reply.data();
        // The view must lie inside the reply's own body.
        if (bytes.size() > reply.body.size() ||
            (bytes.size() > 0 && (bytes.data() < reply.body.data() ||
                                  bytes.data() + bytes.size() > reply.body.data() + reply.body.size())))
            std::abort();
    });
    tolerant([&] { (void)reply.names(); });
    tolerant([&] { (void)reply.firstName(); });
    tolerant([&] { (void)reply.versionExtensions(); });
}

bool sameAttributes(const SFTPAttributes &a, const SFTPAttributes &b) {
    return a.size == b.size && a.uid == b.uid && a.gid == b.gid && a.permissions == b.permissions &&
           a.accessTime == b.accessTime && a.modificationTime == b.modificationTime;
}

// Reads fields in an order the bytes choose: the first byte of each step picks the field.
void readFieldByField(const char *data, qsizetype size) {
    if (size < 1)
        return;
    const auto *plan = reinterpret_cast<const unsigned char *>(data);
    const qsizetype planLength = std::min<qsizetype>(size, 8);
    SFTPPacketReader r(data + planLength, size - planLength);
    for (qsizetype step = 0; step < planLength; ++step) {
        try {
            switch (plan[step] % 6) {
            case 0:
                r.u8();
                break;
            case 1:
                r.u32();
                break;
            case 2:
                r.u64();
                break;
            case 3:
                r.string();
                break;
            case 4:
                r.text();
                break;
            case 5: {
                const SFTPAttributes attributes = r.attributes();
                QByteArray packet = SFTPPacketWriter(105).attributes(attributes).finish();
                SFTPPacketReader back(packet.constData() + 5, packet.size() - 5);
                if (!sameAttributes(back.attributes(), attributes) || back.remaining() != 0)
                    std::abort();
                break;
            }
            }
        } catch (const SFTPProtocolError &) {
            return;
        }
        if (r.remaining() < 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto *bytes = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qsizetype>(size);
    qsizetype at = 0;
    while (at < length) {
        qsizetype consumed = 0;
        std::optional<SFTPReply> reply;
        try {
            reply = SFTPReply::frame(bytes + at, length - at, &consumed);
        } catch (const SFTPProtocolError &) {
            break;
        }
        if (!reply)
            break;
        if (consumed < 9 || consumed > length - at)
            std::abort();
        decodeEveryWay(*reply);
        at += consumed;
    }
    readFieldByField(bytes, length);
    return 0;
}
