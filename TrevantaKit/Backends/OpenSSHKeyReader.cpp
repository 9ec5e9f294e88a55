#include "TrevantaKit/Backends/OpenSSHKeyReader.h"

#include "TrevantaKit/Backends/SFTPPacket.h"

#include <QByteArray>

namespace TrevantaKit::OpenSSHKeyReader {

std::optional<QString> keyType(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(openingMarker) || !trimmed.endsWith(closingMarker) ||
        trimmed.size() < openingMarker.size() + closingMarker.size())
        return std::nullopt;
    QString body =
        trimmed.mid(openingMarker.size(), trimmed.size() - openingMarker.size() - closingMarker.size());
    body.remove(QLatin1Char('\n'));
    body.remove(QLatin1Char('\r'));
    const auto decoded =
        QByteArray::fromBase64Encoding(body.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &blob = *decoded;
    static const QByteArray magic("openssh-key-v1\0", 15);
    if (!blob.startsWith(magic))
        return std::nullopt;
    try {
        SFTPPacketReader r(blob.constData() + magic.size(), blob.size() - magic.size());
        r.string(); // cipher name
        r.string(); // KDF name
        r.string(); // KDF options
        if (r.u32() < 1)
            return std::nullopt;
        const QByteArray publicKey = r.string();
        SFTPPacketReader key(publicKey.constData(), publicKey.size());
        const QByteArray type = key.string();
        if (type.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(type);
    } catch (const SFTPProtocolError &) {
        return std::nullopt;
    }
}

} // namespace TrevantaKit::OpenSSHKeyReader
