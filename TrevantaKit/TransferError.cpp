/*
 * Builds the session layer's errors and the sentences shown for them. Each factory sets the case,
 * fills the fields that case uses and then calls finish(), which stores the description as UTF-8
 * for what(). errorDescription() and recoverySuggestion() choose their text by the case, and
 * describe() turns a caught exception of whatever kind into text.
 */
#include "TrevantaKit/TransferError.h"

#include <QFileInfo>

namespace TrevantaKit {

namespace {
const QString kDash = QStringLiteral(" \u2014 ");
}

TransferError TransferError::invalidSite(const QString &reason) {
    TransferError e(Case::invalidSite);
    e.text_ = reason;
    e.finish();
    return e;
}

TransferError TransferError::protocolNotImplemented(TransferProtocolKind kind) {
    TransferError e(Case::protocolNotImplemented);
    e.kind_ = kind;
    e.finish();
    return e;
}

TransferError TransferError::connectionFailed(const QString &host, qint64 port, const QString &detail) {
    TransferError e(Case::connectionFailed);
    e.host_ = host;
    e.port_ = port;
    e.text_ = detail;
    e.finish();
    return e;
}

// Gives just the detail, not an error. It starts in lower case because it is meant to follow the
// dash in "Authentication failed — ".
QString TransferError::refusalText(bool byKey, const QString &user) {
    if (byKey)
        return QStringLiteral(
                   "the computer did not accept this key for “%1”. Check the user name, and that the "
                   "key is authorized for that account there.")
            .arg(user);
    // The user name is not used here; only the text for a key names it.
    return QStringLiteral(
        "the computer did not accept this user name and password. Check both: the name of a "
        "user account on that computer, and that account's own password.");
}

TransferError TransferError::authenticationFailed(const QString &detail) {
    TransferError e(Case::authenticationFailed);
    e.text_ = detail;
    e.finish();
    return e;
}

TransferError TransferError::keyFileUnreadable(const QString &path, const QString &detail) {
    TransferError e(Case::keyFileUnreadable);
    e.path_ = path;
    e.text_ = detail;
    e.finish();
    return e;
}

TransferError TransferError::unsupportedKeyType(const QString &text) {
    TransferError e(Case::unsupportedKeyType);
    e.text_ = text;
    e.finish();
    return e;
}

TransferError TransferError::sessionFailed(const QString &detail) {
    TransferError e(Case::sessionFailed);
    e.text_ = detail;
    e.finish();
    return e;
}

// Here the code is the name of a status, as statusCodeName() gives it, and an empty detail is
// allowed.
TransferError TransferError::remote(const QString &code, const QString &path, const QString &detail) {
    TransferError e(Case::remote);
    e.code_ = code;
    e.path_ = path;
    e.text_ = detail;
    e.finish();
    return e;
}

TransferError TransferError::localFileNotFound(const QString &filePath) {
    TransferError e(Case::localFileNotFound);
    e.path_ = filePath;
    e.finish();
    return e;
}

TransferError TransferError::localWriteFailed(const QString &filePath, const QString &reason) {
    TransferError e(Case::localWriteFailed);
    e.path_ = filePath;
    e.text_ = reason;
    e.finish();
    return e;
}

TransferError TransferError::underlying(const QString &text) {
    TransferError e(Case::underlying);
    e.text_ = text;
    e.finish();
    return e;
}

TransferError TransferError::notConnected() {
    TransferError e(Case::notConnected);
    e.finish();
    return e;
}

TransferError TransferError::cancelled() {
    TransferError e(Case::cancelled);
    e.finish();
    return e;
}

// Must come last in a factory: the description is built from the fields as they are now, and
// what() returns a pointer into the stored bytes. Without this call what() would give an empty
// text, and a field set afterwards would be missing from it.
void TransferError::finish() {
    utf8_ = errorDescription().toUtf8();
}

QString TransferError::errorDescription() const {
    switch (case_) {
    case Case::invalidSite:
        return QStringLiteral("This site isn't configured yet: ") + text_ + QLatin1Char('.');
    case Case::protocolNotImplemented:
        return TransferProtocolKinds::rawValue(kind_) +
               QStringLiteral(" isn't supported yet \u2014 this build speaks SFTP only.");
    // For port 22 this reads "Couldn't reach host:22 — detail".
    case Case::connectionFailed:
        return QStringLiteral("Couldn't reach ") + host_ + QLatin1Char(':') + QString::number(port_) + kDash +
               text_;
    case Case::authenticationFailed:
        return QStringLiteral("Authentication failed") + kDash + text_;
    case Case::keyFileUnreadable:
        return QStringLiteral("Couldn't read the private key at ") + path_ + kDash + text_;
    // Shown without any words around it, so the caller has to pass a complete sentence.
    case Case::unsupportedKeyType:
        return text_;
    case Case::sessionFailed:
        return QStringLiteral("SFTP session failed") + kDash + text_;
    // The brackets appear only with a detail: "SSH_FX_FAILURE — /a (detail)", else "SSH_FX_FAILURE
    // — /a".
    case Case::remote:
        return code_ + kDash + path_ +
               (text_.isEmpty() ? QString() : QStringLiteral(" (") + text_ + QLatin1Char(')'));
    case Case::localFileNotFound:
        return QStringLiteral("Local file not found: ") + path_;
    case Case::localWriteFailed:
        // Shows only the file's name; path() still gives the whole path.
        return QStringLiteral("Couldn't write ") + QFileInfo(path_).fileName() + kDash + text_;
    case Case::underlying:
        return text_;
    case Case::notConnected:
        return QStringLiteral("Not connected. Connect to the site first.");
    case Case::cancelled:
        return QStringLiteral("Transfer cancelled.");
    }
    return QString();
}

std::optional<QString> TransferError::recoverySuggestion() const {
    switch (case_) {
    case Case::protocolNotImplemented:
        return QStringLiteral("Use SFTP on port 22 for now.");
    case Case::connectionFailed:
        return QStringLiteral(
            "Check the hostname and port, and that you can reach the server from this network.");
    case Case::authenticationFailed:
        return QStringLiteral(
            "Check the username and password. If the server requires a key, switch the site to "
            "SSH Private Key.");
    case Case::unsupportedKeyType:
        return QStringLiteral("Convert the key to ed25519 or RSA, or use password authentication.");
    // A case added to the enum ends up here without a compiler warning, and so has no suggestion
    // until one is written above.
    default:
        return std::nullopt;
    }
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Rethrowing is how
// the type inside is found out.
QString TransferError::describe(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransferError &e) {
        // This handler has to stand before the one for std::exception, the base class, which would
        // otherwise catch these errors as well.
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The position in the table is the code itself, so the order must not change: 2 gives
// "SSH_FX_NO_SUCH_FILE", while 9 lies past the end and gives "SSH_FX_9".
QString TransferError::statusCodeName(quint32 code) {
    static const char *const names[] = {"SSH_FX_OK",
                                        "SSH_FX_EOF",
                                        "SSH_FX_NO_SUCH_FILE",
                                        "SSH_FX_PERMISSION_DENIED",
                                        "SSH_FX_FAILURE",
                                        "SSH_FX_BAD_MESSAGE",
                                        "SSH_FX_NO_CONNECTION",
                                        "SSH_FX_CONNECTION_LOST",
                                        "SSH_FX_OP_UNSUPPORTED"};
    if (code < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("SSH_FX_") + QString::number(code);
}

} // namespace TrevantaKit
