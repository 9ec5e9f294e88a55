#include "SSH/SSHControlMaster.h"

#include "SSH/SSHKey.h"

#include "Copy/CancelFlag.h"
#include "Platform/PrivateTempFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kMasterSSH = QStringLiteral("/usr/bin/ssh");
const QString kMasterSocketName = QStringLiteral("master");
// The master's error output goes to a file beside its socket: a pipe nobody reads while the run goes
// on could fill and stall the master, and with it every ssh going through it.
const QString kErrorsName = QStringLiteral("errors");
constexpr qint64 kLongestErrors = 64 * 1024;
// ssh binds the socket under a temporary name 17 bytes longer before renaming it, and a socket
// address holds at most 107 bytes; the path must also be one word of ssh's option syntax.
constexpr qsizetype kLongestSocketPath = 80;
constexpr int kPollMilliseconds = 5;
constexpr int kEndMilliseconds = 2000;
constexpr int kKeepAliveSeconds = 5;
constexpr int kKeepAliveCount = 3;

bool isPlainPath(const QString &path) {
    if (path.size() > kLongestSocketPath)
        return false;
    for (const QChar c : path) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '/' || u == '.' || u == '_' || u == '-';
        if (!plain)
            return false;
    }
    return true;
}

// A fresh 0700 folder of our own under the base, or nothing when its socket path would not be usable.
std::optional<QString> privateFolderUnder(const QString &base) {
    if (base.isEmpty() || !isPlainPath(base + QStringLiteral("/kestrune-ssh-XXXXXX/") + kMasterSocketName))
        return std::nullopt;
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/kestrune-ssh-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    if (!PrivateTempFiles::isPrivateFolder(pattern)) {
        ::rmdir(pattern.constData());
        return std::nullopt;
    }
    return QFile::decodeName(pattern);
}

