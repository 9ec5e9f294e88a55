/*
 * Makes, repairs and reads the program's SSH key pairs, and looks up or removes hosts in its
 * known-hosts file. Both public key getters go through publicKey(), which holds CreationGuard
 * while it checks the pair and, where needed, rebuilds the public half or makes a new pair, then
 * reads the public file with the guard released. ssh-keygen is run through SSHProcess::runner()
 * with a time limit. Key operations report failure by throwing KeyError; the known-hosts functions
 * here take no creation lock.
 */
#include "SSH/SSHKey.h"

#include "TrevantaKit/Backends/KnownHostsFile.h"

#include "TrevantaKit/StationAddresses.h"

#include "Copy/CopyPaths.h"
#include "Platform/AsidePath.h"
#include "Platform/HostNames.h"
#include "Platform/ProcessRunner.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"
#include "Settings/HostIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {

const QString kSSHKeyCategory = QStringLiteral("ssh");
const QString kKeygen = QStringLiteral("/usr/bin/ssh-keygen");
// ssh-keygen makes or reads one small key; a minute means it hangs.
constexpr std::chrono::milliseconds kKeygenTimeLimit{60000};
// Another process making the same key pair holds the lock for a second or so.
constexpr int kLockWaitMilliseconds = 60000;

// The comment is only a prefix, to which the computer name is added. The kind names the pair in
// messages and stands in for a missing computer name.
struct KeyPairNames {
    QString privateName;
    QString publicName;
    QString comment;
    QString kind;
};

const KeyPairNames kStation{QStringLiteral("station_ed25519"), QStringLiteral("station_ed25519.pub"),
                            QStringLiteral("Kestrune station on"), QStringLiteral("station")};
const KeyPairNames kMaster{QStringLiteral("id_ed25519"), QStringLiteral("id_ed25519.pub"),
                           QStringLiteral("Kestrune master on"), QStringLiteral("master")};

// Key creation is serialised: threads of this process by the mutex, other processes by the lock
// file in the ssh folder.
std::mutex creationLock;

// Bytes that aren't UTF-8 give an empty text, which callers treat like no output at all.
QString trimmedText(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return text.trimmed();
}

// Parent folders are made with default rights, but the ssh folder itself by mkdir with 0700, so it
// is never open to other accounts, not even for a moment after its creation. A folder that already
// exists keeps its rights.
void ensureFolder() {
    const QString folder = SSHKey::folderPath();
    QFileInfo info(folder);
    if (info.isDir())
        return;
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        throw SSHKey::KeyError(SSHKey::KeyError::Case::fileSystem,
                               QStringLiteral("cannot create the folder %1").arg(parent));
    const QByteArray encoded = QFile::encodeName(folder);
    // EEXIST is no failure: another process may have made the folder since the check above.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw SSHKey::KeyError(
            SSHKey::KeyError::Case::fileSystem,
            QStringLiteral("cannot create the folder %1: %2").arg(folder, CopyPaths::errnoText(errno)));
    // EEXIST also comes when a plain file has the name, so the result is looked at again.
    if (!QFileInfo(folder).isDir())
        throw SSHKey::KeyError(SSHKey::KeyError::Case::fileSystem,
                               QStringLiteral("%1 is not a folder").arg(folder));
}

void removeIfPresent(const QString &path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at a link itself, so a link whose target is gone is found and removed too;
    // unlink takes the link, not its target.
    if (::lstat(encoded.constData(), &info) != 0)
        return;
    if (::unlink(encoded.constData()) != 0)
        throw SSHKey::KeyError(SSHKey::KeyError::Case::fileSystem,
                               QStringLiteral("cannot remove %1: %2").arg(path, CopyPaths::errnoText(errno)));
}

QString computerName(const QString &kind) {
    const std::optional<QString> name = HostIdentity::shared()->computerName();
    if (!name || name->trimmed().isEmpty())
        return kind;
    return *name;
}

