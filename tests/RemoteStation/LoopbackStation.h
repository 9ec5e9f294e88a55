#pragma once

#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/ProcessRunner.h"
#include "Platform/QtProcessRunner.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/BackupStationTarget.h"
#include "SSH/SSHProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <fcntl.h>

// A Backup Station on this computer without sshd: the receive helper (the program's own copy) is
// installed in a temporary folder, and a stand-in for ssh runs it the way sshd runs a forced command
// (the command the caller asked for in SSH_ORIGINAL_COMMAND, the station name and folder as its two
// arguments). Installed as the SSH process runner, it turns /usr/bin/ssh, also inside rsync's "-e",
// into the stand-in, so that the real link code, the real rsync and the real helper do the work.
class LoopbackStation {
public:
    // `destination`: where the station folder lies (a folder of its own when empty), on a disk of the
    // test's choosing.
    explicit LoopbackStation(const QString &stationName = QStringLiteral("Studio"),
                             const QString &destination = {})
        : stationName_(stationName) {
        helper_ = dir_.filePath(QStringLiteral("home/Library/Application Support/Kestrune/receive-push"));
        QDir().mkpath(QFileInfo(helper_).absolutePath());
        QFile file(helper_);
        if (file.open(QIODevice::WriteOnly))
            file.write(BackupStationPairing::builtInHelperScript().toUtf8());
        file.close();
        destination_ = destination.isEmpty() ? dir_.filePath(QStringLiteral("Backups")) : destination;
        QDir().mkpath(destination_);
        root_ = destination_ + QLatin1Char('/') + stationName;
        // As pairing leaves it: the station folder there, and chosen for the receive tool's first look.
        QDir().mkpath(root_);
        noteChosen();
        fakeSsh_ = dir_.filePath(QStringLiteral("fake-ssh"));
        QFile script(fakeSsh_);
        if (script.open(QIODevice::WriteOnly)) {
            script.write(
                QStringLiteral(
                    "#!/bin/sh\n"
                    "while [ $# -gt 0 ]; do\n"
                    "  case $1 in\n"
                    "    -i|-o|-p|-l) shift 2 ;;\n"
                    "    -*) shift ;;\n"
                    "    *) break ;;\n"
                    "  esac\n"
                    "done\n"
                    "shift\n"
                    "if [ -f '%1/refuse-key' ]; then\n"
                    "  echo 'user@host: Permission denied (publickey).' >&2; exit 255\n"
                    "fi\n"
                    "if [ -f '%1/unreachable' ]; then\n"
                    "  echo 'ssh: connect to host h port 22: Connection refused' >&2; exit 255\n"
                    "fi\n"
                    "case $1 in rsync)\n"
                    "  if [ -f '%1/disk-full' ]; then\n"
                    "    echo 'rsync: [receiver] write failed on \"%4/IMG.CR3\": No space left on device "
                    "(28)' >&2\n"
                    "    echo 'rsync error: error in file IO (code 11) at receiver.c(381)' >&2; exit 11\n"
                    "  fi ;;\n"
                    "esac\n"
                    "name='%3'\n"
                    "if [ -f '%1/station-name' ]; then name=$(cat '%1/station-name'); fi\n"
                    "if [ -n \"${LOOPBACK_STATION_NAME:-}\" ]; then name=$LOOPBACK_STATION_NAME; fi\n"
                    // sshd runs the command in a session of its own: nothing that ends the station's
                    // processes reaches the Backup Station's, and the station's rsync ending never
                    // wakes a receiver that was stopped.
                    // As ssh, the stand-in outlives the command and passes on its end: its exit, or 128
                    // and the number of the signal that ended it.
                    "if [ -f '%1/as-account' ]; then\n"
                    "  SSH_ORIGINAL_COMMAND=\"$*\" /usr/bin/setsid -w /usr/bin/setpriv --bounding-set "
                    "-dac_override,-dac_read_search /bin/sh '%2' \"$name\" '%4'\n"
                    "  exit $?\n"
                    "fi\n"
                    "SSH_ORIGINAL_COMMAND=\"$*\" /usr/bin/setsid -w /bin/sh '%2' \"$name\" '%4'\n"
                    "exit $?\n")
                    .arg(dir_.path(), helper_, stationName, root_)
                    .toUtf8());
            script.close();
        }
        QFile::setPermissions(fakeSsh_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The Backup Station's key on record, as pairing leaves it: no step of the link goes without.
        knownHosts_ = dir_.filePath(QStringLiteral("known_hosts"));
        QFile record(knownHosts_);
        if (record.open(QIODevice::WriteOnly))
            record.write("127.0.0.1,[127.0.0.1]:2222 ssh-ed25519 "
                         "AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n");
        record.close();
        runner_ = std::make_shared<Runner>(fakeSsh_);
        SSHProcess::setRunner(runner_);
    }
    ~LoopbackStation() { SSHProcess::setRunner(nullptr); }
    // Makes this station's stand-in the SSH process runner again (after another station's took over).
    void install() { SSHProcess::setRunner(runner_); }
    LoopbackStation(const LoopbackStation &) = delete;
    LoopbackStation &operator=(const LoopbackStation &) = delete;

    bool isValid() const { return dir_.isValid() && !BackupStationPairing::builtInHelperScript().isEmpty(); }
    QString helper() const { return helper_; }
    QString destination() const { return destination_; }
    // The station folder: the destination and the station's name.
    QString root() const { return root_; }
    QString folder() const { return dir_.path(); }
    // A record of host keys that holds a key for the target's host.
    QString knownHosts() const { return knownHosts_; }
    BackupStationTarget target() const {
        return BackupStationTarget{QStringLiteral("anna"),
                                   QStringLiteral("127.0.0.1"),
                                   std::nullopt,
                                   QStringLiteral("Backup Mac"),
                                   root_,
                                   stationName_};
    }
    // What a pairing leaves for the station folder (or another station's `folder`): the folder's mark
    // (the one it carries, else a new one) and, in this account's home, the folder noted as chosen with
    // it; the receive tool records the disk that holds it at its next look.
    void noteChosen(const QString &chosenFolder = {}) const {
        const std::string folder = (chosenFolder.isEmpty() ? root_ : chosenFolder).toStdString();
        Fd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string mark;
        if (held.valid() && StationFolderMark::readFrom(held.get(), mark) != StationFolderMark::Found::read) {
            mark = StationFolderMark::newIdentifier();
            StationFolderMark::writeInto(held.get(), mark);
        }
        StationFolderDisk::noteChosen(QDir::homePath().toStdString(), folder,
                                      mark.empty() ? StationFolderMark::newIdentifier() : mark);
    }
    // From now on the stand-in logs in as the station of that name, into the same station folder, as a
    // second station paired into one folder does.
    void sendAs(const QString &name) {
        QFile file(dir_.filePath(QStringLiteral("station-name")));
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8());
    }
    // Sends started on the calling thread log in as the station of that name (empty: as sendAs() says),
    // so that two stations can send at the same moment.
    static void sendAsOnThisThread(const QString &name) { threadStation() = name; }
    // Makes the helper run as an account does, without root's override of file permissions (the tests
    // run as root, which reads every folder): a folder closed to others is closed to it.
    void setAsAccount(bool asAccount) { marker(QStringLiteral("as-account"), asAccount); }
    // Makes the stand-in refuse the key, or answer as an unreachable host.
    void setKeyRefused(bool refused) { marker(QStringLiteral("refuse-key"), refused); }
    void setUnreachable(bool unreachable) { marker(QStringLiteral("unreachable"), unreachable); }
    // Makes every transfer end as the Backup Station's rsync does when its disk is full (a full disk
    // can't be made here without mounting one).
    void setDiskFull(bool full) { marker(QStringLiteral("disk-full"), full); }
    // How many rsync runs the runner has started.
    int rsyncRuns() const { return runner_->rsyncRuns; }
    // Called before each rsync run (on the running thread).
    void onRsync(std::function<void()> action) { runner_->beforeRsync = std::move(action); }

