/*
 * Seals the passwords of exported sites under a passphrase and gets them back. When there are
 * secrets, encode derives a key from the passphrase and a fresh salt, seals the secrets as compact
 * JSON and stores them beside the readable site list in one envelope. Reading takes two steps:
 * secretsBlock finds the block without a passphrase, then decryptSecrets derives the key again
 * from the block's own salt and count, opens the ciphertext and parses it. A malformed block reads
 * as nothing, while a failed derivation or decryption throws. The Async forms run the same
 * functions on the global thread pool, on copies of their arguments.
 */
#include "TrevantaKit/SecureSiteDocument.h"

#include "TrevantaKit/SiteCodingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>
#include <memory>

namespace TrevantaKit::SecureSiteDocument {

namespace {

SiteCodingError invalidValue(const QString &detail) {
    return SiteCodingError(SiteCodingError::Case::invalidValue, detail);
}

// Standard Base64 with its padding, nothing else (no blanks, no URL alphabet).
std::optional<QByteArray> strictBase64(const QJsonValue &value) {
    if (!value.isString())
        return std::nullopt;
    // Characters outside Latin-1 turn into "?", which is no Base64 character, so the decoder below
    // rejects them.
    const QByteArray text = value.toString().toLatin1();
    if (value.toString().size() != text.size() || text.size() % 4 != 0)
        return std::nullopt;
    // The decoder itself tolerates missing padding, so the length test above has to demand it:
    // "QUI=" decodes to "AB", while "QUI" is refused. An empty string passes and gives an empty
    // array.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

std::optional<qint64> integerValue(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limits lie just inside the qint64 range (about ±9.22e18), so the cast below is always
    // defined. 210000 and 2.1e5 pass; 210000.5 is refused.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    // toInteger returns a value stored as an integer exactly, even above 2^53 where the double has
    // already been rounded.
    return value.toInteger(static_cast<qint64>(number));
}

// Owns one OpenSSL cipher context and frees it on every way out of seal and open. Copying is
// deleted because two owners would free the same context twice. The allocation may yield null,
// which both users test before their first call; freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext() = default;
    CipherContext(const CipherContext &) = delete;
    CipherContext &operator=(const CipherContext &) = delete;
};

const unsigned char *bytes(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The non-const data() detaches first, so writing through this pointer can't change another
// QByteArray that shares the buffer. The const overload reads without making that copy.
unsigned char *bytes(QByteArray &data) {
    return reinterpret_cast<unsigned char *>(data.data());
}

// Builds a JSON object keyed by site UUID, each value an object from purpose to secret; secretsOf
// reads the same shape back. Both must change together, or files already exported lose their
// passwords.
QByteArray plaintextOf(const SiteSecrets &secrets) {
    QJsonObject object;
    for (auto site = secrets.cbegin(); site != secrets.cend(); ++site) {
        QJsonObject purposes;
        for (auto entry = site.value().cbegin(); entry != site.value().cend(); ++entry)
            purposes.insert(entry.key(), entry.value());
        object.insert(uuidText(site.key()), purposes);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SiteSecrets secretsOf(const QByteArray &plaintext) {
    // Anchored with \A and \z so that the whole key must be a bare UUID: braces or a trailing
    // newline don't match. Both letter cases are accepted.
    static const QRegularExpression uuidPattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(plaintext, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SiteCodingError(SiteCodingError::Case::dataCorrupted, parseError.errorString());
    if (!document.isObject())
        throw SiteCodingError(SiteCodingError::Case::dataCorrupted, QStringLiteral("expected an object"));
    const QJsonObject object = document.object();
    SiteSecrets secrets;
    for (auto site = object.constBegin(); site != object.constEnd(); ++site) {
        // The shape is checked before the key is looked at, so a value of the wrong type throws
        // even under a key that would be dropped further down.
        if (!site.value().isObject())
            throw SiteCodingError(SiteCodingError::Case::dataCorrupted,
                                  QStringLiteral("expected an object for a site"));
        QMap<QString, QString> purposes;
        const QJsonObject inner = site.value().toObject();
        for (auto entry = inner.constBegin(); entry != inner.constEnd(); ++entry) {
            if (!entry.value().isString())
                throw SiteCodingError(SiteCodingError::Case::dataCorrupted,
                                      QStringLiteral("expected a string for a secret"));
            purposes.insert(entry.key(), entry.value().toString());
        }
        // Members that don't name a site can't be placed; they are dropped.
        if (uuidPattern.match(site.key()).hasMatch())
            secrets.insert(QUuid::fromString(site.key()), purposes);
    }
    return secrets;
}

// Starts the work on the global pool and returns its future at once. The promise is held by a
// shared pointer because QPromise can't be copied, while the pool stores its job in a
// std::function, which must be copyable.
template <typename T, typename Work> QFuture<T> runOnWorker(Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() {
        try {
            promise->addResult(work());
        } catch (...) {
            // An exception must not leave a pool job, so it is stored in the future and thrown
            // again where the caller asks for the result.
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike; whoever waits on the future is
        // released here.
        promise->finish();
    });
    return future;
}

} // namespace

// This text is written into files and compared exactly by decryptSecrets, so changing it would
// turn existing files into ones with an unsupported method.
QString kdfName() {
    return QStringLiteral("pbkdf2-hmac-sha256");
}

QJsonObject SecretsBlock::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("ciphertext"), QString::fromLatin1(ciphertext.toBase64()));
    object.insert(QStringLiteral("iterations"), iterations);
    object.insert(QStringLiteral("kdf"), kdf);
    object.insert(QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()));
    return object;
}

// Checks types and encoding but neither the method's name nor the range of the count. A block with
// an unknown method therefore still parses, and decryptSecrets can name that method in its error.
std::optional<SecretsBlock> SecretsBlock::fromJson(const QJsonObject &object) {
    const QJsonValue kdf = object.value(QStringLiteral("kdf"));
    const std::optional<qint64> iterations = integerValue(object.value(QStringLiteral("iterations")));
    const std::optional<QByteArray> salt = strictBase64(object.value(QStringLiteral("salt")));
    const std::optional<QByteArray> ciphertext = strictBase64(object.value(QStringLiteral("ciphertext")));
    if (!kdf.isString() || !iterations || !salt || !ciphertext)
        return std::nullopt;
    return SecretsBlock{kdf.toString(), *iterations, *salt, *ciphertext};
}

QJsonObject SecureEnvelope::toJson() const {
    QJsonObject object = envelope.toJson();
    if (secrets)
        object.insert(QStringLiteral("secrets"), secrets->toJson());
    return object;
}

// A missing or null member counts as absent and leaves its field empty. A member of the wrong
// type, or a secrets object that doesn't parse, makes the whole peek fail.
std::optional<Peek> Peek::fromJson(const QByteArray &bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Peek peek;
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (format.isString())
        peek.format = format.toString();
    else if (!format.isUndefined() && !format.isNull())
        return std::nullopt;
    const QJsonValue secrets = object.value(QStringLiteral("secrets"));
    if (secrets.isObject()) {
        peek.secrets = SecretsBlock::fromJson(secrets.toObject());
        if (!peek.secrets)
            return std::nullopt;
    } else if (!secrets.isUndefined() && !secrets.isNull()) {
        return std::nullopt;
    }
    return peek;
}

// The description is built from case_ and kdf_, so utf8_ must stay declared after them in the
// class: members are initialized in declaration order. what() returns a pointer into utf8_, valid
// as long as the error object.
SecureDocumentError::SecureDocumentError(Case c, const QString &kdf)
    : case_(c), kdf_(kdf), utf8_(errorDescription().toUtf8()) {}

SecureDocumentError SecureDocumentError::unsupportedKDF(const QString &kdf) {
    return SecureDocumentError(Case::unsupportedKDF, kdf);
}

SecureDocumentError SecureDocumentError::wrongPassphrase() {
    return SecureDocumentError(Case::wrongPassphrase, {});
}

QString SecureDocumentError::errorDescription() const {
    switch (case_) {
    case Case::unsupportedKDF:
        return QStringLiteral("This file\u2019s passwords use an unsupported method (%1).").arg(kdf_);
    case Case::wrongPassphrase:
        return QStringLiteral("The passphrase doesn\u2019t match.");
    }
    return {};
}

QString SecureDocumentError::recoverySuggestion() const {
    switch (case_) {
    case Case::unsupportedKDF:
        return QStringLiteral("It was probably made by a newer version of the app. The sites still import; "
                              "only the passwords are skipped.");
    case Case::wrongPassphrase:
        return QStringLiteral(
            "Enter the passphrase chosen when the file was exported, or skip the passwords.");
    }
    return {};
}

QByteArray deriveKey(const QByteArray &passphrase, const QByteArray &salt, qint64 iterations) {
    // Comes before the narrowing to int below; the upper limit of 10,000,000 fits, so the count
    // can't be cut short.
    if (iterations < minimumIterations || iterations > maximumIterations) {
        throw invalidValue(QStringLiteral("the key-derivation count %1 is outside %2 \u2026 %3")
                               .arg(iterations)
                               .arg(minimumIterations)
                               .arg(maximumIterations));
    }
    QByteArray key(keyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(passphrase.constData(), int(passphrase.size()), bytes(salt), int(salt.size()),
                          int(iterations), EVP_sha256(), keyLength, bytes(key)) != 1) {
        throw invalidValue(QStringLiteral("the key could not be derived"));
    }
    return key;
}

// Lays out nonce, sealed bytes and tag in one buffer. Five bytes of plaintext give 12 + 5 + 16 =
// 33 bytes, with the body at offset 12 and the tag at 17. The same key and nonce must never seal
// two different plaintexts, since GCM loses its protection then; encode draws a new salt and nonce
// for each file.
QByteArray seal(const QByteArray &plaintext, const QByteArray &key, const QByteArray &nonce) {
    if (key.size() != keyLength || nonce.size() != nonceLength)
        throw invalidValue(QStringLiteral("the key or nonce has the wrong length"));
    CipherContext cipher;
    QByteArray out = nonce;
    out.resize(nonceLength + plaintext.size() + tagLength);
    int written = 0;
    int finalWritten = 0;
    unsigned char *body = bytes(out) + nonceLength;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The tag exists only once the final step has run.
    if (!cipher.ctx || EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, body, &written, bytes(plaintext), int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.ctx, body + written, &finalWritten) != 1 ||
        written + finalWritten != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, tagLength, body + plaintext.size()) != 1) {
        throw invalidValue(QStringLiteral("the secrets could not be sealed"));
    }
    return out;
}

