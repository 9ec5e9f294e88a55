#include "SSH/SSHStation.h"

#include "Copy/CancelFlag.h"
#include "Platform/ProcessRunner.h"
#include "SSH/LineSplitter.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

const QString kStationSSH = QStringLiteral("/usr/bin/ssh");
const QString kStationRsync = QStringLiteral("/usr/bin/rsync");

// Finding the address that takes a connection, for the addresses of a name together; ssh's own
// ConnectTimeout too.
double connectTimeLimit() {
    return SSHTimeLimits::current().connectSeconds;
}
// How long a step waits for the station's name to resolve (only its first step resolves it).
std::chrono::milliseconds lookupLimit() {
    return std::chrono::milliseconds(qint64(connectTimeLimit() * 1000));
}
// A step without a time limit of its own (rsync) still gives up on an address at ssh's ConnectTimeout;
// its share is counted from a day.
constexpr std::chrono::hours kNoStepLimit{24};

// ssh's line for a connection that never got to the server (OpenSSH's sshconnect.c), at the start of a
// line and alone on it; lines end at line feeds only (carriage returns are taken out first).
const QRegularExpression
    kConnectFailureLine(QStringLiteral("(*LF)^ssh: connect to host \\S+ port \\d+: (.+)$"),
                        QRegularExpression::MultilineOption);

// The words of notOnRecordText around the host, by which a source's failure reads as that refusal.
const QString kNotOnRecordStart = QStringLiteral("The host key of ");
const QString kNotOnRecordMiddle = QStringLiteral(" isn’t on record in “");

QString decoded(const QByteArray &bytes) {
    return QString::fromUtf8(bytes);
}

bool isBareCharacter(QChar c) {
    if (c.isLetterOrNumber())
        return true;
    static const QString allowed = QStringLiteral("-_./=:@");
    return allowed.contains(c);
}

} // namespace

QString SSHStation::LoginResult::message() const {
    switch (kind_) {
    case Kind::unreachable:
        return QStringLiteral("station not reachable (") + payload_ + QLatin1Char(')');
    case Kind::other:
        return payload_;
    case Kind::ok:
        return QStringLiteral("login works");
    case Kind::keyNotAccepted:
        return QStringLiteral("the station doesn’t accept the master key yet — use Change… ▾ \"Computer over "
                              "SSH (no mounting)…\"");
    case Kind::hostKeyChanged:
        return QStringLiteral(
            "NOT THE SAME COMPUTER: a different machine answers to this name (its SSH identity changed) — if "
            "that computer was set up anew, check its fingerprint, then choose it again with Change… ▾ "
            "\"Computer over SSH (no mounting)…\", which shows both keys and replaces the recorded one on "
            "your "
            "word");
    case Kind::hostKeyRevoked:
        return QStringLiteral(
            "REVOKED HOST KEY: the computer answering to this name shows a host key that Kestrune’s record "
            "marks as revoked, so it is never trusted and nothing is fetched — that computer needs a new "
            "host key (or, if it was marked by mistake, the “@revoked” line has to go from the record)");
    }
    return payload_;
}

QStringList SSHStation::sshOptions(const QString &keyPath, const QString &knownHostsPath,
                                   std::optional<qint64> port) {
    QStringList options{
        QStringLiteral("-i"),
        keyPath,
        QStringLiteral("-o"),
        QStringLiteral("IdentitiesOnly=yes"),
        QStringLiteral("-o"),
        QStringLiteral("BatchMode=yes"),
        QStringLiteral("-o"),
        // ssh reads whole seconds.
        QStringLiteral("ConnectTimeout=") + QString::number(qint64(std::ceil(connectTimeLimit()))),
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveInterval=15"),
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveCountMax=4"),
        QStringLiteral("-o"),
        QStringLiteral("StrictHostKeyChecking=yes"),
        QStringLiteral("-o"),
        // ssh reads this option as a list of files separated by blanks; the quotes keep a path under
        // "Application Support" one file.
        QStringLiteral("UserKnownHostsFile=\"") + knownHostsPath + QLatin1Char('"'),
        // ssh reads nothing beside that file: the program's own reader decides whether a name has a
        // record, and a key found in the computer's system-wide file (or given by a command a config
        // names) would let ssh in where the program refuses.
        QStringLiteral("-o"),
        QStringLiteral("GlobalKnownHostsFile=/dev/null"),
        QStringLiteral("-o"),
        QStringLiteral("KnownHostsCommand=none"),
    };
    if (port) {
        options << QStringLiteral("-p") << QString::number(*port);
    }
    return options;
}

