#include "TrevantaKit/Backends/SFTPSession.h"

#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/OpenSSHKeyReader.h"
#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/Backends/SFTPOperations.h"
#include "TrevantaKit/Backends/SSHAlgorithms.h"
#include "TrevantaKit/Backends/SSHChannelStream.h"
#include "TrevantaKit/Backends/SSHLibraryError.h"
#include "TrevantaKit/Backends/SessionWorker.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <libssh/libssh.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace TrevantaKit {

namespace {

const QString kSFTPSessionCategory = QStringLiteral("transmit");
// Time arithmetic takes a connect time limit of at most a day; a longer one waits as long as that.
constexpr qint64 kLongestConnectSeconds = 24 * 3600;

struct SessionDeleter {
    void operator()(ssh_session s) const {
        // The socket is ours (SSH_OPTIONS_FD), and libssh leaves it open.
        const StationAddresses::SocketIdentity socket = StationAddresses::identify(ssh_get_fd(s));
        if (ssh_is_connected(s))
            ssh_disconnect(s);
        ssh_free(s);
        StationAddresses::closeIfStillOpen(socket);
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

using LogEscape::esc;

QString libraryError(ssh_session session) {
    return SSHLibraryError::text(session);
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

QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        return TransferError::statusCodeName(status.code) +
               (status.message.isEmpty() ? QString() : QStringLiteral(": ") + status.message);
    } catch (...) {
        return TransferError::describe(std::current_exception());
    }
}

} // namespace

struct SFTPSession::Impl {
    explicit Impl(const TransferSite &s) : site(s) {}

    const TransferSite site;
    SessionHandle client;
    std::unique_ptr<SFTPClient> sftp;
    int requestsInFlight = 64;
    int replyTimeoutMs = SFTPClient::defaultReplyTimeoutMs;
    QString knownHostsPath = SFTPSession::defaultKnownHostsPath();
    HostKeyConfirmation confirmation;
    HostKeyRecorder recorder = KnownHostsFile::replaceKeys;
    // A caller that forgets to say otherwise meets recorded keys only.
    bool recordedKeysOnly = true;
    std::shared_ptr<StationReach> reach;
    // A record the caller has just read, taken by the next login instead of reading the file again.
    std::optional<KnownHostsFile::Lookup> givenRecord;
    // Declared last so that it stops (finishing its jobs) before the fields above go.
    SessionWorker worker;

