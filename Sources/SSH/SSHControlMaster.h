#pragma once

#include "SSH/SSHStation.h"
#include "Settings/SSHTarget.h"
#include "TrevantaKit/StationReach.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CancelFlag;
class QProcess;

// The one ssh connection of one SSH source run: its login is the run's login check, and the rsync
// pull goes through it instead of logging in again. An OpenSSH control master started with the
// program's own ssh options (key, known-hosts file, host key checking unchanged), its socket under a
// fixed name in a 0700 folder made with mkdtemp for this run alone. The master is a child of this
// process, without ControlPersist, asked to end by a signal from the kernel should this thread go
// away; it is ended and the folder removed when the object goes, however the run ends. A master is
// never handed to another run or station. Used on one thread only.
class SSHControlMaster {
public:
    SSHControlMaster();
    ~SSHControlMaster();
    SSHControlMaster(const SSHControlMaster &) = delete;
    SSHControlMaster &operator=(const SSHControlMaster &) = delete;

    // Makes the private folder and starts the master logging in (without waiting for it) at the first of
    // the station's addresses (the run's own, given `reach`, whose answered address goes first). False
    // when no usable folder or process could be had; the run then logs in without sharing.
    bool start(const SSHTarget &target, std::shared_ptr<TrevantaKit::StationReach> reach = nullptr);
    // The same for another key and record of host keys: `sshOptions` are every option word of the logins
    // it stands for (key, record, strict host key checking and the name the key is recorded under, as
    // SSHStation::sshOptions and hostKeyOptions give them), `knownHostsPath` the record they name.
    bool start(const SSHTarget &target, const QStringList &sshOptions, const QString &knownHostsPath,
               std::shared_ptr<TrevantaKit::StationReach> reach = nullptr);
    // Waits until the master has logged in (at most the login check's 20 s, or until the stop flag
    // is set): "ok" then, else what its failure says, read as SSHStation::check reads one. A master
    // that could not connect at one address starts again at the next. Asked again, the first answer.
    SSHStation::LoginResult check(const CancelFlag *cancel);
    // How the last master that ended without logging in ended (its exit and error output), since
    // start(); nothing while none did.
    const std::optional<SSHStation::RunResult> &lastEnded() const { return lastEnded_; }
    // Whether the master is still logged in and answering on its socket.
    bool isRunning();
    // The ssh options that send a login through the master while it runs ("ControlMaster=no": a
    // client whose master has gone logs in by itself, with the same options).
    QStringList clientOptions() const;
    // The private folder; empty before start() and after end().
    const QString &folder() const { return folder_; }
    // Ends the master (SIGTERM, then SIGKILL, each waited for at most 2 s) and removes the folder.
    // Safe to call more than once.
    void end();

private:
    // Until logged in, the stop flag set, the master gone or the time limit passed.
    std::optional<SSHStation::LoginResult> awaitLogin(const CancelFlag *cancel);
    bool socketReady() const;
    // Starts the master at the turn's next address; false when no address is left or it did not start.
    bool launchAtNext();
    // Ends the master's process alone, keeping the folder.
    void endProcess();

    SSHTarget target_;
    QStringList sshOptions_;
    QString folder_;
    QString socket_;
    std::unique_ptr<QProcess> process_;
    std::optional<SSHStation::LoginResult> result_;
    std::optional<SSHStation::RunResult> lastEnded_;
    // The station's addresses, and the login's walk through them (which tells them what answered).
    std::shared_ptr<TrevantaKit::StationReach> reach_;
    std::optional<TrevantaKit::StationReach::Turn> turn_;
};
