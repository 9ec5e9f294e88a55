/*
 * Derives the texts, checks and JSON form of a connection record. Names and paths are stored as
 * given and trimmed at the point of use. Reading JSON goes from bytes to object to site, and the
 * small readers at the top report a failure through one optional error text. The default port
 * depends on the protocol, so the protocol has to be known before the port is filled in.
 */
#include "TrevantaKit/TransferSite.h"

#include "TrevantaKit/Whitespace.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TrevantaKit {

namespace {

const QString kEmDash = QStringLiteral("\u2014");

// The home folder of a named user, or nothing when there is no such user.
std::optional<QString> homeOfUser(const QString &user) {
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, and the fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *result = nullptr;
    // getpwnam_r reports an unknown user as success with a null result, so both are tested.
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::nullopt;
    // pw_dir points into the local buffer, so the text is copied out before the buffer goes.
    return QString::fromLocal8Bit(result->pw_dir);
}

bool isUuidText(const QString &text) {
    // \A and \z tie the pattern to the whole text; a closing $ would also let a final line break
    // through.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

void setError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

// Reads a string key; absent or null leaves the fallback. False on a value of another type.
bool readString(const QJsonObject &object, const QString &key, QString &out, QString *error) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        setError(error, QStringLiteral("Expected a string for key \"%1\"").arg(key));
        return false;
    }
    out = value.toString();
    return true;
}

bool readOptionalString(const QJsonObject &object, const QString &key, std::optional<QString> &out,
                        QString *error) {
    QString text;
    // Cleared first, because fromJson passes the same variable for several keys and an absent one
    // must not show the previous key's text.
    out.reset();
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!readString(object, key, text, error))
        return false;
    out = text;
    return true;
}

bool readInteger(const QJsonObject &object, const QString &key, qint64 &out, QString *error) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: only a whole number inside the 64-bit range is an integer.
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 ||
        number > 9.2e18) {
        setError(error, QStringLiteral("Expected an integer for key \"%1\"").arg(key));
        return false;
    }
    out = static_cast<qint64>(number);
    return true;
}

} // namespace

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TransferSite::TransferSite() : id(QUuid::createUuid()) {}

// The default port follows the protocol argument; a given port is stored as it is, and validated
// judges its range.
TransferSite::TransferSite(const QUuid &id, const QString &name, TransferProtocolKind transferProtocol,
                           const QString &host, std::optional<qint64> port, const QString &username,
                           AuthMethod authMethod, const QString &privateKeyPath, const QString &remotePath,
                           qint64 connectionTimeout)
    : id(id), name(name), transferProtocol(transferProtocol), host(host),
      port(port.value_or(TransferProtocolKinds::defaultPort(transferProtocol))), username(username),
      authMethod(authMethod), privateKeyPath(privateKeyPath), remotePath(remotePath),
      connectionTimeout(std::min(connectionTimeout, maxConnectionTimeout)) {}

QString TransferSite::displayName() const {
    const QString trimmedName = Whitespace::trimmed(name);
    if (!trimmedName.isEmpty())
        return trimmedName;
    if (!host.isEmpty())
        return host;
    return QStringLiteral("New Site");
}

// Identifies the endpoint by protocol, user, host and port, so two sites that differ just in name,
// id or login method share a key. User "Backup " on host "Files" at port 22 ends in
// "backup@files:22".
QString TransferSite::endpointKey() const {
    return TransferProtocolKinds::rawValue(transferProtocol) + QStringLiteral("://") +
           Whitespace::trimmed(username).toLower() + QLatin1Char('@') + Whitespace::trimmed(host).toLower() +
           QLatin1Char(':') + QString::number(port);
}

// The port needs its range test because it is held in 64 bits and JSON reading accepts whole
// numbers far beyond 65535. Login method and key path play no part.
bool TransferSite::validated() const {
    return !Whitespace::trimmed(host).isEmpty() && !Whitespace::trimmed(username).isEmpty() && port >= 1 &&
           port <= 65535;
}

// In "~/k" the slash is at index 1, which leaves the user empty and picks the current home. In
// "~backup/k" it is at 7, so mid(1, 6) gives "backup" and the rest is "/k". Without a slash, the
// length of -1 takes everything after the tilde.
QString TransferSite::expandedKeyPath() const {
    if (privateKeyPath.isEmpty() || !privateKeyPath.startsWith(QLatin1Char('~')))
        return privateKeyPath;
    const qsizetype slash = privateKeyPath.indexOf(QLatin1Char('/'));
    const QString user = privateKeyPath.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : privateKeyPath.mid(slash);
    std::optional<QString> home =
        user.isEmpty() ? std::optional<QString>(QDir::homePath()) : homeOfUser(user);
    if (!home)
        return privateKeyPath; // an unknown user's "~name" stays as written
    QString base = *home;
    // The rest brings its own slash, so "/home/backup/" is cut to "/home/backup" first; the size
    // test keeps a home of "/" from becoming empty.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + rest;
}

