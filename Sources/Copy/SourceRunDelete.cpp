// The deletions: a source file goes only when it is unchanged since it was read and its backup is
// confirmed and flushed.
#include "Copy/SourceRun.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using CopyPaths::errnoText;
using CopyPaths::joined;
using CopyPaths::shown;

// Returns false when the source ends.
bool SourceRun::deleteCheck(const Item &item, qint64 recordedSize, qint64 recordedNs, bool copiedNow,
                            Group &group) {
    const QString &category = CopyLog::category();
    if (!deleteCutoffNs_ || recordedNs >= *deleteCutoffNs_)
        return true;
    struct stat fresh {};
    const bool read = group.source.valid() &&
                      ::fstatat(group.source.get(), item.name.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) == 0;
    if (!(read && S_ISREG(fresh.st_mode) && fresh.st_size == recordedSize &&
          CopyTime::nsOf(fresh.st_mtim) == recordedNs)) {
        if (!read && sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return false;
        }
        Log::shared().info(category, label_ + QStringLiteral("changed during copy, not deleted: ") +
                                         shown(sourcePathOf(item)));
        return true;
    }

    // The backup is looked at once more, right before the only other copy goes.
    QString why;
    struct stat backup {};
    if (!group.backup.valid() ||
        ::fstatat(group.backup.get(), item.name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0)
        why = QStringLiteral("no backup file");
    else if (!S_ISREG(backup.st_mode))
        why = QStringLiteral("the backup is not a regular file");
    else if (backup.st_dev == fresh.st_dev && backup.st_ino == fresh.st_ino)
        why = QStringLiteral("the backup is the source file itself");
    else if (backup.st_size != recordedSize)
        why = QStringLiteral("backup size %1, expected %2").arg(qint64(backup.st_size)).arg(recordedSize);
    else if (std::llabs(CopyTime::nsMinus(CopyTime::nsOf(backup.st_mtim), recordedNs)) >
             CopyEngine::dateToleranceNs)
        why = QStringLiteral("the backup has another date");
    if (!why.isEmpty()) {
        Log::shared().info(category, label_ + QStringLiteral("backup not confirmed, not deleted: %1 (%2)")
                                                  .arg(shown(sourcePathOf(item)), why));
        return true;
    }

    // The backup must be on the disk, not only in memory, before the source goes.
    auto flushed = [](int result) { return result == 0 ? 0 : errno; };
    const int fault = CopyFaults::injected(CopyFaults::Step::folderFlush);
    int flushError = 0;
    if (copiedNow && group.backupDirty) {
        flushError = fault != 0 ? fault : flushed(::fsync(group.backup.get()));
        group.backupDirty = flushError != 0;
    } else if (!copiedNow && !archiveSynced_) {
        // Backups made by earlier runs may still sit in memory: one flush of the archive's file system.
        flushError = fault != 0 ? fault : flushed(::syncfs(archiveFd_.get()));
        archiveSynced_ = flushError == 0;
    }
    if (flushError != 0) {
        Log::shared().error(category, label_ + QStringLiteral("archive not flushed, not deleted %1: %2")
                                                   .arg(shown(sourcePathOf(item)), errnoText(flushError)));
        summary_.errors += 1;
        return true;
    }

    if (::unlinkat(group.source.get(), item.name.c_str(), 0) == 0) {
        summary_.deleted += 1;
        deletedIn_.insert(joined(sourceRoot_, dirs_[item.dir]));
        if (CopyLog::debugEnabled())
            Log::shared().debug(category, label_ + QStringLiteral("deleted ") + shown(relOf(item)));
        return true;
    }
    const int err = errno;
    Log::shared().error(
        category,
        label_ + QStringLiteral("delete failed %1: %2").arg(shown(sourcePathOf(item)), errnoText(err)));
    summary_.errors += 1;
    if (sourceGone()) {
        failSourceGone();
        return false;
    }
    return true;
}
