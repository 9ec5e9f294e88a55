/*
 * Takes one source from its first checks through walk, comparison and copying (or a preview) to
 * the pruning of emptied folders. The checks come first because they open both root folders, note
 * their device and inode, and settle what is known of each disk; the later steps build on those
 * members. They reach either disk through onSource or onArchive, so that a waiting thread can let
 * go of a run whose call hangs, and the run then unwinds by throwing LetGo. Failures gather in the
 * shared summary, and the text for a lost source is written last, when the number of copies is
 * final.
 */
#include "Copy/SourceRun.h"

#include "Copy/CopyFaults.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"
#include "Copy/FileCopy.h"
#include "Copy/FolderPruning.h"
#include "Copy/LetterCase.h"
#include "Copy/SourceRecord.h"
#include "Monitor/ShareMounter.h"
#include "Platform/FileSystemKind.h"
#include "Platform/GvfsShareFolder.h"
#include "Settings/VolumeLocality.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

using CopyPaths::baseOf;
using CopyPaths::joined;
using CopyPaths::lexicalPath;
using CopyPaths::realPathOr;
using CopyPaths::shown;
using CopyPaths::within;

// Job, rules, cancel flag and progress function are kept as references, so the caller's objects
// must outlive the run. The collector and the watch may be null: a collector makes this a dry run,
// and without a watch calls are made unwatched.
SourceRun::SourceRun(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
                     const CopyEngine::Progress &progress, DryRunCollector *collector, OwnWatch *ownWatch)
    : job_(job), rules_(rules), cancel_(cancel), progressFn_(progress), collector_(collector),
      ownWatch_(ownWatch), label_(job.name + QStringLiteral(": ")),
      sourceRoot_(QFile::encodeName(job.source).toStdString()),
      sourceShown_(QFile::encodeName(GvfsShareFolder::shownPath(job.source)).toStdString()),
      onShare_(GvfsShareFolder::onPath(job.source).has_value()),
      destinationRoot_(QFile::encodeName(job.destinationRoot).toStdString()) {}

// An unforced report is dropped until more than the interval has passed since the last one, so it
// can be called after every file. Changes of phase are forced, since no later call might show
// them.
void SourceRun::report(bool forced) {
    const auto now = SteadyClock::now();
    if (!forced && now - lastReport_ <= FileCopy::reportInterval)
        return;
    lastReport_ = now;
    if (progressFn_)
        progressFn_(progress_);
}

// The waiting thread reads the summary through a pointer into this run, which unwinding may
// destroy; hence the wait before the throw. After ten seconds it throws regardless. Needs a watch.
void SourceRun::letGo() const {
    std::unique_lock guard(ownWatch_->lock);
    ownWatch_->handedOver.wait_for(guard, std::chrono::seconds(10),
                                   [this] { return ownWatch_->summaryTaken; });
    throw LetGo{};
}

// The watch is told first that the archive side is given up; only then does this thread wait for
// the handover and throw.
void SourceRun::letGoForArchive() const {
    if (!ownWatch_)
        return;
    ownWatch_->calls.abandonNow(SourceWatch::Side::archive);
    letGo();
}