QStringList SSHStation::sshOptions(std::optional<qint64> port) {
    return sshOptions(SSHKey::masterKeyURL(), SSHKey::knownHostsURL(), port);
}

QStringList SSHStation::hostKeyOptions(const QString &name, std::optional<qint64> port) {
    return {QStringLiteral("-o"),
            QStringLiteral("HostKeyAlias=") + TrevantaKit::StationAddresses::hostKeyAlias(name, port),
            QStringLiteral("-o"), QStringLiteral("CheckHostIP=no")};
}

std::optional<QString> SSHStation::knownHostsProblem(const QString &knownHostsPath) {
    return TrevantaKit::KnownHostsFile::problem(knownHostsPath);
}

QString SSHStation::notOnRecordText(const SSHTarget &target, const QString &knownHostsPath) {
    return kNotOnRecordStart + target.host + kNotOnRecordMiddle + knownHostsPath + QStringLiteral("”, so ") +
           target.displayName +
           QStringLiteral(
               " isn’t trusted and nothing was fetched — choose it again with Change… ▾ \"Computer "
               "over SSH (no mounting)…\": the sheet shows its fingerprint and records the key on "
               "your word");
}

std::optional<QString> SSHStation::recordRefusal(const SSHTarget &target,
                                                 const TrevantaKit::KnownHostsFile::Lookup &record) {
    if (record.problem)
        return record.problem;
    // A line for other names ("@cert-authority", a hashed line that can't be read) trusts no key of
    // this computer's.
    if (record.keys.isEmpty() && record.revoked.isEmpty())
        return notOnRecordText(target, SSHKey::knownHostsURL());
    return std::nullopt;
}

QString SSHStation::loginAt(const SSHTarget &target, const QString &address) {
    return target.user + QLatin1Char('@') + address;
}

SSHStation::RunResult SSHStation::run(const QString &executable, const QStringList &arguments,
                                      std::optional<double> timeoutSeconds, const CancelFlag *cancel,
                                      const LineHandler &onLine, const std::optional<QByteArray> &input) {
    ProcessRequest request;
    request.program = executable;
    request.arguments = arguments;
    request.standardInput = input;
    if (timeoutSeconds && std::isfinite(*timeoutSeconds) && *timeoutSeconds > 0) {
        const double milliseconds = std::min(*timeoutSeconds * 1000.0, 1e12);
        request.timeLimit = std::chrono::milliseconds(qint64(std::ceil(milliseconds)));
    }
    if (cancel)
        request.isCancelled = [cancel] { return cancel->isCancelled(); };
    std::shared_ptr<LineSplitter> splitter;
    if (onLine) {
        splitter = std::make_shared<LineSplitter>(onLine);
        // The runner hands over rsync's progress lines (ended by carriage returns) as they come.
        request.onOutputLine = [splitter](const QByteArray &line) { splitter->feed(line + '\n'); };
    }
    const ProcessResult result = SSHProcess::runner()->run(request);
    if (splitter)
        splitter->flush();
    if (!result.started)
        return {-1, QString(), result.errorText};
    return {result.exitCode, decoded(result.standardOutput), decoded(result.standardError), result.timedOut};
}

std::shared_ptr<TrevantaKit::StationReach> SSHStation::reachOf(const QString &host,
                                                               std::optional<qint64> port) {
    return std::make_shared<TrevantaKit::StationReach>(
        host, quint16(std::clamp<qint64>(port.value_or(22), 1, 65535)));
}

QStringList SSHStation::connectOptions(std::chrono::milliseconds share) {
    if (share >= addressWaitLimit())
        return {};
    // ssh counts its ConnectTimeout in whole seconds.
    const qint64 seconds = std::max<qint64>(1, share.count() / 1000);
    return {QStringLiteral("-o"), QStringLiteral("ConnectTimeout=") + QString::number(seconds)};
}

