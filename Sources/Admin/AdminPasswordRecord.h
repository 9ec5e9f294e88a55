#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What is kept of the admin password: a random salt, the PBKDF2-HMAC-SHA256 key derived from the
// password with that salt, and the iteration count. The password itself is never stored.
struct AdminPasswordRecord {
    QByteArray salt;
    QByteArray hash;
    qint64 rounds = 0;

    // New records always use this count.
    static constexpr qint64 defaultRounds = 100'000;
    // A stored count outside this range matches no password: it was never written by us, and an
    // absurd count would hang the check or not fit the derivation's counter.
    static constexpr qint64 minimumRounds = 1;
    static constexpr qint64 maximumRounds = 10'000'000;
    static constexpr int keyLength = 32;
    static constexpr int saltLength = 16;

    // Fills `length` bytes at `buffer`; false when the random source failed.
    using RandomSource = std::function<bool(unsigned char *buffer, int length)>;

    // A new record with a fresh 16-byte salt from the system's secure random source. Should that
    // source fail, the salt is the UTF-8 text of a new upper-case UUID (36 bytes) instead.
    static AdminPasswordRecord make(const QString &password, qint64 rounds);
    static AdminPasswordRecord make(const QString &password, qint64 rounds, const RandomSource &random);

    // The 32-byte key for the password's UTF-8 bytes as typed (no normalisation), or empty bytes
    // when the derivation fails or the count is out of range.
    static QByteArray deriveKey(const QString &password, const QByteArray &salt, qint64 rounds);

    // Whether the password gives this record's hash; compares every byte whatever the first
    // difference, so the time taken does not tell where it lies.
    bool matches(const QString &password) const;

    // {"hash": Base64, "rounds": integer, "salt": Base64}.
    QByteArray toJson() const;
    // Nothing when a key is missing or of the wrong type; unknown keys are ignored.
    static std::optional<AdminPasswordRecord> fromJson(const QByteArray &json);

    friend bool operator==(const AdminPasswordRecord &, const AdminPasswordRecord &) = default;
};