// Holds both serialisation locks for one key operation.
class CreationGuard {
public:
    // The mutex is taken first and, as members are destroyed in reverse order, released last. The
    // folder must exist before tryLock() because the lock file lies in it. When the constructor
    // throws, the members already built are destroyed, which frees the mutex. The mutex isn't
    // recursive, so a thread holding one guard must not make a second.
    CreationGuard() : lock_(creationLock), file_(SSHKey::fileURL(QStringLiteral(".keys.lock"))) {
        ensureFolder();
        if (!file_.tryLock(kLockWaitMilliseconds)) {
            // A folder this account can't write is no busy one: the person has something to mend.
            const bool denied = file_.error() == QLockFile::PermissionError;
            throw SSHKey::KeyError(
                SSHKey::KeyError::Case::fileSystem,
                (denied
                     ? QStringLiteral("the SSH key folder %1 can’t be written (lock file %2) — make it this "
                                      "account’s and writable again")
                     : QStringLiteral("the SSH key folder %1 is busy (lock file %2)"))
                    .arg(SSHKey::folderPath(), SSHKey::fileURL(QStringLiteral(".keys.lock"))));
        }
    }

private:
    std::lock_guard<std::mutex> lock_;
    QLockFile file_;
};

// The public key line of an existing private key, from ssh-keygen; none when the private key
// cannot be read (missing, damaged, protected by a passphrase).
std::optional<QString> publicLineFromPrivate(const QString &privateKey) {
    ProcessRequest request;
    request.program = kKeygen;
    // With -y ssh-keygen prints the public half of the key; giving -P on the command line keeps it
    // from asking for a passphrase.
    request.arguments = {QStringLiteral("-y"), QStringLiteral("-P"), QString(), QStringLiteral("-f"),
                         privateKey};
    request.timeLimit = kKeygenTimeLimit;
    const ProcessResult result = SSHProcess::runner()->run(request);
    if (!result.started || result.exitCode != 0)
        return std::nullopt;
    const QString line = trimmedText(result.standardOutput);
    // Anything but a single line that starts with "ssh-" counts as no key, and publicKey() then
    // sets the private key aside.
    if (!line.startsWith(QLatin1String("ssh-")) || line.contains(QLatin1Char('\n')))
        return std::nullopt;
    return line;
}

// QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves no
// half-written key line at the path.
void writePublicKey(const QString &path, const QString &line) {
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok)
        ok = file.write((line + QLatin1Char('\n')).toUtf8()) >= 0;
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok)
        throw SSHKey::KeyError(SSHKey::KeyError::Case::fileSystem,
                               QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// Throws when the rename fails, so publicKey() never reaches makeKey(), which would remove the
// private key still at that path.
void keepAside(const QString &privateKey, const QString &kind) {
    const QString aside = AsidePath::forUnreadable(privateKey);
    if (!QFile::rename(privateKey, aside))
        throw SSHKey::KeyError(
            SSHKey::KeyError::Case::fileSystem,
            QStringLiteral("cannot move the unreadable %1 SSH key %2 aside").arg(kind, privateKey));
    Log::shared().error(
        kSSHKeyCategory,
        QStringLiteral("the %1 SSH key %2 could not be read; kept aside as %3")
            .arg(kind, LogEscape::escaped(privateKey), LogEscape::escaped(QFileInfo(aside).fileName())));
}

// With both files present it only reads. A readable private key alone gets its public half
// rewritten; an unreadable one is set aside before a new pair is made. With no private key a new
// pair is made, and a public file left over is replaced.
QString publicKey(const KeyPairNames &names) {
    const QString privateKey = SSHKey::fileURL(names.privateName);
    const QString publicKeyPath = SSHKey::fileURL(names.publicName);
    {
        // The check is made under the guard: a second caller waits, then finds the finished pair
        // and makes none of its own.
        CreationGuard guard;
        if (!SSHKey::pairExists(privateKey, publicKeyPath)) {
            std::optional<QString> rebuilt;
            if (QFileInfo::exists(privateKey))
                rebuilt = publicLineFromPrivate(privateKey);
            if (rebuilt) {
                // "ssh-ed25519 AAAA" has two words and gets the comment and computer name; a line
                // with a third word already has a comment and stays as it is.
                QString line = *rebuilt;
                // ssh-keygen keeps the comment inside newer private keys; older ones have none.
                if (line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 3)
                    line += QLatin1Char(' ') + names.comment + QLatin1Char(' ') + computerName(names.kind);
                writePublicKey(publicKeyPath, line);
                Log::shared().info(kSSHKeyCategory, QStringLiteral("rebuilt the lost %1 SSH public key %2")
                                                        .arg(names.kind, LogEscape::escaped(publicKeyPath)));
            } else {
                // A private key ssh-keygen cannot read (damaged, a passphrase, a stalled ssh-keygen) may
                // still be the one the stations trust: it is kept, never deleted by the new pair.
                if (QFileInfo::exists(privateKey))
                    keepAside(privateKey, names.kind);
                SSHKey::makeKey(privateKey, publicKeyPath, names.comment, names.kind);
            }
        }
    }
    // The line is read back even when it was just written, so the caller gets what the file holds.
    QFile file(publicKeyPath);
    if (!file.open(QIODevice::ReadOnly))
        throw SSHKey::KeyError(SSHKey::KeyError::Case::fileSystem,
                               QStringLiteral("cannot read %1: %2").arg(publicKeyPath, file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        throw SSHKey::KeyError(
            SSHKey::KeyError::Case::fileSystem,
            QStringLiteral("cannot read %1: the file isn’t UTF-8 text").arg(publicKeyPath));
    const QString trimmed = text.trimmed();
    // The payload is the bare path here, as errorDescription() puts the sentence around it for
    // this case.
    if (!trimmed.startsWith(QLatin1String("ssh-")))
        throw SSHKey::KeyError(SSHKey::KeyError::Case::unreadable, publicKeyPath);
    return trimmed;
}

// CR and LF each count by themselves, so CR LF gives an empty piece between them, which
// addingKey() skips.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The entry every login records and checks: the name's, in lower case (the SFTP library lowers it;
// a hashed entry matches only the same text).
QString knownHostsName(const QString &host, std::optional<qint64> port) {
    return TrevantaKit::StationAddresses::hostKeyAlias(host, port);
}

} // namespace

// errorDescription() reads case_ and payload_, so utf8_ must stay declared after both. Keeping the
// bytes in the object lets what() return a pointer that lives as long as the error.
SSHKey::KeyError::KeyError(Case errorCase, const QString &payload)
    : case_(errorCase), payload_(payload), utf8_(errorDescription().toUtf8()) {}

QString SSHKey::KeyError::errorDescription() const {
    switch (case_) {
    case Case::keygenFailed:
        return QStringLiteral("Couldn’t make the SSH key: ") + payload_;
    case Case::unreadable:
        return QStringLiteral("The SSH key at ") + payload_ + QStringLiteral(" can’t be read");
    case Case::fileSystem:
        return payload_;
    }
    return payload_;
}

QString SSHKey::folderPath() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune/ssh");
}

QString SSHKey::fileURL(const QString &name) {
    return folderPath() + QLatin1Char('/') + name;
}

QString SSHKey::stationKeyURL() {
    return fileURL(kStation.privateName);
}

QString SSHKey::stationPublicKeyURL() {
    return fileURL(kStation.publicName);
}

QString SSHKey::masterKeyURL() {
    return fileURL(kMaster.privateName);
}

QString SSHKey::masterPublicKeyURL() {
    return fileURL(kMaster.publicName);
}

QString SSHKey::knownHostsURL() {
    return fileURL(QStringLiteral("known_hosts"));
}

// QFileInfo::exists follows links, so a link to a missing file counts as absent.
bool SSHKey::pairExists(const QString &privateKey, const QString &publicKey) {
    return QFileInfo::exists(privateKey) && QFileInfo::exists(publicKey);
}

// Takes no lock itself: publicKey() calls it under CreationGuard, and another caller would have to
// serialise it too. Whatever lies at the two paths is gone before ssh-keygen starts, even if it
// then fails, so a private key worth keeping must be moved away first.
void SSHKey::makeKey(const QString &privateKey, const QString &publicKey, const QString &comment,
                     const QString &kind) {
    ensureFolder();
    // ssh-keygen asks before it overwrites a key file, and here nobody could answer.
    removeIfPresent(privateKey);
    removeIfPresent(publicKey);
    const QString name = computerName(kind);

    ProcessRequest request;
    request.program = kKeygen;
    // Type, passphrase, comment and path are all given as arguments, which leaves ssh-keygen
    // nothing to ask.
    request.arguments = {QStringLiteral("-q"),
                         QStringLiteral("-t"),
                         QStringLiteral("ed25519"),
                         QStringLiteral("-N"),
                         QString(),
                         QStringLiteral("-C"),
                         comment + QLatin1Char(' ') + name,
                         QStringLiteral("-f"),
                         privateKey};
    request.timeLimit = kKeygenTimeLimit;
    const ProcessResult result = SSHProcess::runner()->run(request);
    // A program that never started has no standard error, so the runner's own text gives the
    // reason.
    if (!result.started)
        throw KeyError(KeyError::Case::keygenFailed, result.errorText);
    // Exit code 0 alone isn't enough: both files must be there, or the run counts as failed.
    if (result.exitCode == 0 && pairExists(privateKey, publicKey)) {
        // ssh refuses a private key that other accounts can read.
        if (::chmod(QFile::encodeName(privateKey).constData(), 0600) != 0)
            throw KeyError(
                KeyError::Case::fileSystem,
                QStringLiteral("cannot protect %1: %2").arg(privateKey, CopyPaths::errnoText(errno)));
        Log::shared().info(kSSHKeyCategory,
                           QStringLiteral("made the %1 SSH key %2").arg(kind, LogEscape::escaped(publicKey)));
        return;
    }
    QString detail = trimmedText(result.standardError);
    // An ssh-keygen stopped at the time limit may have written nothing; the runner's text then
    // takes the place of an empty reason.
    if (result.timedOut && detail.isEmpty())
        detail = result.errorText;
    throw KeyError(KeyError::Case::keygenFailed, detail);
}

QString SSHKey::stationPublicKey() {
    return publicKey(kStation);
}

QString SSHKey::masterPublicKey() {
    return publicKey(kMaster);
}

// Options before the key are passed over: "no-pty ssh-ed25519 AAAA me" gives "ssh-ed25519 AAAA".
// The trailing comment is dropped, so the same key with another comment compares equal. A type
// word with nothing after it gives an empty text.
QString SSHKey::keyBody(const QString &text) {
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word.startsWith(QLatin1String("ssh-")) || word.startsWith(QLatin1String("ecdsa-"))) {
            if (i + 1 < words.size())
                return word + QLatin1Char(' ') + words.at(i + 1);
            return QString();
        }
    }
    return QString();
}