std::optional<QString> SSHStation::connectFailure(const RunResult &result) {
    // ssh ends with 255 when it could not connect; rsync passes that on, or reports its lost ssh (12).
    if (result.status != 255 && result.status != 12)
        return std::nullopt;
    QString lines = result.error;
    lines.remove(QLatin1Char('\r'));
    const QRegularExpressionMatch match = kConnectFailureLine.match(lines);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).trimmed();
}

QString SSHStation::timedOutText(double limitSeconds) {
    return QStringLiteral("timed out after ") + QString::number(limitSeconds) + QStringLiteral(" s");
}

SSHStation::RunResult SSHStation::runInTurn(TrevantaKit::StationReach &reach,
                                            std::optional<double> timeLimitSeconds, const AtAddress &attempt,
                                            const CancelFlag *cancel, QString *unreached) {
    using TrevantaKit::StationReach;
    if (unreached)
        unreached->clear();
    // The step's own limit counts from its first connection (a name resolved once per send or run is
    // bounded apart); later addresses get what is left of it.
    QElapsedTimer clock;
    std::chrono::milliseconds step = kNoStepLimit;
    if (timeLimitSeconds) {
        const double seconds =
            std::isfinite(*timeLimitSeconds) ? std::clamp(*timeLimitSeconds, 0.0, 86400.0) : 0.0;
        step = std::chrono::milliseconds(qint64(std::ceil(seconds * 1000.0)));
    }
    RunResult last;
    bool ended = false;
    const StationReach::Result reached =
        reach.tryInTurn({lookupLimit(), step, addressWaitLimit()}, [&](const QString &address,
                                                                       std::chrono::milliseconds share) {
            if (!clock.isValid())
                clock.start();
            std::optional<double> left;
            if (timeLimitSeconds)
                left = std::max(0.001, *timeLimitSeconds - double(clock.elapsed()) / 1000.0);
            last = attempt(address, connectOptions(share), left);
            if (last.timedOut || (cancel && cancel->isCancelled())) {
                ended = true;
                return StationReach::Try{StationReach::Try::Outcome::ended, QString(), last.timedOut};
            }
            if (const auto reason = connectFailure(last))
                return StationReach::Try{StationReach::Try::Outcome::unreachable, *reason,
                                         reason->contains(QLatin1String("timed out"), Qt::CaseInsensitive)};
            return StationReach::Try{};
        });
    // What answered (or ended the step) speaks for itself, and so does ssh at a name's one address.
    if (reached.reached() || ended || reached.tried == 1)
        return last;
    if (unreached)
        *unreached = reached.failure;
    RunResult failed;
    failed.status = 255;
    failed.error = reached.failure;
    return failed;
}

SSHStation::LoginResult SSHStation::check(const SSHTarget &target,
                                          const std::shared_ptr<TrevantaKit::StationReach> &reach) {
    if (const auto problem = SSHTargetCheck::problem(target))
        return LoginResult::other(*problem);
    const QString alias = TrevantaKit::StationAddresses::hostKeyAlias(target.host, target.port);
    if (const auto refusal =
            recordRefusal(target, TrevantaKit::KnownHostsFile::lookUp(SSHKey::knownHostsURL(), alias)))
        return LoginResult::other(*refusal);
    const std::shared_ptr<TrevantaKit::StationReach> addresses =
        reach ? reach : reachOf(target.host, target.port);
    QString unreached;
    RunResult result = runInTurn(
        *addresses, loginTimeLimit(),
        [&](const QString &address, const QStringList &connect, std::optional<double> secondsLeft) {
            QStringList arguments =
                connect + sshOptions(target.port) + hostKeyOptions(target.host, target.port);
            arguments << loginAt(target, address) << QStringLiteral("echo kestrune-ok");
            return run(kStationSSH, arguments, secondsLeft, nullptr, {});
        },
        nullptr, &unreached);
    if (!unreached.isEmpty())
        return LoginResult::unreachable(unreached);
    if (result.timedOut)
        return LoginResult::unreachable(timedOutText(loginTimeLimit()));
    return loginResultOf(result, target);
}

bool SSHStation::isHostKeyRefusal(const QString &failure) {
    return failure == LoginResult::hostKeyChanged().message() ||
           failure == LoginResult::hostKeyRevoked().message();
}

