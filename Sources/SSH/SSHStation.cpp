#include "SSH/SSHStation.h"

#include "Copy/CancelFlag.h"
#include "Platform/ProcessRunner.h"
#include "SSH/LineSplitter.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"

#include <QtGlobal>

#include <cmath>
#include <memory>

namespace {

const QString kStationSSH = QStringLiteral("/usr/bin/ssh");
const QString kStationRsync = QStringLiteral("/usr/bin/rsync");
constexpr double kLoginTimeLimit = 20;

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
            "NOT THE SAME COMPUTER: a different machine answers to this name (its SSH identity changed)");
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
        QStringLiteral("ConnectTimeout=5"),
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveInterval=15"),
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveCountMax=4"),
        QStringLiteral("-o"),
        QStringLiteral("StrictHostKeyChecking=accept-new"),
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

QStringList SSHStation::sshOptions(std::optional<qint64> port) {
    return sshOptions(SSHKey::masterKeyURL(), SSHKey::knownHostsURL(), port);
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

SSHStation::LoginResult SSHStation::check(const SSHTarget &target) {
    if (const auto problem = SSHTargetCheck::problem(target))
        return LoginResult::other(*problem);
    QStringList arguments = sshOptions(target.port);
    arguments << target.user + QLatin1Char('@') + target.host << QStringLiteral("echo kestrune-ok");
    return loginResultOf(run(kStationSSH, arguments, kLoginTimeLimit, nullptr, {}));
}

double SSHStation::loginTimeLimit() {
    return kLoginTimeLimit;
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

QString SSHStation::rsyncSource(const SSHTarget &target) {
    const QString host = target.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + target.host + QLatin1Char(']')
                             : target.host;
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
              << sshCommandText(sshOptions(target.port) + extraSSHOptions) << rsyncSource(target)
              << destination;
    const RunResult result = run(kStationRsync, arguments, std::nullopt, cancel, onLine);
    return {result.status, result.error};
}
