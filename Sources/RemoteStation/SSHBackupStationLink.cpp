#include "RemoteStation/SSHBackupStationLink.h"

#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include "Copy/CancelFlag.h"
#include "Platform/ProcessRunner.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/ReceiveHelperLines.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SendConnection.h"
#include "RemoteStation/TransferIdleWatch.h"
#include "SSH/PreLoginRetry.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

const QString kSSH = QStringLiteral("/usr/bin/ssh");
const QString kRsync = QStringLiteral("/usr/bin/rsync");
constexpr double kListLimit = 120;
constexpr double kCheckInLimit = 30;
// rsync's exit status when its --timeout ended it.
constexpr int kRsyncTimedOut = 30;

// rsync passes on the exit of a receive killed by a signal as 128 and the signal's number ("Killed",
// code 137).
bool endedBySignal(int status) {
    return status > 128 && status < 128 + 65;
}

// The slowest disk a Backup Station reads photos from to check them, bytes a second.
constexpr double kSlowestHashBytesPerSecond = 10e6;
// How many bytes of names one listing of named files carries; the receive tool takes at most 4 MiB.
constexpr qsizetype kNamedListingBytes = 1 << 20;
// How many bytes of names a send hands rsync as words of its command line rather than in a list, well
// within what a command line may hold: rsync reads a list one byte at a time.
constexpr qint64 kNamedSourceBytes = 256 * 1024;
// How long the address a step names without connecting may take to resolve.
constexpr std::chrono::milliseconds kLookupLimit{5000};