std::optional<QByteArray> open(const QByteArray &combined, const QByteArray &key) {
    // 12 + 16 = 28 bytes is the shortest valid input and stands for an empty plaintext.
    if (combined.size() < nonceLength + tagLength || key.size() != keyLength)
        return std::nullopt;
    const qsizetype bodyLength = combined.size() - nonceLength - tagLength;
    QByteArray tag = combined.right(tagLength);
    QByteArray plaintext(bodyLength, Qt::Uninitialized);
    CipherContext cipher;
    int written = 0;
    int finalWritten = 0;
    const unsigned char *nonce = bytes(combined);
    // The update step writes plaintext before anything is verified; the final step compares the
    // tag. The buffer must therefore not be used unless the whole chain succeeds.
    if (!cipher.ctx || EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, bytes(key), nonce) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, bytes(plaintext), &written, nonce + nonceLength, int(bodyLength)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, tagLength, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(cipher.ctx, bytes(plaintext) + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    return plaintext;
}

QByteArray encode(const QList<TransferSite> &sites, const SiteSecrets &secrets, const QString &passphrase,
                  const std::optional<QString> &exportedBy) {
    // With nothing to seal, the passphrase is ignored and no key is derived.
    if (secrets.isEmpty())
        return SiteDocument::encode(sites, exportedBy);

    QByteArray salt(saltLength, Qt::Uninitialized);
    QByteArray nonce(nonceLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(salt), saltLength) != 1 || RAND_bytes(bytes(nonce), nonceLength) != 1)
        throw invalidValue(QStringLiteral("no random bytes were available"));
    const QByteArray key = deriveKey(passphrase.toUtf8(), salt, defaultIterations);

    SecureEnvelope secure;
    secure.envelope.format = SiteDocument::formatIdentifier();
    secure.envelope.version = currentVersion;
    secure.envelope.exportedAt = QDateTime::currentDateTimeUtc();
    secure.envelope.exportedBy = exportedBy;
    secure.envelope.sites = sites;
    // Method, count and salt travel with the ciphertext, so files written with today's default
    // count stay readable if that default changes.
    secure.secrets = SecretsBlock{kdfName(), defaultIterations, salt, seal(plaintextOf(secrets), key, nonce)};
    return SiteDocument::documentText(secure.toJson());
}