    void connect(const std::optional<QString> &secret);
    Credentials authenticationMethod(const std::optional<QString> &secret);
    // Moves the deadline on by the time a person spent on a host-key question, so that the steps
    // after the login get what the server has not used.
    // Without authentication, ends once the host key is checked (asked and recorded when new).
    SessionHandle openSSH(const Credentials &credentials, const KnownHostsFile::Lookup &record,
                          QDeadlineTimer &deadline, bool authenticate = true);
    // What the known-hosts file says of the site, read before any time limit starts: a long file takes
    // its time, which is not the server's.
    KnownHostsFile::Lookup hostRecord();
    void confirmHostKey();
    // limitMs is the time limit the deadline stands for, as the error text names it.
    std::unique_ptr<SFTPClient> openChannel(ssh_session session, const QDeadlineTimer &deadline,
                                            qint64 limitMs);
    // Returns how long the person took to confirm a new host's key and the record took to be written,
    // in milliseconds.
    qint64 checkHostKey(ssh_session session, bool keyLogin, const KnownHostsFile::Lookup &record);
    // `refusal`: the login was refused (wrong password, key not authorized), said in our own words;
    // the library's own text goes to the log only.
    [[noreturn]] void failStep(ssh_session session, const char *step, bool authStep,
                               const QDeadlineTimer &deadline, const QString &refusal = {});
    void disconnect();
    QString startDirectory();
    QList<RemoteFile> list(const QString &path);
    // The folder and the path are taken exactly as given.
    QList<RemoteFile> listFolder(const QString &folder);
    void remove(const QString &path, bool isDirectory);
    SFTPClient &channel() {
        if (!client || !sftp)
            throw TransferError::notConnected();
        return *sftp;
    }
    // One step on the channel, run by the worker; its failure names the path as the caller gave it.
    template <class Step> auto onChannel(const QString &named, Step &&step) {
        return worker.run([&] {
            SFTPClient &c = channel();
            try {
                return step(c);
            } catch (...) {
                rethrowForOperation(std::current_exception(), named);
            }
        });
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
    const KnownHostsFile::Lookup record = hostRecord();
    Log::shared().info(kSFTPSessionCategory,
                       QStringLiteral("SFTP connect \u2192 ") + esc(site.host) + QLatin1Char(':') +
                           QString::number(site.port) + QStringLiteral(" user=") + esc(site.username) +
                           QStringLiteral(" auth=") +
                           (credentials.isKey ? QStringLiteral("privateKey") : QStringLiteral("password")));

    // The site's time limit covers the whole connect, from the first packet to a working channel.
    // Without one, libssh's own limits bound the login and the reply limit the channel's opening.
    const qint64 t = site.connectionTimeout;
    QDeadlineTimer deadline = t >= 1
                                  ? QDeadlineTimer(std::chrono::seconds(std::min(t, kLongestConnectSeconds)))
                                  : QDeadlineTimer(QDeadlineTimer::Forever);
    SessionHandle session = openSSH(credentials, record, deadline);
    std::unique_ptr<SFTPClient> channelClient =
        t >= 1 ? openChannel(session.get(), deadline, std::min(t, kLongestConnectSeconds) * 1000)
               : openChannel(session.get(), QDeadlineTimer(replyTimeoutMs), replyTimeoutMs);
    client = std::move(session);
    sftp = std::move(channelClient);
    Log::shared().info(kSFTPSessionCategory, QStringLiteral("SFTP subsystem open on ") + esc(site.host));
}

// Opens the SFTP channel on a logged-in session by the deadline; the session is closed when that
// fails.
std::unique_ptr<SFTPClient> SFTPSession::Impl::openChannel(ssh_session session,
                                                           const QDeadlineTimer &deadline, qint64 limitMs) {
    try {
        auto channelClient = std::make_unique<SFTPClient>(SSHChannelStream::open(session, deadline));
        channelClient->setReplyTimeout(static_cast<int>(
            std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max())));
        channelClient->open();
        channelClient->setReplyTimeout(replyTimeoutMs);
        return channelClient;
    } catch (const SFTPTimeout &) {
        throw TransferError::sessionFailed(QStringLiteral("the server's SFTP service didn't answer within ") +
                                           QString::number(limitMs / 1000.0, 'g', 3) + QStringLiteral(" s"));
    } catch (const std::exception &e) {
        throw TransferError::sessionFailed(QString::fromUtf8(e.what()));
    }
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
                                 const QDeadlineTimer &deadline, const QString &refusal) {
    // libssh reports a step that ran out of time like any failure; the clock tells them apart.
    if (!deadline.isForever() && deadline.remainingTime() <= 100)
        throw TimedOut{};
    const QString raw = QString::fromUtf8(ssh_get_error(session));
    Log::shared().error(kSFTPSessionCategory, QLatin1String(step) + QStringLiteral(" threw: type=") +
                                                  QString::number(ssh_get_error_code(session)) +
                                                  QStringLiteral(" raw=") + esc(raw));
    if (authStep && !refusal.isEmpty())
        throw TransferError::authenticationFailed(refusal);
    if (authStep)
        throw TransferError::authenticationFailed(
            raw.isEmpty() ? QStringLiteral("the server refused the login") : raw);
    throw TransferError::connectionFailed(site.host, site.port, raw.isEmpty() ? libraryError(session) : raw);
}

KnownHostsFile::Lookup SFTPSession::Impl::hostRecord() {
    if (givenRecord) {
        KnownHostsFile::Lookup record = std::move(*givenRecord);
        givenRecord.reset();
        return record;
    }
    return KnownHostsFile::lookUp(
        knownHostsPath, StationAddresses::hostKeyAlias(
                            site.host, site.port == 22 ? std::nullopt : std::optional<qint64>(site.port)));
}

qint64 SFTPSession::Impl::checkHostKey(ssh_session session, bool keyLogin,
                                       const KnownHostsFile::Lookup &record) {
    const QString hostPort = StationAddresses::hostKeyAlias(
        site.host, site.port == 22 ? std::nullopt : std::optional<qint64>(site.port));
    // The program's own reading of the record decides: the library takes a file it can't open, or one
    // past its size limit, for one without the name, and would take any key as new.
    if (record.problem) {
        Log::shared().error(kSFTPSessionCategory, QStringLiteral("refusing the login to ") + esc(site.host) +
                                                      QStringLiteral(": ") + esc(*record.problem));
        throw TransferError::underlying(*record.problem);
    }
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK || !serverKey)
        throw TransferError::connectionFailed(site.host, site.port, libraryError(session));
    KeyHandle keyGuard(serverKey);
    const QString fingerprint = KnownHostsFile::fingerprint(serverKey);
    const QString keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(serverKey)));
    if (fingerprint.isEmpty() || record.isRevoked(fingerprint)) {
        Log::shared().error(kSFTPSessionCategory,
                            QStringLiteral("host key of ") + esc(site.host) +
                                QStringLiteral(" is revoked in the known-hosts file (") + fingerprint +
                                QStringLiteral("); refusing"));
        throw TransferError::underlying(site.host + QStringLiteral(" answered with a host key (") +
                                        fingerprint + QStringLiteral(") that is marked revoked in ") +
                                        knownHostsPath +
                                        QStringLiteral(", so it is never trusted and nothing was sent"));
    }
    if (record.isRecorded(fingerprint))
        return 0;
    // Only this reader's record speaks for a key; nothing the library might have read of its own does.
    const bool changed = !record.keys.isEmpty();
    if (!changed && recordedKeysOnly) {
        Log::shared().error(kSFTPSessionCategory, QStringLiteral("host key of ") + esc(site.host) +
                                                      QLatin1Char(':') + QString::number(site.port) +
                                                      QStringLiteral(" (") + fingerprint +
                                                      QStringLiteral(") isn't on record; refusing"));
        throw TransferError::connectionFailed(site.host, site.port, QLatin1String(noRecordedKeyText));
    }
    // A changed key is put to a person only: never to a key login (a run, a send), which refuses it.
    if (changed && (keyLogin || !confirmation)) {
        Log::shared().error(kSFTPSessionCategory,
                            QStringLiteral("host key of ") + esc(site.host) + QLatin1Char(':') +
                                QString::number(site.port) +
                                QStringLiteral(" differs from the recorded one; refusing"));
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("host key verification failed"));
    }

    qint64 promptMs = 0;
    if (!keyLogin) {
        HostKeyPrompt prompt{site.host, site.port, keyType, fingerprint, changed, QString(), QString()};
        if (changed) {
            for (const KnownHostsFile::RecordedKey &key : record.keys) {
                if (prompt.recordedFingerprint.isEmpty() || key.keyType == keyType) {
                    prompt.recordedKeyType = key.keyType;
                    prompt.recordedFingerprint = key.fingerprint;
                }
                if (key.keyType == keyType)
                    break;
            }
            Log::shared().error(kSFTPSessionCategory, QStringLiteral("host key of ") + esc(site.host) +
                                                          QLatin1Char(':') + QString::number(site.port) +
                                                          QStringLiteral(" differs from the recorded one (") +
                                                          prompt.recordedFingerprint +
                                                          QStringLiteral(", now ") + fingerprint +
                                                          QStringLiteral("); asking"));
        }
        QElapsedTimer asked;
        asked.start();
        const bool trusted = confirmation && confirmation(prompt);
        promptMs = asked.elapsed();
        if (!trusted) {
            Log::shared().info(
                kSFTPSessionCategory,
                (changed ? QStringLiteral("changed host key of ") : QStringLiteral("new host key of ")) +
                    esc(site.host) + QStringLiteral(" not trusted: ") + fingerprint);
            // The server was reached; it is the person who said no.
            if (changed)
                throw TransferError::underlying(
                    site.host + QStringLiteral(" answered with a host key (") + fingerprint +
                    QStringLiteral(
                        ") that differs from the recorded one, and it wasn't trusted, so the recorded "
                        "key stays and nothing was sent"));
            throw TransferError::underlying(site.host + QStringLiteral(" answered, but its host key (") +
                                            fingerprint +
                                            QStringLiteral(") wasn't trusted, so no password was sent"));
        }
    }
    // Writing and reading back the record takes the file's time, not the server's.
    QElapsedTimer recording;
    recording.start();
    const QFileInfo file(knownHostsPath);
    if (!file.dir().exists()) {
        QDir().mkpath(file.absolutePath());
        QFile::setPermissions(file.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The key is recorded before anything logs in, or not trusted at all: a key that isn't on record
    // would be taken as new again by the next login, whatever it is then.
    char *entry = nullptr;
    QString reason;
    const bool exported = ssh_session_export_known_hosts_entry(session, &entry) == SSH_OK && entry;
    const QByteArray line = exported ? QByteArray(entry) : QByteArray();
    ssh_string_free_char(entry);
    const bool written = exported && recorder(knownHostsPath, hostPort, line, &reason);
    if (!written || !KnownHostsFile::lookUp(knownHostsPath, hostPort).isRecorded(fingerprint)) {
        if (reason.isEmpty())
            reason = exported ? QStringLiteral("the key isn't in the file after writing it")
                              : libraryError(session);
        // The system's words alone ("Permission denied") leave the person without a way on.
        if (exported && !written)
            reason += QStringLiteral(" — make the file and its folder this account’s and writable again");
        Log::shared().error(kSFTPSessionCategory,
                            (changed ? QStringLiteral("couldn't replace the host key of ")
                                     : QStringLiteral("couldn't record the host key of ")) +
                                esc(site.host) + QStringLiteral(": ") + esc(reason));
        throw TransferError::underlying((changed
                                             ? QStringLiteral("Couldn't replace the recorded host key of ")
                                             : QStringLiteral("Couldn't record the host key of ")) +
                                        site.host + QStringLiteral(" in ") + knownHostsPath +
                                        QStringLiteral(", so it isn't trusted: ") + reason);
    }
    Log::shared().info(kSFTPSessionCategory, (changed ? QStringLiteral("replaced the recorded host key of ")
                                                      : QStringLiteral("recorded the host key of ")) +
                                                 esc(site.host) + QStringLiteral(" (") + fingerprint +
                                                 QLatin1Char(')'));
    return promptMs + recording.elapsed();
}

void SFTPSession::Impl::confirmHostKey() {
    if (const auto problem = ConnectionTargetCheck::problem(site.host, site.username))
        throw TransferError::invalidSite(*problem);
    const KnownHostsFile::Lookup record = hostRecord();
    const qint64 t = site.connectionTimeout;
    QDeadlineTimer deadline = t >= 1
                                  ? QDeadlineTimer(std::chrono::seconds(std::min(t, kLongestConnectSeconds)))
                                  : QDeadlineTimer(QDeadlineTimer::Forever);
    const Credentials none;
    openSSH(none, record, deadline, false);
}

SessionHandle SFTPSession::Impl::openSSH(const Credentials &credentials, const KnownHostsFile::Lookup &record,
                                         QDeadlineTimer &deadline, bool authenticate) {
    SessionHandle session(ssh_new());
    if (!session)
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("couldn't make an SSH session"));
    ssh_session s = session.get();
    // libssh bounds each of its steps by the session's time limit; it is set to what is left.
    auto limitWaits = [&] {
        if (deadline.isForever())
            return;
        const qint64 left = std::max<qint64>(1, deadline.remainingTime());
        const long seconds = static_cast<long>(left / 1000);
        const long microseconds = static_cast<long>(left % 1000) * 1000;
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
    };

    // Host keys are written and read under the name's one spelling (as ssh's HostKeyAlias has it);
    // the name as stored is what gets resolved.
    const QByteArray host = StationAddresses::hostKeyName(site.host).toUtf8();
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
        // The library reads no record of its own (neither the account's ~/.ssh/known_hosts nor the
        // system-wide file): the program's reader of its own record alone decides.
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, nowhere) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, nowhere) != SSH_OK ||
        !SSHAlgorithms::applyTo(s, &algorithmError))
        throw TransferError::connectionFailed(site.host, site.port,
                                              algorithmError.isEmpty() ? libraryError(s) : algorithmError);
    try {
        // The stored name is resolved now, each of its addresses tried in turn; libssh speaks over
        // the socket that reached one and keeps the name as its host, so the host key is looked up
        // and recorded under the name (as ssh's HostKeyAlias does), whatever the address.
        const auto reachLimit =
            deadline.isForever() ? std::chrono::milliseconds(60'000)
                                 : std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const StationAddresses::Connection reached =
            reach ? reach->connect(reachLimit)
                  : StationAddresses::shared()->connect(site.host, static_cast<quint16>(port), reachLimit);
        if (reached.fd < 0) {
            if (reached.timedOut)
                throw TimedOut{};
            throw TransferError::connectionFailed(site.host, site.port, reached.failure);
        }
        socket_t fd = reached.fd;
        // libssh owns the socket from here and closes it with the session.
        if (ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            ::close(reached.fd);
            throw TransferError::connectionFailed(site.host, site.port, libraryError(s));
        }
        limitWaits();
        if (ssh_connect(s) != SSH_OK)
            failStep(s, "ssh_connect", false, deadline);
        // The time a person takes to look at a new host key, and the record's to be written, is not
        // the server's.
        const qint64 promptMs = checkHostKey(s, credentials.isKey, record);
        if (!deadline.isForever())
            deadline += promptMs;
        if (!authenticate)
            return session;

        limitWaits();
        const int rc = credentials.isKey
                           ? ssh_userauth_publickey(s, nullptr, credentials.key.get())
                           : ssh_userauth_password(s, nullptr, credentials.password.constData());
        if (rc != SSH_AUTH_SUCCESS) {
            // A refusal the server gave says what to do; anything else keeps the library's words.
            const QString refusal = rc == SSH_AUTH_DENIED
                                        ? TransferError::refusalText(credentials.isKey, site.username)
                                        : QString();
            failStep(s, credentials.isKey ? "ssh_userauth_publickey" : "ssh_userauth_password", true,
                     deadline, refusal);
        }
        if (deadline.hasExpired())
            throw TimedOut{};
    } catch (const TimedOut &) {
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("timed out after ") +
                                                  QString::number(site.connectionTimeout) +
                                                  QStringLiteral("s"));
    }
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
    Log::shared().info(kSFTPSessionCategory, QStringLiteral("Disconnected from ") + esc(site.host));
}

