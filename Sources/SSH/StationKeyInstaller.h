#pragma once

#include "Settings/SSHTarget.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QString>

#include <memory>
#include <optional>

namespace TrevantaKit {
class TransferSession;
struct TransferSite;
} // namespace TrevantaKit

// Puts the master public key into a station's ~/.ssh/authorized_keys over SFTP, logging in once with
// the password the user typed (kept nowhere), so that later logins need no password. A station met
// for the first time is only sent the password after `confirm` has accepted its host key.
namespace StationKeyInstaller {

// True when the key was already there, false when it was added. Throws the session's TransferError,
// an SSHKey::KeyError or a file error (SSHError).
// Shows a new station's host key for a yes or no before anything logs in, and records it only on a
// yes; a recorded key must match. Throws TransferError when the station can't be reached, the key
// differs from the record or the person didn't trust it.
void confirmHostKey(const SSHTarget &target, const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm);
bool installMasterKey(const SSHTarget &target, const QString &password,
                      const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm = {});

// The same with a site of any login method and its secret (a password, or a key passphrase).
bool installMasterKey(const TrevantaKit::TransferSite &site, const std::optional<QString> &secret,
                      const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm = {});

// The work on a connected session. `setModes` makes a created ~/.ssh 0700 and the written
// authorized_keys 0600 (paths and modes in order); its failure is logged, not thrown.
bool installKey(TrevantaKit::TransferSession &session, const QString &keyLine, const QString &loginPrefix,
                const std::function<void(const QList<std::pair<QString, unsigned>> &)> &setModes);

// An empty text when `exists` is false, else the remote file's UTF-8 text (through a private
// temporary file).
QString readRemoteText(TrevantaKit::TransferSession &session, const QString &path, bool exists);
// Replaces the remote file with the text (through a private temporary file and the session's
// temporary remote name).
void writeRemoteText(TrevantaKit::TransferSession &session, const QString &text, const QString &path);
void removeTemporaryFile(const QString &path);

} // namespace StationKeyInstaller
