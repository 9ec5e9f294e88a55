#include "TrevantaKit/Backends/KnownHostsFile.h"

#include "Platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <libssh/libssh.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <strings.h>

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

// A line is read whole up to this length; beyond it no key can be (the longest RSA key is under
// 3 KB), and only its host field is looked at.
constexpr qsizetype kLongestLine = 64 * 1024;
constexpr qsizetype kReadChunk = 256 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView leftTrimmed(QByteArrayView text) {
    qsizetype start = 0;
    while (start < text.size() && isBlank(text.at(start)))
        ++start;
    return text.sliced(start);
}

// The host names of a line as the SSH library takes them: up to its first space.
QByteArrayView hostField(QByteArrayView line) {
    const qsizetype space = line.indexOf(' ');
    return space < 0 ? line : line.first(space);
}

// "name" of "[name]:port"; the name itself otherwise.
QByteArrayView bareName(QByteArrayView hostPort) {
    if (hostPort.startsWith('[')) {
        const qsizetype close = hostPort.indexOf(']');
        if (close > 1)
            return hostPort.sliced(1, close - 1);
    }
    return hostPort;
}

bool containsIgnoringCase(QByteArrayView text, QByteArrayView word) {
    if (word.isEmpty())
        return true;
    for (qsizetype i = 0; i + word.size() <= text.size(); ++i) {
        if (::strncasecmp(text.data() + i, word.data(), size_t(word.size())) == 0)
            return true;
    }
    return false;
}

// Hashed names ("|1|salt|hash", as ssh writes them with HashKnownHosts): one HMAC-SHA1 per line,
// with one context for the whole file.
class HashedNameCheck {
public:
    explicit HashedNameCheck(QByteArray host) : host_(std::move(host)) {}
    ~HashedNameCheck() {
        EVP_MAC_CTX_free(context_);
        EVP_MAC_free(mac_);
    }
    HashedNameCheck(const HashedNameCheck &) = delete;
    HashedNameCheck &operator=(const HashedNameCheck &) = delete;

    // Whether the field stands for the host; true also when it can't be read as a hash, so that the
    // SSH library decides such a line as before.
    bool mayName(QByteArrayView field) {
        if (!field.startsWith("|1|"))
            return true;
        const QByteArrayView rest = field.sliced(3);
        const qsizetype bar = rest.indexOf('|');
        if (bar < 0)
            return true;
        unsigned char salt[64];
        unsigned char hash[64];
        const int saltLength = decoded(rest.first(bar), salt);
        const int hashLength = decoded(rest.sliced(bar + 1), hash);
        if (saltLength != 20 || hashLength != 20 || !ready())
            return true;
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t macLength = 0;
        if (EVP_MAC_init(context_, salt, size_t(saltLength), nullptr) != 1 ||
            EVP_MAC_update(context_, reinterpret_cast<const unsigned char *>(host_.constData()),
                           size_t(host_.size())) != 1 ||
            EVP_MAC_final(context_, mac, &macLength, sizeof mac) != 1 || macLength != 20)
            return true;
        return std::memcmp(mac, hash, 20) == 0;
    }

private:
    // The bytes of padded base64 text of 20 bytes; -1 for anything else.
    static int decoded(QByteArrayView text, unsigned char *out) {
        if (text.size() != 28)
            return -1;
        const int length =
            EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
        if (length != 21 || !text.endsWith('=') || text.endsWith("=="))
            return -1;
        return 20;
    }

    bool ready() {
        if (context_)
            return true;
        if (failed_)
            return false;
        mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        context_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!context_ || EVP_MAC_CTX_set_params(context_, params) != 1) {
            EVP_MAC_CTX_free(context_);
            context_ = nullptr;
            failed_ = true;
            return false;
        }
        return true;
    }

    const QByteArray host_;
    EVP_MAC *mac_ = nullptr;
    EVP_MAC_CTX *context_ = nullptr;
    bool failed_ = false;
};

// Whether a line may name the host, decided from its host field alone, without parsing its key: a
// line this says no to is one the SSH library would not match either. Plain names are compared
// without regard to case (the library compares the pattern in lower case, and a name in brackets
// with a port holds the name too); patterns with wildcards or negation, and whatever can't be read,
// go to the library.
class HostFieldFilter {
public:
    explicit HostFieldFilter(const QByteArray &hostPort) : hashed_(hostPort), name_(bareName(hostPort)) {}

    bool mayName(QByteArrayView line) {
        const QByteArrayView field = hostField(line);
        if (field.startsWith('|'))
            return hashed_.mayName(field);
        if (field.contains('*') || field.contains('?') || field.contains('!'))
            return true;
        return containsIgnoringCase(field, name_);
    }

private:
    HashedNameCheck hashed_;
    const QByteArrayView name_;
};

// Lines of an open file one at a time from a buffer of fixed size; a line longer than kLongestLine
// comes only as its start, marked cut. Reads at most largestFile bytes in all.
class LineReader {
public:
    explicit LineReader(QFile &file) : file_(file) { buffer_.resize(kReadChunk + kLongestLine); }