// ---- listing -------------------------------------------------------------------------------

QString SFTPSession::Impl::startDirectory() {
    SFTPClient &c = channel();
    try {
        return c.realPath(QStringLiteral("."));
    } catch (...) {
        Log::shared().info(kSFTPSessionCategory, QStringLiteral("realpath(.) failed, falling back to /: ") +
                                                     esc(describe(std::current_exception())));
        return RemotePath::root;
    }
}

QList<RemoteFile> SFTPSession::Impl::list(const QString &path) {
    return listFolder(RemotePath::normalize(path));
}

QList<RemoteFile> SFTPSession::Impl::listFolder(const QString &folder) {
    QList<RemoteFile> entries = SFTPOperations::listFolder(channel(), folder);
    sortForListing(entries);
    return entries;
}

void SFTPSession::Impl::remove(const QString &path, bool isDirectory) {
    SFTPClient &c = channel();
    try {
        if (isDirectory)
            c.removeDirectory(path);
        else
            c.removeFile(path);
    } catch (...) {
        rethrowForOperation(std::current_exception(), path);
    }
}

void SFTPSession::sortForListing(QList<RemoteFile> &entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const RemoteFile &a, const RemoteFile &b) {
        if (a.isDirectory() != b.isDirectory())
            return a.isDirectory();
        return RemoteFile::standardCompare(a.name, b.name) < 0;
    });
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

