/*
 * Runs sshd as a child process. start() makes the keys once, picks a port and calls launch(),
 * which writes sshd_config, starts sshd and leaves waitUntilListening() to read its standard error
 * until the listening line appears. Standard error from successive runs collects in log_, which
 * only grows, so a byte offset into it tells new lines from old. The port, keys and folder outlive
 * stop(), which is what lets restart() come back at the same address.
 */
#include "SshServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// sshd must be started by an absolute path to be able to run itself again on SIGHUP, which
// reconfigure() relies on.
const QString kSshd = QStringLiteral("/usr/sbin/sshd");
const QString kKeygen = QStringLiteral("/usr/bin/ssh-keygen");
} // namespace

SshServer::SshServer() : SshServer(Options()) {}

SshServer::SshServer(Options options) : options_(std::move(options)) {}

SshServer::~SshServer() {
    stop();
}

std::optional<QString> SshServer::unavailableReason() {
    if (!QFileInfo(kSshd).isExecutable())
        return QStringLiteral("%1 is not installed (package openssh-server)").arg(kSshd);
    if (!QFileInfo(kKeygen).isExecutable())
        return QStringLiteral("%1 is not installed (package openssh-client)").arg(kKeygen);
    return std::nullopt;
}

QString SshServer::userName() const {
    // Goes by the effective user id rather than by USER or HOME, so a changed environment does not
    // alter it. Empty when the id has no passwd entry.
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString SshServer::dataFolder() const {
    return dir_.filePath(QStringLiteral("data"));
}

std::optional<QString> SshServer::knownPassword() {
    const QByteArray value = qgetenv("KESTRUNE_TEST_SSH_PASSWORD");
    // A variable set to nothing counts as unset.
    if (value.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(value);
}

// Binds a socket to port 0 so that the kernel picks a free port, then reads the choice back. The
// socket is closed before returning, since sshd could not bind the port otherwise. Returns 0 on
// failure, which start() takes as having no port.
quint16 SshServer::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool SshServer::runKeygen(const QStringList &arguments, QString *error) {
    QProcess keygen;
    // A prompt from ssh-keygen then reads end of file instead of waiting for an answer.
    keygen.setStandardInputFile(QProcess::nullDevice());
    keygen.start(kKeygen, arguments);
    // Making an RSA key can take a loaded machine more than a minute.
    if (!keygen.waitForFinished(180000) || keygen.exitStatus() != QProcess::NormalExit ||
        keygen.exitCode() != 0) {
        if (error)
            *error =
                QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(keygen.readAllStandardError());
        return false;
    }
    return true;
}

bool SshServer::regenerateHostKeys() {
    for (const QString &type : {QStringLiteral("ed25519"), QStringLiteral("rsa")}) {
        // These names must match the HostKey lines in writeConfig(), for example ssh_host_rsa_key.
        const QString path = dir_.filePath(QStringLiteral("ssh_host_%1_key").arg(type));
        // ssh-keygen asks before overwriting a key and has no input to get an answer from, so the
        // old pair goes first.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".pub"));
        QStringList arguments{"-q", "-t", type, "-N", "", "-C", "test host"};
        if (type == QLatin1String("rsa"))
            arguments << QStringLiteral("-b") << QStringLiteral("2048");
        arguments << QStringLiteral("-f") << path;
        if (!runKeygen(arguments, &reason_))
            return false;
    }
    return true;
}

// Rewrites the whole file from options_ and port_, so port_ must be chosen before the call.
bool SshServer::writeConfig() {
    QStringList lines{
        QStringLiteral("ListenAddress 127.0.0.1"),
        QStringLiteral("Port %1").arg(port_),
        QStringLiteral("HostKey %1").arg(dir_.filePath(QStringLiteral("ssh_host_ed25519_key"))),
        QStringLiteral("HostKey %1").arg(dir_.filePath(QStringLiteral("ssh_host_rsa_key"))),
        QStringLiteral("PidFile none"),
        QStringLiteral("AuthorizedKeysFile %1").arg(dir_.filePath(QStringLiteral("authorized_keys"))),
        // The temporary folder lives under a world-writable /tmp, which strict modes refuse.
        QStringLiteral("StrictModes no"),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("PasswordAuthentication %1").arg(options_.passwordAuthentication ? "yes" : "no"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        // Root's password is usually locked in containers; only PAM lets a locked account in by key.
        QStringLiteral("UsePAM %1").arg(::geteuid() == 0 ? "yes" : "no"),
        QStringLiteral("PermitRootLogin yes"),
        QStringLiteral("AllowUsers %1")
            .arg((QStringList{userName()} + options_.extraAllowUsers).join(QLatin1Char(' '))),
        QStringLiteral("PrintMotd no"),
        QStringLiteral("MaxStartups %1").arg(options_.maxStartups),
        QStringLiteral("MaxSessions 100"),
        QStringLiteral("LogLevel VERBOSE"),
    };
    // The arguments {"-P", "posix-rename"} give "Subsystem sftp internal-sftp -P posix-rename".
    // They are ignored when a server command is set, as that brings its own.
    if (options_.sftpServerCommand.isEmpty())
        lines << QStringLiteral("Subsystem sftp internal-sftp %1")
                     .arg(options_.sftpServerArguments.join(QLatin1Char(' ')));
    else
        lines << QStringLiteral("Subsystem sftp %1").arg(options_.sftpServerCommand.join(QLatin1Char(' ')));
    if (!options_.ciphers.isEmpty())
        lines << QStringLiteral("Ciphers %1").arg(options_.ciphers.join(QLatin1Char(',')));
    if (!options_.macs.isEmpty())
        lines << QStringLiteral("MACs %1").arg(options_.macs.join(QLatin1Char(',')));
    if (!options_.hostKeyAlgorithms.isEmpty())
        lines
            << QStringLiteral("HostKeyAlgorithms %1").arg(options_.hostKeyAlgorithms.join(QLatin1Char(',')));
    if (!options_.kexAlgorithms.isEmpty())
        lines << QStringLiteral("KexAlgorithms %1").arg(options_.kexAlgorithms.join(QLatin1Char(',')));
    // Match blocks must come last.
    lines << options_.extraConfigLines;
    QFile file(dir_.filePath(QStringLiteral("sshd_config")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reason_ = QStringLiteral("cannot write sshd_config: ") + file.errorString();
        return false;
    }
    // The file is flushed and closed as it goes out of scope, before sshd is started or signalled
    // to read it.
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

bool SshServer::start() {
    if (isRunning())
        return true;
    if (const auto why = unavailableReason()) {
        reason_ = *why;
        return false;
    }
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return false;
    }
    // Done once per object, so host keys stay the same over a stop() and a new start(). The flag
    // is set only after both keys exist, so a failed attempt is repeated by the next start().
    if (!prepared_) {
        QDir(dir_.path()).mkpath(QStringLiteral("data"));
        QFile keys(dir_.filePath(QStringLiteral("authorized_keys")));
        // Keys authorized before the first start() are already in this file and must be kept.
        if (!keys.exists() && keys.open(QIODevice::WriteOnly))
            keys.close();
        if (!regenerateHostKeys())
            return false;
        prepared_ = true;
    }
    // sshd started by root insists on its privilege separation folder, which a container may lack.
    if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        QDir().mkpath(QStringLiteral("/run/sshd"));
        // mkpath() leaves the mode to the umask. This sets 0755, as sshd refuses a folder that
        // group or others can write to.
        QFile::setPermissions(QStringLiteral("/run/sshd"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
    }
    // A port picked as free may be taken before sshd binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first try keeps a port from an earlier start; later tries pick a new one.
        if (port_ == 0 || attempt > 0)
            port_ = freePort();
        if (port_ == 0) {
            reason_ = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        if (launch())
            return true;
    }
    return false;
}

// Makes one attempt on the current port_. The parent-death signal set below follows the thread
// that starts the process, not the whole program, so the calling thread must live as long as the
// server.
bool SshServer::launch() {
    if (!writeConfig())
        return false;
    process_ = std::make_unique<QProcess>();
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes must not leave its server behind.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -D keeps sshd in the foreground, so the process held here is the server itself and can be
    // watched and signalled. -e sends its log to standard error, where waitUntilListening() looks
    // for it.
    process_->start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                            dir_.filePath(QStringLiteral("sshd_config"))});
    if (!process_->waitForStarted(60000)) {
        reason_ = QStringLiteral("sshd did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    // Another test's sshd may have bound the port picked for this one a moment earlier, and it would
    // answer a connection too: only this sshd's own word that it listens counts. sshd writes it once
    // it listens; a probe connection would only take one of its start-up places (MaxStartups) until
    // its child noticed the probe had gone, which a test of those places would trip over.
    return waitUntilListening(log_.size(), 60000);
}

// Polls until the line shows up at or after byte `logBefore`, sshd exits or the time runs out. In
// the last two cases process_ is empty on return and reason_ is set.
bool SshServer::waitUntilListening(qsizetype logBefore, int milliseconds) {
    // The closing full stop is part of the match: without it, port 4000 would also be found in a
    // line about port 40001.
    const QByteArray listening =
        QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(port_).toLatin1();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        log_ += process_->readAllStandardError();
        if (process_->state() != QProcess::Running) {
            // Output may have arrived between the read above and the state check, and the last
            // lines usually say why sshd gave up.
            log_ += process_->readAllStandardError();
            reason_ = QStringLiteral("sshd exited: ") + QString::fromLocal8Bit(log_).trimmed();
            process_.reset();
            return false;
        }
        if (log_.indexOf(listening, logBefore) >= 0)
            return true;
        // Waits at most 50 ms. It also lets QProcess collect output and notice an exit when no
        // event loop is running.
        process_->waitForReadyRead(50);
    }
    reason_ = QStringLiteral("sshd did not listen within %1 s").arg(milliseconds / 1000);
    stop();
    return false;
}

bool SshServer::reconfigure(Options options) {
    if (!isRunning()) {
        reason_ = QStringLiteral("sshd is not running");
        return false;
    }
    options_ = std::move(options);
    if (!writeConfig())
        return false;
    // Output still waiting is moved into log_ before the offset is taken, so that text from before
    // the signal is not searched for the new listening line.
    log_ += process_->readAllStandardError();
    const qsizetype logBefore = log_.size();
    // sshd keeps its process id when it runs itself again, so process_ stays valid and no new
    // QProcess is needed.
    if (::kill(static_cast<pid_t>(process_->processId()), SIGHUP) != 0) {
        reason_ = QStringLiteral("cannot signal sshd");
        return false;
    }
    return waitUntilListening(logBefore, 60000);
}

// Does nothing without a process, so it can be called repeatedly. Asks with SIGTERM first and
// kills after 5 seconds.
void SshServer::stop() {
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // Output not yet read would be lost with the QProcess.
    log_ += process_->readAllStandardError();
    process_.reset();
}

// Unlike start(), tries only the port already in port_, so clients can rely on the address staying
// the same.
bool SshServer::restart() {
    stop();
    if (!launch())
        return false;
    return true;
}

// Reports the state QProcess last noticed: an exit shows only after the event loop or one of the
// waitFor calls has handled it.
bool SshServer::isRunning() const {
    return process_ && process_->state() == QProcess::Running;
}

// Covers earlier runs too, since stop() keeps log_. Reading moves new output into log_, so
// waitUntilListening() still finds it there.
QString SshServer::log() {
    if (process_)
        log_ += process_->readAllStandardError();
    return QString::fromLocal8Bit(log_);
}

// The files are client_<name> and client_<name>.pub. Using a name again replaces the pair, but a
// public key authorized earlier stays in authorized_keys.
QString SshServer::makeClientKey(const QString &name, const QString &type, const QString &passphrase,
                                 bool authorizeKey, const QStringList &extraArguments) {
    const QString path = dir_.filePath(QStringLiteral("client_") + name);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QStringList arguments{"-q", "-t", type, "-N", passphrase, "-C", "test client " + name};
    if (type == QLatin1String("rsa"))
        arguments << QStringLiteral("-b") << QStringLiteral("2048");
    // The extra arguments follow the default size, so a -b among them overrides 2048.
    arguments << extraArguments << QStringLiteral("-f") << path;
    if (!runKeygen(arguments, &reason_))
        return QString();
    if (authorizeKey) {
        QFile pub(path + QStringLiteral(".pub"));
        if (!pub.open(QIODevice::ReadOnly))
            return QString();
        // ssh-keygen ends the file with a newline and authorize() adds its own, hence the
        // trimming.
        authorize(pub.readAll().trimmed());
    }
    return path;
}

// Works before start() as well, because appending creates the file. A running sshd needs no
// restart, as it reads authorized_keys at each login.
void SshServer::authorize(const QByteArray &publicKeyLine) {
    QFile keys(dir_.filePath(QStringLiteral("authorized_keys")));
    if (keys.open(QIODevice::Append))
        keys.write(publicKeyLine + '\n');
}
