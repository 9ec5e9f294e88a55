#include "TrevantaKit/Backends/SFTPSession.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"
#include "TrevantaKit/Backends/OpenSSHKeyReader.h"
#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/Backends/SSHAlgorithms.h"
#include "TrevantaKit/Backends/SessionWorker.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <libssh/libssh.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace TrevantaKit {

namespace {

const QString kCategory = QStringLiteral("transmit");
constexpr quint32 kChunkSize = 32000;

struct SessionDeleter {
    void operator()(ssh_session s) const {
        if (ssh_is_connected(s))
            ssh_disconnect(s);
        ssh_free(s);
    }
};
using SessionHandle = std::unique_ptr<ssh_session_struct, SessionDeleter>;

struct KeyDeleter {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyHandle = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// The login method of one connect. The secret is wiped when the connect is over.
struct Credentials {
    bool isKey = false;
    QByteArray password;
    KeyHandle key;
    Credentials() = default;
    Credentials(Credentials &&) = default;
    ~Credentials() { password.fill('\0'); }
};

struct TimedOut {};

QString esc(const QString &text) {
    return LogEscape::escaped(text);
}

qint64 clampToInt64(quint64 value) {
    return value > static_cast<quint64>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : static_cast<qint64>(value);
}

// How a failure met during a transfer reaches the caller.
[[noreturn]] void rethrowForTransfer(std::exception_ptr failure, const QString &remotePath) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        throw TransferError::remote(TransferError::statusCodeName(status.code), remotePath, status.message);
    } catch (const TransferError &) {
        throw;
    } catch (const SFTPCancelled &) {
        throw TransferError::cancelled();
    } catch (const std::exception &e) {
        throw TransferError::underlying(QString::fromUtf8(e.what()));
    }
}

// Single-request operations: a status reply names the path, anything else is underlying.
[[noreturn]] void rethrowForOperation(std::exception_ptr failure, const QString &path) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        throw TransferError::remote(TransferError::statusCodeName(status.code), path, status.message);
    } catch (const TransferError &e) {
        throw TransferError::underlying(e.errorDescription());
    } catch (const SFTPCancelled &) {
        throw TransferError::underlying(TransferError::cancelled().errorDescription());
    } catch (const std::exception &e) {
        throw TransferError::underlying(QString::fromUtf8(e.what()));
    }
}