void SFTPSession::confirmHostKey() {
    d->worker.run([this] { d->confirmHostKey(); });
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
    d->worker.run([&] {
        SFTPOperations::download(d->channel(), remotePath, localFile, d->requestsInFlight, progress, cancel);
    });
}

void SFTPSession::upload(const QString &localFile, const QString &remotePath,
                         const ProgressCallback &progress, const CancelToken &cancel) {
    d->worker.run([&] {
        SFTPOperations::upload(d->channel(), localFile, remotePath, d->requestsInFlight, progress, cancel);
    });
}

void SFTPSession::createDirectory(const QString &path) {
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(RemotePath::normalize(path)); });
}

void SFTPSession::deleteItem(const QString &path, bool isDirectory) {
    d->worker.run([&] { d->remove(RemotePath::normalize(path), isDirectory); });
}

void SFTPSession::rename(const QString &from, const QString &to) {
    d->onChannel(from,
                 [&](SFTPClient &c) { c.rename(RemotePath::normalize(from), RemotePath::normalize(to)); });
}

QList<RemoteFile> SFTPSession::listExactly(const QString &path) {
    return d->worker.run([this, &path] { return d->listFolder(path); });
}

std::optional<RemoteFile> SFTPSession::linkStatus(const QString &path) {
    SFTPPipeline::LinkStatus answer = linkStatuses({path}).constFirst();
    if (answer.failure)
        std::rethrow_exception(answer.failure);
    return std::move(answer.entry);
}