// Returns false with the failure set at the first check that does not hold, before anything is
// copied or deleted. The order matters: the identities come from the opened folders, and the
// archive folder can be looked up only once its name is accepted.
bool SourceRun::checksBeforeWalk() {
    struct stat st {};
    // Both the path and the descriptor must answer. fstat comes last and overwrites the values, so
    // the identity kept below is that of the folder actually held open, even if the path changed
    // hands in between.
    const bool available = onSource([&] {
        sourceRootFd_ = Fd(::open(sourceRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return !sourceRoot_.empty() && ::stat(sourceRoot_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
               sourceRootFd_.valid() && ::fstat(sourceRootFd_.get(), &st) == 0;
    });
    if (!available) {
        fail(QStringLiteral("source not available: ") + shown(sourceShown_));
        return false;
    }
    // From here on the source is this folder; its path is looked at again only to see that it still
    // leads here.
    sourceId_ = DevIno{st.st_dev, st.st_ino, true};
    if (auto problem = onSource([this] {
            return ShareMounter::identityProblem(job_.source, job_.expectedShare, job_.expectedFolderID);
        })) {
        fail(QStringLiteral("not the same folder — ") + *problem +
             QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    struct stat dst {};
    const bool reached = onArchive([&] {
        destinationRootFd_ = Fd(::open(destinationRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return !destinationRoot_.empty() && destinationRootFd_.valid() &&
               ::fstat(destinationRootFd_.get(), &dst) == 0;
    });
    if (!reached) {
        fail(QStringLiteral("destination not available: ") + job_.destinationRoot);
        return false;
    }
    // An empty mount point left behind by an unmounted share looks like a folder but is not the archive.
    if (auto problem = onArchive([this] {
            return ShareMounter::identityProblem(job_.destinationRoot, job_.destinationShare,
                                                 job_.destinationFolderID);
        })) {
        fail(QStringLiteral("destination is not the same folder — ") + *problem +
             QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    destinationId_ = DevIno{dst.st_dev, dst.st_ino, true};
    if (ownWatch_)
        ownWatch_->archiveDevice.store(dst.st_dev);
    // When the figures cannot be had, the archive counts as not local and its change times stay
    // untrusted, which is how that member starts.
    struct statfs fs {};
    if (onArchive([&] { return ::fstatfs(destinationRootFd_.get(), &fs); }) == 0) {
        // A FUSE disk counts as not local whatever the type check says of it.
        archiveIsLocal_ = VolumeLocality::isLocalFileSystemType(static_cast<unsigned long>(fs.f_type)) &&
                          fs.f_type != 0x65735546 /* FUSE */;
        archiveChangeTimesTrusted_ = CopyFaults::injected(CopyFaults::Step::changeTimes) == 0 &&
                                     ConfirmedFile::changeTimeTrusted(static_cast<unsigned long>(fs.f_type));
    } else {
        archiveIsLocal_ = false;
    }
    // What the source's files were when copied is recorded with their backups; the archive's own times
    // are never compared with the source's, only with themselves within this run.
    struct statfs sourceFs {};
    // On failure the file system name stays 0 and change times stay untrusted, and
    // SourceRecord::tellsUnchanged then answers no for each file.
    if (onSource([&] { return ::fstatfs(sourceRootFd_.get(), &sourceFs); }) == 0) {
        sourceFileSystem_ = SourceRecord::fileSystemOf(sourceFs);
        changeTimesTrusted_ = CopyFaults::injected(CopyFaults::Step::changeTimes) == 0 &&
                              ConfirmedFile::changeTimeTrusted(static_cast<unsigned long>(sourceFs.f_type));
    }

    // Without a name in the job, the archive folder takes the last part of the source path:
    // /media/card/DCIM is archived under DCIM.
    const QString folderName =
        job_.folderName ? *job_.folderName
                        : QFile::decodeName(QByteArray::fromStdString(baseOf(lexicalPath(sourceRoot_))));
    if (auto problem = CopyEngine::folderNameProblem(folderName)) {
        fail(*problem + QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    folderName_ = QFile::encodeName(folderName).toStdString();
    keeper_.emplace(destinationRootFd_.get(), destinationRoot_, folderName_, rules_.now);

    // A source that is, holds or lies inside the archive would back itself up into itself and then
    // delete the only copy.
    const std::string sourceReal = onSource([this] { return realPathOr(sourceRoot_); });
    const std::string destinationReal = onArchive([this] { return realPathOr(destinationRoot_); });
    // The archive folder may itself be a link to somewhere else, so its resolved path is tested as
    // well as the destination's.
    const std::string archiveReal =
        onArchive([&] { return realPathOr(joined(destinationReal, folderName_)); });
    for (const std::string &target : {destinationReal, archiveReal}) {
        // Tested both ways round: with the source /data/photos, a destination of
        // /data/photos/backup is refused, and so is one of /data.
        if (within(sourceReal, target) || within(target, sourceReal)) {
            fail(QStringLiteral("source and archive overlap (%1 and %2). Nothing copied or deleted.")
                     .arg(shown(sourceReal), shown(target)));
            return false;
        }
    }
    const std::optional<QString> problem = onArchive([this] {
        disk_ = LetterCase::ask(destinationRootFd_.get(), !collector_);
        folds_ = disk_.folds;
        // An archive folder that cannot be opened, as before the first backup, is no failure here:
        // the descriptor stays invalid, the identity stays unset and so matches nothing, and the
        // name check is left out.
        archiveFd_ =
            Fd(::openat(destinationRootFd_.get(), folderName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat archive {};
        if (archiveFd_.valid() && ::fstat(archiveFd_.get(), &archive) == 0)
            archiveId_ = DevIno{archive.st_dev, archive.st_ino, true};
        return archiveFd_.valid() ? archiveFolderNameProblem() : std::nullopt;
    });
    if (problem) {
        fail(*problem + QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    return true;
}

// Both verdicts are remembered: an empty path in the set of exact folders means the name is its
// own, and a stored problem is returned again. A listing that failed is not stored, so the next
// call lists anew.
std::optional<QString> SourceRun::archiveFolderNameProblem() {
    if (!folds_ || archiveExact_.count(std::string()))
        return std::nullopt;
    if (archiveNameProblem_)
        return archiveNameProblem_;
    // What answers to the archive folder's name may be another source's folder, spelt otherwise.
    const std::optional<std::vector<std::string>> names = ArchiveNames::list(destinationRootFd_.get());
    if (!names)
        return QStringLiteral("the destination folder %1 cannot be listed: %2")
            .arg(shown(destinationRoot_), CopyPaths::errnoText(errno == 0 ? EIO : errno));
    // The archive folder's name is the person's choice, not a card's: where the disk lists names only in
    // lower case, that is how it lists this one.
    if (ArchiveNames::holds(*names, folderName_) ||
        (!disk_.showsNames && ArchiveNames::holds(*names, ArchiveNames::foldKey(folderName_)))) {
        archiveExact_.insert(std::string());
        return std::nullopt;
    }
    const std::string twin = ArchiveNames::twinOf(*names, folderName_);
    archiveNameProblem_ =
        QStringLiteral("the archive disk does not tell the folder names %1 and %2 apart, and %2 is already "
                       "in the destination")
            .arg(shown(joined(destinationRoot_, folderName_)),
                 twin.empty() ? QStringLiteral("another name") : shown(joined(destinationRoot_, twin)));
    return archiveNameProblem_;
}

// The zero byte cannot occur in a path, so it parts the device number from the path without doubt.
// On a disk that folds letter case, spellings that fold alike give one key, as they would name one
// file there.
std::string SourceRun::partialKey(const std::string &rel, const std::string &partialName) const {
    const std::string path = joined(joined(folderName_, rel), partialName);
    std::string key = std::to_string(destinationId_.dev);
    key += '\0';
    key += folds_ ? ArchiveNames::foldKey(path) : path;
    return key;
}

std::optional<QString> SourceRun::destinationGoneReason() const {
    return onArchive([this] { return destinationGoneReasonNow(); });
}

// Makes its calls unmarked, so a caller on the run's own thread goes through
// destinationGoneReason. The path is asked first, because only it shows that another folder now
// stands there; the open descriptors would still lead to the old one.
std::optional<QString> SourceRun::destinationGoneReasonNow() const {
    struct stat st {};
    if (::stat(destinationRoot_.c_str(), &st) != 0)
        return QStringLiteral("%1 cannot be reached: %2")
            .arg(shown(destinationRoot_), CopyPaths::errnoText(errno));
    if (!destinationId_.matches(st))
        return QStringLiteral("%1 is no longer the folder this run writes into (unmounted or replaced)")
            .arg(shown(destinationRoot_));
    // A file system whose driver ended answers every call on a descriptor held open with an error.
    if (archiveFd_.valid() && ::fstat(archiveFd_.get(), &st) != 0)
        return QStringLiteral("%1 cannot be reached: %2")
            .arg(shown(archivePathOf({})), CopyPaths::errnoText(errno));
    // A user-space driver's kernel side answers both from its cache for a while after the driver died;
    // the disk's figures always come from the driver.
    struct statfs fs {};
    // ENOSYS means only that the driver does not offer this call, so it is no sign of a lost disk.
    if (::fstatfs(destinationRootFd_.get(), &fs) != 0 && errno != ENOSYS)
        return QStringLiteral("%1 cannot be reached: %2")
            .arg(shown(destinationRoot_), CopyPaths::errnoText(errno));
    return std::nullopt;
}

// An empty answer is stored too, so an unknown kind is not asked for again. The reference points
// into the run and is valid only as long as it lives.
const QString &SourceRun::archiveDiskKind() {
    if (!archiveDiskKind_)
        archiveDiskKind_ = onArchive([this] { return FileSystemKind::ofFolder(destinationRootFd_.get()); });
    return *archiveDiskKind_;
}

// A path that cannot be looked up counts as moved, whatever the error.
bool SourceRun::sourceRootMoved() const {
    struct stat st {};
    return onSource([&] { return ::stat(sourceRoot_.c_str(), &st); }) != 0 || !sourceId_.matches(st);
}

// Only the description is replaced; the rest stays as CopyError::posix made it from the errno.
CopyError SourceRun::archiveObstacle(int error, const std::string &archiveRel) const {
    CopyError copyError = CopyError::posix(error, true);
    const std::string path = archivePathOf(archiveRel);
    if (error == ELOOP)
        copyError.description =
            QStringLiteral("symbolic link in the archive at %1, not followed").arg(shown(path));
    else if (error == ENOTDIR)
        copyError.description =
            QStringLiteral("a file in the archive at %1 stands where a folder belongs").arg(shown(path));
    else
        copyError.description = QStringLiteral("%1: %2").arg(shown(path), CopyPaths::errnoText(error));
    return copyError;
}

void SourceRun::prune() {
    CopyFaults::pause(CopyFaults::Pause::beforePrune);
    // Through the folder held open, so a source path that now leads elsewhere loses nothing there; the
    // source still ends, as for any source that went away.
    if (sourceRootMoved()) {
        // This leaves an empty failure text, which the final step of run replaces with the one
        // that carries the count.
        failSourceGone();
        return;
    }
    const std::vector<std::string> folders(deletedIn_.begin(), deletedIn_.end());
    summary_.foldersRemoved =
        FolderPruning::removeEmptyBeneath(sourceRootFd_.get(), sourceShown_, folders, job_.name);
}

CopySummary SourceRun::run() {
    if (ownWatch_) {
        // The pointer is published before the watch starts, so it is there whenever the waiting
        // thread lets go.
        std::lock_guard guard(ownWatch_->lock);
        ownWatch_->summary = &summary_;
    }
    if (ownWatch_ && !ownWatch_->calls.start())
        throw LetGo{};
    if (!checksBeforeWalk())
        return summary_;

    const qint64 nowNs = CopyEngine::toNs(rules_.now);
    // The cutoffs are computed once from the time in the rules, so each file is judged by the same
    // moment however long the run takes. The spans are in seconds: 5 minutes give 300, and 30 days
    // give 2,592,000. Without a deletion rule that cutoff stays empty.
    ageCutoffNs_ = CopyTime::cutoffBefore(nowNs, rules_.minAgeMinutes * 60.0);
    if (rules_.deleteAfterDays)
        deleteCutoffNs_ =
            CopyTime::cutoffBefore(nowNs, static_cast<double>(*rules_.deleteAfterDays) * 86'400.0);

    // A source that went away ends the run with what was copied before, whichever step noticed it.
    const auto ended = [this] {
        if (sourceWentAway_)
            summary_.failure =
                QStringLiteral("source went away during the run (%1 copied before that; the next run "
                               "picks up the rest)")
                    .arg(summary_.copied);
        // Comes second so that it wins when both flags are set.
        if (stoppedAnswering_)
            summary_.failure =
                QStringLiteral("%1 stopped answering (%2 copied before that; the next run picks "
                               "up the rest)")
                    .arg(sourceShown())
                    .arg(summary_.copied);
        return summary_;
    };

    report(true);
    CopyFaults::pause(CopyFaults::Pause::beforeWalk);
    const bool walked = walk();
    walkFolders_.clear();
    if (!walked)
        return ended();

    compare();
    CopyFaults::pause(CopyFaults::Pause::afterWalk);

    progress_.phase = TransferProgress::Phase::copying;
    // The totals cover only files to be copied and must be complete before the forced report
    // below.
    for (const PlanEntry &entry : plan_) {
        if (entry.needsCopy) {
            progress_.filesTotal += 1;
            progress_.bytesTotal += items_[entry.item].size;
        }
    }
    progress_.copyStarted = QDateTime::currentDateTimeUtc();
    report(true);

    // A dry run ends here, before the copies, the tidying of the archive and the pruning.
    if (collector_) {
        dryRunVerdicts();
        progress_.phase = TransferProgress::Phase::finishing;
        report(true);
        return summary_;
    }

    realRun();
    if (keeper_)
        onArchive([this] {
            // The call's result is stored by onSide, so the lambda has to return something; the
            // value itself is not used.
            keeper_->removeEmptyFolders();
            return true;
        });
    if (const QString madeUp = madeUpNames_.text(); !madeUp.isEmpty())
        Log::shared().info(CopyLog::category(), label_ + madeUp);
    if (const QString kept = madeUpKept_.keptText(); !kept.isEmpty())
        Log::shared().info(CopyLog::category(), label_ + kept);
    progress_.currentFile.reset();
    // An empty failure text still counts as a failure here, so a source already noticed as gone is
    // not pruned.
    if (!summary_.cancelled && !summary_.failure) {
        progress_.phase = TransferProgress::Phase::finishing;
        report(true);
        if (!deletedIn_.empty())
            prune();
    }
    // Pruning may itself find the source gone, so the final text is settled after it.
    return ended();
}
