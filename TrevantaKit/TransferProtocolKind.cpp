/*
 * Names the transfer protocols, gives their usual ports and says which of them can be used.
 * rawValue() and fromRawValue() must spell the names alike, or a written name could not be read
 * back.
 */
#include "TrevantaKit/TransferProtocolKind.h"

namespace TrevantaKit::TransferProtocolKinds {

QList<TransferProtocolKind> allCases() {
    return {TransferProtocolKind::sftp, TransferProtocolKind::ftp};
}

QString rawValue(TransferProtocolKind kind) {
    return kind == TransferProtocolKind::sftp ? QStringLiteral("SFTP") : QStringLiteral("FTP");
}

QString displayName(TransferProtocolKind kind) {
    return rawValue(kind);
}

std::optional<TransferProtocolKind> fromRawValue(const QString &text) {
    if (text == QLatin1String("SFTP"))
        return TransferProtocolKind::sftp;
    if (text == QLatin1String("FTP"))
        return TransferProtocolKind::ftp;
    return std::nullopt;
}

qint64 defaultPort(TransferProtocolKind kind) {
    return kind == TransferProtocolKind::sftp ? 22 : 21;
}

bool isImplemented(TransferProtocolKind kind) {
    // A session for a kind that is false here has no support yet, though its name and port are
    // known.
    return kind == TransferProtocolKind::sftp;
}

} // namespace TrevantaKit::TransferProtocolKinds