QList<SFTPPipeline::LinkStatus> SFTPSession::linkStatuses(const QStringList &paths) {
    return d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            return SFTPPipeline::linkStatuses(c, paths, d->requestsInFlight);
        } catch (...) {
            rethrowForOperation(std::current_exception(), paths.value(0));
        }
    });
}

QList<std::exception_ptr> SFTPSession::deleteFilesExactly(const QStringList &paths) {
    return d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            return SFTPPipeline::removeFiles(c, paths, d->requestsInFlight);
        } catch (...) {
            rethrowForOperation(std::current_exception(), paths.value(0));
        }
    });
}

void SFTPSession::runWithin(std::chrono::milliseconds limit, std::function<void()> job) {
    d->worker.runWithin(limit, std::move(job));
}

void SFTPSession::deleteExactly(const QString &path, bool isDirectory) {
    d->worker.run([&] { d->remove(path, isDirectory); });
}

QString SFTPSession::resolvedPath(const QString &path) {
    return d->onChannel(path, [&](SFTPClient &c) { return c.realPath(path); });
}

void SFTPSession::setRequestsInFlight(int count) {
    d->worker.run([this, count] { d->requestsInFlight = std::max(1, count); });
}

int SFTPSession::requestsInFlight() {
    return d->worker.run([this] { return d->requestsInFlight; });
}

