#include "TrevantaKit/Backends/KnownHostsFile.h"

#include "Platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <libssh/libssh.h>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace TrevantaKit::KnownHostsFile {

namespace {

const QByteArray kRevokedMarker = QByteArrayLiteral("@revoked");

struct EntryDeleter {
    void operator()(ssh_knownhosts_entry *entry) const { ssh_knownhosts_entry_free(entry); }
};
using EntryHandle = std::unique_ptr<ssh_knownhosts_entry, EntryDeleter>;

// The line's entry when it names the host, as the library matches names (hashed, lists, "[name]:port").
EntryHandle entryFor(const QByteArray &hostPort, const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith('@'))
        return nullptr;
    ssh_knownhosts_entry *entry = nullptr;
    if (ssh_known_hosts_parse_line(hostPort.constData(), trimmed.constData(), &entry) != SSH_OK) {
        ssh_knownhosts_entry_free(entry);
        return nullptr;
    }
    return EntryHandle(entry);
}

// The key an "@revoked" line names for the host.
EntryHandle revokedEntryFor(const QByteArray &hostPort, const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(kRevokedMarker + ' ') && !trimmed.startsWith(kRevokedMarker + '\t'))
        return nullptr;
    return entryFor(hostPort, trimmed.mid(kRevokedMarker.size()));
}

RecordedKey keyOf(const ssh_knownhosts_entry &entry) {
    return {QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry.publickey))),
            fingerprint(entry.publickey)};
}

// Where a line's host names end: at its first blank.
qsizetype hostFieldEnd(const QByteArray &line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == ' ' || line.at(i) == '\t')
            return i;
    }
    return -1;
}

// A line of the host's that names others by plain names too: the line with only the others left.
// Nothing when the whole line goes (it names the host alone, or by a pattern that may stand for
// others as well: the old key must not stay on record for the host through it).
std::optional<QByteArray> withoutHost(const QByteArray &hostPort, const QByteArray &line) {
    const qsizetype end = hostFieldEnd(line);
    if (end <= 0)
        return std::nullopt;
    const QByteArray names = line.left(end);
    const QByteArray rest = line.mid(end);
    if (names.contains('*') || names.contains('?') || names.contains('!'))
        return std::nullopt;
    QList<QByteArray> kept;
    for (const QByteArray &name : names.split(',')) {
        if (name.isEmpty() || entryFor(hostPort, name + rest))
            continue;
        kept << name;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(',') + rest;
}

QString ownerName(uid_t uid) {
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString thisAccount() {
    return ownerName(::geteuid());
}

QString recordText(const QString &path, const QString &what, const QString &todo) {
    return QStringLiteral("Kestrune can’t read its record of other computers’ host keys, “") + path +
           QStringLiteral("”: ") + what +
           QStringLiteral(". Without it no computer’s identity can be checked, so every login to another "
                          "computer is refused until it can be read. ") +
           todo;
}

QString unreadableText(const QString &path, int error, std::optional<uid_t> owner) {
    // Its own words: the system's ("Permission denied") read like a refused login to whoever sorts texts.
    QString what = error == EACCES || error == EPERM ? QStringLiteral("this account may not read it")
                                                     : qt_error_string(error);
    if (owner && *owner != ::geteuid())
        what += QStringLiteral(" (it belongs to ") + ownerName(*owner) + QLatin1Char(')');
    return recordText(path, what,
                      QStringLiteral("This happens after Kestrune was started with sudo, or the files were "
                                     "restored as another user. Make it this account’s again, in a "
                                     "terminal: sudo chown ") +
                          thisAccount() + QStringLiteral(" \"") + path +
                          QStringLiteral("\" && chmod 600 \"") + path + QStringLiteral("\""));
}

} // namespace

bool Lookup::isRecorded(const QString &print) const {
    for (const RecordedKey &key : keys) {
        if (key.fingerprint == print)
            return true;
    }
    return false;
}

bool Lookup::isRevoked(const QString &print) const {
    for (const RecordedKey &key : revoked) {
        if (key.fingerprint == print)
            return true;
    }
    return false;
}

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

std::optional<QString> problem(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        return unreadableText(path, error, std::nullopt);
    }
    if (S_ISLNK(status.st_mode))
        return recordText(path,
                          QStringLiteral("it is a link, and Kestrune reads only a file of its own there"),
                          QStringLiteral("Put the file the link leads to in its place (or remove the link; "
                                         "then each computer’s key is asked for again)."));
    if (!S_ISREG(status.st_mode))
        return recordText(path, QStringLiteral("it is not a file"),
                          QStringLiteral("Move it elsewhere; Kestrune then starts a new record and asks "
                                         "about each computer’s key again."));
    if (status.st_size > largestFile)
        return recordText(path,
                          QStringLiteral("it is larger than ") +
                              QString::number(largestFile / (1024 * 1024)) +
                              QStringLiteral(" MiB, more than Kestrune can check"),
                          QStringLiteral("Remove the lines of computers no longer used (ssh-keygen -R "
                                         "<name> -f \"") +
                              path +
                              QStringLiteral("\"), or move it elsewhere and confirm each "
                                             "computer’s key again."));
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return unreadableText(path, errno, status.st_uid);
    ::close(fd);
    return std::nullopt;
}

