#pragma once

#include "TrevantaKit/TransferProtocolKind.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace TrevantaKit {

// The one error of the session layer. Its texts are what the windows show, unchanged.
class TransferError : public std::exception {
public:
    enum class Case {
        invalidSite,
        protocolNotImplemented,
        connectionFailed,
        authenticationFailed,
        keyFileUnreadable,
        unsupportedKeyType,
        sessionFailed,
        remote,
        localFileNotFound,
        localWriteFailed,
        underlying,
        notConnected,
        cancelled,
    };

    static TransferError invalidSite(const QString &reason);
    static TransferError protocolNotImplemented(TransferProtocolKind kind);
    static TransferError connectionFailed(const QString &host, qint64 port, const QString &detail);
    static TransferError authenticationFailed(const QString &detail);
    // The detail of a login the server refused, by key or by password, with what to check.
    static QString refusalText(bool byKey, const QString &user);
    static TransferError keyFileUnreadable(const QString &path, const QString &detail);
    static TransferError unsupportedKeyType(const QString &text);
    static TransferError sessionFailed(const QString &detail);
    static TransferError remote(const QString &code, const QString &path, const QString &detail);
    // Local files are carried as absolute file-system paths.
    static TransferError localFileNotFound(const QString &filePath);
    static TransferError localWriteFailed(const QString &filePath, const QString &reason);
    static TransferError underlying(const QString &text);
    static TransferError notConnected();
    static TransferError cancelled();

    Case errorCase() const { return case_; }
    QString errorDescription() const;
    std::optional<QString> recoverySuggestion() const;
    const char *what() const noexcept override { return utf8_.constData(); }

    // The payload, by the names the cases give it; empty where a case has no such piece.
    const QString &text() const { return text_; } // reason, detail, message text or path of a file
    const QString &host() const { return host_; } // connectionFailed
    qint64 port() const { return port_; }         // connectionFailed
    const QString &code() const { return code_; } // remote
    const QString &path() const { return path_; } // remote, keyFileUnreadable, local file cases
    TransferProtocolKind protocolKind() const { return kind_; }

    // The SFTP version 3 name of a status code ("SSH_FX_NO_SUCH_FILE"; unknown codes by number).
    static QString statusCodeName(quint32 code);
    // The text of a failure a session call threw: a TransferError's description, another
    // exception's message, else "unknown error".
    static QString describe(const std::exception_ptr &failure);

private:
    explicit TransferError(Case c) : case_(c) {}
    void finish();

    Case case_;
    QString text_;
    QString host_;
    qint64 port_ = 0;
    QString code_;
    QString path_;
    TransferProtocolKind kind_ = TransferProtocolKind::sftp;
    QByteArray utf8_;
};

} // namespace TrevantaKit
