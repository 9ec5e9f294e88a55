#include "SSH/SSHStation.h"

#include "Copy/CancelFlag.h"
#include "Platform/ProcessRunner.h"
#include "SSH/LineSplitter.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/StationAddresses.h"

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
    }
    return payload_;
}

QStringList SSHStation::sshOptions(const QString &keyPath, const QString &knownHostsPath,
                                   std::optional<qint64> port, HostKeys hostKeys) {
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
        hostKeys == HostKeys::acceptNew ? QStringLiteral("StrictHostKeyChecking=accept-new")
                                        : QStringLiteral("StrictHostKeyChecking=yes"),
        QStringLiteral("-o"),
        // ssh reads this option as a list of files separated by blanks; the quotes keep a path under
        // "Application Support" one file.
        QStringLiteral("UserKnownHostsFile=\"") + knownHostsPath + QLatin1Char('"'),
    };
    if (port) {
        options << QStringLiteral("-p") << QString::number(*port);
    }
    return options;
}

QStringList SSHStation::sshOptions(std::optional<qint64> port, HostKeys hostKeys) {
    return sshOptions(SSHKey::masterKeyURL(), SSHKey::knownHostsURL(), port, hostKeys);
}

QStringList SSHStation::hostKeyOptions(const QString &name, std::optional<qint64> port) {
    return {QStringLiteral("-o"),
            QStringLiteral("HostKeyAlias=") + TrevantaKit::StationAddresses::hostKeyAlias(name, port),
            QStringLiteral("-o"), QStringLiteral("CheckHostIP=no")};
}

SSHStation::Destination SSHStation::reach(const SSHTarget &target, double timeLimitSeconds) {
    const double seconds =
        std::isfinite(timeLimitSeconds) ? std::clamp(timeLimitSeconds, 0.001, 3600.0) : 20.0;
    const auto limit = std::chrono::milliseconds(qint64(seconds * 1000.0));
    // One address goes to ssh as it is (ssh says itself when nobody answers there). Only among
    // several is one picked by a connection of our own: a knock that a busy sshd also counts
    // against its unauthenticated connections.
    const auto addresses = TrevantaKit::StationAddresses::shared()->addresses(target.host, limit);
    if (addresses.addresses.isEmpty())
        return {QString(), addresses.failure};
    if (addresses.addresses.size() == 1)
        return {addresses.addresses.first(), QString()};
    const auto reached = TrevantaKit::StationAddresses::shared()->reach(
        target.host, quint16(std::clamp<qint64>(target.port.value_or(22), 1, 65535)), limit);
    if (reached.address.isEmpty())
        return {QString(), reached.failure};
    return {reached.address, QString()};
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
    return {result.exitCode, decoded(result.standardOutput), decoded(result.standardError)};
}

SSHStation::LoginResult SSHStation::check(const SSHTarget &target, HostKeys hostKeys) {
    if (const auto problem = SSHTargetCheck::problem(target))
        return LoginResult::other(*problem);
    const Destination destination = reach(target, connectTimeLimit());
    if (!destination.reached())
        return LoginResult::unreachable(destination.failure);
    QStringList arguments = sshOptions(target.port, hostKeys) + hostKeyOptions(target.host, target.port);
    arguments << loginAt(target, destination.address) << QStringLiteral("echo kestrune-ok");
    return loginResultOf(run(kStationSSH, arguments, loginTimeLimit(), nullptr, {}));
}

bool SSHStation::isHostKeyRefusal(const QString &failure) {
    return failure == LoginResult::hostKeyChanged().message();
}

double SSHStation::loginTimeLimit() {
    return SSHTimeLimits::current().loginSeconds;
}

SSHStation::LoginResult SSHStation::loginResultOf(const RunResult &result) {
    if (result.status == 0 && result.output.contains(QLatin1String("kestrune-ok")))
        return LoginResult::ok();
    if (auto failure = classifyFailure(result.error))
        return *failure;
    if (!result.error.isEmpty())
        return LoginResult::other(result.error.trimmed());
    return LoginResult::other(QStringLiteral("ssh exit ") + QString::number(result.status));
}

std::optional<SSHStation::LoginResult> SSHStation::classifyFailure(const QString &errorText) {
    const QString lower = errorText.toLower();
    if (lower.contains(QLatin1String("remote host identification has changed")) ||
        lower.contains(QLatin1String("host key verification failed")))
        return LoginResult::hostKeyChanged();
    if (lower.contains(QLatin1String("permission denied")))
        return LoginResult::keyNotAccepted();
    static const char *const unreachableWords[] = {"could not resolve", "timed out", "no route",
                                                   "connection refused", "network is unreachable"};
    for (const char *word : unreachableWords) {
        if (lower.contains(QLatin1String(word)))
            return LoginResult::unreachable(errorText.trimmed());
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

SSHStation::RsyncResult SSHStation::rsync(const SSHTarget &target, const QString &fileList,
                                          const QString &destinationFolder, const CancelFlag *cancel,
                                          const LineHandler &onLine, const QStringList &extraSSHOptions) {
    if (const auto problem = SSHTargetCheck::problem(target))
        return {-1, *problem};
    // Over a run's shared connection the address only names the host; without one, rsync's ssh
    // connects to the address that took a connection just now.
    QString address;
    if (extraSSHOptions.isEmpty()) {
        const Destination destination = reach(target, connectTimeLimit());
        if (!destination.reached())
            return {255, QStringLiteral("ssh: connect to host ") + target.host + QStringLiteral(": ") +
                             destination.failure};
        address = destination.address;
    } else {
        const auto lookup = TrevantaKit::StationAddresses::shared()->addresses(
            target.host, std::chrono::milliseconds(qint64(connectTimeLimit() * 1000)));
        if (lookup.addresses.isEmpty())
            return {255, QStringLiteral("ssh: ") + lookup.failure};
        address = lookup.addresses.first();
    }
    QStringList arguments;
    // Plain byte counts: rsync 3 groups their digits by default, and a grouped count does not read.
    if (onLine)
        arguments << QStringLiteral("-v") << QStringLiteral("--progress")
                  << QStringLiteral("--no-human-readable");
    QString destination = destinationFolder;
    if (!destination.endsWith(QLatin1Char('/')))
        destination += QLatin1Char('/');
    arguments << QStringLiteral("--times") << QStringLiteral("--timeout=60")
              << QStringLiteral("--files-from=") + fileList
              // One name per NUL: a name may hold any other byte, line breaks included.
              << QStringLiteral("--from0") << QStringLiteral("-e")
              << sshCommandText(sshOptions(target.port) + hostKeyOptions(target.host, target.port) +
                                extraSSHOptions)
              << rsyncSource(target, address) << destination;
    const RunResult result = run(kStationRsync, arguments, std::nullopt, cancel, onLine);
    return {result.status, result.error};
}
