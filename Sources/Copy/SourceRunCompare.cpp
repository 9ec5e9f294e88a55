// The decision per file: each item's walk values against its backup's, and a dry run's verdicts.
#include "Copy/SourceRun.h"

#include "Copy/BeneathRoot.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

bool SourceRun::isUnchanged(const Item &item) {
    return item.backupFound && item.backupSize == item.size &&
           std::llabs(CopyTime::nsMinus(item.backupNs, item.mtimeNs)) <= CopyEngine::dateToleranceNs;
}

void SourceRun::compare() {
    // An empty entry under a photo's name is what a move into a disk whose renames can't be told not to
    // replace leaves when it is stopped before its rename, its date possibly not yet put back: never a
    // newer backup of the photo. It is replaced like any other backup, and so kept aside.
    const auto emptyOverAPhoto = [](const Item &item) { return item.backupSize == 0 && item.size > 0; };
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
        } else if (difference > CopyEngine::dateToleranceNs && !emptyOverAPhoto(item)) {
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
        bool copyDiffers = false;
        if (old)
            verdict =
                entry.needsCopy ? DryRunVerdict::wouldCopyThenDelete : deleteVerdict(item, &copyDiffers);
        else
            verdict = entry.needsCopy ? DryRunVerdict::wouldCopy : DryRunVerdict::unchanged;
        addEntry(item, verdict, copyDiffers);
    }
}

ConfirmedFile SourceRun::walkedFile(const Item &item) {
    ConfirmedFile walked;
    walked.size = item.size;
    walked.mtime = CopyTime::timespecOf(item.mtimeNs);
    walked.ctime = CopyTime::timespecOf(item.ctimeNs);
    walked.dev = item.dev;
    walked.ino = item.ino;
    return walked;
}

// Asks what the deleting run asks (sinceBackup), of the same files, writing nothing: an edited photo whose
// size and date were put back is copied again and kept there, and so it is here.
DryRunVerdict SourceRun::deleteVerdict(const Item &item, bool *copyDiffers) {
    if (summary_.failure)
        return DryRunVerdict::unchanged;
    // The folders of the files before are those of this one, mostly: opened once per folder.
    if (previewDir_ != item.dir) {
        previewDir_ = item.dir;
        previewSource_ = Fd(onSource(
            [&] { return BeneathRoot::open(sourceRootFd_.get(), dirs_[item.dir], O_RDONLY | O_DIRECTORY); }));
        previewBackup_ =
            archiveFd_.valid()
                ? Fd(BeneathRoot::open(archiveFd_.get(), dirs_[item.dir], O_RDONLY | O_DIRECTORY))
                : Fd();
    }
    BackupFound backup;
    backup.folderFd = previewBackup_.get();
    if (!previewSource_.valid() || !previewBackup_.valid() ||
        ::fstatat(backup.folderFd, item.name.c_str(), &backup.st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(backup.st.st_mode))
        return DryRunVerdict::unchanged;
    switch (sinceBackup(item, Recorded{walkedFile(item), item.size, item.mtimeNs}, previewSource_.get(),
                        backup)) {
    case SinceBackup::unchanged:
        return DryRunVerdict::wouldDelete;
    case SinceBackup::changed:
        return DryRunVerdict::wouldCopy;
    case SinceBackup::copyDiffers:
        if (copyDiffers)
            *copyDiffers = true;
        return DryRunVerdict::wouldCopy;
    case SinceBackup::keep:
    case SinceBackup::sourceEnds:
        break;
    }
    return DryRunVerdict::unchanged;
}