// A protocol error leaves the stream out of step: nothing more may be read or sent on it.
bool breaksStream(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPProtocolError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        return TransferError::statusCodeName(status.code) +
               (status.message.isEmpty() ? QString() : QStringLiteral(": ") + status.message);
    } catch (const TransferError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool setModificationTime(const QString &path, qint64 seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

struct SFTPSession::Impl {
    explicit Impl(const TransferSite &s) : site(s) {}

    const TransferSite site;
    SessionHandle client;
    std::unique_ptr<SFTPClient> sftp;
    int requestsInFlight = 64;
    QString knownHostsPath = SFTPSession::defaultKnownHostsPath();
    HostKeyConfirmation confirmation;
    // Declared last so that it stops (finishing its jobs) before the fields above go.
    SessionWorker worker;

    void connect(const std::optional<QString> &secret);
    Credentials authenticationMethod(const std::optional<QString> &secret);
    SessionHandle openSSH(const Credentials &credentials);
    void checkHostKey(ssh_session session, bool keyLogin);
    [[noreturn]] void failStep(ssh_session session, const char *step, bool authStep,
                               const QElapsedTimer &timer);
    void disconnect();
    QString startDirectory();
    QList<RemoteFile> list(const QString &path);
    void download(const QString &remotePath, const QString &localFile, const ProgressCallback &progress,
                  const CancelToken &cancel);
    void upload(const QString &localFile, const QString &remotePath, const ProgressCallback &progress,
                const CancelToken &cancel);
    void putInPlace(const QString &temporary, const QString &remotePath);
    void drain(std::unordered_map<quint32, qsizetype> &outstanding);
    SFTPClient &channel() {
        if (!client || !sftp)
            throw TransferError::notConnected();
        return *sftp;
    }
};

// ---- connect -------------------------------------------------------------------------------

void SFTPSession::Impl::connect(const std::optional<QString> &secret) {
    if (!site.validated())
        throw TransferError::invalidSite(QStringLiteral("host and username are required"));
    if (client && sftp)
        return;
    if (const auto problem = ConnectionTargetCheck::problem(site.host, site.username))
        throw TransferError::invalidSite(*problem);

    const Credentials credentials = authenticationMethod(secret);
    Log::shared().info(kCategory,
                       QStringLiteral("SFTP connect \u2192 ") + esc(site.host) + QLatin1Char(':') +
                           QString::number(site.port) + QStringLiteral(" user=") + esc(site.username) +
                           QStringLiteral(" auth=") +
                           (credentials.isKey ? QStringLiteral("privateKey") : QStringLiteral("password")));

    SessionHandle session = openSSH(credentials);
    auto channelClient = std::make_unique<SFTPClient>(session.get());
    try {
        channelClient->open();
    } catch (const std::exception &e) {
        channelClient.reset();
        session.reset();
        throw TransferError::sessionFailed(QString::fromUtf8(e.what()));
    }
    client = std::move(session);
    sftp = std::move(channelClient);
    Log::shared().info(kCategory, QStringLiteral("SFTP subsystem open on ") + esc(site.host));
}

Credentials SFTPSession::Impl::authenticationMethod(const std::optional<QString> &secret) {
    Credentials credentials;
    const bool hasSecret = secret && !secret->isEmpty();
    if (site.authMethod == TransferSite::AuthMethod::password) {
        if (!hasSecret)
            throw TransferError::authenticationFailed(QStringLiteral("no password supplied"));
        credentials.password = secret->toUtf8();
        return credentials;
    }

    credentials.isKey = true;
    const QString path = site.expandedKeyPath();
    if (path.isEmpty())
        throw TransferError::invalidSite(QStringLiteral("no private key file chosen"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TransferError::keyFileUnreadable(path, file.errorString());
    QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw TransferError::keyFileUnreadable(path, QStringLiteral("the file isn't UTF-8 text"));

    const std::optional<QString> type = OpenSSHKeyReader::keyType(text);
    if (!type)
        throw TransferError::unsupportedKeyType(
            QStringLiteral("Couldn't identify the key at ") + path +
            QStringLiteral(". It must be an OpenSSH-format private key (one starting ") +
            OpenSSHKeyReader::openingMarker + QStringLiteral(")."));
    if (*type != QLatin1String("ssh-ed25519") && *type != QLatin1String("ssh-rsa"))
        throw TransferError::unsupportedKeyType(
            *type + QStringLiteral(
                        " keys can't be read from disk by this client yet \u2014 only ed25519 and RSA can."));

    QByteArray passphrase = hasSecret ? secret->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(
        bytes.constData(), hasSecret ? passphrase.constData() : nullptr, nullptr, nullptr, &key);
    passphrase.fill('\0');
    bytes.fill('\0');
    if (rc != SSH_OK || !key)
        throw TransferError::keyFileUnreadable(
            path, QStringLiteral(
                      "the key couldn't be decrypted or decoded \u2014 if the key has a passphrase, make "
                      "sure it's entered."));
    credentials.key.reset(key);
    return credentials;
}

void SFTPSession::Impl::failStep(ssh_session session, const char *step, bool authStep,
                                 const QElapsedTimer &timer) {
    const qint64 t = site.connectionTimeout;
    if (t >= 1 && timer.elapsed() >= t * 1000 - 100)
        throw TimedOut{};
    const QString raw = QString::fromUtf8(ssh_get_error(session));
    Log::shared().error(kCategory, QLatin1String(step) + QStringLiteral(" threw: type=") +
                                       QString::number(ssh_get_error_code(session)) +
                                       QStringLiteral(" raw=") + esc(raw));
    if (authStep)
        throw TransferError::authenticationFailed(
            raw.isEmpty() ? QStringLiteral("the server refused the login") : raw);
    throw TransferError::connectionFailed(site.host, site.port, raw);
}

void SFTPSession::Impl::checkHostKey(ssh_session session, bool keyLogin) {
    const QByteArray knownHosts = QFile::encodeName(knownHostsPath);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    const ssh_known_hosts_e state = ssh_session_is_known_server(session);
    if (state == SSH_KNOWN_HOSTS_OK)
        return;
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER) {
        Log::shared().error(kCategory, QStringLiteral("host key of ") + esc(site.host) + QLatin1Char(':') +
                                           QString::number(site.port) +
                                           QStringLiteral(" differs from the recorded one; refusing"));
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("host key verification failed"));
    }
    if (state == SSH_KNOWN_HOSTS_ERROR)
        throw TransferError::connectionFailed(site.host, site.port,
                                              QString::fromUtf8(ssh_get_error(session)));

    // A server met for the first time.
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK || !serverKey)
        throw TransferError::connectionFailed(site.host, site.port,
                                              QString::fromUtf8(ssh_get_error(session)));
    KeyHandle keyGuard(serverKey);
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    QString fingerprint;
    if (ssh_get_publickey_hash(serverKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    if (!keyLogin) {
        const HostKeyPrompt prompt{site.host, site.port,
                                   QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(serverKey))),
                                   fingerprint};
        if (!confirmation || !confirmation(prompt)) {
            Log::shared().info(kCategory, QStringLiteral("new host key of ") + esc(site.host) +
                                              QStringLiteral(" not confirmed: ") + fingerprint);
            throw TransferError::connectionFailed(
                site.host, site.port,
                QStringLiteral("the host key of this new server (") + fingerprint +
                    QStringLiteral(") wasn't confirmed, so no password was sent"));
        }
    }
    const QFileInfo file(knownHostsPath);
    if (!file.dir().exists()) {
        QDir().mkpath(file.absolutePath());
        QFile::setPermissions(file.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (ssh_session_update_known_hosts(session) != SSH_OK)
        Log::shared().error(kCategory, QStringLiteral("couldn't record the host key of ") + esc(site.host) +
                                           QStringLiteral(": ") + QString::fromUtf8(ssh_get_error(session)));
    else
        Log::shared().info(kCategory, QStringLiteral("recorded the host key of ") + esc(site.host) +
                                          QStringLiteral(" (") + fingerprint + QLatin1Char(')'));
}

SessionHandle SFTPSession::Impl::openSSH(const Credentials &credentials) {
    QElapsedTimer timer;
    timer.start();
    const qint64 t = site.connectionTimeout;
    SessionHandle session(ssh_new());
    if (!session)
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("couldn't make an SSH session"));
    ssh_session s = session.get();

    const QByteArray host = site.host.toUtf8();
    const QByteArray user = site.username.toUtf8();
    const unsigned int port = static_cast<unsigned int>(site.port);
    const bool processConfig = false;
    const int noDelay = 1;
    const char *nowhere = "/dev/null";
    QString algorithmError;
    if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_HOST, host.constData()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_NODELAY, &noDelay) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, nowhere) != SSH_OK ||
        !SSHAlgorithms::applyTo(s, &algorithmError))
        throw TransferError::connectionFailed(site.host, site.port,
                                              algorithmError.isEmpty() ? QString::fromUtf8(ssh_get_error(s))
                                                                       : algorithmError);
    if (t >= 1) {
        const long seconds = static_cast<long>(std::min<qint64>(t, std::numeric_limits<int>::max()));
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
    }

    try {
        if (ssh_connect(s) != SSH_OK)
            failStep(s, "ssh_connect", false, timer);
        checkHostKey(s, credentials.isKey);

        if (t >= 1) {
            const long left = std::max<long>(1, static_cast<long>(t - timer.elapsed() / 1000));
            ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &left);
        }
        const int rc = credentials.isKey
                           ? ssh_userauth_publickey(s, nullptr, credentials.key.get())
                           : ssh_userauth_password(s, nullptr, credentials.password.constData());
        if (rc != SSH_AUTH_SUCCESS)
            failStep(s, credentials.isKey ? "ssh_userauth_publickey" : "ssh_userauth_password", true, timer);
        if (t >= 1 && timer.elapsed() >= t * 1000)
            throw TimedOut{};
    } catch (const TimedOut &) {
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("timed out after ") + QString::number(t) +
                                                  QStringLiteral("s"));
    }
    // Requests after the login wait as long as the server needs, but never forever on a dead peer.
    const long working = 120;
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &working);
    return session;
}

