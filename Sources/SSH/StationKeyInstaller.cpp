/*
 * Puts the master public key into a station's ~/.ssh/authorized_keys over SFTP. A target is first
 * turned into a one-off password site, which throws on an unusable target before anything
 * connects; the site overload then connects and hands the open session to installKey. That reads
 * the remote file through a local temporary one, adds the key line, uploads the result and passes
 * the modes to a callback. Failed reads and writes are thrown, while a failure to set modes is
 * logged and one to disconnect is dropped.
 */
#include "SSH/StationKeyInstaller.h"

#include "SSH/SSHBackground.h"

#include "Platform/PrivateTempFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/RemoteModes.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/TransferError.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <thread>

using TrevantaKit::RemoteFile;
using TrevantaKit::TransferSession;

namespace {

const QString kKeyInstallerCategory = QStringLiteral("ssh");

// A fresh UUID in each name keeps two installs running at once from sharing a temporary file.
QString temporaryKeysName() {
    return QStringLiteral("kestrune-ak-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Ends the session in the background on every way out once it is connected.
class DisconnectLater {
public:
    explicit DisconnectLater(std::shared_ptr<TrevantaKit::SFTPSession> session)
        : session_(std::move(session)) {}
    ~DisconnectLater() {
        // The closure takes over this object's reference, so the session stays alive until
        // disconnect() has returned, even though the install is over by then.
        SSHBackground::start([session = std::move(session_)] {
            try {
                session->disconnect();
            } catch (...) {
            }
        });
    }

private:
    std::shared_ptr<TrevantaKit::SFTPSession> session_;
};

// The one-off site a password login to the target goes through; a target that could change what the
// login does is refused before anything connects.
TrevantaKit::TransferSite passwordSite(const SSHTarget &target) {
    // Its own words, never "This site isn't configured yet": the computer came from a list, not a form.
    if (const auto problem = SSHTargetCheck::problem(target))
        throw TrevantaKit::TransferError::underlying(*problem);
    // A target without a port gets 22. The connect limit is read here, so a later
    // SSHTimeLimits::set() does not alter a site already built.
    return TrevantaKit::TransferSite(
        QUuid::createUuid(), target.host, TrevantaKit::TransferProtocolKind::sftp, target.host,
        target.port.value_or(22), target.user, TrevantaKit::TransferSite::AuthMethod::password, QString(),
        QString(), SSHTimeLimits::current().sftpConnectSeconds);
}

} // namespace

// The result is ignored: QFile::remove returns false for a missing file, so callers may pass a
// path that was perhaps never created.
void StationKeyInstaller::removeTemporaryFile(const QString &path) {
    QFile::remove(path);
}

// Returns an empty text for a file that does not exist, so that a first key is added the same way
// as a further one. The local copy is removed on success and failure alike.
QString StationKeyInstaller::readRemoteText(TransferSession &session, const QString &path, bool exists) {
    if (!exists)
        return QString();
    const QString folder = PrivateTempFiles::folder();
    if (folder.isEmpty())
        throw SSHError(QStringLiteral("no private temporary folder"));
    const QString local = folder + QLatin1Char('/') + temporaryKeysName();
    try {
        session.download(path, local);
    } catch (...) {
        removeTemporaryFile(local);
        // A download that broke off may have left its data under either name, so both are removed.
        removeTemporaryFile(local + QStringLiteral(".part"));
        throw;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString reason = file.errorString();
        removeTemporaryFile(local);
        throw SSHError(QStringLiteral("cannot read the downloaded %1: %2").arg(path, reason));
    }
    // Stateless makes a sequence cut off at the end of the data count as an error too, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    file.close();
    removeTemporaryFile(local);
    // Decoding replaces invalid bytes, and writeRemoteText() would upload the replacements;
    // stopping here leaves the station's existing lines as they are.
    if (decoder.hasError())
        throw SSHError(QStringLiteral("%1 isn’t UTF-8 text").arg(path));
    return text;
}

// The text must be the complete new content, earlier keys included, because the upload takes the
// place of what is at the path.
void StationKeyInstaller::writeRemoteText(TransferSession &session, const QString &text,
                                          const QString &path) {
    const PrivateTempFiles::CreateResult local = PrivateTempFiles::create(temporaryKeysName(), text.toUtf8());
    if (!local.ok())
        throw SSHError(local.errorText);
    try {
        session.upload(local.path, path);
    } catch (...) {
        removeTemporaryFile(local.path);
        throw;
    }
    removeTemporaryFile(local.path);
}

// Returns true when the key was already there and false when it was added. An empty setModes
// leaves the modes as the server made them.
bool StationKeyInstaller::installKey(
    TransferSession &session, const QString &keyLine, const QString &loginPrefix,
    const std::function<void(const QList<std::pair<QString, unsigned>> &)> &setModes) {
    Log &log = Log::shared();
    const QString home = session.startDirectory();
    // A home of "/home/ana" gives "/home/ana/.ssh", and a home of "/" gives "/.ssh" without a
    // doubled slash.
    const QString sshFolder =
        home.endsWith(QLatin1Char('/')) ? home + QStringLiteral(".ssh") : home + QStringLiteral("/.ssh");

    bool created = false;
    std::optional<QList<RemoteFile>> sshListing;
    const QList<RemoteFile> homeListing = session.list(home);
    const auto entry = std::find_if(homeListing.begin(), homeListing.end(), [](const RemoteFile &file) {
        return file.name == QLatin1String(".ssh");
    });
    if (entry != homeListing.end() && entry->kind == RemoteFile::Kind::directory) {
        // There already.
    } else if (entry != homeListing.end() && entry->kind == RemoteFile::Kind::symlink) {
        // A link to the folder (dotfile managers keep ~/.ssh elsewhere); its listing shows whether it
        // leads to one.
        sshListing = session.list(sshFolder);
    } else {
        session.createDirectory(sshFolder);
        created = true;
        log.info(kKeyInstallerCategory,
                 loginPrefix + QStringLiteral(": created ") + LogEscape::escaped(sshFolder));
    }

    const QString authorizedKeys = sshFolder + QStringLiteral("/authorized_keys");
    // Still unset unless .ssh is a link, whose listing above is reused here instead of being asked
    // for twice.
    if (!sshListing)
        sshListing = session.list(sshFolder);
    const bool exists = std::any_of(sshListing->begin(), sshListing->end(), [](const RemoteFile &file) {
        return file.name == QLatin1String("authorized_keys");
    });
    // A file that is there but cannot be read throws here: it is never replaced by one that would
    // lose its keys.
    const QString text = readRemoteText(session, authorizedKeys, exists);
    const std::optional<QString> newText = SSHKey::addingKey(keyLine, text);
    // No new text means there is nothing to add: the file is not uploaded again and no modes are
    // touched.
    if (!newText) {
        log.info(kKeyInstallerCategory,
                 loginPrefix + QStringLiteral(": master key already in authorized_keys"));
        return true;
    }
    writeRemoteText(session, *newText, authorizedKeys);
    log.info(kKeyInstallerCategory, loginPrefix + QStringLiteral(": master key added to authorized_keys"));

    QList<std::pair<QString, unsigned>> modes;
    // Only a folder made by this call is narrowed to its owner (0700); one that was there before
    // keeps the modes its owner chose. The key file gets 0600 whenever it was written.
    if (created)
        modes.append({sshFolder, 0700});
    modes.append({authorizedKeys, 0600});
    if (setModes) {
        try {
            setModes(modes);
        } catch (...) {
            // The key is already uploaded at this point, so a failure here is logged and the call
            // still reports the key as added.
            log.error(kKeyInstallerCategory,
                      loginPrefix + QStringLiteral(": couldn’t make ~/.ssh private: ") +
                          LogEscape::escaped(SSHError::describe(std::current_exception())));
        }
    }
    return false;
}

// The known-hosts path and the confirmation must be set before connect(), since the host key is
// checked while connecting.
bool StationKeyInstaller::installMasterKey(const TrevantaKit::TransferSite &site,
                                           const std::optional<QString> &secret,
                                           const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
    const QString keyLine = SSHKey::masterPublicKey();
    auto session = std::make_shared<TrevantaKit::SFTPSession>(site);
    session->setKnownHostsPath(SSHKey::knownHostsURL());
    if (confirm)
        session->setHostKeyConfirmation(confirm);
    // A password login is the sheet's step that shows a new key to the person; a key login asks no one.
    if (confirm && site.authMethod == TrevantaKit::TransferSite::AuthMethod::password)
        session->askAboutNewKeys();
    session->connect(secret);
    // Declared after connect(), so a login that failed starts no background disconnect.
    DisconnectLater disconnect(session);

    const QString prefix = LogEscape::escaped(site.username + QLatin1Char('@') + site.host);
    const bool byPassword = site.authMethod == TrevantaKit::TransferSite::AuthMethod::password;
    // The lambda holds references to this call's arguments and locals; that works because
    // installKey runs it before returning and does not store it. It uses the same credentials as
    // the session: the password, or else the site's key file.
    return installKey(*session, keyLine, prefix, [&](const QList<std::pair<QString, unsigned>> &modes) {
        RemoteModes remote(site.host, site.port, site.username, SSHKey::knownHostsURL());
        if (byPassword)
            remote.setPassword(secret.value_or(QString()));
        else
            remote.setKeyPath(site.expandedKeyPath());
        remote.apply(modes);
    });
}

bool StationKeyInstaller::installMasterKey(const SSHTarget &target, const QString &password,
                                           const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
    const TrevantaKit::TransferSite site = passwordSite(target);
    return installMasterKey(site, password, confirm);
}

// No password is passed in, so this can run before the person has typed one. Without a
// confirmation callback the session is not told to ask about new keys.
void StationKeyInstaller::confirmHostKey(const SSHTarget &target,
                                         const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
    const TrevantaKit::TransferSite site = passwordSite(target);
    TrevantaKit::SFTPSession session(site);
    session.setKnownHostsPath(SSHKey::knownHostsURL());
    if (confirm) {
        session.setHostKeyConfirmation(confirm);
        session.askAboutNewKeys();
    }
    session.confirmHostKey();
}