void endInKernelOrder() {
    // The master goes when the thread that started it does, should this process end without
    // ending it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

SSHControlMaster::SSHControlMaster() = default;

SSHControlMaster::~SSHControlMaster() {
    end();
}

bool SSHControlMaster::start(const SSHTarget &target, std::shared_ptr<TrevantaKit::StationReach> reach) {
    return start(target,
                 SSHStation::sshOptions(target.port) + SSHStation::hostKeyOptions(target.host, target.port),
                 SSHKey::knownHostsURL(), std::move(reach));
}

bool SSHControlMaster::start(const SSHTarget &target, const QStringList &sshOptions,
                             const QString &knownHostsPath,
                             std::shared_ptr<TrevantaKit::StationReach> reach) {
    end();
    result_.reset();
    lastEnded_.reset();
    turn_.reset();
    target_ = target;
    sshOptions_ = sshOptions;
    // A record of host keys that can't be read checks nothing: no ssh starts, and the check says why.
    if (const auto problem = SSHStation::knownHostsProblem(knownHostsPath)) {
        result_ = SSHStation::LoginResult::other(*problem);
        return true;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    std::optional<QString> folder;
    if (PrivateTempFiles::isPrivateFolder(runtime))
        folder = privateFolderUnder(QFile::decodeName(runtime));
    if (!folder)
        folder = privateFolderUnder(QDir::tempPath());
    if (!folder)
        folder = privateFolderUnder(QStringLiteral("/tmp"));
    if (!folder)
        return false;
    folder_ = *folder;
    // The name resolved now (unless the run has already), the address that answered the run before
    // first; the host key is checked under the name. Where the name has no address, the login check
    // says so as a login's would.
    reach_ = reach ? std::move(reach) : SSHStation::reachOf(target.host, target.port);
    TrevantaKit::StationReach::Limits limits;
    limits.step = std::chrono::milliseconds(qint64(SSHStation::loginTimeLimit() * 1000));
    limits.perAddress = SSHStation::addressWaitLimit();
    turn_.emplace(reach_->turn(limits));
    if (turn_->addresses().isEmpty()) {
        result_ = SSHStation::LoginResult::unreachable(turn_->result().failure);
        return true;
    }
    socket_ = folder_ + QLatin1Char('/') + kMasterSocketName;
    if (!launchAtNext()) {
        end();
        return false;
    }
    return true;
}

bool SSHControlMaster::launchAtNext() {
    const std::optional<TrevantaKit::StationReach::Turn::Next> next = turn_ ? turn_->next() : std::nullopt;
    if (!next)
        return false;
    // The master alone asks the station whether it is there: its sessions are its own and ask nothing.
    // ssh takes an option's first value, so these go before the logins' own keep-alives, and a station
    // gone silent ends the master, and every session through it, within seconds.
    QStringList arguments = SSHStation::connectOptions(next->share);
    arguments << QStringLiteral("-o") << QStringLiteral("ServerAliveInterval=%1").arg(kKeepAliveSeconds)
              << QStringLiteral("-o") << QStringLiteral("ServerAliveCountMax=%1").arg(kKeepAliveCount);
    arguments += sshOptions_;
    arguments << QStringLiteral("-o") << QStringLiteral("ControlMaster=yes") << QStringLiteral("-o")
              << QStringLiteral("ControlPath=") + socket_ << QStringLiteral("-o")
              << QStringLiteral("ControlPersist=no") << QStringLiteral("-N") << QStringLiteral("-n")
              << SSHStation::loginAt(target_, next->address);
    process_ = std::make_unique<QProcess>();
    process_->setProgram(kMasterSSH);
    process_->setArguments(arguments);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(folder_ + QLatin1Char('/') + kErrorsName);
    process_->setChildProcessModifier(endInKernelOrder);
    process_->start();
    if (!process_->waitForStarted(kEndMilliseconds)) {
        endProcess();
        return false;
    }
    return true;
}

bool SSHControlMaster::socketReady() const {
    // Asked at every use, not only when the folder was made: a folder opened to others since, or no
    // longer ours, may hold a socket someone else put there, and a login sent through it would go to
    // whatever listens on it.
    if (socket_.isEmpty() || !PrivateTempFiles::isPrivateFolder(QFile::encodeName(folder_)))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(socket_).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

std::optional<SSHStation::LoginResult> SSHControlMaster::awaitLogin(const CancelFlag *cancel) {
    using LoginResult = SSHStation::LoginResult;
    using Try = TrevantaKit::StationReach::Try;
    if (!process_)
        return LoginResult::other(QStringLiteral("ssh could not be started"));
    const double limit = SSHStation::loginTimeLimit();
    QDeadlineTimer deadline(qint64(limit * 1000));
    const auto record = [this](const Try &outcome) {
        if (turn_)
            turn_->record(outcome);
    };
    for (;;) {
        // The master makes its socket once it has logged in.
        if (socketReady()) {
            record(Try{});
            return std::nullopt;
        }
        if (process_->state() == QProcess::NotRunning || process_->waitForFinished(kPollMilliseconds)) {
            SSHStation::RunResult ended;
            ended.status = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
            QFile errors(folder_ + QLatin1Char('/') + kErrorsName);
            if (errors.open(QIODevice::ReadOnly))
                ended.error = QString::fromUtf8(errors.read(kLongestErrors));
            errors.close();
            lastEnded_ = ended;
            if (const auto reason = SSHStation::connectFailure(ended)) {
                // Nothing answered at this address: the next one, while there is time.
                record(Try{Try::Outcome::unreachable, *reason,
                           reason->contains(QLatin1String("timed out"), Qt::CaseInsensitive)});
                endProcess();
                if (!deadline.hasExpired() && !(cancel && cancel->isCancelled()) && launchAtNext())
                    continue;
                const TrevantaKit::StationReach::Result reached =
                    turn_ ? turn_->result() : TrevantaKit::StationReach::Result{};
                end();
                // A name's one address: ssh says why itself.
                if (reached.tried > 1)
                    return LoginResult::unreachable(reached.failure);
            } else {
                record(Try{});
                end();
            }
            // A master that ended without logging in printed no marker: never "ok".
            const LoginResult said = SSHStation::loginResultOf(ended, target_);
            if (said.kind() == LoginResult::Kind::ok)
                return LoginResult::other(QStringLiteral("ssh exit ") + QString::number(ended.status));
            return said;
        }
        if (cancel && cancel->isCancelled()) {
            end();
            return LoginResult::other(QStringLiteral("stopped"));
        }
        if (deadline.hasExpired()) {
            end();
            return LoginResult::unreachable(SSHStation::timedOutText(limit));
        }
    }
}

SSHStation::LoginResult SSHControlMaster::check(const CancelFlag *cancel) {
    if (result_)
        return *result_;
    // The master's login is the check: the same ssh, options, host key checking and key. It opens
    // no session, so no remote shell starts for it; the pull that needs one reports its own failure.
    result_ = awaitLogin(cancel).value_or(SSHStation::LoginResult::ok());
    return *result_;
}

bool SSHControlMaster::isRunning() {
    if (!process_ || process_->state() == QProcess::NotRunning)
        return false;
    // Looks without reaping: the process object collects its child itself. A child already
    // collected is gone too.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(process_->processId()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0)
        return false;
    if (!socketReady())
        return false;
    // A master killed outright leaves its socket behind: only one that takes a connection answers
    // (without waiting: a master too stuck to take one is not answering either).
    const QByteArray path = QFile::encodeName(socket_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    const bool answers = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return answers;
}

QStringList SSHControlMaster::clientOptions() const {
    if (socket_.isEmpty())
        return {};
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"), QStringLiteral("-o"),
            QStringLiteral("ControlPath=") + socket_};
}

void SSHControlMaster::endProcess() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(kEndMilliseconds)) {
            process_->kill();
            process_->waitForFinished(kEndMilliseconds);
        }
    }
    process_.reset();
}

void SSHControlMaster::end() {
    endProcess();
    if (!folder_.isEmpty()) {
        // What the master may leave: its socket, or the temporary name it binds first, and its errors.
        const QDir folder(folder_);
        for (const QString &name :
             folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
        ::rmdir(QFile::encodeName(folder_).constData());
    }
    folder_.clear();
    socket_.clear();
}