void SFTPSession::setReplyTimeout(int milliseconds) {
    d->worker.run([this, milliseconds] {
        d->replyTimeoutMs = std::max(1, milliseconds);
        if (d->sftp)
            d->sftp->setReplyTimeout(d->replyTimeoutMs);
    });
}

void SFTPSession::setKnownHostsPath(const QString &path) {
    d->worker.run([this, &path] { d->knownHostsPath = path; });
}

void SFTPSession::setHostKeyRecord(KnownHostsFile::Lookup record) {
    d->worker.run([this, &record] { d->givenRecord = std::move(record); });
}

void SFTPSession::setHostKeyRecorder(HostKeyRecorder recorder) {
    d->worker.run([this, &recorder] {
        d->recorder = recorder ? std::move(recorder) : HostKeyRecorder(KnownHostsFile::replaceKeys);
    });
}

void SFTPSession::setRecordedKeysOnly() {
    d->worker.run([this] { d->recordedKeysOnly = true; });
}

void SFTPSession::askAboutNewKeys() {
    d->worker.run([this] { d->recordedKeysOnly = false; });
}

void SFTPSession::setStationReach(std::shared_ptr<StationReach> reach) {
    d->worker.run([this, &reach] { d->reach = std::move(reach); });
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

// ---- paths as given ------------------------------------------------------------------------

void SFTPSession::renameVerbatim(const QString &from, const QString &to) {
    d->onChannel(from, [&](SFTPClient &c) { c.rename(from, to); });
}

void SFTPSession::createDirectoryVerbatim(const QString &path) {
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(path); });
}

