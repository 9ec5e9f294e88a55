#pragma once

#include "Copy/CopyRules.h"
#include "Copy/CopySummary.h"
#include "Records/TransferProgress.h"

#include <QString>

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class DryRunCollector;
namespace TrevantaKit {
class StationReach;
}
class StationFiles;

// Backs up one folder on another computer into its "Saves to" folder under the archive: lists the
// station folder over SFTP, decides by size and date like the copy engine, pulls everything to copy
// in one rsync transfer, confirms what arrived and, with the delete rule on, deletes the old station
// files whose backup is confirmed and prunes the folders that leaves empty. Given a collector it is a
// dry run: it records what a run would do and copies and deletes nothing.
//
// Blocks the calling worker thread; never throws. The progress sink is called from several threads.
using SSHProgressSink = std::function<void(const TransferProgress &)>;

// What a whole source run lends its collection. `awaitLogin` waits for a login check that runs beside
// the listing and gives its failure text (nothing when the login works): it is asked before any
// outcome is reported, so a failed check is the source's failure as if it had come first.
// `rsyncSSHOptions`, asked just before the transfer, gives what rsync's ssh adds to the fixed options.
// `privateFolder`, the run's own 0700 folder, takes rsync's file list. `reach`, the run's addresses of
// the station, gives rsync the one that answered the run's earlier logins.
struct SSHRunLink {
    std::function<std::optional<QString>()> awaitLogin;
    std::function<QStringList()> rsyncSSHOptions;
    QString privateFolder;
    std::shared_ptr<TrevantaKit::StationReach> reach;
};

CopySummary collectOverSSH(const QString &name, StationFiles &files, const QString &folderName,
                           const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                           const SSHProgressSink &progress, DryRunCollector *collector,
                           const SSHRunLink &link = {});