QString linkPathWithoutSlash(QString path) {
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

SSHBackupStationLink::SSHBackupStationLink(BackupStationTarget target, QString keyPath,
                                           QString knownHostsPath)
    : target_(std::move(target)), keyPath_(std::move(keyPath)), knownHostsPath_(std::move(knownHostsPath)),
      noteRetry_(PreLoginRetry::noteOnce(QStringLiteral("send"), target_.displayName)),
      reach_(SSHStation::reachOf(target_.host, target_.port)),
      connection_(std::make_shared<SendConnection>(
          SSHTarget{target_.user, target_.host, target_.port, target_.displayName, target_.remoteRoot},
          sshOptions(), knownHostsPath_, reach_, noteRetry_)) {}

void SSHBackupStationLink::openSharedConnection(const CancelFlag *cancel) const {
    // No master for a target that is no plain name or a record without the Backup Station's key: the
    // steps refuse those in their own words.
    if (targetProblem() || recordRefusal())
        return;
    connection_->open(cancel);
}

void SSHBackupStationLink::endSharedConnection() const {
    connection_->end();
}

QStringList SSHBackupStationLink::sshOptions() const {
    // The host key belongs to the station's stored name, whatever address it has today. Pairing
    // records it once a person has seen it; no step after that lets ssh record one.
    return SSHStation::sshOptions(keyPath_, knownHostsPath_, target_.port) +
           SSHStation::hostKeyOptions(target_.host, target_.port);
}

std::optional<QString> SSHBackupStationLink::recordRefusal() const {
    const TrevantaKit::KnownHostsFile::Lookup record = TrevantaKit::KnownHostsFile::lookUp(
        knownHostsPath_, TrevantaKit::StationAddresses::hostKeyAlias(target_.host, target_.port));
    if (record.problem)
        return record.problem;
    // A revoked key alone is no trust either, but whether it is the key the Backup Station offers only
    // ssh can tell: with strict checking it refuses both, and says which.
    if (record.keys.isEmpty() && record.revoked.isEmpty())
        return notRecordedText();
    return std::nullopt;
}

QString SSHBackupStationLink::notRecordedText() const {
    return RemoteStationTexts::hostKeyNotRecordedText(target_.host, target_.displayName, knownHostsPath_);
}

bool SSHBackupStationLink::isUnrecordedKeyRefusal(const QString &errorText) {
    return SSHStation::isUnrecordedKeyRefusal(errorText);
}

QString SSHBackupStationLink::firstHost() const {
    return reach_->firstAddress(kLookupLimit);
}

QString SSHBackupStationLink::rsyncShellCommand() const {
    return SSHStation::sshCommandText(sshOptions());
}

QString SSHBackupStationLink::loginWord() const {
    return target_.user + QLatin1Char('@') + firstHost();
}

std::optional<QString> SSHBackupStationLink::targetProblem() const {
    SSHTarget check;
    check.user = target_.user;
    check.host = target_.host;
    check.port = target_.port;
    return SSHTargetCheck::problem(check);
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::runProcess(const QString &executable,
                                                                      const QStringList &arguments,
                                                                      const std::optional<QByteArray> &input,
                                                                      std::optional<double> timeoutSeconds,
                                                                      const CancelFlag *cancel) {
    return SSHStation::run(executable, arguments, timeoutSeconds, cancel, {}, input);
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::runRemote(const QString &command,
                                                                     const std::optional<QByteArray> &input,
                                                                     double timeoutSeconds) const {
    if (const auto refusal = recordRefusal())
        return {-1, QString(), *refusal};
    return runRemote(command, input, timeoutSeconds, nullptr);
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::runRemote(const QString &command,
                                                                     const std::optional<QByteArray> &input,
                                                                     double timeoutSeconds,
                                                                     QString *unreached) const {
    if (const auto problem = targetProblem())
        return {-1, QString(), *problem};
    const QStringList options = sshOptions();
    bool foundDead = false;
    ProcessOutcome outcome = PreLoginRetry::run(
        [&](std::optional<double> secondsLeft) {
            return SSHStation::runInTurn(
                *reach_, secondsLeft,
                [&](const QString &address, const QStringList &connect, std::optional<double> left) {
                    const QStringList step = connection_->stepOptions();
                    QStringList arguments = connect + step + options;
                    arguments << target_.user + QLatin1Char('@') + address << command;
                    return runThroughConnection(arguments, input, left, !step.isEmpty(), foundDead);
                },
                nullptr, unreached);
        },
        timeoutSeconds, nullptr, noteRetry_);
    if (foundDead && outcome.status != 0) {
        if (const auto words = connection_->deadWords())
            return {-1, QString(), *words};
    }
    // The runner ended it at the step's limit: whatever ssh wrote by then is not why it failed.
    if (outcome.timedOut) {
        outcome.error = SSHStation::timedOutText(timeoutSeconds);
        if (!checkConnectionAfterWait()) {
            if (const auto words = connection_->deadWords())
                outcome.error = *words;
        }
    }
    return outcome;
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::runThroughConnection(
    const QStringList &arguments, const std::optional<QByteArray> &input,
    std::optional<double> timeoutSeconds, bool throughMaster, bool &foundDead) const {
    if (!throughMaster)
        return runProcess(kSSH, arguments, input, timeoutSeconds, nullptr);
    ProcessRequest request;
    request.program = kSSH;
    request.arguments = arguments;
    request.standardInput = input;
    if (timeoutSeconds && std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0)
        request.timeLimit =
            std::chrono::milliseconds(qint64(std::ceil(std::min(*timeoutSeconds, 1e9) * 1000.0)));
    // A master that takes the step's session and never serves it holds the step until its own limit: the
    // connection's watch finds it dead first, and the step ends then.
    request.isCancelled = [&] {
        foundDead = foundDead || connection_->deadWords().has_value();
        return foundDead;
    };
    const ProcessResult result = SSHProcess::runner()->run(request);
    if (!result.started)
        return {-1, QString(), result.errorText};
    return {result.exitCode, QString::fromUtf8(result.standardOutput),
            QString::fromUtf8(result.standardError), result.timedOut};
}

std::optional<SSHStation::LoginResult> SSHBackupStationLink::classifyPing(const ProcessOutcome &outcome) {
    using LoginResult = SSHStation::LoginResult;
    if (outcome.status == 0 && outcome.output.contains(QLatin1String("kestrune-receive-ok")))
        return LoginResult::ok();
    // The record lost the key between the look and ssh's own: ssh's words, not a changed key.
    if (isUnrecordedKeyRefusal(outcome.error))
        return LoginResult::other(SSHErrorText::oneLine(outcome.error));
    if (auto failure = SSHStation::classifyFailure(outcome.error))
        return *failure;
    const QString lower = outcome.error.toLower();
    if (lower.contains(QLatin1String("command not found")) || lower.contains(QLatin1String("not found")))
        return std::nullopt;
    if (!outcome.error.trimmed().isEmpty())
        return LoginResult::other(SSHErrorText::oneLine(outcome.error));
    return LoginResult::other(QStringLiteral("ssh exit ") + QString::number(outcome.status));
}

std::optional<SSHStation::LoginResult> SSHBackupStationLink::ping() const {
    // No login without a readable record that holds the Backup Station's key; its words, not ssh's,
    // say why.
    if (const auto refusal = recordRefusal())
        return SSHStation::LoginResult::other(*refusal);
    QString unreached;
    const ProcessOutcome outcome = runRemote(QStringLiteral("kestrune-ping"), std::nullopt,
                                             SSHTimeLimits::current().linkPingSeconds, &unreached);
    // None of the name's addresses answered: the reasons are connection errors, whatever their words.
    if (!unreached.isEmpty())
        return SSHStation::LoginResult::unreachable(unreached);
    // The record lost the key between the look and ssh's own.
    if (isUnrecordedKeyRefusal(outcome.error))
        return SSHStation::LoginResult::other(notRecordedText());
    return classifyPing(outcome);
}

LinkError SSHBackupStationLink::failure(const QString &step, const ProcessOutcome &outcome) const {
    using Kind = SSHStation::LoginResult::Kind;
    if (isUnrecordedKeyRefusal(outcome.error)) {
        const QString reason = notRecordedText();
        return LinkError(step + reason, LinkError::Refusal::hostKeyNotRecorded, reason);
    }
    const std::optional<SSHStation::LoginResult> refused = SSHStation::classifyFailure(outcome.error);
    if (refused && refused->kind() == Kind::hostKeyChanged) {
        const QString reason = RemoteStationTexts::hostKeyChangedText(target_.host);
        return LinkError(step + reason, LinkError::Refusal::hostKeyChanged, reason);
    }
    if (refused && refused->kind() == Kind::hostKeyRevoked) {
        const QString reason = RemoteStationTexts::hostKeyRevokedText(target_.host);
        return LinkError(step + reason, LinkError::Refusal::hostKeyRevoked, reason);
    }
    if (refused && refused->kind() == Kind::keyNotAccepted) {
        const QString reason = RemoteStationTexts::keyNotAcceptedText(target_.displayName);
        return LinkError(step + reason, LinkError::Refusal::keyNotAccepted, reason);
    }
    QString reason = SSHErrorText::oneLine(outcome.error);
    if (reason.isEmpty())
        reason = QStringLiteral("exit ") + QString::number(outcome.status);
    return LinkError(step + reason, LinkError::Refusal::none, reason);
}

StationListing SSHBackupStationLink::parseListAnswer(const QString &text) {
    StationListing listing;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype firstTab = line.indexOf(QLatin1Char('\t'));
        if (firstTab < 0)
            continue;
        const qsizetype secondTab = line.indexOf(QLatin1Char('\t'), firstTab + 1);
        if (secondTab < 0)
            continue;
        const QString sizeText = line.left(firstTab);
        const QString timeText = line.mid(firstTab + 1, secondTab - firstTab - 1);
        QString path = line.mid(secondTab + 1);
        bool sizeOK = false;
        const qint64 size = sizeText.toLongLong(&sizeOK);
        bool timeOK = false;
        const double seconds = timeText.toDouble(&timeOK);
        if (sizeText.isEmpty() || !sizeOK || !timeOK || !std::isfinite(seconds) || std::fabs(seconds) > 1e13)
            continue;
        if (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        if (path.isEmpty())
            continue;
        const qint64 milliseconds = qint64(std::llround(seconds * 1000.0));
        listing.insert(path,
                       RemoteFileInfo{size, QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc())});
    }
    return listing;
}

std::optional<LinkError> SSHBackupStationLink::refusedByRecord(const QString &step) const {
    const std::optional<QString> refusal = recordRefusal();
    if (!refusal)
        return std::nullopt;
    const bool unrecorded = *refusal == notRecordedText();
    return LinkError(step + *refusal,
                     unrecorded ? LinkError::Refusal::hostKeyNotRecorded : LinkError::Refusal::none,
                     *refusal);
}

QString SSHBackupStationLink::listedName(const QString &folder) const {
    if (!folder.isEmpty())
        return folder;
    // The station folder itself is named by its place on the Backup Station.
    return target_.remoteRoot.isEmpty()
               ? QStringLiteral("the station folder")
               : QStringLiteral("the station folder ") + linkPathWithoutSlash(target_.remoteRoot);
}

void SSHBackupStationLink::noteUnreadable(const QString &folder, const QString &errorText) const {
    // The receive helper lists what it can read and names each folder it can't, one a line:
    // "kestrune receive: can't read (<reason>): <path below the listed folder>".
    static const QString prefix = QStringLiteral("kestrune receive: can't read (");
    for (const QString &line : errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(prefix))
            continue;
        const qsizetype close = line.indexOf(QStringLiteral("): "), prefix.size());
        if (close < 0)
            continue;
        const QString reason = line.mid(prefix.size(), close - prefix.size());
        QString what = line.mid(close + 3);
        if (!folder.isEmpty())
            what = what == QLatin1String(".") ? folder : folder + QLatin1Char('/') + what;
        Log::shared().error(QStringLiteral("send"),
                            LogEscape::escaped(target_.displayName) + QStringLiteral(": can't read ") +
                                LogEscape::escaped(what) + QStringLiteral(" in the station folder (") +
                                LogEscape::escaped(reason) + QLatin1Char(')'));
    }
}

StationListing SSHBackupStationLink::listFiles(const QString &folder) {
    const QString command =
        QStringLiteral("kestrune-list ") + (folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString step = QStringLiteral("can't list ") + listedName(folder) + QStringLiteral(" on ") +
                         target_.displayName + QStringLiteral(": ");
    if (const auto refused = refusedByRecord(step))
        throw *refused;
    refuseOnDeadConnection(step);
    const ProcessOutcome outcome = runRemote(command, std::nullopt, kListLimit, nullptr);
    if (outcome.status != 0)
        throw failure(step, outcome);
    noteUnreadable(folder, outcome.error);
    return parseListAnswer(outcome.output);
}

StationListing SSHBackupStationLink::listNamed(const QString &folder, const QStringList &rels) {
    if (rels.isEmpty())
        return {};
    const QString command =
        QStringLiteral("kestrune-list-named ") + (folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString step = QStringLiteral("can't list ") + listedName(folder) + QStringLiteral(" on ") +
                         target_.displayName + QStringLiteral(": ");
    if (const auto refused = refusedByRecord(step))
        throw *refused;
    StationListing listing;
    qsizetype from = 0;
    while (from < rels.size()) {
        refuseOnDeadConnection(step);
        QByteArray names;
        for (; from < rels.size() && (names.isEmpty() || names.size() < kNamedListingBytes); ++from) {
            // One name a line: a name with a line break is never sent, so it is never asked for either.
            if (rels.at(from).contains(QLatin1Char('\n')))
                continue;
            names += QFile::encodeName(rels.at(from));
            names += '\n';
        }
        if (names.isEmpty())
            break;
        const ProcessOutcome outcome = runRemote(command, names, kListLimit, nullptr);
        if (outcome.status != 0) {
            // A receive helper of an earlier version lists whole folders only.
            if (outcome.error.contains(QStringLiteral("kestrune receive helper: command not allowed")))
                return listFiles(folder);
            throw failure(step, outcome);
        }
        noteUnreadable(folder, outcome.error);
        listing.insert(parseListAnswer(outcome.output));
    }
    return listing;
}

void SSHBackupStationLink::refuseOnDeadConnection(const QString &step) const {
    if (const auto words = connection_->deadWords())
        throw LinkError(step + *words, LinkError::Refusal::none, *words);
}

bool SSHBackupStationLink::checkConnectionAfterWait() const {
    return connection_->answersWhenAsked();
}

QHash<QString, QByteArray> SSHBackupStationLink::parseHashAnswer(const QByteArray &answer) {
    QHash<QString, QByteArray> hashes;
    for (const QByteArray &entry : answer.split('\0')) {
        // 64 hex digits, two blanks, then the name as it was asked for.
        if (entry.size() < 64 + 2 + 3 || entry.mid(64, 4) != QByteArrayLiteral("  ./"))
            continue;
        const QByteArray hex = entry.left(64);
        if (!std::all_of(hex.cbegin(), hex.cend(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            continue;
        hashes.insert(QFile::decodeName(entry.mid(68)), hex);
    }
    return hashes;
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::askHashes(const QString &command,
                                                                     const QString &folder,
                                                                     const QStringList &rels,
                                                                     qint64 bytes) const {
    QByteArray names;
    for (const QString &rel : rels) {
        // One name a line: a name with a line break is never sent, so it is never asked for either.
        if (rel.contains(QLatin1Char('\n')))
            continue;
        names += QFile::encodeName(rel);
        names += '\n';
    }
    // The Backup Station reads every byte: time for a slow disk on top of the login.
    const double limit = kListLimit + double(std::max<qint64>(0, bytes)) / kSlowestHashBytesPerSecond;
    return runRemote(command + QLatin1Char(' ') + (folder.isEmpty() ? QStringLiteral(".") : folder), names,
                     limit, nullptr);
}

QHash<QString, QByteArray> SSHBackupStationLink::contentHashes(const QString &folder, const QStringList &rels,
                                                               qint64 bytes) {
    if (rels.isEmpty())
        return {};
    const QString step =
        QStringLiteral("can't check the photos' contents on ") + target_.displayName + QStringLiteral(": ");
    if (const auto refused = refusedByRecord(step))
        throw *refused;
    refuseOnDeadConnection(step);
    const ProcessOutcome outcome = askHashes(QStringLiteral("kestrune-sums"), folder, rels, bytes);
    if (outcome.status != 0)
        throw failure(step, outcome);
    return parseHashAnswer(outcome.output.toUtf8());
}

StationListing SSHBackupStationLink::listFilesWithHashes(const QString &folder, const QStringList &rels,
                                                         qint64 bytes, QHash<QString, QByteArray> *hashes) {
    if (rels.isEmpty())
        return listFiles(folder);
    const QString step = QStringLiteral("can't list ") + listedName(folder) + QStringLiteral(" on ") +
                         target_.displayName + QStringLiteral(": ");
    if (const auto refused = refusedByRecord(step))
        throw *refused;
    refuseOnDeadConnection(step);
    const ProcessOutcome outcome = askHashes(QStringLiteral("kestrune-list-sums"), folder, rels, bytes);
    if (outcome.status != 0) {
        // A receive helper of an earlier version lists but does not answer this: the files are then
        // only listed, and asked about one by one before any goes.
        if (outcome.error.contains(QStringLiteral("kestrune receive helper: command not allowed")))
            return listFiles(folder);
        throw failure(step, outcome);
    }
    noteUnreadable(folder, outcome.error);
    const qsizetype end = outcome.output.indexOf(QChar(0));
    if (end < 0)
        return parseListAnswer(outcome.output);
    if (hashes)
        *hashes = parseHashAnswer(outcome.output.mid(end + 1).toUtf8());
    return parseListAnswer(outcome.output.left(end));
}

QStringList SSHBackupStationLink::rsyncArguments(const QString &localFolder, const QString &fileList,
                                                 const QString &remoteFolder) const {
    return rsyncArguments(localFolder, fileList, remoteFolder, firstHost(), {});
}

QStringList SSHBackupStationLink::namedSources(const QString &localFolder, const QString &fileList) {
    QFile list(fileList);
    if (!list.open(QIODevice::ReadOnly) || list.size() > kNamedSourceBytes)
        return {};
    const QByteArray bytes = list.read(kNamedSourceBytes + 1);
    if (bytes.size() > kNamedSourceBytes || !bytes.endsWith('\0'))
        return {};
    QString source = localFolder;
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    const QByteArray prefix = QFile::encodeName(source);
    QStringList named;
    // Counted with the folder each word repeats, so that a long folder's many files stay a list.
    qint64 wordBytes = 0;
    for (const QByteArray &entry : bytes.chopped(1).split('\0')) {
        // The list's entries begin "./": from there on, rsync sends the path as it is below the folder.
        if (!entry.startsWith("./") || entry.size() < 3)
            return {};
        wordBytes += prefix.size() + entry.size() + 1;
        if (wordBytes > kNamedSourceBytes)
            return {};
        named << source + QFile::decodeName(entry);
    }
    return named;
}

QStringList SSHBackupStationLink::rsyncArguments(const QString &localFolder, const QString &fileList,
                                                 const QString &remoteFolder, const QString &host,
                                                 const QStringList &connectOptions, bool currentHelper,
                                                 const QStringList &named) const {
    QString destination = linkPathWithoutSlash(target_.remoteRoot);
    if (!remoteFolder.isEmpty())
        destination += QLatin1Char('/') + remoteFolder;
    QString source = localFolder;
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    // rsync would split an IPv6 address at its colons.
    const QString bracketed = TrevantaKit::StationAddresses::bracketed(host);
    QStringList arguments{QStringLiteral("--times")};
    // Both options are refused by a receive helper of an earlier version.
    if (currentHelper) {
        // Every file listed is one to send: rsync's own check of size and date would skip a photo of
        // another station that happens to match both.
        arguments << QStringLiteral("--ignore-times");
        arguments << QStringLiteral("--timeout=") +
                         QString::number(qint64(
                             std::ceil(std::clamp(SSHTimeLimits::current().sendIdleSeconds, 1.0, 86400.0))));
    }
    const QString shell =
        SSHStation::sshCommandText(connectOptions + connection_->stepOptions() + sshOptions());
    const QString to =
        target_.user + QLatin1Char('@') + bracketed + QLatin1Char(':') + destination + QLatin1Char('/');
    // Each file a word of its own, after every option: a full path, so that no name reads as an option
    // or another computer's, and rsync looks for no pattern in a name of this computer.
    if (!named.isEmpty())
        return arguments +
               QStringList{QStringLiteral("--relative"), QStringLiteral("-e"), shell, QStringLiteral("--")} +
               named + QStringList{to};
    return arguments + QStringList{QStringLiteral("--files-from=") + fileList,
                                   // One name per NUL: a carriage return would end a name for rsync too.
                                   QStringLiteral("--from0"), QStringLiteral("-e"), shell, source, to};
}

BackupStationLink::SendOutcome SSHBackupStationLink::send(const QString &localFolder, const QString &fileList,
                                                          const QString &remoteFolder,
                                                          const CancelFlag *cancel) {
    if (const auto problem = targetProblem())
        return {-1, *problem};
    if (const auto refusal = recordRefusal())
        return {-1, *refusal};
    if (const auto words = connection_->deadWords())
        return {kRsyncTimedOut, *words};
    ProcessOutcome outcome = runSend(localFolder, fileList, remoteFolder, cancel, true);
    // A receive helper paired by an earlier version refuses the idle limit and --ignore-times before
    // anything is sent: the send goes on without them, as it did then. What such a send leaves unsure is
    // never deleted, as that helper can't be asked for contents.
    if (outcome.status != 0 && !(cancel && cancel->isCancelled()) &&
        outcome.error.contains(QLatin1String("kestrune receive helper: rsync option not allowed"))) {
        Log::shared().info(QStringLiteral("send"),
                           LogEscape::escaped(target_.displayName) +
                               QStringLiteral(": its receive helper is from an earlier version and takes no "
                                              "idle limit and no --ignore-times; sending without them (pair "
                                              "again to update it)"));
        outcome = runSend(localFolder, fileList, remoteFolder, cancel, false);
    }
    const std::optional<QString> arrivedLines = ReceiveHelperLines::takeArrivedListing(outcome.error);
    // Ended for nothing moving: a master that took rsync's session and never served it holds every step
    // after it the same way.
    std::optional<QString> deadWords;
    if (outcome.status == kRsyncTimedOut && !(cancel && cancel->isCancelled()) && !checkConnectionAfterWait())
        deadWords = connection_->deadWords();
    const bool receiveEnded = outcome.status != 0 && !(cancel && cancel->isCancelled()) &&
                              RemoteStationTexts::receiveEndedWhilePlacing(outcome.error);
    // Ended by a signal there before it said it was placing anything: the transfer itself was cut off.
    const bool receiveCut = !receiveEnded && outcome.status != 0 && !(cancel && cancel->isCancelled()) &&
                            !RemoteStationTexts::placingDoneTold(outcome.error) &&
                            RemoteStationTexts::receiveEndedBySignal(outcome.status, outcome.error);
    const bool endedAfterPlacing =
        outcome.status != 0 && !(cancel && cancel->isCancelled()) &&
        RemoteStationTexts::placingDoneTold(outcome.error) &&
        (SSHErrorText::lostConnection(outcome.status, outcome.error) || endedBySignal(outcome.status));
    const bool placingTold = RemoteStationTexts::placingDoneTold(outcome.error) ||
                             RemoteStationTexts::receiveEndedWhilePlacing(outcome.error);
    outcome.error = RemoteStationTexts::withoutPlacingLines(outcome.error);
    if (outcome.status == kRsyncTimedOut)
        outcome.error = deadWords.value_or(RemoteStationTexts::stoppedAnsweringText(
                            target_.displayName, SSHTimeLimits::current().sendIdleSeconds)) +
                        QLatin1Char('\n') + outcome.error;
    // Ended while it placed what arrived, the receive left the rest unplaced, not lost: said so, not as
    // a lost connection (the station's rsync only sees its other end gone).
    else if (receiveEnded)
        outcome.error = RemoteStationTexts::receiveEndedText(target_.displayName, outcome.status) +
                        QLatin1Char('\n') + outcome.error;
    else if (receiveCut)
        outcome.error =
            RemoteStationTexts::receiveEndedBeforeTheEndText(target_.displayName, outcome.status) +
            QLatin1Char('\n') + outcome.error;
    // Ended once it had told that its placing was done: rsync sees its other end gone, yet nothing was
    // lost in the middle of the send.
    else if (endedAfterPlacing)
        outcome.error =
            RemoteStationTexts::receiveEndedAfterPlacingText(target_.displayName, outcome.status) +
            QLatin1Char('\n') + outcome.error;
    // A receive that ended under the send (killed, or its computer gone): our words first, rsync's
    // own lines below them for the log, where they name files kept aside and what the helper refused.
    // A login turned away or dropped before it is no lost transfer, nor one the receive helper refused
    // (a station folder whose disk is gone, for one): its own words say what happened.
    else if (outcome.status != 0 && !(cancel && cancel->isCancelled()) &&
             !outcome.error.contains(QLatin1String("kestrune receive helper: ")) &&
             (SSHErrorText::lostConnection(outcome.status, outcome.error) || endedBySignal(outcome.status)) &&
             !PreLoginRetry::isDroppedBeforeLogin(outcome.status, outcome.error) &&
             !SSHStation::classifyFailure(outcome.error))
        outcome.error = RemoteStationTexts::connectionLostText(target_.displayName, outcome.status) +
                        QLatin1Char('\n') + outcome.error;
    SendOutcome sent{outcome.status, outcome.error, receiveEnded || receiveCut, endedAfterPlacing};
    sent.placingTold = placingTold;
    if (outcome.status == 0 && arrivedLines)
        sent.arrived = parseListAnswer(*arrivedLines);
    return sent;
}

SSHBackupStationLink::ProcessOutcome
SSHBackupStationLink::runSend(const QString &localFolder, const QString &fileList,
                              const QString &remoteFolder, const CancelFlag *cancel, bool currentHelper) {
    // A transfer dropped before login wrote nothing on the Backup Station: the whole list goes again.
    // One that never reached an address sent nothing either: the next address is tried.
    // rsync's own idle limit ends a transfer that stops in the middle, but not one whose receiver
    // stops answering after the last file: the send is ended here at the same limit.
    const QStringList named = namedSources(localFolder, fileList);
    TransferIdleWatch idle(named.isEmpty() ? QFile::encodeName(QStringLiteral("--files-from=") + fileList)
                                           : QFile::encodeName(named.first()),
                           SSHTimeLimits::current().sendIdleSeconds);
    bool foundDead = false;
    ProcessOutcome outcome = PreLoginRetry::run(
        [&](std::optional<double>) {
            return SSHStation::runInTurn(
                *reach_, std::nullopt,
                [&](const QString &address, const QStringList &connect, std::optional<double>) {
                    return runRsync(rsyncArguments(localFolder, fileList, remoteFolder, address, connect,
                                                   currentHelper, named),
                                    cancel, idle, foundDead);
                },
                cancel);
        },
        std::nullopt, cancel, noteRetry_);
    if (foundDead && outcome.status != 0) {
        // Said in the words of the watch that found the connection dead, as the idle limit's are.
        outcome.status = kRsyncTimedOut;
        outcome.error.clear();
    } else if (idle.ended()) {
        outcome.status = kRsyncTimedOut;
        outcome.error.clear();
    }
    return outcome;
}

SSHBackupStationLink::ProcessOutcome SSHBackupStationLink::runRsync(const QStringList &arguments,
                                                                    const CancelFlag *cancel,
                                                                    TransferIdleWatch &idle,
                                                                    bool &foundDead) const {
    ProcessRequest request;
    request.program = kRsync;
    request.arguments = arguments;
    // The cancel flag is taken by value: it outlives this call, and a request may be asked once more.
    request.isCancelled = [this, cancel, &idle, &foundDead] {
        if (cancel && cancel->isCancelled())
            return true;
        foundDead = foundDead || connection_->deadWords().has_value();
        return foundDead || idle.idle();
    };
    const ProcessResult result = SSHProcess::runner()->run(request);
    if (!result.started)
        return {-1, QString(), result.errorText};
    return {result.exitCode, QString::fromUtf8(result.standardOutput),
            QString::fromUtf8(result.standardError), false};
}

void SSHBackupStationLink::writeCheckIn(const QByteArray &checkIn) {
    const QString step = QStringLiteral("check-in not written: ");
    if (const auto refused = refusedByRecord(step))
        throw *refused;
    refuseOnDeadConnection(step);
    const ProcessOutcome outcome =
        runRemote(QStringLiteral("kestrune-checkin"), checkIn, kCheckInLimit, nullptr);
    if (outcome.status != 0)
        throw failure(step, outcome);
}
