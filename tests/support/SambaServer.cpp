/*
 * Runs smbd as a child process whose configuration, password database and share all sit in one
 * temporary folder. start() picks a port, writes smb.conf, adds the account through smbpasswd,
 * launches smbd and returns once a TCP connection succeeds. Port and folder stay with the object,
 * so a stop() followed by a start() comes back at the same address. Failing steps leave their text
 * in reason_, while smbd's output gathers in log_ across runs.
 */
#include "SambaServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kSmbd = QStringLiteral("/usr/sbin/smbd");
const QString kSmbpasswd = QStringLiteral("/usr/bin/smbpasswd");
// Made below dir_ by writeConfig(), which puts the same names into smb.conf, so a name changed
// here must change there too; "photos" is also the folder shareFolder() returns.
const QStringList kFolders = {QStringLiteral("private"), QStringLiteral("lock"),  QStringLiteral("state"),
                              QStringLiteral("cache"),   QStringLiteral("pid"),   QStringLiteral("ncalrpc"),
                              QStringLiteral("logs"),    QStringLiteral("photos")};
} // namespace

// The Id128 form of a UUID is 32 hex digits without braces or dashes; 15 of them after the "K"
// give 16 characters.
SambaServer::SambaServer() {
    // Letters and digits only: nothing in it needs quoting anywhere.
    password_ = QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(15);
}

SambaServer::~SambaServer() {
    stop();
}