void SFTPSession::Impl::disconnect() {
    if (sftp) {
        try {
            sftp->close();
        } catch (...) {
        }
        sftp.reset();
    }
    client.reset();
    Log::shared().info(kCategory, QStringLiteral("Disconnected from ") + esc(site.host));
}

// ---- listing -------------------------------------------------------------------------------

QString SFTPSession::Impl::startDirectory() {
    SFTPClient &c = channel();
    try {
        return c.realPath(QStringLiteral("."));
    } catch (...) {
        Log::shared().info(kCategory, QStringLiteral("realpath(.) failed, falling back to /: ") +
                                          esc(describe(std::current_exception())));
        return RemotePath::root;
    }
}

QList<RemoteFile> SFTPSession::Impl::list(const QString &path) {
    SFTPClient &c = channel();
    const QString folder = RemotePath::normalize(path);
    QList<RemoteFile> entries;
    QByteArray handle;
    try {
        handle = c.openDirectory(folder);
        for (;;) {
            const QList<SFTPName> batch = c.readDirectory(handle);
            if (batch.isEmpty())
                break;
            for (const SFTPName &n : batch) {
                if (n.fileName == QLatin1String(".") || n.fileName == QLatin1String(".."))
                    continue;
                RemoteFile f;
                f.name = n.fileName;
                f.path = RemotePath::join(folder, n.fileName);
                f.permissions = n.attributes.permissions;
                f.kind = RemoteFile::kindForMode(n.attributes.permissions);
                f.size = n.attributes.size ? clampToInt64(*n.attributes.size) : 0;
                if (n.attributes.modificationTime)
                    f.modified = QDateTime::fromSecsSinceEpoch(*n.attributes.modificationTime, Qt::UTC);
                entries.append(std::move(f));
            }
        }
    } catch (const SFTPStatusError &status) {
        if (!handle.isEmpty()) {
            try {
                c.closeHandle(handle);
            } catch (...) {
            }
        }
        if (status.code == SFTPClient::StatusEof)
            return {};
        throw TransferError::remote(TransferError::statusCodeName(status.code), folder, status.message);
    } catch (const std::exception &e) {
        throw TransferError::underlying(QString::fromUtf8(e.what()));
    }
    try {
        c.closeHandle(handle);
    } catch (...) {
    }
    sortForListing(entries);
    return entries;
}

