#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace TrevantaKit {

enum class TransferProtocolKind { sftp, ftp };

namespace TransferProtocolKinds {
QList<TransferProtocolKind> allCases();
// "SFTP" or "FTP": the raw value, the identity and the label at once.
QString rawValue(TransferProtocolKind kind);
QString displayName(TransferProtocolKind kind);
// Exactly "SFTP" or "FTP", case-sensitive.
std::optional<TransferProtocolKind> fromRawValue(const QString &text);
qint64 defaultPort(TransferProtocolKind kind);
bool isImplemented(TransferProtocolKind kind);
} // namespace TransferProtocolKinds

} // namespace TrevantaKit
