#pragma once

#include "RemoteStation/BackupStationLink.h"
#include "RemoteStation/BackupStationTarget.h"
#include "RemoteStation/LinkError.h"
#include "SSH/SSHStation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class SendConnection;
class TransferIdleWatch;

namespace TrevantaKit {
class StationReach;
}

// The station link over /usr/bin/ssh and /usr/bin/rsync with this computer's station key. Every
// login ends in the receive helper on the Backup Station, which answers the remote commands. A
// connection the Backup Station closes before login (busy with other stations' logins) is tried again
// after a short random pause, within each step's time limit; the log says so once per link and its
// copies. A link and its copies are one send: the station's name is resolved once, each step's ssh
// tries its addresses in turn, and the address that answered goes first for the steps after.
class SSHBackupStationLink : public BackupStationLink {
public:
    using ProcessOutcome = SSHStation::RunResult;

    SSHBackupStationLink(BackupStationTarget target, QString keyPath, QString knownHostsPath);

    const BackupStationTarget &target() const { return target_; }

    // The fixed option words, "-p" and the port last when the target has one.
    QStringList sshOptions() const;
    // "/usr/bin/ssh" and the option words, each quoted for rsync's own splitting of "-e".
    QString rsyncShellCommand() const;
    // The login word: user, "@", host (the address a step tries first; the name when it has none).
    QString loginWord() const;

    // From now on, until endSharedConnection(), this link and its copies (one send) log in once: an ssh
    // master connection opened and checked here, each step a session of it (SendConnection). Opened
    // once; a master that could not log in leaves each step to log in by itself.
    void openSharedConnection(const CancelFlag *cancel = nullptr) const;
    void endSharedConnection() const;

    ProcessOutcome runRemote(const QString &command, const std::optional<QByteArray> &input,
                             double timeoutSeconds) const;
    // The helper answered (ok), a classified failure, or nothing when the key logs in without the
    // restriction to the helper.
    std::optional<SSHStation::LoginResult> ping() const;

    StationListing listFiles(const QString &folder) override;
    StationListing listNamed(const QString &folder, const QStringList &rels) override;
    QHash<QString, QByteArray> contentHashes(const QString &folder, const QStringList &rels,
                                             qint64 bytes) override;
    StationListing listFilesWithHashes(const QString &folder, const QStringList &rels, qint64 bytes,
                                       QHash<QString, QByteArray> *hashes) override;
    SendOutcome send(const QString &localFolder, const QString &fileList, const QString &remoteFolder,
                     const CancelFlag *cancel) override;
    void writeCheckIn(const QByteArray &checkIn) override;

    // The files of a list that fits on rsync's command line, each as "<local folder>/./<path>"; none for a
    // longer list, or one that can't be read.
    static QStringList namedSources(const QString &localFolder, const QString &fileList);
    // The rsync arguments of a send, to the address a step tries first.
    QStringList rsyncArguments(const QString &localFolder, const QString &fileList,
                               const QString &remoteFolder) const;

    // Runs a child to its end: standard input from the bytes or the null device, output gathered as
    // it comes, ended at the time limit or when the flag is set. A child that cannot start gives -1
    // and the reason as its error text. Never throws.
    static ProcessOutcome runProcess(const QString &executable, const QStringList &arguments,
                                     const std::optional<QByteArray> &input,
                                     std::optional<double> timeoutSeconds, const CancelFlag *cancel);
    // The list answer: "<size>\t<seconds since 1970>\t<path>" per line; bad lines are skipped.
    static StationListing parseListAnswer(const QString &text);
    // "<sha256>  ./<name>" entries, each ended by a NUL.
    static QHash<QString, QByteArray> parseHashAnswer(const QByteArray &answer);
    // How a ping's outcome reads; nothing means the command was not found (no restriction).
    static std::optional<SSHStation::LoginResult> classifyPing(const ProcessOutcome &outcome);

    // Whether ssh's error text says that strict checking found no key on record for the name.
    static bool isUnrecordedKeyRefusal(const QString &errorText);
    // What every step says when the record of host keys holds no key for the Backup Station.
    QString notRecordedText() const;

private:
    // Logs each folder below `folder` that the receive helper says it could not read (its listing
    // went on without it): a problem of that folder, not of the link.
    void noteUnreadable(const QString &folder, const QString &errorText) const;
    // Why the target cannot be used at all (a host or user that is no plain name), or nothing.
    std::optional<QString> targetProblem() const;
    // Why no step may log in: the record of host keys can't be read whole, or holds no key for the
    // Backup Station's name (removed, damaged, or never written). Nothing when its key is on record.
    std::optional<QString> recordRefusal() const;
    // The same as a list's or check-in's failure, the step's words first.
    std::optional<LinkError> refusedByRecord(const QString &step) const;
    // Why a list or check-in failed, as the ping reads a refused login: our words and the way on for
    // a changed host key or a refused station key, else ssh's text on one line.
    LinkError failure(const QString &step, const ProcessOutcome &outcome) const;
    // The station folder, or the folder below it, as a listing's failure names it.
    QString listedName(const QString &folder) const;
    // Runs a question about contents: the names asked, one a line, on standard input.
    ProcessOutcome askHashes(const QString &command, const QString &folder, const QStringList &rels,
                             qint64 bytes) const;
    // Throws the step's failure when an earlier step found the send's connection dead.
    void refuseOnDeadConnection(const QString &step) const;
    // After a step that waited out its limit: whether the send's connection still answers, as its
    // watch finds; when not, every step after it ends at once in the watch's words.
    bool checkConnectionAfterWait() const;
    // One ssh of a remote command. Through the send's master, a step under way when the connection's
    // watch finds it dead is ended, and `foundDead` set.
    ProcessOutcome runThroughConnection(const QStringList &arguments, const std::optional<QByteArray> &input,
                                        std::optional<double> timeoutSeconds, bool throughMaster,
                                        bool &foundDead) const;
    // The address a step tries first, without connecting; the name when it has none.
    QString firstHost() const;
    // The remote command, with `unreached` set when none of the name's several addresses answered.
    ProcessOutcome runRemote(const QString &command, const std::optional<QByteArray> &input,
                             double timeoutSeconds, QString *unreached) const;
    QStringList rsyncArguments(const QString &localFolder, const QString &fileList,
                               const QString &remoteFolder, const QString &host,
                               const QStringList &connectOptions, bool currentHelper = true,
                               const QStringList &named = {}) const;
    // One rsync send, tried again as PreLoginRetry and the station's addresses have it.
    ProcessOutcome runSend(const QString &localFolder, const QString &fileList, const QString &remoteFolder,
                           const CancelFlag *cancel, bool currentHelper);
    // One rsync, ended when the flag is set, the watch finds it idle or the connection is found dead
    // (`foundDead` set then).
    ProcessOutcome runRsync(const QStringList &arguments, const CancelFlag *cancel, TransferIdleWatch &idle,
                            bool &foundDead) const;

    BackupStationTarget target_;
    QString keyPath_;
    QString knownHostsPath_;
    // Logs, once for this link and its copies, that a connection is tried again.
    std::function<void()> noteRetry_;
    // The station's addresses for this link and its copies.
    std::shared_ptr<TrevantaKit::StationReach> reach_;
    // The send's one connection, for this link and its copies.
    std::shared_ptr<SendConnection> connection_;
};