namespace {
// Natural name order: letters without regard to case, runs of digits by their value.
int finderCompare(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            qsizetype iStart = i, jStart = j;
            while (iStart < iEnd - 1 && a[iStart] == QLatin1Char('0'))
                ++iStart;
            while (jStart < jEnd - 1 && b[jStart] == QLatin1Char('0'))
                ++jStart;
            const qsizetype iLength = iEnd - iStart, jLength = jEnd - jStart;
            if (iLength != jLength)
                return iLength < jLength ? -1 : 1;
            const int digits =
                QStringView(a).mid(iStart, iLength).compare(QStringView(b).mid(jStart, jLength));
            if (digits != 0)
                return digits;
            i = iEnd;
            j = jEnd;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}
} // namespace

void SFTPSession::sortForListing(QList<RemoteFile> &entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const RemoteFile &a, const RemoteFile &b) {
        if (a.isDirectory() != b.isDirectory())
            return a.isDirectory();
        return finderCompare(a.name, b.name) < 0;
    });
}

// ---- download ------------------------------------------------------------------------------

void SFTPSession::Impl::download(const QString &remotePath, const QString &localFile,
                                 const ProgressCallback &progress, const CancelToken &cancel) {
    SFTPClient &c = channel();
    const QString fileName = RemotePath::lastComponent(remotePath);
    QByteArray handle;
    try {
        handle = c.openFile(remotePath, SFTPClient::Read);
    } catch (...) {
        rethrowForTransfer(std::current_exception(), remotePath);
    }
    SFTPAttributes attributes;
    try {
        attributes = c.fstat(handle);
    } catch (...) {
    }
    const qint64 total = attributes.size ? clampToInt64(*attributes.size) : 0;

    const QString partial = localFile + QStringLiteral(".part");
    QFile::remove(partial);
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        try {
            c.closeHandle(handle);
        } catch (...) {
        }
        throw TransferError::localWriteFailed(partial, QStringLiteral("couldn't create the file"));
    }

    const int window = requestsInFlight;
    qint64 written = 0;
    // Reads waiting for an answer: request id -> the chunk it fills.
    struct Chunk {
        quint64 offset = 0;
        quint32 length = 0;
        QByteArray data;
    };
    std::unordered_map<quint32, Chunk> pending;
    bool streamBroken = false;

    auto writeAt = [&](quint64 offset, const QByteArray &data) {
        if (!out.seek(static_cast<qint64>(offset)) || out.write(data) != data.size())
            throw TransferError::underlying(out.errorString());
        written += data.size();
    };

    try {
        if (total > 0) {
            quint64 nextOffset = 0;
            const quint64 end = static_cast<quint64>(total);
            auto startReads = [&] {
                while (nextOffset < end && static_cast<int>(pending.size()) < window) {
                    const quint32 length =
                        static_cast<quint32>(std::min<quint64>(kChunkSize, end - nextOffset));
                    Chunk chunk{nextOffset, length, {}};
                    chunk.data.reserve(length);
                    pending.emplace(c.sendRead(handle, nextOffset, length), std::move(chunk));
                    nextOffset += length;
                }
            };
            startReads();
            while (!pending.empty()) {
                const SFTPReply reply = c.nextReply(&cancel);
                auto it = pending.find(reply.id);
                if (it == pending.end())
                    continue;
                Chunk chunk = std::move(it->second);
                pending.erase(it);
                bool chunkDone = false;
                if (reply.isStatus()) {
                    const SFTPStatusError status = reply.status();
                    if (status.code != SFTPClient::StatusEof)
                        throw status;
                    chunkDone = true; // the file ended inside this chunk
                } else if (reply.type == SFTPClient::Data) {
                    SFTPPacketReader r(reply.body.constData(), reply.body.size());
                    const QByteArray bytes = r.string();
                    const quint32 want = chunk.length - static_cast<quint32>(chunk.data.size());
                    if (static_cast<quint64>(bytes.size()) > want)
                        throw SFTPProtocolError("the server sent more data than was asked for");
                    chunk.data.append(bytes);
                    // A short answer is not the end of the file: ask for the rest of the chunk.
                    chunkDone = bytes.isEmpty() || chunk.data.size() == static_cast<qsizetype>(chunk.length);
                } else {
                    throw SFTPProtocolError("the server sent an unexpected SFTP reply");
                }
                if (!chunkDone) {
                    const quint64 at = chunk.offset + static_cast<quint64>(chunk.data.size());
                    const quint32 rest = chunk.length - static_cast<quint32>(chunk.data.size());
                    pending.emplace(c.sendRead(handle, at, rest), std::move(chunk));
                    continue;
                }
                if (cancel.isCancelled())
                    throw SFTPCancelled{};
                writeAt(chunk.offset, chunk.data);
                if (progress)
                    progress(TransferProgress{fileName, written, total, window});
                startReads();
            }
        } else {
            // The size is unknown: one request at a time, until the server says the file has ended.
            for (;;) {
                if (cancel.isCancelled())
                    throw SFTPCancelled{};
                const quint32 id = c.sendRead(handle, static_cast<quint64>(written), kChunkSize);
                pending.emplace(id, Chunk{static_cast<quint64>(written), kChunkSize, {}});
                SFTPReply reply;
                do {
                    reply = c.nextReply(&cancel);
                } while (reply.id != id);
                pending.clear();
                if (reply.isStatus()) {
                    const SFTPStatusError status = reply.status();
                    if (status.code == SFTPClient::StatusEof)
                        break;
                    throw status;
                }
                if (reply.type != SFTPClient::Data)
                    throw SFTPProtocolError("the server sent an unexpected SFTP reply");
                SFTPPacketReader r(reply.body.constData(), reply.body.size());
                const QByteArray bytes = r.string();
                if (bytes.size() > static_cast<qsizetype>(kChunkSize))
                    throw SFTPProtocolError("the server sent more data than was asked for");
                if (bytes.isEmpty())
                    break;
                writeAt(static_cast<quint64>(written), bytes);
                if (progress)
                    progress(TransferProgress{fileName, written, 0, 1});
            }
        }
        if (!out.flush())
            throw TransferError::underlying(out.errorString());
        out.close();
        c.closeHandle(handle);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        streamBroken = breaksStream(failure);
        out.close();
        if (!streamBroken) {
            try {
                // Answers still on their way are collected so the stream stays in step.
                while (!pending.empty())
                    pending.erase(c.nextReply().id);
                c.closeHandle(handle);
            } catch (...) {
            }
        }
        QFile::remove(partial);
        rethrowForTransfer(failure, remotePath);
    }

    const QFileInfo destination(localFile);
    if (destination.exists())
        QFile::setPermissions(partial, QFile::permissions(localFile));
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(localFile).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        throw TransferError::localWriteFailed(localFile, reason);
    }
    if (attributes.accessTime && attributes.modificationTime)
        setModificationTime(localFile, *attributes.modificationTime);
    if (progress)
        progress(TransferProgress{fileName, written, total > 0 ? total : written, std::nullopt});
    Log::shared().info(kCategory, QStringLiteral("Downloaded ") + esc(remotePath) +
                                      QStringLiteral(" \u2192 ") + esc(localFile) + QStringLiteral(" (") +
                                      QString::number(written) + QStringLiteral(" bytes)"));
}

