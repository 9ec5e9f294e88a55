#include "TrevantaKit/Backends/KnownHostsFile.h"

#include "Platform/RegularFiles.h"

#include <QDir>
#include <QFileInfo>

#include <libssh/libssh.h>

namespace TrevantaKit::KnownHostsFile {

namespace {

// Far more than any known-hosts file a person keeps; a larger one is not read.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;

struct EntryDeleter {
    void operator()(ssh_knownhosts_entry *entry) const { ssh_knownhosts_entry_free(entry); }
};
using EntryHandle = std::unique_ptr<ssh_knownhosts_entry, EntryDeleter>;

// The line's entry when it names the host, as the library matches names (hashed, lists, "[name]:port").
EntryHandle entryFor(const QByteArray &hostPort, const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return nullptr;
    ssh_knownhosts_entry *entry = nullptr;
    if (ssh_known_hosts_parse_line(hostPort.constData(), trimmed.constData(), &entry) != SSH_OK) {
        ssh_knownhosts_entry_free(entry);
        return nullptr;
    }
    return EntryHandle(entry);
}

} // namespace

QString fingerprint(ssh_key_struct *key) {
    if (!key)
        return QString();
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0)
        return QString();
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    const QString result = text ? QString::fromLatin1(text) : QString();
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
    return result;
}

QList<RecordedKey> recordedKeys(const QString &path, const QString &hostPort) {
    const std::optional<QByteArray> bytes =
        RegularFiles::readAll(path, kLargestFile, nullptr, RegularFiles::Links::refuse);
    if (!bytes)
        return {};
    const QByteArray host = hostPort.toUtf8();
    QList<RecordedKey> keys;
    for (const QByteArray &line : bytes->split('\n')) {
        const EntryHandle entry = entryFor(host, line);
        if (!entry || !entry->publickey)
            continue;
        keys.append({QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry->publickey))),
                     fingerprint(entry->publickey)});
    }
    return keys;
}

bool replaceKeys(const QString &path, const QString &hostPort, const QByteArray &entryLine, QString *error) {
    QByteArray kept;
    if (QFileInfo::exists(path)) {
        QString reason;
        const std::optional<QByteArray> bytes =
            RegularFiles::readAll(path, kLargestFile, &reason, RegularFiles::Links::refuse);
        if (!bytes) {
            if (error)
                *error = reason;
            return false;
        }
        const QByteArray host = hostPort.toUtf8();
        QList<QByteArray> lines = bytes->split('\n');
        // The text after the last line break is no line of its own.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QByteArray &line : lines) {
            if (entryFor(host, line))
                continue;
            kept += line + '\n';
        }
    } else {
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    QByteArray line = entryLine;
    if (!line.endsWith('\n'))
        line += '\n';
    return RegularFiles::save(path, kept + line, error, RegularFiles::Access::owner);
}

} // namespace TrevantaKit::KnownHostsFile