std::optional<QString> SSHKey::addingKey(const QString &keyLine, const QString &authorizedKeys) {
    const QString body = keyBody(keyLine);
    qsizetype start = 0;
    const qsizetype length = authorizedKeys.size();
    // The loop goes one step past the last character, so a last line without a line break is
    // compared too. For "ab" the end is met at i = 2 and the piece is mid(0, 2).
    for (qsizetype i = 0; i <= length; ++i) {
        if (i < length && !isLineBreak(authorizedKeys.at(i)))
            continue;
        if (i > start && keyBody(authorizedKeys.mid(start, i - start)) == body)
            return std::nullopt;
        start = i + 1;
    }
    QString text = authorizedKeys;
    // Without a closing LF the new key would run on into the last line: "A" becomes "A", LF, key
    // line, LF. An empty text becomes just the key line and its LF.
    const bool endsInLF = text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1String("\r\n"));
    if (!text.isEmpty() && !endsInLF)
        text += QLatin1Char('\n');
    text += keyLine + QLatin1Char('\n');
    return text;
}

TrevantaKit::KnownHostsFile::Lookup SSHKey::hostRecord(const QString &host, std::optional<qint64> port) {
    return TrevantaKit::KnownHostsFile::lookUp(knownHostsURL(), knownHostsName(host, port));
}

bool SSHKey::isKnownHost(const QString &host, std::optional<qint64> port) {
    // A host that fails the check is reported as unknown without a look at the file.
    if (!SSHTargetCheck::isValidHost(host))
        return false;
    // The program's own reader: ssh-keygen takes a file it can't read for one without the name.
    return !TrevantaKit::KnownHostsFile::recordedKeys(knownHostsURL(), knownHostsName(host, port)).isEmpty();
}

// Nothing is thrown, and only a success is logged. A caller that must know whether the key is gone
// has to look the host up again.
void SSHKey::forgetHost(const QString &host, std::optional<qint64> port) {
    if (!SSHTargetCheck::isValidHost(host) || !QFileInfo::exists(knownHostsURL()))
        return;
    ProcessRequest request;
    request.program = kKeygen;
    // The name is built by the same function as for the lookups, so what is removed here is the
    // entry that isKnownHost() finds.
    request.arguments = {QStringLiteral("-R"), knownHostsName(host, port), QStringLiteral("-f"),
                         knownHostsURL()};
    request.timeLimit = kKeygenTimeLimit;
    const ProcessResult result = SSHProcess::runner()->run(request);
    if (result.started && result.exitCode == 0)
        Log::shared().info(kSSHKeyCategory, QStringLiteral("forgot the unconfirmed host key of ") +
                                                LogEscape::escaped(knownHostsName(host, port)));
    // ssh-keygen leaves the previous file beside it; it holds nothing the new one lacks but the key
    // just forgotten.
    QFile::remove(knownHostsURL() + QStringLiteral(".old"));
}
