#pragma once

#include "Copy/CopyRules.h"
#include "Copy/CopySummary.h"
#include "Records/TransferProgress.h"

#include <QString>

#include <functional>

class CancelFlag;
class DryRunCollector;
class StationFiles;

// Backs up one folder on another computer into its "Saves to" folder under the archive: lists the
// station folder over SFTP, decides by size and date like the copy engine, pulls everything to copy
// in one rsync transfer, confirms what arrived and, with the delete rule on, deletes the old station
// files whose backup is confirmed and prunes the folders that leaves empty. Given a collector it is a
// dry run: it records what a run would do and copies and deletes nothing.
//
// Blocks the calling worker thread; never throws. The progress sink is called from several threads.
using SSHProgressSink = std::function<void(const TransferProgress &)>;

CopySummary collectOverSSH(const QString &name, StationFiles &files, const QString &folderName,
                           const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                           const SSHProgressSink &progress, DryRunCollector *collector);