// A path of blanks counts as none, which makes TransferSession::initialDirectory fall back to the
// start folder.
std::optional<QString> TransferSite::trimmedRemotePath() const {
    const QString trimmed = Whitespace::trimmed(remotePath);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString TransferSite::summaryLine() const {
    return (username.isEmpty() ? kEmDash : username) + QLatin1Char('@') + (host.isEmpty() ? kEmDash : host) +
           QLatin1Char(':') + QString::number(port) + QStringLiteral(" \u00B7 ") +
           TransferProtocolKinds::rawValue(transferProtocol);
}

// fromJson looks these keys up by the same names, so a renamed key must change in both, and
// records saved under the old name would read as defaults.
QJsonObject TransferSite::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("transferProtocol"), TransferProtocolKinds::rawValue(transferProtocol));
    object.insert(QStringLiteral("host"), host);
    object.insert(QStringLiteral("port"), port);
    object.insert(QStringLiteral("username"), username);
    object.insert(QStringLiteral("authMethod"), AuthMethods::rawValue(authMethod));
    object.insert(QStringLiteral("privateKeyPath"), privateKeyPath);
    object.insert(QStringLiteral("remotePath"), remotePath);
    object.insert(QStringLiteral("connectionTimeout"), connectionTimeout);
    return object;
}

QByteArray TransferSite::toJsonText() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<TransferSite> TransferSite::fromJson(const QJsonObject &object, QString *error) {
    // The default site supplies a new random id and the values that absent keys keep. Failures
    // return nothing, so a half-read site doesn't reach the caller.
    TransferSite site;
    std::optional<QString> text;

    // The protocol comes first: the default port follows it.
    if (!readOptionalString(object, QStringLiteral("transferProtocol"), text, error))
        return std::nullopt;
    if (text) {
        const auto kind = TransferProtocolKinds::fromRawValue(*text);
        if (!kind) {
            setError(error,
                     QStringLiteral("Cannot initialize TransferProtocolKind from invalid String value %1")
                         .arg(*text));
            return std::nullopt;
        }
        site.transferProtocol = *kind;
    }

    if (!readOptionalString(object, QStringLiteral("id"), text, error))
        return std::nullopt;
    if (text) {
        // Tested first, since QUuid::fromString also accepts braces and answers bad text with a
        // null id instead of an error.
        if (!isUuidText(*text)) {
            setError(error, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
            return std::nullopt;
        }
        site.id = QUuid::fromString(*text);
    }

    if (!readString(object, QStringLiteral("name"), site.name, error) ||
        !readString(object, QStringLiteral("host"), site.host, error))
        return std::nullopt;

    // Must sit between the protocol and the port: readInteger leaves the value alone for an absent
    // key, so this default is what remains.
    site.port = TransferProtocolKinds::defaultPort(site.transferProtocol);
    if (!readInteger(object, QStringLiteral("port"), site.port, error) ||
        !readString(object, QStringLiteral("username"), site.username, error))
        return std::nullopt;

    if (!readOptionalString(object, QStringLiteral("authMethod"), text, error))
        return std::nullopt;
    if (text) {
        const auto method = AuthMethods::fromRawValue(*text);
        if (!method) {
            setError(error,
                     QStringLiteral("Cannot initialize AuthMethod from invalid String value %1").arg(*text));
            return std::nullopt;
        }
        site.authMethod = *method;
    }

    if (!readString(object, QStringLiteral("privateKeyPath"), site.privateKeyPath, error) ||
        !readString(object, QStringLiteral("remotePath"), site.remotePath, error) ||
        !readInteger(object, QStringLiteral("connectionTimeout"), site.connectionTimeout, error))
        return std::nullopt;
    // The reader wrote the field directly, past the constructor's cap, so the cap is applied
    // again.
    site.connectionTimeout = std::min(site.connectionTimeout, maxConnectionTimeout);
    return site;
}

std::optional<TransferSite> TransferSite::fromJsonText(const QByteArray &text, QString *error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, QStringLiteral("Expected to decode a dictionary"));
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}

namespace AuthMethods {

QList<TransferSite::AuthMethod> allCases() {
    return {TransferSite::AuthMethod::password, TransferSite::AuthMethod::privateKey};
}

// toJson stores these texts and fromRawValue matches them exactly, case included, so a changed
// spelling makes saved records fail to read.
QString rawValue(TransferSite::AuthMethod method) {
    return method == TransferSite::AuthMethod::password ? QStringLiteral("password")
                                                        : QStringLiteral("privateKey");
}

QString displayName(TransferSite::AuthMethod method) {
    return method == TransferSite::AuthMethod::password ? QStringLiteral("Password")
                                                        : QStringLiteral("SSH Private Key");
}

std::optional<TransferSite::AuthMethod> fromRawValue(const QString &text) {
    if (text == QLatin1String("password"))
        return TransferSite::AuthMethod::password;
    if (text == QLatin1String("privateKey"))
        return TransferSite::AuthMethod::privateKey;
    return std::nullopt;
}

} // namespace AuthMethods

} // namespace TrevantaKit