bool SSHStation::isRefusal(const QString &failure) {
    return isHostKeyRefusal(failure) ||
           (failure.startsWith(kNotOnRecordStart) && failure.contains(kNotOnRecordMiddle));
}

double SSHStation::loginTimeLimit() {
    return SSHTimeLimits::current().loginSeconds;
}

std::chrono::milliseconds SSHStation::addressWaitLimit() {
    return lookupLimit();
}

SSHStation::LoginResult SSHStation::loginResultOf(const RunResult &result) {
    if (result.status == 0 && result.output.contains(QLatin1String("kestrune-ok")))
        return LoginResult::ok();
    if (auto failure = classifyFailure(result.error))
        return *failure;
    if (!result.error.isEmpty())
        return LoginResult::other(SSHErrorText::oneLine(result.error));
    return LoginResult::other(QStringLiteral("ssh exit ") + QString::number(result.status));
}

SSHStation::LoginResult SSHStation::loginResultOf(const RunResult &result, const SSHTarget &target) {
    if (result.status != 0 && isUnrecordedKeyRefusal(result.error))
        return LoginResult::other(notOnRecordText(target, SSHKey::knownHostsURL()));
    return loginResultOf(result);
}

bool SSHStation::isUnrecordedKeyRefusal(const QString &errorText) {
    const QString lower = errorText.toLower();
    return lower.contains(QLatin1String("host key is known for")) &&
           lower.contains(QLatin1String("requested strict checking"));
}

std::optional<SSHStation::LoginResult> SSHStation::classifyFailure(const QString &errorText) {
    const QString lower = errorText.toLower();
    // ssh's words for a key an "@revoked" line names ("REVOKED HOST KEY DETECTED", "… is marked as
    // revoked"), before its closing "Host key verification failed".
    if (lower.contains(QLatin1String("revoked host key detected")) ||
        lower.contains(QLatin1String("is marked as revoked")))
        return LoginResult::hostKeyRevoked();
    if (lower.contains(QLatin1String("remote host identification has changed")) ||
        lower.contains(QLatin1String("host key verification failed")))
        return LoginResult::hostKeyChanged();
    // ssh's own words for a login it was refused ("Permission denied (publickey,password).", "Permission
    // denied, please try again."); a program on the other side that can't read a file says "permission
    // denied" too, which is no word about the key.
    static const QRegularExpression refusedLogin(
        QStringLiteral("permission denied(?: \\([a-z][a-z0-9@.,-]*\\)|, please try again)"));
    if (lower.contains(refusedLogin))
        return LoginResult::keyNotAccepted();
    static const char *const unreachableWords[] = {"could not resolve", "timed out", "no route",
                                                   "connection refused", "network is unreachable"};
    for (const char *word : unreachableWords) {
        if (lower.contains(QLatin1String(word)))
            return LoginResult::unreachable(SSHErrorText::oneLine(errorText));
    }
    return std::nullopt;
}

QString SSHStation::rsyncSource(const SSHTarget &target, const QString &address) {
    const QString host = TrevantaKit::StationAddresses::bracketed(address.isEmpty() ? target.host : address);
    QString source = target.user + QLatin1Char('@') + host + QLatin1Char(':') + target.remotePath;
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    return source;
}