// ---- upload --------------------------------------------------------------------------------

void SFTPSession::Impl::drain(std::unordered_map<quint32, qsizetype> &outstanding) {
    while (!outstanding.empty())
        outstanding.erase(sftp->nextReply().id);
}

void SFTPSession::Impl::upload(const QString &localFile, const QString &remotePath,
                               const ProgressCallback &progress, const CancelToken &cancel) {
    SFTPClient &c = channel();
    const QString fileName = RemotePath::lastComponent(remotePath);
    const QFileInfo info(localFile);
    if (!info.exists())
        throw TransferError::localFileNotFound(localFile);
    const qint64 localSize = info.size();
    const QDateTime localModified = info.lastModified().toUTC();

    QFile in(localFile);
    if (!in.open(QIODevice::ReadOnly))
        throw TransferError::underlying(QStringLiteral("Couldn't read ") + info.fileName() +
                                        QStringLiteral(": ") + in.errorString());

    const QString temporary = remotePath + QStringLiteral(".temp");
    QByteArray handle;
    try {
        handle = c.openFile(temporary, SFTPClient::Write | SFTPClient::Create | SFTPClient::Truncate);
    } catch (...) {
        in.close();
        rethrowForTransfer(std::current_exception(), remotePath);
    }

    const int window = requestsInFlight;
    std::unordered_map<quint32, qsizetype> outstanding;
    qint64 sent = 0;
    quint64 nextOffset = 0;
    bool streamBroken = false;

    auto collectOne = [&] {
        for (;;) {
            const SFTPReply reply = c.nextReply(&cancel);
            auto it = outstanding.find(reply.id);
            if (it == outstanding.end())
                continue;
            const qsizetype count = it->second;
            outstanding.erase(it);
            if (!reply.isStatus())
                throw SFTPProtocolError("the server sent an unexpected SFTP reply");
            const SFTPStatusError status = reply.status();
            if (status.code != SFTPClient::StatusOk)
                throw status;
            sent += count;
            if (progress)
                progress(TransferProgress{fileName, sent, localSize, window});
            return;
        }
    };

    try {
        if (cancel.isCancelled())
            throw SFTPCancelled{};
        QByteArray buffer(kChunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), kChunkSize);
            if (n < 0)
                throw TransferError::underlying(in.errorString());
            if (n == 0)
                break;
            outstanding.emplace(c.sendWrite(handle, nextOffset, buffer.constData(), n), n);
            nextOffset += static_cast<quint64>(n);
            if (static_cast<int>(outstanding.size()) >= window)
                collectOne();
            if (cancel.isCancelled())
                throw SFTPCancelled{};
        }
        while (!outstanding.empty())
            collectOne();
        c.closeHandle(handle);
        handle.clear();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        streamBroken = breaksStream(failure);
        if (!streamBroken) {
            try {
                drain(outstanding);
                if (!handle.isEmpty())
                    c.closeHandle(handle);
            } catch (...) {
            }
            try {
                c.removeFile(temporary);
            } catch (...) {
            }
        }
        in.close();
        rethrowForTransfer(failure, remotePath);
    }

    if (localModified.isValid()) {
        SFTPAttributes times;
        const qint64 seconds = std::clamp<qint64>(localModified.toSecsSinceEpoch(), 0, 0xFFFFFFFFLL);
        times.accessTime = static_cast<quint32>(seconds);
        times.modificationTime = static_cast<quint32>(seconds);
        try {
            c.setAttributes(temporary, times);
        } catch (...) {
        }
    }
    try {
        putInPlace(temporary, remotePath);
    } catch (...) {
        in.close();
        rethrowForTransfer(std::current_exception(), remotePath);
    }
    Log::shared().info(kCategory, QStringLiteral("Uploaded ") + esc(info.fileName()) +
                                      QStringLiteral(" \u2192 ") + esc(remotePath) + QStringLiteral(" (") +
                                      QString::number(localSize) + QStringLiteral(" bytes)"));
    in.close();
}

