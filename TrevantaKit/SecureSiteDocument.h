#pragma once

#include "TrevantaKit/SiteDocument.h"
#include "TrevantaKit/SiteSecrets.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace TrevantaKit {

// Sites files whose passwords travel sealed under a passphrase the user chooses (version 2):
// PBKDF2-HMAC-SHA256 makes the key, AES-256-GCM seals the secrets; the sites stay readable
// without the passphrase. Every operation is a pure function of its arguments; the key derivation
// takes long enough that windows call the Async forms, which run it on a worker thread.
namespace SecureSiteDocument {

inline constexpr qint64 currentVersion = 2;
inline constexpr qint64 defaultIterations = 210'000;
// A file's own count is trusted only this far: more would hold the worker for minutes.
inline constexpr qint64 minimumIterations = 1;
inline constexpr qint64 maximumIterations = 10'000'000;
inline constexpr int saltLength = 16;
inline constexpr int keyLength = 32;
inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;

QString kdfName();

struct SecretsBlock {
    QString kdf;
    qint64 iterations = 0;
    QByteArray salt;
    // The nonce, the sealed bytes and the tag, in that order.
    QByteArray ciphertext;

    bool operator==(const SecretsBlock &other) const = default;

    QJsonObject toJson() const;
    // All four keys present with their types; salt and ciphertext in standard Base64.
    static std::optional<SecretsBlock> fromJson(const QJsonObject &object);
};

struct SecureEnvelope {
    SiteDocument::Envelope envelope;
    std::optional<SecretsBlock> secrets;

    QJsonObject toJson() const;
};

// Only "format" and "secrets" of a sites file; everything else is ignored.
struct Peek {
    std::optional<QString> format;
    std::optional<SecretsBlock> secrets;

    static std::optional<Peek> fromJson(const QByteArray &bytes);
};

class SecureDocumentError : public std::exception {
public:
    enum class Case { unsupportedKDF, wrongPassphrase };

    static SecureDocumentError unsupportedKDF(const QString &kdf);
    static SecureDocumentError wrongPassphrase();

    Case errorCase() const { return case_; }
    const QString &kdf() const { return kdf_; }
    QString errorDescription() const;
    QString recoverySuggestion() const;
    const char *what() const noexcept override { return utf8_.constData(); }
    bool operator==(const SecureDocumentError &other) const {
        return case_ == other.case_ && kdf_ == other.kdf_;
    }

private:
    SecureDocumentError(Case c, const QString &kdf);
    Case case_;
    QString kdf_;
    QByteArray utf8_;
};

// No secrets: the plain file. Otherwise the sealed form. Throws SiteCodingError.
QByteArray encode(const QList<TransferSite> &sites, const SiteSecrets &secrets, const QString &passphrase,
                  const std::optional<QString> &exportedBy);
// The secrets block of a sites file, or nothing for anything else. Never throws.
std::optional<SecretsBlock> secretsBlock(const QByteArray &bytes);
// Throws SecureDocumentError or SiteCodingError.
SiteSecrets decryptSecrets(const SecretsBlock &block, const QString &passphrase);

// The same on a worker thread; the future carries the result or the error.
QFuture<QByteArray> encodeAsync(const QList<TransferSite> &sites, const SiteSecrets &secrets,
                                const QString &passphrase, const std::optional<QString> &exportedBy);
QFuture<SiteSecrets> decryptSecretsAsync(const SecretsBlock &block, const QString &passphrase);

// The building blocks, for checking against other implementations.
// PBKDF2-HMAC-SHA256 to 32 bytes; throws SiteCodingError on a count outside the accepted range.
QByteArray deriveKey(const QByteArray &passphrase, const QByteArray &salt, qint64 iterations);
// AES-256-GCM without additional data: nonce + sealed bytes + tag. Throws SiteCodingError.
QByteArray seal(const QByteArray &plaintext, const QByteArray &key, const QByteArray &nonce);
// Nothing when the layout is short or the tag doesn't match.
std::optional<QByteArray> open(const QByteArray &combined, const QByteArray &key);

} // namespace SecureSiteDocument

} // namespace TrevantaKit