QString SSHStation::quoteForRsync(const QString &entry) {
    bool bare = true;
    for (const QChar c : entry) {
        if (!isBareCharacter(c)) {
            bare = false;
            break;
        }
    }
    // An empty entry would vanish unquoted.
    if (bare && !entry.isEmpty())
        return entry;
    QString quoted = entry;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SSHStation::sshCommandText(const QStringList &options) {
    QStringList entries{kStationSSH};
    entries << options;
    QStringList quoted;
    for (const QString &entry : entries)
        quoted << quoteForRsync(entry);
    return quoted.join(QLatin1Char(' '));
}

QString SSHStation::sshCommandText(std::optional<qint64> port) {
    return sshCommandText(sshOptions(port));
}

namespace {

// One rsync from the target's folder into the local folder over the program's ssh: the mode's own
// arguments, then those every pull and check share (the time limit, the file list, the ssh and its
// host-key options).
SSHStation::RsyncResult runRsync(const SSHTarget &target, const QString &fileList,
                                 const QString &destinationFolder, const CancelFlag *cancel,
                                 const SSHStation::LineHandler &onLine, const QStringList &extraSSHOptions,
                                 const std::shared_ptr<TrevantaKit::StationReach> &reach,
                                 const QStringList &modeArguments) {
    using namespace SSHStation;
    if (const auto problem = SSHTargetCheck::problem(target))
        return {-1, *problem};
    if (const auto problem = knownHostsProblem(SSHKey::knownHostsURL()))
        return {-1, *problem};
    const std::shared_ptr<TrevantaKit::StationReach> addresses =
        reach ? reach : reachOf(target.host, target.port);
    QString destination = destinationFolder;
    if (!destination.endsWith(QLatin1Char('/')))
        destination += QLatin1Char('/');
    const auto argumentsAt = [&](const QString &address, const QStringList &connect) {
        QStringList arguments = modeArguments;
        arguments << QStringLiteral("--timeout=60")
                  << QStringLiteral("--files-from=") + fileList
                  // One name per NUL: a name may hold any other byte, line breaks included.
                  << QStringLiteral("--from0") << QStringLiteral("-e")
                  << sshCommandText(connect + sshOptions(target.port) +
                                    hostKeyOptions(target.host, target.port) + extraSSHOptions)
                  << rsyncSource(target, address) << destination;
        return arguments;
    };
    if (!extraSSHOptions.isEmpty()) {
        // Over a run's shared connection the address only names the host: nothing connects to it.
        const RunResult result = run(kStationRsync, argumentsAt(addresses->firstAddress(lookupLimit()), {}),
                                     std::nullopt, cancel, onLine);
        return {result.status, result.error};
    }
    QString unreached;
    const RunResult result = runInTurn(
        *addresses, std::nullopt,
        [&](const QString &address, const QStringList &connect, std::optional<double>) {
            return run(kStationRsync, argumentsAt(address, connect), std::nullopt, cancel, onLine);
        },
        cancel, &unreached);
    if (!unreached.isEmpty())
        return {255,
                QStringLiteral("ssh: connect to host ") + target.host + QStringLiteral(": ") + unreached};
    return {result.status, result.error};
}

} // namespace

SSHStation::RsyncResult SSHStation::rsync(const SSHTarget &target, const QString &fileList,
                                          const QString &destinationFolder, const CancelFlag *cancel,
                                          const LineHandler &onLine, const QStringList &extraSSHOptions,
                                          const std::shared_ptr<TrevantaKit::StationReach> &reach,
                                          const QString &keepReplacedIn, const QString &temporaryFolder) {
    QStringList arguments;
    // Plain byte counts: rsync 3 groups their digits by default, and a grouped count does not read.
    if (onLine)
        arguments << QStringLiteral("-v") << QStringLiteral("--progress")
                  << QStringLiteral("--no-human-readable");
    // rsync moves the file it replaces aside just before it renames the new copy into place.
    if (!keepReplacedIn.isEmpty())
        arguments << QStringLiteral("--backup") << QStringLiteral("--backup-dir=") + keepReplacedIn;
    // A transfer ended mid-file then leaves its part there, never in the destination folder.
    if (!temporaryFolder.isEmpty())
        arguments << QStringLiteral("--temp-dir=") + temporaryFolder;
    arguments << QStringLiteral("--times");
    return runRsync(target, fileList, destinationFolder, cancel, onLine, extraSSHOptions, reach, arguments);
}

SSHStation::RsyncResult SSHStation::rsyncCompare(const SSHTarget &target, const QString &fileList,
                                                 const QString &localFolder, const CancelFlag *cancel,
                                                 const LineHandler &onLine,
                                                 const QStringList &extraSSHOptions,
                                                 const std::shared_ptr<TrevantaKit::StationReach> &reach) {
    // A dry run writes nothing on either side; with checksums each side reads its files whole, and
    // only the sums cross the network. Itemized twice, a file that needs nothing is named too.
    const QStringList arguments{QStringLiteral("--dry-run"), QStringLiteral("--checksum"),
                                QStringLiteral("--itemize-changes"), QStringLiteral("--itemize-changes"),
                                QStringLiteral("--out-format=%i %n")};
    return runRsync(target, fileList, localFolder, cancel, onLine, extraSSHOptions, reach, arguments);
}
