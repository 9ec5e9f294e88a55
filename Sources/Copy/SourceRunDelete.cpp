// The deletions: a source file goes only when it is still the file that was read, and its backup, reached
// through the path a later reader takes, is confirmed and flushed.
#include "Copy/SourceRun.h"

#include "Copy/BeneathRoot.h"
#include "Copy/CopyFaults.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"
#include "Copy/CopyTrace.h"
#include "Copy/SourceRecord.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using CopyPaths::errnoText;
using CopyPaths::parentRel;
using CopyPaths::shown;

// Returns false when the source ends.
bool SourceRun::deleteCheck(const Item &item, const Recorded &recorded, bool copiedNow, Group &group,
                            Again *again) {
    const QString &category = CopyLog::category();
    if (!deleteCutoffNs_ || recorded.mtimeNs >= *deleteCutoffNs_)
        return true;
    // The file's own name is only on the server: its archive copy carries the name the share made up.
    if (onShare_ && MadeUpShareNames::inPath(relOf(item))) {
        madeUpKept_.add(relOf(item));
        return true;
    }
    CopyFaults::pause(CopyFaults::Pause::beforeDelete, relOf(item));

    // The source folder's path must still lead to the folder this run reads: one replaced by another
    // folder (or by a link to one) is not the source any more.
    if (sourceRootMoved()) {
        failSourceGone();
        return false;
    }

    // The folder of the file about to go, reached afresh below the source folder and through no link.
    Fd folder(onSource(
        [&] { return BeneathRoot::open(sourceRootFd_.get(), dirs_[item.dir], O_PATH | O_DIRECTORY); }));
    if (!folder.valid()) {
        const int folderError = errno;
        if (folderError == ELOOP || folderError == ENOTDIR) {
            Log::shared().info(category,
                               label_ + QStringLiteral("replaced since it was read, not deleted: %1 (a "
                                                       "symbolic link or file stands where its folder "
                                                       "was)")
                                            .arg(shown(sourcePathOf(item))));
            return true;
        }
        if (sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return false;
        }
        logChanged(item);
        return true;
    }

    // The backup must be on the disk, not only in memory, before the source goes.
    if (const int flushError = flushBefore(item, group, copiedNow)) {
        Log::shared().error(category, label_ + QStringLiteral("archive not flushed, not deleted %1: %2")
                                                   .arg(shown(sourcePathOf(item)), errnoText(flushError)));
        summary_.errors += 1;
        // A disk pulled out fails every flush after this one alike.
        if (const std::optional<QString> reason = destinationGoneReason()) {
            failDestinationGone(*reason);
            return false;
        }
        return true;
    }

    BackupFound backup;
    switch (confirmBackupByPath(item, group, recorded, backup)) {
    case BackupCheck::sourceEnds:
        return false;
    case BackupCheck::notConfirmed:
        return true;
    case BackupCheck::confirmed:
        break;
    }
    // A backup made by an earlier run holds the file as it was then: an edit since, its size and date put
    // back, passes the comparison by size and date but not this; nor does a copy changed since it was made.
    // One made by this run is read back against the bytes its copy read.
    SinceBackup since = SinceBackup::keep;
    if (!copiedNow)
        since = sinceBackup(item, recorded, folder.get(), backup);
    else if (recorded.sha256)
        since = archiveHolds(item, backup, *recorded.sha256);
    switch (since) {
    case SinceBackup::sourceEnds:
        return false;
    case SinceBackup::keep:
        return true;
    case SinceBackup::changed:
    case SinceBackup::copyDiffers:
        if (copiedNow) {
            // Read back as other bytes at once: a disk that does not keep what it is given. The next run
            // copies it again.
            Log::shared().error(category,
                                label_ +
                                    QStringLiteral("its archive copy no longer holds its bytes, not "
                                                   "deleted: ") +
                                    shown(sourcePathOf(item)));
            summary_.archiveCopyDiffers += 1;
            summary_.errors += 1;
        } else if (again) {
            *again = since == SinceBackup::copyDiffers ? Again::copyDiffers : Again::sourceChanged;
        }
        return true;
    case SinceBackup::unchanged:
        break;
    }

    // The file itself at the last moment before it goes: still the very file that was read, unchanged,
    // even where its date was put back after an edit (the backup holds the older bytes then).
    struct stat fresh {};
    const bool read = onSource([&] {
                          return ::fstatat(folder.get(), item.name.c_str(), &fresh, AT_SYMLINK_NOFOLLOW);
                      }) == 0;
    if (!(read && S_ISREG(fresh.st_mode) && fresh.st_size == recorded.size &&
          CopyTime::nsOf(fresh.st_mtim) == recorded.mtimeNs)) {
        if (!read && sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return false;
        }
        logChanged(item);
        return true;
    }
    if (fresh.st_dev != recorded.file.dev || fresh.st_ino != recorded.file.ino) {
        Log::shared().info(
            category, label_ + QStringLiteral("replaced since it was read, not deleted: %1 (another file "
                                              "has its name now)")
                                   .arg(shown(sourcePathOf(item))));
        return true;
    }
    if (!recorded.file.matches(fresh)) {
        logChanged(item);
        return true;
    }
    const int err = onSource([&] { return CopyTrace::unlinkSource(folder.get(), item.name.c_str(), fresh); });
    if (err == 0) {
        summary_.deleted += 1;
        deletedIn_.insert(dirs_[item.dir]);
        if (CopyLog::debugEnabled())
            Log::shared().debug(category, label_ + QStringLiteral("deleted ") + shown(relOf(item)));
        return true;
    }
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

// Changed since its backup although its size and date were put back, or its archive copy no longer holds
// the bytes it was made of: not unchanged after all. Its bytes are archived again (the backup they replace
// kept, as every replaced backup), and its source stays until a later run confirms that copy.
void SourceRun::copyAgain(const Item &item, Again why) {
    if (why == Again::copyDiffers) {
        Log::shared().info(
            CopyLog::category(),
            label_ +
                QStringLiteral("its archive copy no longer holds its bytes, copied again and not "
                               "deleted: ") +
                shown(sourcePathOf(item)));
        summary_.archiveCopyDiffers += 1;
    } else {
        Log::shared().info(CopyLog::category(),
                           label_ +
                               QStringLiteral("changed since its backup, copied again and not deleted: ") +
                               shown(sourcePathOf(item)));
    }
    summary_.unchanged -= 1;
    progress_.filesTotal += 1;
    progress_.bytesTotal += item.size;
}

void SourceRun::logChanged(const Item &item) const {
    if (collector_)
        return;
    Log::shared().info(CopyLog::category(), label_ + QStringLiteral("changed during copy, not deleted: ") +
                                                shown(sourcePathOf(item)));
}

// Flushes what the deletion of this file depends on. Returns 0 or the errno of the flush that failed.
int SourceRun::flushBefore(const Item &item, Group &group, bool copiedNow) {
    const int fault = CopyFaults::injected(CopyFaults::Step::folderFlush);
    auto flush = [this, fault](int fd, CopyTrace::Call call) {
        if (fault != 0)
            return fault;
        return onSide(SourceWatch::Side::archiveFlush, [&] { return CopyTrace::flush(call, fd); });
    };
    if (!copiedNow) {
        if (archiveSynced_)
            return 0;
        // Backups made by earlier runs may still sit in memory: one flush of the archive's file system.
        const int error = flush(archiveFd_.get(), CopyTrace::Call::fileSystemFlush);
        archiveSynced_ = error == 0;
        return error;
    }
    // A folder made by this run on the way to the backup exists on the disk only once its parent is
    // flushed; the backup's own folder holds its name.
    if (archiveMadePending_) {
        if (const int error = flush(destinationRootFd_.get(), CopyTrace::Call::folderFlush))
            return error;
        archiveMadePending_ = false;
    }
    if (!madePending_.empty()) {
        const std::string &rel = dirs_[item.dir];
        for (size_t end = 0;; ++end) {
            end = rel.find('/', end);
            const std::string made = rel.substr(0, end);
            if (madePending_.count(made)) {
                Fd parent(BeneathRoot::open(archiveFd_.get(), parentRel(made), O_RDONLY | O_DIRECTORY));
                if (!parent.valid())
                    return errno;
                if (const int error = flush(parent.get(), CopyTrace::Call::folderFlush))
                    return error;
                madePending_.erase(made);
            }
            if (end == std::string::npos)
                break;
        }
    }
    if (group.backupDirty) {
        const int error = flush(group.backup.get(), CopyTrace::Call::folderFlush);
        group.backupDirty = error != 0;
        return error;
    }
    return 0;
}

// The backup's own folder as a later reader reaches it: the destination folder and this source's folder in
// it (resolved as at the start, links included) must still be the ones this run writes into, and below
// them no link is followed. Sets `folder`, or says why the deletion does not happen.
SourceRun::BackupCheck SourceRun::backupFolderByPath(const Item &item, const Group &group, Fd &folder) {
    struct stat st {};
    Fd root(::open(destinationRoot_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid() || ::fstat(root.get(), &st) != 0) {
        failDestinationGone(
            QStringLiteral("%1 cannot be reached: %2").arg(shown(destinationRoot_), errnoText(errno)));
        return BackupCheck::sourceEnds;
    }
    if (!destinationId_.matches(st)) {
        failDestinationGone(QStringLiteral("%1 is no longer the folder this run writes into (unmounted or "
                                           "replaced)")
                                .arg(shown(destinationRoot_)));
        return BackupCheck::sourceEnds;
    }
    const std::string archivePath = archivePathOf({});
    Fd archive(::openat(root.get(), folderName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!archive.valid() || ::fstat(archive.get(), &st) != 0) {
        failDestinationGone(
            QStringLiteral("%1 cannot be reached: %2").arg(shown(archivePath), errnoText(errno)));
        return BackupCheck::sourceEnds;
    }
    if (!archiveId_.matches(st)) {
        failDestinationGone(QStringLiteral("%1 is no longer the folder this run writes into (unmounted or "
                                           "replaced)")
                                .arg(shown(archivePath)));
        return BackupCheck::sourceEnds;
    }
    const std::string &rel = dirs_[item.dir];
    folder = Fd(BeneathRoot::open(archive.get(), rel, O_PATH | O_DIRECTORY));
    if (!folder.valid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            Log::shared().error(
                CopyLog::category(),
                label_ + QStringLiteral("backup not reachable, not deleted %1: %2")
                             .arg(shown(sourcePathOf(item)), archiveObstacle(error, rel).description));
            summary_.errors += 1;
            return BackupCheck::notConfirmed;
        }
        failDestinationGone(
            QStringLiteral("%1 cannot be reached: %2").arg(shown(archivePathOf(rel)), errnoText(error)));
        return BackupCheck::sourceEnds;
    }
    if (::fstat(folder.get(), &st) != 0 || !group.backupId.matches(st)) {
        failDestinationGone(
            QStringLiteral("%1 is no longer the folder this run wrote into").arg(shown(archivePathOf(rel))));
        return BackupCheck::sourceEnds;
    }
    return BackupCheck::confirmed;
}

// The backup once more, right before the only other copy goes, reached through the path a later reader
// takes, not through the folders this run holds open: an archive unmounted or replaced meanwhile is no
// backup. The first deletion of a folder's batch checks the whole way (backupFolderByPath); the ones
// after it open the backup's folder by its full path, and only when that leads elsewhere is the whole
// way checked again.
SourceRun::BackupCheck SourceRun::confirmBackupByPath(const Item &item, Group &group,
                                                      const Recorded &recorded, BackupFound &backupFound) {
    struct stat &backup = backupFound.st;
    bool found = false;
    // The folder this run holds open for the backup is the one the path must lead to.
    if (!group.backupId.set && group.backup.valid() && ::fstat(group.backup.get(), &backup) == 0)
        group.backupId = DevIno{backup.st_dev, backup.st_ino, true};
    if (group.backupId.set) {
        Fd &folder = backupFound.held;
        int &folderFd = backupFound.folderFd;
        struct stat st {};
        // The full path must lead to the very folder held open; the backup is then read through the held
        // handle, which is that folder, rather than through one more handle opened for the look.
        if (group.archiveChecked && group.backup.valid() &&
            ::stat(archivePathOf(dirs_[item.dir]).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            group.backupId.matches(st))
            folderFd = group.backup.get();
        if (folderFd < 0) {
            group.archiveChecked = false;
            if (const BackupCheck check = backupFolderByPath(item, group, folder);
                check != BackupCheck::confirmed)
                return check;
            group.archiveChecked = true;
            folderFd = folder.get();
        }
        found = ::fstatat(folderFd, item.name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0;
    }
    QString why;
    if (!found)
        why = QStringLiteral("no backup file");
    else if (!S_ISREG(backup.st_mode))
        why = QStringLiteral("the backup is not a regular file");
    else if (backup.st_dev == recorded.file.dev && backup.st_ino == recorded.file.ino)
        why = QStringLiteral("the backup is the source file itself");
    else if (backup.st_size != recorded.size)
        why = QStringLiteral("backup size %1, expected %2").arg(qint64(backup.st_size)).arg(recorded.size);
    else if (std::llabs(CopyTime::nsMinus(CopyTime::nsOf(backup.st_mtim), recorded.mtimeNs)) >
             CopyEngine::dateToleranceNs)
        why = QStringLiteral("the backup has another date");
    if (!why.isEmpty()) {
        Log::shared().info(CopyLog::category(),
                           label_ + QStringLiteral("backup not confirmed, not deleted: %1 (%2)")
                                        .arg(shown(sourcePathOf(item)), why));
        return BackupCheck::notConfirmed;
    }
    return BackupCheck::confirmed;
}

SourceRun::SinceBackup SourceRun::sinceBackup(const Item &item, const Recorded &recorded, int sourceFolderFd,
                                              const BackupFound &backup) {
    const QString &category = CopyLog::category();
    // What the source was when this backup was made: only a record equal to the source as it is now, on
    // a disk whose change times tell, spares reading the bytes. A file on another disk below the source
    // folder was never asked about. Whatever file holds such a record was copied from the source in
    // exactly this state.
    const bool onSourceDisk = recorded.file.dev == sourceId_.dev;
    // Asked by the walk of the file as it read it, of the backup as it found it: both still so.
    bool sourceAsRecorded = false;
    std::optional<Sha256::Digest> copied;
    if (item.recordTells && recorded.file == walkedFile(item) && backup.st.st_ino == item.backupIno &&
        CopyTime::nsOf(backup.st.st_ctim) == item.backupCtimeNs) {
        // The walk read the copy itself, and nothing has written to it since.
        if (item.archiveRead == holds)
            return SinceBackup::unchanged;
        if (item.archiveRead == differs)
            return SinceBackup::copyDiffers;
        sourceAsRecorded = true;
        copied = walkDigestOf(item);
    } else if (const std::optional<SourceRecord> record =
                   SourceRecord::readAt(backup.folderFd, item.name.c_str())) {
        sourceAsRecorded =
            record->tellsUnchanged(recorded.file, sourceFileSystem_, changeTimesTrusted_ && onSourceDisk);
        copied = record->sha256;
    }
    // The source is as it was when copied: the copy must still hold the bytes read then, which its record
    // gives. A record from before there were digests vouches for the source alone; the bytes of both are
    // compared then.
    if (sourceAsRecorded && copied)
        return archiveHolds(item, backup, *copied);

    // The backup that was confirmed, opened once: its bytes are read from this very file.
    Fd copy(::openat(backup.folderFd, item.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!copy.valid() || ::fstat(copy.get(), &opened) != 0 || opened.st_dev != backup.st.st_dev ||
        opened.st_ino != backup.st.st_ino || opened.st_size != backup.st.st_size) {
        if (!collector_)
            Log::shared().info(category,
                               label_ + QStringLiteral("backup not confirmed, not deleted: %1 (the backup "
                                                       "changed while it was read)")
                                            .arg(shown(sourcePathOf(item))));
        return SinceBackup::keep;
    }

    // The very file that was read, opened through no link, against the very backup that was confirmed.
    Fd source(onSource([&] {
        return ::openat(sourceFolderFd, item.name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }));
    if (!source.valid()) {
        if (sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return SinceBackup::sourceEnds;
        }
        logChanged(item);
        return SinceBackup::keep;
    }
    if (!onSource([&] { return recorded.file.stillIs(source.get()); })) {
        logChanged(item);
        return SinceBackup::keep;
    }
    const ConfirmedFile::Read fromSource = [this](int fd, void *buffer, size_t count, off_t offset) {
        return onSource([&] { return ::pread(fd, buffer, count, offset); });
    };
    const ConfirmedFile::Read fromArchive = [](int fd, void *buffer, size_t count, off_t offset) {
        return ::pread(fd, buffer, count, offset);
    };
    const int same =
        ConfirmedFile::sameBytes(source.get(), copy.get(), recorded.size, fromSource, fromArchive);
    if (same < 0) {
        const int error = errno;
        if (sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return SinceBackup::sourceEnds;
        }
        if (!collector_)
            Log::shared().error(category,
                                label_ + QStringLiteral("could not compare with its backup, not deleted "
                                                        "%1: %2")
                                             .arg(shown(sourcePathOf(item)), errnoText(error)));
        summary_.errors += 1;
        return SinceBackup::keep;
    }
    // The bytes are the backup's. No record is written on it: its source goes now, and a record read by
    // no later run would be a write for nothing.
    return same == 1 ? SinceBackup::unchanged : SinceBackup::changed;
}

SourceRun::SinceBackup SourceRun::archiveHolds(const Item &item, const BackupFound &backup,
                                               const Sha256::Digest &sha256) {
    // The backup that was confirmed, opened once: its bytes are read from this very file.
    Fd copy(::openat(backup.folderFd, item.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    std::optional<Sha256::Digest> held;
    int error = 0;
    if (copy.valid() && ::fstat(copy.get(), &opened) == 0 && opened.st_dev == backup.st.st_dev &&
        opened.st_ino == backup.st.st_ino && opened.st_size == backup.st.st_size) {
        held = archiveHash_.ofFile(copy.get(), opened.st_size,
                                   [](int fd, void *buffer, size_t count, off_t offset) {
                                       return ::pread(fd, buffer, count, offset);
                                   });
        error = held ? 0 : errno;
    }
    if (held)
        return *held == sha256 ? SinceBackup::unchanged : SinceBackup::copyDiffers;
    if (collector_)
        return SinceBackup::keep;
    if (error != 0) {
        Log::shared().error(CopyLog::category(),
                            label_ + QStringLiteral("could not read its archive copy, not deleted %1: %2")
                                         .arg(shown(sourcePathOf(item)), errnoText(error)));
        summary_.errors += 1;
    } else {
        Log::shared().info(CopyLog::category(),
                           label_ +
                               QStringLiteral("backup not confirmed, not deleted: %1 (the backup changed "
                                              "while it was read)")
                                   .arg(shown(sourcePathOf(item))));
    }
    return SinceBackup::keep;
}