void SFTPSession::uploadWithPermissions(const QString &localFile, const QString &remotePath,
                                        quint32 permissions) {
    d->worker.run([&] {
        SFTPOperations::upload(d->channel(), localFile, remotePath, d->requestsInFlight, {}, CancelToken(),
                               permissions);
    });
}

void SFTPSession::createDirectoryWithPermissions(const QString &path, quint32 permissions) {
    SFTPAttributes attributes;
    attributes.permissions = permissions;
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(RemotePath::normalize(path), attributes); });
}

bool SFTPSession::createExclusively(const QString &path, const QByteArray &contents, quint32 permissions) {
    return d->worker.run([&]() -> bool {
        SFTPClient &c = d->channel();
        SFTPAttributes attributes;
        attributes.permissions = permissions;
        QByteArray handle;
        try {
            handle =
                c.openFile(path, SFTPClient::Write | SFTPClient::Create | SFTPClient::Exclusive, attributes);
        } catch (const SFTPStatusError &) {
            // Version 3 has no status for "already there": whether the name is taken tells.
            const std::exception_ptr failure = std::current_exception();
            try {
                c.lstat(path);
            } catch (const SFTPStatusError &) {
                rethrowForOperation(failure, path);
            } catch (...) {
                rethrowForOperation(std::current_exception(), path);
            }
            return false;
        } catch (...) {
            rethrowForOperation(std::current_exception(), path);
        }
        try {
            if (!contents.isEmpty()) {
                c.queueWrite(handle, 0, contents.constData(), contents.size());
                c.nextReply().expectOk();
            }
            c.closeHandle(handle);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (c.isOpen()) {
                try {
                    c.closeHandle(handle);
                } catch (...) {
                }
                try {
                    c.removeFile(path);
                } catch (...) {
                }
            }
            rethrowForOperation(failure, path);
        }
        return true;
    });
}

RemoteFile
SFTPSession::readRanges(const QString &remotePath, const QString &localFile,
                        const std::function<std::optional<std::pair<qint64, qint64>>(qint64)> &nextRange,
                        const std::function<void(qint64)> &received, const CancelToken &cancel) {
    return d->worker.run([&] {
        return SFTPOperations::readRanges(d->channel(), remotePath, localFile, d->requestsInFlight, nextRange,
                                          received, cancel);
    });
}

} // namespace TrevantaKit