// The target is replaced so that the remote path never stands without a file: atomically where the
// server offers posix-rename, else by moving the old file aside and back if the new one can't go in.
void SFTPSession::Impl::putInPlace(const QString &temporary, const QString &remotePath) {
    SFTPClient &c = *sftp;
    if (c.supportsPosixRename()) {
        c.posixRename(temporary, remotePath);
        return;
    }
    try {
        c.rename(temporary, remotePath);
        return;
    } catch (const SFTPStatusError &) {
        bool targetExists = true;
        try {
            c.stat(remotePath);
        } catch (const SFTPStatusError &) {
            targetExists = false;
        }
        if (!targetExists)
            throw;
    }
    const QString aside =
        remotePath + QStringLiteral(".old-") + QString::number(QRandomGenerator::global()->generate(), 16);
    c.rename(remotePath, aside);
    try {
        c.rename(temporary, remotePath);
    } catch (const SFTPStatusError &) {
        try {
            c.rename(aside, remotePath);
        } catch (...) {
            Log::shared().error(kCategory, QStringLiteral("couldn't put the old ") + esc(remotePath) +
                                               QStringLiteral(" back from ") + esc(aside));
        }
        throw;
    }
    try {
        c.removeFile(aside);
    } catch (...) {
    }
}

// ---- public face ---------------------------------------------------------------------------

