/*
 * Turns a password into a salted, slow-to-compute key, checks later attempts against it and
 * converts the record to and from JSON. Creation and checking share deriveKey, so the same
 * password, salt and count give the same bytes. A failed or refused derivation shows up as an
 * empty key, which matches() treats as no match.
 */
#include "Admin/AdminPasswordRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>

namespace {

// RAND_bytes reports failure as 0 or -1, so a plain truth test would take -1 for success.
bool systemRandom(unsigned char *buffer, int length) {
    return RAND_bytes(buffer, length) == 1;
}

// Wipes a buffer that held password bytes before it is freed.
void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

std::optional<QByteArray> base64Field(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    // Characters outside Latin-1 become "?", which is not Base64, so the strict decoding rejects
    // them too.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

AdminPasswordRecord AdminPasswordRecord::make(const QString &password, qint64 rounds) {
    return make(password, rounds, systemRandom);
}

AdminPasswordRecord AdminPasswordRecord::make(const QString &password, qint64 rounds,
                                              const RandomSource &random) {
    AdminPasswordRecord record;
    QByteArray salt(saltLength, '\0');
    if (random && random(reinterpret_cast<unsigned char *>(salt.data()), saltLength))
        record.salt = salt;
    else
        record.salt = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    // With a count out of range the hash stays empty, giving a record that no password matches.
    record.hash = deriveKey(password, record.salt, rounds);
    record.rounds = rounds;
    return record;
}

QByteArray AdminPasswordRecord::deriveKey(const QString &password, const QByteArray &salt, qint64 rounds) {
    // The upper bound also keeps the narrowing to int below lossless, since 10,000,000 fits.
    if (rounds < minimumRounds || rounds > maximumRounds)
        return {};
    QByteArray passwordBytes = password.toUtf8();
    // Gives OpenSSL a valid pointer for an empty salt; the length passed is still 0.
    static const unsigned char noSalt = 0;
    const auto *saltBytes =
        salt.isEmpty() ? &noSalt : reinterpret_cast<const unsigned char *>(salt.constData());
    QByteArray key(keyLength, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(passwordBytes.constData(), int(passwordBytes.size()), saltBytes,
                                     int(salt.size()), int(rounds), EVP_sha256(), keyLength,
                                     reinterpret_cast<unsigned char *>(key.data()));
    // Done before the result is tested, so the failure path wipes the password bytes as well.
    wipe(passwordBytes);
    if (ok != 1)
        return {};
    return key;
}

bool AdminPasswordRecord::matches(const QString &password) const {
    QByteArray derived = deriveKey(password, salt, rounds);
    // The emptiness test matters: an empty stored hash would have the same size as a failed
    // derivation, the loop would compare nothing and any password would pass.
    if (derived.size() != hash.size() || derived.isEmpty()) {
        wipe(derived);
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < derived.size(); ++i)
        difference |= static_cast<unsigned char>(derived[i] ^ hash[i]);
    wipe(derived);
    return difference == 0;
}

QByteArray AdminPasswordRecord::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()));
    object.insert(QStringLiteral("hash"), QString::fromLatin1(hash.toBase64()));
    object.insert(QStringLiteral("rounds"), rounds);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AdminPasswordRecord> AdminPasswordRecord::fromJson(const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto saltBytes = base64Field(object, QStringLiteral("salt"));
    const auto hashBytes = base64Field(object, QStringLiteral("hash"));
    const QJsonValue roundsValue = object.value(QStringLiteral("rounds"));
    if (!saltBytes || !hashBytes || !roundsValue.isDouble())
        return std::nullopt;
    const double roundsNumber = roundsValue.toDouble();
    // Only a whole number that fits a signed 64-bit count is an integer here.
    if (!std::isfinite(roundsNumber) || std::trunc(roundsNumber) != roundsNumber || roundsNumber < -9.2e18 ||
        roundsNumber > 9.2e18)
        return std::nullopt;
    AdminPasswordRecord record;
    record.salt = *saltBytes;
    record.hash = *hashBytes;
    // The bounds above keep this conversion defined, as 9.2e18 lies below the qint64 maximum of
    // about 9.22e18. The permitted range of rounds is not tested here; a record with 0 rounds
    // loads but matches nothing.
    record.rounds = qint64(roundsNumber);
    return record;
}
