// The decision per file: each item's walk values against its backup's, and a dry run's verdicts.
#include "Copy/SourceRun.h"

#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"

#include <cstdlib>

bool SourceRun::isUnchanged(const Item &item) {
    return item.backupFound && item.backupSize == item.size &&
           std::llabs(CopyTime::nsMinus(item.backupNs, item.mtimeNs)) <= CopyEngine::dateToleranceNs;
}

void SourceRun::compare() {
    for (quint32 i = 0; i < items_.size(); ++i) {
        const Item &item = items_[i];
        // Anything but a regular file at the backup path is no backup.
        if (!item.backupFound) {
            plan_.push_back({i, true});
            continue;
        }
        const qint64 difference = CopyTime::nsMinus(item.backupNs, item.mtimeNs);
        if (isUnchanged(item)) {
            summary_.unchanged += 1;
            plan_.push_back({i, false});
        } else if (difference > CopyEngine::dateToleranceNs) {
            summary_.backupNewer += 1;
            if (collector_)
                addEntry(item, DryRunVerdict::keptBackupNewer);
            else
                Log::shared().error(CopyLog::category(),
                                    label_ + QStringLiteral("backup copy is newer, left alone: ") +
                                        CopyPaths::shown(backupPathOf(item)));
        } else {
            plan_.push_back({i, true});
        }
    }
}

void SourceRun::dryRunVerdicts() {
    for (const PlanEntry &entry : plan_) {
        const Item &item = items_[entry.item];
        // A file under a name the share made up is never deleted from the share.
        const bool old = deleteCutoffNs_ && item.mtimeNs < *deleteCutoffNs_ &&
                         !(onShare_ && MadeUpShareNames::inPath(relOf(item)));
        DryRunVerdict verdict;
        if (old)
            verdict = entry.needsCopy ? DryRunVerdict::wouldCopyThenDelete : DryRunVerdict::wouldDelete;
        else
            verdict = entry.needsCopy ? DryRunVerdict::wouldCopy : DryRunVerdict::unchanged;
        addEntry(item, verdict);
    }
}