Lookup lookUp(const QString &path, const QString &hostPort) {
    Lookup lookup;
    QString reason;
    std::optional<QByteArray> bytes;
    // Another connection may record its first key between the look and the read, so a file that was
    // missing when read and is there now is read again rather than taken for one that can't be read.
    for (int attempt = 0; attempt < 3 && !bytes; ++attempt) {
        if ((lookup.problem = problem(path)))
            return lookup;
        bytes = RegularFiles::readAll(path, largestFile, &reason, RegularFiles::Links::refuse);
        // Not there: no record.
        if (!bytes && !QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
            return lookup;
    }
    if (!bytes) {
        lookup.problem = problem(path).value_or(recordText(
            path, reason, QStringLiteral("Make it a plain file this account can read and write again.")));
        return lookup;
    }
    const QByteArray host = hostPort.toUtf8();
    for (const QByteArray &line : bytes->split('\n')) {
        if (const EntryHandle entry = entryFor(host, line); entry && entry->publickey)
            lookup.keys.append(keyOf(*entry));
        else if (const EntryHandle revoked = revokedEntryFor(host, line); revoked && revoked->publickey)
            lookup.revoked.append(keyOf(*revoked));
    }
    return lookup;
}

QList<RecordedKey> recordedKeys(const QString &path, const QString &hostPort) {
    const Lookup lookup = lookUp(path, hostPort);
    return lookup.problem ? QList<RecordedKey>() : lookup.keys;
}

bool replaceKeys(const QString &path, const QString &hostPort, const QByteArray &entryLine, QString *error) {
    // Connections that record keys at the same moment each write back the file they read: one at a
    // time, or the later one drops the earlier one's line.
    static QMutex writing;
    const QMutexLocker lock(&writing);
    // A link, even one that leads nowhere, is refused here: the save would write where it leads.
    if (const auto why = problem(path)) {
        if (error)
            *error = *why;
        return false;
    }
    QByteArray kept;
    const QFileInfo info(path);
    if (info.exists()) {
        QString reason;
        const std::optional<QByteArray> bytes =
            RegularFiles::readAll(path, largestFile, &reason, RegularFiles::Links::refuse);
        if (!bytes) {
            if (error)
                *error = problem(path).value_or(reason);
            return false;
        }
        const QByteArray host = hostPort.toUtf8();
        QList<QByteArray> lines = bytes->split('\n');
        // The text after the last line break is no line of its own.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QByteArray &line : lines) {
            if (entryFor(host, line)) {
                if (const std::optional<QByteArray> others = withoutHost(host, line))
                    kept += *others + '\n';
                continue;
            }
            kept += line + '\n';
        }
    } else {
        QDir().mkpath(info.absolutePath());
    }
    QByteArray line = entryLine;
    if (!line.endsWith('\n'))
        line += '\n';
    return RegularFiles::save(path, kept + line, error, RegularFiles::Access::owner);
}

} // namespace TrevantaKit::KnownHostsFile
