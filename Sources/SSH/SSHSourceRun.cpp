#include "SSH/SSHSourceRun.h"

#include "Copy/DeletePreview.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHError.h"
#include "SSH/SSHStation.h"

#include <memory>

CopySummary SSHSourceRun::collect(const QString &name, const SSHTarget &target, const QString &folderName,
                                  const QString &destinationRoot, const CopyRules &rules,
                                  const CancelFlag &cancel, const SSHProgressSink &progress,
                                  DryRunCollector *collector) {
    CopySummary summary;
    const SSHStation::LoginResult login = SSHStation::check(target);
    if (login.kind() != SSHStation::LoginResult::Kind::ok) {
        summary.failure = login.message();
        return summary;
    }
    std::unique_ptr<SFTPStationFiles> files;
    try {
        files = std::make_unique<SFTPStationFiles>(target);
    } catch (...) {
        summary.failure =
            QStringLiteral("SFTP login failed: ") + SSHError::describe(std::current_exception());
        return summary;
    }
    return collectOverSSH(name, *files, folderName, destinationRoot, rules, cancel, progress, collector);
}

void SSHSourceRun::installInDeletePreview() {
    DeletePreview::setSSHDryRun([](const QString &name, const SSHTarget &target, const QString &folderName,
                                   const QString &destination, const CopyRules &rules, CancelFlag &cancel,
                                   DryRunCollector &collector) {
        return collect(name, target, folderName, destination, rules, cancel, {}, &collector);
    });
}