    // Runs the helper directly with a command (absent: no SSH_ORIGINAL_COMMAND at all).
    struct HelperRun {
        int status = -1;
        QByteArray output;
        QByteArray error;
    };
    HelperRun runHelper(const std::optional<QString> &command, const QByteArray &input = QByteArray(),
                        const QStringList &arguments = {}) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SSH_ORIGINAL_COMMAND"));
        if (command)
            environment.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), *command);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{helper_} +
                          (arguments.isEmpty() ? QStringList{stationName_, root_} : arguments));
        process.waitForStarted(10000);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

private:
    static QString &threadStation() {
        thread_local QString name;
        return name;
    }
    class Runner : public ProcessRunner {
    public:
        explicit Runner(QString fakeSsh) : fakeSsh_(std::move(fakeSsh)) {}
        ProcessResult run(const ProcessRequest &request) override {
            ProcessRequest changed = request;
            if (!threadStation().isEmpty()) {
                if (changed.environment.isEmpty())
                    changed.environment = QProcessEnvironment::systemEnvironment();
                changed.environment.insert(QStringLiteral("LOOPBACK_STATION_NAME"), threadStation());
            }
            const QString ssh = QStringLiteral("/usr/bin/ssh");
            if (changed.program == ssh)
                changed.program = fakeSsh_;
            if (changed.program == QLatin1String("/usr/bin/rsync")) {
                ++rsyncRuns;
                const qsizetype e = changed.arguments.indexOf(QStringLiteral("-e"));
                if (e >= 0 && e + 1 < changed.arguments.size() && changed.arguments[e + 1].startsWith(ssh))
                    changed.arguments[e + 1].replace(0, ssh.size(), fakeSsh_);
                if (beforeRsync)
                    beforeRsync();
            }
            return real_.run(changed);
        }
        std::atomic<int> rsyncRuns{0};
        std::function<void()> beforeRsync;

    private:
        QString fakeSsh_;
        QtProcessRunner real_;
    };

    void marker(const QString &name, bool on) {
        QFile file(dir_.filePath(name));
        if (on) {
            file.open(QIODevice::WriteOnly);
            file.close();
        } else {
            file.remove();
        }
    }

    QTemporaryDir dir_;
    QString stationName_;
    QString helper_;
    QString destination_;
    QString root_;
    QString fakeSsh_;
    QString knownHosts_;
    std::shared_ptr<Runner> runner_;
};