    // False at the end of the file, or when it can't be read (problem set then).
    bool next(QByteArrayView *line, bool *cut) {
        for (;;) {
            const char *data = buffer_.constData();
            const void *found = std::memchr(data + start_, '\n', size_t(end_ - start_));
            if (found) {
                const qsizetype at = static_cast<const char *>(found) - data;
                const qsizetype from = start_;
                start_ = at + 1;
                if (skipping_) {
                    skipping_ = false;
                    continue;
                }
                *line = QByteArrayView(data + from, at - from);
                *cut = false;
                return true;
            }
            if (!skipping_ && end_ - start_ >= kLongestLine) {
                // Its start is all that is kept; the rest goes up to its line break.
                *line = QByteArrayView(data + start_, kLongestLine);
                *cut = true;
                skipping_ = true;
                return true;
            }
            if (skipping_ || start_ == end_) {
                start_ = end_ = 0;
            } else if (start_ > 0) {
                std::memmove(buffer_.data(), data + start_, size_t(end_ - start_));
                end_ -= start_;
                start_ = 0;
            }
            if (atEnd_) {
                if (end_ == 0 || skipping_)
                    return false;
                *line = QByteArrayView(buffer_.constData(), end_);
                *cut = false;
                start_ = end_ = 0;
                return true;
            }
            const qint64 room = buffer_.size() - end_;
            const qint64 got = file_.read(buffer_.data() + end_, std::min<qint64>(room, kReadChunk));
            if (got < 0) {
                problem = file_.errorString();
                return false;
            }
            total_ += got;
            if (total_ > largestFile) {
                problem = QStringLiteral("it grew past ") + QString::number(largestFile / (1024 * 1024)) +
                          QStringLiteral(" MiB while it was read");
                return false;
            }
            if (got == 0)
                atEnd_ = true;
            end_ += got;
        }
    }

    std::optional<QString> problem;

private:
    QFile &file_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
    qint64 total_ = 0;
    bool atEnd_ = false;
    bool skipping_ = false;
};

RecordedKey keyOf(const ssh_knownhosts_entry &entry) {
    return {QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry.publickey))),
            fingerprint(entry.publickey)};
}

// Where a line's host names end, as the SSH library that reads them takes it: at its first space. A tab
// before it belongs to the names, so a name is taken out only where the library would match it.
qsizetype hostFieldEnd(const QByteArray &line) {
    return line.indexOf(' ');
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
    std::unique_ptr<QFile> file;
    // Another connection may record its first key between the look and the opening, so a file that
    // was missing when opened and is there now is opened again rather than taken for one that can't
    // be read.
    for (int attempt = 0; attempt < 3 && !file; ++attempt) {
        if ((lookup.problem = problem(path)))
            return lookup;
        file = RegularFiles::open(path, &reason, RegularFiles::Links::refuse);
        // Not there: no record.
        if (!file && !QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
            return lookup;
    }
    if (!file) {
        lookup.problem = problem(path).value_or(recordText(
            path, reason, QStringLiteral("Make it a plain file this account can read and write again.")));
        return lookup;
    }
    // Line by line: memory stays the same however long the file is, and only a line whose host field
    // may name the host has its key parsed.
    const QByteArray host = hostPort.toUtf8();
    HostFieldFilter filter(host);
    LineReader lines(*file);
    QByteArrayView line;
    bool cut = false;
    bool overlong = false;
    while (lines.next(&line, &cut)) {
        QByteArrayView text = leftTrimmed(line);
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        bool revoked = false;
        if (text.startsWith('@')) {
            if (!text.startsWith(kRevokedMarker) || text.size() <= kRevokedMarker.size() ||
                (text.at(kRevokedMarker.size()) != ' ' && text.at(kRevokedMarker.size()) != '\t'))
                continue;
            revoked = true;
            text = leftTrimmed(text.sliced(kRevokedMarker.size()));
        }
        if (!filter.mayName(text))
            continue;
        // No key is that long: the line can't be checked, and what it says of the host can't be
        // left out either.
        if (cut) {
            overlong = true;
            continue;
        }
        if (revoked) {
            if (const EntryHandle entry = entryFor(host, text.toByteArray()); entry && entry->publickey)
                lookup.revoked.append(keyOf(*entry));
        } else if (const EntryHandle entry = entryFor(host, text.toByteArray()); entry && entry->publickey) {
            lookup.keys.append(keyOf(*entry));
        }
    }
    if (lines.problem) {
        lookup.keys.clear();
        lookup.revoked.clear();
        lookup.problem = problem(path).value_or(
            recordText(path, *lines.problem,
                       QStringLiteral("Make it a plain file this account can read and write again.")));
    } else if (overlong) {
        lookup.keys.clear();
        lookup.revoked.clear();
        lookup.problem = recordText(
            path,
            QStringLiteral("a line that may name ") + hostPort + QStringLiteral(" is longer than ") +
                QString::number(kLongestLine / 1024) + QStringLiteral(" KiB, more than Kestrune can check"),
            QStringLiteral("Remove that line (ssh-keygen -R ") + hostPort + QStringLiteral(" -f \"") + path +
                QStringLiteral("\"), then confirm the computer’s key again."));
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
        HostFieldFilter filter(host);
        for (const QByteArray &line : lines) {
            if (filter.mayName(leftTrimmed(line)) && entryFor(host, line)) {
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
