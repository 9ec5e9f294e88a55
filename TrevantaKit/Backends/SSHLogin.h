#pragma once

#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <libssh/libssh.h>

#include <memory>
#include <optional>

namespace TrevantaKit {

class StationReach;

// The SSH login of one connect, as far as a logged-in session: the server reached, its host key
// checked against the program's own record (asked about and recorded only where the session allows
// it), then the password or the key sent. It reads the session's settings, which live on the
// session's thread and outlast it, as they stand at the connect.
class SSHLogin {
public:
    struct SessionDeleter {
        void operator()(ssh_session s) const;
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

    SSHLogin(const TransferSite &site, const QString &knownHostsPath,
             const SFTPSession::HostKeyConfirmation &confirmation,
             const SFTPSession::HostKeyRecorder &recorder, const bool &recordedKeysOnly,
             const std::shared_ptr<StationReach> &reach);

    Credentials authenticationMethod(const std::optional<QString> &secret);
    // Moves the deadline on by the time a person spent on a host-key question, so that the steps
    // after the login get what the server has not used.
    // Without authentication, ends once the host key is checked (asked and recorded when new).
    SessionHandle openSSH(const Credentials &credentials, const KnownHostsFile::Lookup &record,
                          QDeadlineTimer &deadline, bool authenticate = true);

private:
    using HostKeyPrompt = SFTPSession::HostKeyPrompt;

    // Returns how long the person took to confirm a new host's key and the record took to be written,
    // in milliseconds.
    qint64 checkHostKey(ssh_session session, bool keyLogin, const KnownHostsFile::Lookup &record);
    // `refusal`: the login was refused (wrong password, key not authorized), said in our own words;
    // the library's own text goes to the log only.
    [[noreturn]] void failStep(ssh_session session, const char *step, bool authStep,
                               const QDeadlineTimer &deadline, const QString &refusal = {});

    const TransferSite &site;
    const QString &knownHostsPath;
    const SFTPSession::HostKeyConfirmation &confirmation;
    const SFTPSession::HostKeyRecorder &recorder;
    const bool &recordedKeysOnly;
    const std::shared_ptr<StationReach> &reach;
};

} // namespace TrevantaKit