// Looks up the effective user, which smbd and smbpasswd inherit from the tests. An account without
// a passwd entry gives an empty name, which start() turns into a failure.
QString SambaServer::userName() const {
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString SambaServer::shareFolder() const {
    return dir_.filePath(QStringLiteral("photos"));
}

QString SambaServer::shareURL() const {
    return QStringLiteral("smb://127.0.0.1:%1/photos").arg(port_);
}

// Binding to port 0 lets the kernel choose an unused port, and getsockname() reads the choice
// back. The socket is closed again so that smbd can bind the number itself; a failed call gives 0,
// which start() takes as no port.
quint16 SambaServer::freePort() {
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

bool SambaServer::writeConfig() {
    for (const QString &folder : kFolders) {
        if (!QDir(dir_.path()).mkpath(folder)) {
            reason_ = QStringLiteral("cannot make ") + dir_.filePath(folder);
            return false;
        }
    }
    const auto at = [this](const char *name) { return dir_.filePath(QString::fromLatin1(name)); };
    // The port fills %1, then the ten texts fill %2 to %11 in one pass, so a percent sign inside a
    // path is not taken for a marker. %2 stands twice, and %m is no Qt marker, so it reaches smbd
    // as it is. The share options come last because they must fall in the [photos] section.
    const QString config = QStringLiteral("[global]\n"
                                          "server role = standalone server\n"
                                          "smb ports = %1\n"
                                          "interfaces = 127.0.0.1 ::1\n"
                                          "bind interfaces only = yes\n"
                                          "passdb backend = tdbsam:%2/passdb.tdb\n"
                                          "private dir = %2\n"
                                          "lock directory = %3\n"
                                          "state directory = %4\n"
                                          "cache directory = %5\n"
                                          "pid directory = %6\n"
                                          "ncalrpc dir = %7\n"
                                          "log file = %8/log.%m\n"
                                          "disable netbios = yes\n"
                                          "load printers = no\n"
                                          "printing = bsd\n"
                                          "printcap name = /dev/null\n"
                                          "disable spoolss = yes\n"
                                          "map to guest = never\n"
                                          "restrict anonymous = 2\n"
                                          "server min protocol = SMB2\n"
                                          "[photos]\n"
                                          "path = %9\n"
                                          "read only = no\n"
                                          "valid users = %10\n"
                                          "%11")
                               .arg(port_)
                               .arg(at("private"), at("lock"), at("state"), at("cache"), at("pid"),
                                    at("ncalrpc"), at("logs"), shareFolder(), userName(), shareOptions_);
    QFile file(dir_.filePath(QStringLiteral("smb.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        reason_ = QStringLiteral("cannot write smb.conf");
        return false;
    }
    return true;
}

bool SambaServer::addUser() {
    return runSmbpasswd({QStringLiteral("-a")});
}

// Stores the new password first, because runSmbpasswd() feeds password_ to the program. Without -a
// it is meant for the entry addUser() made; a later restart() runs addUser() with this same
// password.
bool SambaServer::changePassword(const QString &newPassword) {
    password_ = newPassword;
    return runSmbpasswd({});
}

bool SambaServer::restart() {
    stop();
    return start();
}

bool SambaServer::runSmbpasswd(const QStringList &options) {
    QProcess add;
    add.start(kSmbpasswd, QStringList{QStringLiteral("-c"), dir_.filePath(QStringLiteral("smb.conf"))} +
                              options + QStringList{QStringLiteral("-s"), userName()});
    if (!add.waitForStarted(60000)) {
        reason_ = QStringLiteral("smbpasswd did not start");
        return false;
    }
    // The password twice on standard input (-s), never on the command line.
    add.write((password_ + QLatin1Char('\n') + password_ + QLatin1Char('\n')).toUtf8());
    // Closes standard input once both lines are written, so that smbpasswd sees its end.
    add.closeWriteChannel();
    if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0) {
        reason_ = QStringLiteral("smbpasswd failed for %1: %2")
                      .arg(userName(),
                           QString::fromLocal8Bit(add.readAllStandardError() + add.readAllStandardOutput()));
        return false;
    }
    return true;
}

bool SambaServer::start() {
    if (isRunning())
        return true;
    for (const QString &program : {kSmbd, kSmbpasswd}) {
        if (!QFile::exists(program)) {
            reason_ = program + QStringLiteral(" is not installed (the samba package)");
            return false;
        }
    }
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (userName().isEmpty()) {
        reason_ = QStringLiteral("the account the tests run as has no name");
        return false;
    }
    // A port is chosen only while none is set; later starts reuse it, which keeps shareURL() the
    // same over a restart().
    if (port_ == 0)
        port_ = freePort();
    // The order matters: smb.conf carries the port, and smbpasswd reads smb.conf to find the
    // password database.
    if (port_ == 0 || !writeConfig() || !addUser())
        return reason_.isEmpty() ? (reason_ = QStringLiteral("no free port"), false) : false;

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // smbd ends by signalling its whole process group. Told to keep the group it starts in, it gets one of
    // its own before it starts, so that its stop never reaches the test binary, ctest and their shell.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });
    process_->start(kSmbd, {QStringLiteral("--foreground"), QStringLiteral("--no-process-group"),
                            QStringLiteral("--debug-stdout"), QStringLiteral("--debuglevel=1"),
                            QStringLiteral("--configfile=") + dir_.filePath(QStringLiteral("smb.conf"))});
    if (!process_->waitForStarted(60000)) {
        reason_ = QStringLiteral("smbd did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    // Started once it takes connections; a loaded machine gets a minute.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) {
            // log() drains process_, so it has to run before the reset.
            reason_ = QStringLiteral("smbd ended at once: ") + log();
            process_.reset();
            return false;
        }
        // A refused connection returns at once, giving about ten tries a second; one that gets no
        // answer costs 500 ms plus the 100 ms pause.
        QTcpSocket probe;
        probe.connectToHost(host(), port_);
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(100);
    }
    reason_ = QStringLiteral("smbd did not listen on port %1: ").arg(port_) + log();
    stop();
    return false;
}

void SambaServer::stop() {
    if (!process_)
        return;
    // A frozen server would not hear its end.
    thaw();
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    // Saves the last output, which would be lost with the QProcess.
    log_ += process_->readAll();
    process_.reset();
}

// The negative id addresses the whole group, whose id equals smbd's pid because of setpgid(0, 0)
// in start(): for pid 4200 the signal goes to group 4200.
bool SambaServer::freeze() {
    if (!isRunning())
        return false;
    // smbd runs in a process group of its own, with the processes it forks for its clients.
    return ::kill(-pid_t(process_->processId()), SIGSTOP) == 0;
}

void SambaServer::thaw() {
    // The test for a positive id matters: QProcess reports 0 when nothing runs, and kill() with 0
    // would signal the test binary's own group.
    if (process_ && process_->processId() > 0)
        ::kill(-pid_t(process_->processId()), SIGCONT);
}

bool SambaServer::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

QString SambaServer::log() {
    // readAll() takes the output out of the process, so it is appended to log_; a second call then
    // still returns the earlier text.
    if (process_)
        log_ += process_->readAll();
    return QString::fromLocal8Bit(log_);
}
