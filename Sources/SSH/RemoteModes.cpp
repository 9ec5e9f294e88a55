/*
 * Changes permission bits of remote files through libssh, in one connection that is opened and
 * closed within apply(). The order is fixed: options, known-hosts record, socket, handshake, host
 * key check, login, SFTP. The login must stay after the key check, so that a password goes only to
 * a station whose key matched. A failing step throws SSHError, and the smart pointers then release
 * what was opened, the SFTP channel before the session it runs on.
 */
#include "SSH/RemoteModes.h"

#include "SSH/SSHError.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/SSHLibraryError.h"
#include "TrevantaKit/StationAddresses.h"

#include <QFile>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <chrono>
#include <memory>

#include <unistd.h>

namespace {

struct SessionFree {
    // The socket is identified first, because its number can be read only while the session
    // exists. It is closed last, so that ssh_disconnect can still send its message over it.
    void operator()(ssh_session session) const {
        // The socket is ours (SSH_OPTIONS_FD), and libssh leaves it open.
        const auto socket = TrevantaKit::StationAddresses::identify(ssh_get_fd(session));
        ssh_disconnect(session);
        ssh_free(session);
        TrevantaKit::StationAddresses::closeIfStillOpen(socket);
    }
};
struct SftpFree {
    void operator()(sftp_session sftp) const { sftp_free(sftp); }
};
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

// Used twice, for reaching an address and as libssh's own timeout, so the whole call may take
// longer than this.
constexpr long kTimeoutSeconds = 15;

} // namespace

RemoteModes::RemoteModes(QString host, qint64 port, QString user, QString knownHostsPath)
    : host_(std::move(host)), port_(port), user_(std::move(user)),
      knownHostsPath_(std::move(knownHostsPath)) {}

void RemoteModes::apply(const QList<std::pair<QString, unsigned>> &modes) {
    // Nothing to change means no connection and no login.
    if (modes.isEmpty())
        return;
    std::unique_ptr<ssh_session_struct, SessionFree> session(ssh_new());
    if (!session)
        throw SSHError(QStringLiteral("couldn’t make an SSH session"));
    ssh_session s = session.get();
    // The host key is looked up under the name's one spelling, as every other tool records it.
    const QByteArray host = TrevantaKit::StationAddresses::hostKeyName(host_).toUtf8();
    const QByteArray user = user_.toUtf8();
    const unsigned int port = static_cast<unsigned int>(port_);
    // Zero keeps libssh from reading the user's and the system's ssh configuration files, which
    // could otherwise alter the options set here.
    const int processConfig = 0;
    const int noDelay = 1;
    const long timeout = kTimeoutSeconds;
    if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_HOST, host.constData()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_NODELAY, &noDelay) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
        // The library reads no record of its own: the program's reader of its record decides below.
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK)
        throw SSHError(TrevantaKit::SSHLibraryError::text(s));
    // The record is read before the server's time starts.
    const TrevantaKit::KnownHostsFile::Lookup record = TrevantaKit::KnownHostsFile::lookUp(
        knownHostsPath_, TrevantaKit::StationAddresses::hostKeyAlias(
                             host_, port_ == 22 ? std::nullopt : std::optional(port_)));
    // The name resolved now, each address tried; the host key is checked under the name.
    const TrevantaKit::StationAddresses::Connection reached =
        TrevantaKit::StationAddresses::shared()->connect(host_, static_cast<quint16>(port_),
                                                         std::chrono::seconds(kTimeoutSeconds));
    if (reached.fd < 0)
        throw SSHError(reached.failure);
    socket_t fd = reached.fd;
    // Until this call succeeds the session knows nothing of the descriptor, so the failure branch
    // closes it by hand. From then on SessionFree takes care of it.
    if (ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK) {
        ::close(reached.fd);
        throw SSHError(TrevantaKit::SSHLibraryError::text(s));
    }
    // With a descriptor already set, libssh does its handshake on that socket and doesn't resolve
    // the host or connect again.
    if (ssh_connect(s) != SSH_OK)
        throw SSHError(TrevantaKit::SSHLibraryError::text(s));
    // Only the station whose key was just confirmed and recorded.
    ssh_key presented = nullptr;
    if (ssh_get_server_publickey(s, &presented) != SSH_OK || !presented)
        throw SSHError(TrevantaKit::SSHLibraryError::text(s));
    // Owned from here on, so the key is freed when the check below throws as well.
    const std::unique_ptr<ssh_key_struct, KeyFree> serverKey(presented);
    // A problem reported for the record refuses the station just as an unknown fingerprint does.
    if (record.problem || !record.isRecorded(TrevantaKit::KnownHostsFile::fingerprint(serverKey.get())))
        throw SSHError(QStringLiteral("the station’s host key is not the recorded one"));

    int rc = SSH_AUTH_DENIED;
    // A password that was set wins; keyPath_ is used only when there is none.
    if (password_) {
        QByteArray secret = password_->toUtf8();
        rc = ssh_userauth_password(s, nullptr, secret.constData());
        // The converted copy is overwritten before the result is looked at, so this happens after
        // a refused login too.
        secret.fill('\0');
    } else {
        ssh_key raw = nullptr;
        // Neither a passphrase nor a callback for one is passed, so the key file is expected to be
        // unencrypted.
        if (ssh_pki_import_privkey_file(QFile::encodeName(keyPath_).constData(), nullptr, nullptr, nullptr,
                                        &raw) != SSH_OK)
            throw SSHError(QStringLiteral("the private key can’t be read"));
        std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
        rc = ssh_userauth_publickey(s, nullptr, key.get());
    }
    // Partial success, where the server wants a further method, also counts as a refusal.
    if (rc != SSH_AUTH_SUCCESS)
        throw SSHError(QStringLiteral("the station refused the login"));

    std::unique_ptr<sftp_session_struct, SftpFree> sftp(sftp_new(s));
    if (!sftp || sftp_init(sftp.get()) != SSH_OK)
        throw SSHError(QStringLiteral("the station’s SFTP service didn’t start"));
    for (const auto &[path, mode] : modes) {
        // The first failure ends the loop, and later paths are left untouched. The message gives
        // the mode in octal: 0644, which is 420 in decimal, reads "644".
        if (sftp_chmod(sftp.get(), path.toUtf8().constData(), mode) != SSH_OK)
            throw SSHError(QStringLiteral("chmod %1 of %2 failed (SFTP status %3)")
                               .arg(QString::number(mode, 8), path)
                               .arg(sftp_get_error(sftp.get())));
    }
}
