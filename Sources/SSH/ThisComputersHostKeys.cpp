/*
 * Turns the public key files in a folder into records of type, SHA256 fingerprint and path that a
 * person can compare. The reader picks the files by name and hands the first line of each to the
 * line parser, which lets libssh decode and hash the key. Nothing is kept between calls, and a
 * file that fails at any step is left out without an error.
 */
#include "SSH/ThisComputersHostKeys.h"

#include "Platform/RegularFiles.h"

#include <QDir>

#include <libssh/libssh.h>

#include <memory>

namespace {

// A public key line of the largest RSA key is under 3 KB; a host key file is never much more.
constexpr qint64 kLargestKeyFile = 64 * 1024;

// Frees the imported key on each way out of fromLine once the unique_ptr holds it.
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

} // namespace

std::optional<ThisComputersHostKeys::Key> ThisComputersHostKeys::fromLine(const QByteArray &line) {
    // Tabs and repeated blanks become single spaces first, so the second word is the base64 part
    // however the line was spaced.
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2)
        return std::nullopt;
    const ssh_keytypes_e type = ssh_key_type_from_name(words.at(0).constData());
    if (type == SSH_KEYTYPE_UNKNOWN)
        return std::nullopt;
    ssh_key raw = nullptr;
    if (ssh_pki_import_pubkey_base64(words.at(1).constData(), type, &raw) != SSH_OK || !raw)
        return std::nullopt;
    std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0)
        return std::nullopt;
    char *fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    // Released before the fingerprint is checked, so a failed conversion doesn't leak the hash.
    ssh_clean_pubkey_hash(&hash);
    if (!fingerprint)
        return std::nullopt;
    Key result{QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key.get()))),
               QString::fromLatin1(fingerprint), QString()};
    ssh_string_free_char(fingerprint);
    return result;
}

QList<ThisComputersHostKeys::Key> ThisComputersHostKeys::read(const QString &folder) {
    QList<Key> keys;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("ssh_host_*_key.pub")},
                                            QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const auto bytes = RegularFiles::readAll(path, kLargestKeyFile);
        if (!bytes)
            continue;
        // Only the first line counts; a file without a line break is taken whole.
        const qsizetype end = bytes->indexOf('\n');
        if (auto key = fromLine(end < 0 ? *bytes : bytes->left(end))) {
            // The parser sees no file and leaves the path empty.
            key->path = path;
            keys << *key;
        }
    }
    return keys;
}

QString ThisComputersHostKeys::text(const Key &key) {
    return key.type + QLatin1Char(' ') + key.fingerprint + QStringLiteral(" (") + key.path + QLatin1Char(')');
}