SFTPSession::SFTPSession(const TransferSite &site) : d(std::make_unique<Impl>(site)) {}

SFTPSession::~SFTPSession() = default;

TransferSite SFTPSession::site() const {
    return d->site;
}

bool SFTPSession::isConnected() {
    return d->worker.run([this] { return d->client != nullptr && d->sftp != nullptr; });
}

void SFTPSession::connect(const std::optional<QString> &secret) {
    d->worker.run([this, &secret] { d->connect(secret); });
}

void SFTPSession::disconnect() {
    d->worker.run([this] { d->disconnect(); });
}

QString SFTPSession::startDirectory() {
    return d->worker.run([this] { return d->startDirectory(); });
}

QList<RemoteFile> SFTPSession::list(const QString &path) {
    return d->worker.run([this, &path] { return d->list(path); });
}

void SFTPSession::download(const QString &remotePath, const QString &localFile,
                           const ProgressCallback &progress, const CancelToken &cancel) {
    d->worker.run([&] { d->download(remotePath, localFile, progress, cancel); });
}

void SFTPSession::upload(const QString &localFile, const QString &remotePath,
                         const ProgressCallback &progress, const CancelToken &cancel) {
    d->worker.run([&] { d->upload(localFile, remotePath, progress, cancel); });
}

void SFTPSession::createDirectory(const QString &path) {
    d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            c.makeDirectory(RemotePath::normalize(path));
        } catch (...) {
            rethrowForOperation(std::current_exception(), path);
        }
    });
}