std::optional<SecretsBlock> secretsBlock(const QByteArray &bytes) {
    const std::optional<Peek> peek = Peek::fromJson(bytes);
    // An absent format compares unequal to the identifier, so a file without one yields nothing,
    // even if it holds a valid block.
    if (!peek || peek->format != SiteDocument::formatIdentifier())
        return std::nullopt;
    return peek->secrets;
}

SiteSecrets decryptSecrets(const SecretsBlock &block, const QString &passphrase) {
    // Tested before the derivation, so an unknown method fails at once instead of after a costly
    // key computation.
    if (block.kdf != kdfName())
        throw SecureDocumentError::unsupportedKDF(block.kdf);
    const QByteArray key = deriveKey(passphrase.toUtf8(), block.salt, block.iterations);
    const std::optional<QByteArray> plaintext = open(block.ciphertext, key);
    // The tag can't tell a wrong key from altered or truncated data, so a damaged ciphertext is
    // reported as a wrong passphrase too.
    if (!plaintext)
        throw SecureDocumentError::wrongPassphrase();
    return secretsOf(*plaintext);
}

QFuture<QByteArray> encodeAsync(const QList<TransferSite> &sites, const SiteSecrets &secrets,
                                const QString &passphrase, const std::optional<QString> &exportedBy) {
    // Captured by value: the parameters are references that may be gone by the time the worker
    // runs.
    return runOnWorker<QByteArray>([=] { return encode(sites, secrets, passphrase, exportedBy); });
}

QFuture<SiteSecrets> decryptSecretsAsync(const SecretsBlock &block, const QString &passphrase) {
    return runOnWorker<SiteSecrets>([=] { return decryptSecrets(block, passphrase); });
}

} // namespace TrevantaKit::SecureSiteDocument
