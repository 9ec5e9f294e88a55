#include "SSH/SSHSourceRun.h"

#include "Copy/CancelFlag.h"
#include "Copy/DeletePreview.h"
#include "QuorLog/Log.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHControlMaster.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHStation.h"
#include "SSH/SSHTargetCheck.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/StationReach.h"

#include <memory>

namespace {

const QString kSourceRunCategory = QStringLiteral("ssh");

std::unique_ptr<SFTPStationFiles>
sftpLogin(const SSHTarget &target, const std::shared_ptr<TrevantaKit::StationReach> &reach, QString *failure,
          std::optional<TrevantaKit::KnownHostsFile::Lookup> record = std::nullopt) {
    try {
        return std::make_unique<SFTPStationFiles>(target, SFTPStationFiles::defaultWaitSeconds, reach,
                                                  std::move(record));
    } catch (...) {
        const QString reason = SSHError::describe(std::current_exception());
        // The session refused a key that is not the one on record: the same refusal as ssh's, with
        // its way on, whatever ssh said of it.
        if (reason.contains(QLatin1String("host key verification failed")))
            *failure = SSHStation::LoginResult::hostKeyChanged().message();
        else if (reason.contains(QLatin1String(TrevantaKit::SFTPSession::noRecordedKeyText)))
            *failure = SSHStation::notOnRecordText(target, SSHKey::knownHostsURL());
        else
            *failure = QStringLiteral("SFTP login failed: ") + reason;
        return nullptr;
    }
}

// Each login in turn, as before the shared connection: for a run that could not start a master.
CopySummary collectUnshared(const QString &name, const SSHTarget &target, const QString &folderName,
                            const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                            const SSHProgressSink &progress, DryRunCollector *collector,
                            const std::shared_ptr<TrevantaKit::StationReach> &reach) {
    CopySummary summary;
    const SSHStation::LoginResult login = SSHStation::check(target, reach);
    if (login.kind() != SSHStation::LoginResult::Kind::ok) {
        summary.failure = login.message();
        return summary;
    }
    QString failure;
    const auto files = sftpLogin(target, reach, &failure);
    if (!files) {
        summary.failure = failure;
        return summary;
    }
    SSHRunLink link;
    link.reach = reach;
    return collectOverSSH(name, *files, folderName, destinationRoot, rules, cancel, progress, collector,
                          link);
}

} // namespace

CopySummary SSHSourceRun::collect(const QString &name, const SSHTarget &target, const QString &folderName,
                                  const QString &destinationRoot, const CopyRules &rules,
                                  const CancelFlag &cancel, const SSHProgressSink &progress,
                                  DryRunCollector *collector) {
    CopySummary summary;
    if (const auto problem = SSHTargetCheck::problem(target)) {
        summary.failure = *problem;
        return summary;
    }
    // The run meets only the key its sheet recorded: a name without one is refused before anything
    // connects, and no login of the run records one. The record is read once, here, and the SFTP login
    // checks the key against what was read.
    TrevantaKit::KnownHostsFile::Lookup record = SSHKey::hostRecord(target.host, target.port);
    if (const auto refusal = SSHStation::recordRefusal(target, record)) {
        Log::shared().error(kSourceRunCategory, name + QStringLiteral(": ") + *refusal);
        summary.failure = *refusal;
        return summary;
    }
    // The station's name is resolved once for the run; every login of the run tries the address that
    // answered first.
    const std::shared_ptr<TrevantaKit::StationReach> reach = SSHStation::reachOf(target.host, target.port);
    // One master per run and station, ended with this function however it returns.
    SSHControlMaster master;
    if (!master.start(target, reach))
        return collectUnshared(name, target, folderName, destinationRoot, rules, cancel, progress, collector,
                               reach);

    auto loginFailure = [&]() -> std::optional<QString> {
        const SSHStation::LoginResult login = master.check(&cancel);
        if (login.kind() == SSHStation::LoginResult::Kind::ok || cancel.isCancelled())
            return std::nullopt;
        return login.message();
    };
    SSHRunLink link;
    link.reach = reach;
    link.privateFolder = master.folder();
    link.rsyncSSHOptions = [&] {
        if (master.isRunning())
            return master.clientOptions();
        Log::shared().info(kSourceRunCategory,
                           QStringLiteral("%1: the shared ssh connection has ended; rsync logs in "
                                          "by itself with the same options")
                               .arg(name));
        return QStringList();
    };

    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }
    // The SFTP login and the listing go on while the master logs in.
    QString sftpFailure;
    const auto files = sftpLogin(target, reach, &sftpFailure, std::move(record));
    if (!files) {
        const auto loginFailed = loginFailure();
        if (cancel.isCancelled())
            summary.cancelled = true;
        else
            summary.failure = loginFailed.value_or(sftpFailure);
        return summary;
    }
    link.awaitLogin = loginFailure;
    return collectOverSSH(name, *files, folderName, destinationRoot, rules, cancel, progress, collector,
                          link);
}

void SSHSourceRun::installInDeletePreview() {
    DeletePreview::setSSHDryRun([](const QString &name, const SSHTarget &target, const QString &folderName,
                                   const QString &destination, const CopyRules &rules, CancelFlag &cancel,
                                   DryRunCollector &collector) {
        return collect(name, target, folderName, destination, rules, cancel, {}, &collector);
    });
}