void SFTPSession::deleteItem(const QString &path, bool isDirectory) {
    d->worker.run([&] {
        SFTPClient &c = d->channel();
        const QString normal = RemotePath::normalize(path);
        try {
            if (isDirectory)
                c.removeDirectory(normal);
            else
                c.removeFile(normal);
        } catch (...) {
            rethrowForOperation(std::current_exception(), normal);
        }
    });
}

void SFTPSession::rename(const QString &from, const QString &to) {
    d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            c.rename(RemotePath::normalize(from), RemotePath::normalize(to));
        } catch (...) {
            rethrowForOperation(std::current_exception(), from);
        }
    });
}

void SFTPSession::setRequestsInFlight(int count) {
    d->worker.run([this, count] { d->requestsInFlight = std::max(1, count); });
}

int SFTPSession::requestsInFlight() {
    return d->worker.run([this] { return d->requestsInFlight; });
}

void SFTPSession::setKnownHostsPath(const QString &path) {
    d->worker.run([this, &path] { d->knownHostsPath = path; });
}

QString SFTPSession::knownHostsPath() {
    return d->worker.run([this] { return d->knownHostsPath; });
}

QString SFTPSession::defaultKnownHostsPath() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune/ssh/known_hosts");
}

void SFTPSession::setHostKeyConfirmation(HostKeyConfirmation confirmation) {
    d->worker.run([this, &confirmation] { d->confirmation = std::move(confirmation); });
}

std::optional<SFTPSession::NegotiatedAlgorithms> SFTPSession::negotiatedAlgorithms() {
    return d->worker.run([this]() -> std::optional<NegotiatedAlgorithms> {
        if (!d->client)
            return std::nullopt;
        ssh_session s = d->client.get();
        auto text = [](const char *value) { return value ? QString::fromLatin1(value) : QString(); };
        return NegotiatedAlgorithms{text(ssh_get_kex_algo(s)), text(ssh_get_cipher_out(s)),
                                    text(ssh_get_cipher_in(s)), text(ssh_get_hmac_out(s)),
                                    text(ssh_get_hmac_in(s))};
    });
}

bool SFTPSession::serverSupportsPosixRename() {
    return d->worker.run([this] { return d->sftp && d->sftp->supportsPosixRename(); });
}

} // namespace TrevantaKit
