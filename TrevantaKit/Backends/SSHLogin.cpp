#include "TrevantaKit/Backends/SSHLogin.h"

#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/OpenSSHKeyReader.h"
#include "TrevantaKit/Backends/SSHAlgorithms.h"
#include "TrevantaKit/Backends/SSHLibraryError.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unistd.h>

#include <algorithm>

namespace TrevantaKit {

namespace {

const QString kSSHLoginCategory = QStringLiteral("transmit");

// A step that ran out of the connect's time; the login turns it into the site's time-out error.
struct LoginTimedOut {};

using LogEscape::esc;

QString loginLibraryError(ssh_session session) {
    return SSHLibraryError::text(session);
}

} // namespace

void SSHLogin::SessionDeleter::operator()(ssh_session s) const {
    // The socket is ours (SSH_OPTIONS_FD), and libssh leaves it open.
    const StationAddresses::SocketIdentity socket = StationAddresses::identify(ssh_get_fd(s));
    if (ssh_is_connected(s))
        ssh_disconnect(s);
    ssh_free(s);
    StationAddresses::closeIfStillOpen(socket);
}

SSHLogin::SSHLogin(const TransferSite &site, const QString &knownHostsPath,
                   const SFTPSession::HostKeyConfirmation &confirmation,
                   const SFTPSession::HostKeyRecorder &recorder, const bool &recordedKeysOnly,
                   const std::shared_ptr<StationReach> &reach)
    : site(site), knownHostsPath(knownHostsPath), confirmation(confirmation), recorder(recorder),
      recordedKeysOnly(recordedKeysOnly), reach(reach) {}

SSHLogin::Credentials SSHLogin::authenticationMethod(const std::optional<QString> &secret) {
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

void SSHLogin::failStep(ssh_session session, const char *step, bool authStep, const QDeadlineTimer &deadline,
                        const QString &refusal) {
    // libssh reports a step that ran out of time like any failure; the clock tells them apart.
    if (!deadline.isForever() && deadline.remainingTime() <= 100)
        throw LoginTimedOut{};
    const QString raw = QString::fromUtf8(ssh_get_error(session));
    Log::shared().error(kSSHLoginCategory, QLatin1String(step) + QStringLiteral(" threw: type=") +
                                               QString::number(ssh_get_error_code(session)) +
                                               QStringLiteral(" raw=") + esc(raw));
    if (authStep && !refusal.isEmpty())
        throw TransferError::authenticationFailed(refusal);
    if (authStep)
        throw TransferError::authenticationFailed(
            raw.isEmpty() ? QStringLiteral("the server refused the login") : raw);
    throw TransferError::connectionFailed(site.host, site.port,
                                          raw.isEmpty() ? loginLibraryError(session) : raw);
}

qint64 SSHLogin::checkHostKey(ssh_session session, bool keyLogin, const KnownHostsFile::Lookup &record) {
    const QString hostPort = StationAddresses::hostKeyAlias(
        site.host, site.port == 22 ? std::nullopt : std::optional<qint64>(site.port));
    // The program's own reading of the record decides: the library takes a file it can't open, or one
    // past its size limit, for one without the name, and would take any key as new.
    if (record.problem) {
        Log::shared().error(kSSHLoginCategory, QStringLiteral("refusing the login to ") + esc(site.host) +
                                                   QStringLiteral(": ") + esc(*record.problem));
        throw TransferError::underlying(*record.problem);
    }
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK || !serverKey)
        throw TransferError::connectionFailed(site.host, site.port, loginLibraryError(session));
    KeyHandle keyGuard(serverKey);
    const QString fingerprint = KnownHostsFile::fingerprint(serverKey);
    const QString keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(serverKey)));
    if (fingerprint.isEmpty() || record.isRevoked(fingerprint)) {
        Log::shared().error(kSSHLoginCategory, QStringLiteral("host key of ") + esc(site.host) +
                                                   QStringLiteral(" is revoked in the known-hosts file (") +
                                                   fingerprint + QStringLiteral("); refusing"));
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
        Log::shared().error(kSSHLoginCategory, QStringLiteral("host key of ") + esc(site.host) +
                                                   QLatin1Char(':') + QString::number(site.port) +
                                                   QStringLiteral(" (") + fingerprint +
                                                   QStringLiteral(") isn't on record; refusing"));
        throw TransferError::connectionFailed(site.host, site.port,
                                              QLatin1String(SFTPSession::noRecordedKeyText));
    }
    // A changed key is put to a person only: never to a key login (a run, a send), which refuses it.
    if (changed && (keyLogin || !confirmation)) {
        Log::shared().error(kSSHLoginCategory,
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
            Log::shared().error(kSSHLoginCategory, QStringLiteral("host key of ") + esc(site.host) +
                                                       QLatin1Char(':') + QString::number(site.port) +
                                                       QStringLiteral(" differs from the recorded one (") +
                                                       prompt.recordedFingerprint + QStringLiteral(", now ") +
                                                       fingerprint + QStringLiteral("); asking"));
        }
        QElapsedTimer asked;
        asked.start();
        const bool trusted = confirmation && confirmation(prompt);
        promptMs = asked.elapsed();
        if (!trusted) {
            Log::shared().info(
                kSSHLoginCategory,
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
                              : loginLibraryError(session);
        // The system's words alone ("Permission denied") leave the person without a way on.
        if (exported && !written)
            reason += QStringLiteral(" — make the file and its folder this account’s and writable again");
        Log::shared().error(kSSHLoginCategory,
                            (changed ? QStringLiteral("couldn't replace the host key of ")
                                     : QStringLiteral("couldn't record the host key of ")) +
                                esc(site.host) + QStringLiteral(": ") + esc(reason));
        throw TransferError::underlying((changed
                                             ? QStringLiteral("Couldn't replace the recorded host key of ")
                                             : QStringLiteral("Couldn't record the host key of ")) +
                                        site.host + QStringLiteral(" in ") + knownHostsPath +
                                        QStringLiteral(", so it isn't trusted: ") + reason);
    }
    Log::shared().info(kSSHLoginCategory, (changed ? QStringLiteral("replaced the recorded host key of ")
                                                   : QStringLiteral("recorded the host key of ")) +
                                              esc(site.host) + QStringLiteral(" (") + fingerprint +
                                              QLatin1Char(')'));
    return promptMs + recording.elapsed();
}

SSHLogin::SessionHandle SSHLogin::openSSH(const Credentials &credentials,
                                          const KnownHostsFile::Lookup &record, QDeadlineTimer &deadline,
                                          bool authenticate) {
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
        throw TransferError::connectionFailed(
            site.host, site.port, algorithmError.isEmpty() ? loginLibraryError(s) : algorithmError);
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
                throw LoginTimedOut{};
            throw TransferError::connectionFailed(site.host, site.port, reached.failure);
        }
        socket_t fd = reached.fd;
        // libssh owns the socket from here and closes it with the session.
        if (ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            ::close(reached.fd);
            throw TransferError::connectionFailed(site.host, site.port, loginLibraryError(s));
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
            throw LoginTimedOut{};
    } catch (const LoginTimedOut &) {
        throw TransferError::connectionFailed(site.host, site.port,
                                              QStringLiteral("timed out after ") +
                                                  QString::number(site.connectionTimeout) +
                                                  QStringLiteral("s"));
    }
    return session;
}

} // namespace TrevantaKit
