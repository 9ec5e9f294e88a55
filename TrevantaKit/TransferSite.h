#pragma once

#include "TrevantaKit/TransferProtocolKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <limits>
#include <optional>

namespace TrevantaKit {

// Where a transfer session connects to and how it logs in. It never holds a secret: the password
// or key passphrase is handed to the session's connect step on its own.
struct TransferSite {
    enum class AuthMethod { password, privateKey };

    QUuid id;
    QString name;
    TransferProtocolKind transferProtocol = TransferProtocolKind::sftp;
    QString host;
    qint64 port = 22;
    QString username;
    AuthMethod authMethod = AuthMethod::password;
    QString privateKeyPath;
    QString remotePath;
    qint64 connectionTimeout = 15;

    // The longest connect time limit, in seconds, whose count of nanoseconds still fits in 64 bits
    // (about 292 years); a longer one is this one. Reading and making a site cap it, so the connect
    // step can do arithmetic with it.
    static constexpr qint64 maxConnectionTimeout = std::numeric_limits<qint64>::max() / 1'000'000'000;

    TransferSite();
    // An absent port is the protocol's default port.
    TransferSite(const QUuid &id, const QString &name, TransferProtocolKind transferProtocol,
                 const QString &host, std::optional<qint64> port, const QString &username,
                 AuthMethod authMethod, const QString &privateKeyPath, const QString &remotePath,
                 qint64 connectionTimeout = 15);

    bool operator==(const TransferSite &other) const = default;

    QString displayName() const;
    QString endpointKey() const;
    bool validated() const;
    QString expandedKeyPath() const;
    std::optional<QString> trimmedRemotePath() const;
    QString summaryLine() const;

    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    // A key of the wrong JSON type, an unknown protocol or method text, or an id that is not a UUID
    // fails the whole record; absent or null keys take their defaults.
    static std::optional<TransferSite> fromJson(const QJsonObject &object, QString *error = nullptr);
    static std::optional<TransferSite> fromJsonText(const QByteArray &text, QString *error = nullptr);
};

namespace AuthMethods {
QList<TransferSite::AuthMethod> allCases();
QString rawValue(TransferSite::AuthMethod method);
QString displayName(TransferSite::AuthMethod method);
std::optional<TransferSite::AuthMethod> fromRawValue(const QString &text);
} // namespace AuthMethods

// The standard upper-case text form of a UUID, without braces.
QString uuidText(const QUuid &id);

} // namespace TrevantaKit
