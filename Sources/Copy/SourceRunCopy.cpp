// The copies: the plan in order, small files copied by a few workers at once, large ones on the calling
// thread with byte progress; each outcome is taken in plan order and followed by its delete check.
#include "Copy/SourceRun.h"

#include "Copy/ArchiveNames.h"
#include "Copy/BeneathRoot.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyPipeline.h"
#include "Copy/CopyTime.h"
#include "Copy/FileCopy.h"
#include "Copy/PartialClaim.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>

using CopyPaths::shown;

std::shared_ptr<SourceRun::Group> SourceRun::openGroup(quint32 dir) {
    if (dir == groupDir_ && group_)
        return group_;
    groupDir_ = dir;
    const std::string &rel = dirs_[dir];
    group_ = std::make_shared<Group>();
    group_->source =
        Fd(onSource([&] { return BeneathRoot::open(sourceRootFd_.get(), rel, O_RDONLY | O_DIRECTORY); }));
    if (!group_->source.valid())
        group_->sourceError = errno;
    onArchive([&] {
        if (archiveFd_.valid())
            group_->backup = Fd(BeneathRoot::open(archiveFd_.get(), rel, O_RDONLY | O_DIRECTORY));
        // What answers to the path may be a folder that another name made in this run or since the walk.
        if (folds_ && group_->backup.valid())
            if (std::optional<QString> problem = archiveFolderProblem(rel)) {
                group_->backup = Fd();
                group_->archiveProblem = std::move(*problem);
            }
        return true;
    });
    return group_;
}

std::optional<QString> SourceRun::archiveFolderProblem(const std::string &rel) {
    if (!folds_ || archiveExact_.count(rel))
        return std::nullopt;
    if (!archiveExact_.count(std::string())) {
        if (std::optional<QString> problem = archiveFolderNameProblem())
            return problem;
    }
    // Each name on the way, against its parent's listing; a folder once found under its own name stays
    // so for the run, and a listing is read again only when a name is missing from it.
    std::string parent;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string name = rel.substr(start, end - start);
        const std::string path = CopyPaths::joined(parent, name);
        start = end + 1;
        if (!archiveExact_.count(path)) {
            auto listed = archiveListings_.find(parent);
            if (listed == archiveListings_.end() || !ArchiveNames::holds(listed->second, name)) {
                const Fd folder(BeneathRoot::open(archiveFd_.get(), parent, O_RDONLY | O_DIRECTORY));
                std::optional<std::vector<std::string>> names;
                if (folder.valid())
                    names = ArchiveNames::list(folder.get());
                if (!names)
                    return QStringLiteral("the archive folder %1 cannot be listed: %2")
                        .arg(shown(archivePathOf(parent)), CopyPaths::errnoText(errno == 0 ? EIO : errno));
                listed = archiveListings_.insert_or_assign(parent, std::move(*names)).first;
            }
            if (!ArchiveNames::holds(listed->second, name)) {
                const std::string twin = ArchiveNames::twinOf(listed->second, name);
                return archiveClashText(path, twin.empty() ? std::string() : CopyPaths::joined(parent, twin));
            }
            archiveExact_.insert(path);
        }
        parent = path;
    }
    return std::nullopt;
}

std::optional<CopyError> SourceRun::ensureDestinationFolder(quint32 dir, Group &group) {
    auto clash = [](const QString &problem) {
        CopyError error = CopyError::posix(EEXIST, true);
        error.description = problem;
        return error;
    };
    if (!group.archiveProblem.isEmpty())
        return clash(group.archiveProblem);
    if (group.backup.valid())
        return std::nullopt;
    if (!archiveFd_.valid()) {
        bool made = false;
        if (::mkdirat(destinationRootFd_.get(), folderName_.c_str(), 0777) == 0)
            made = archiveMadePending_ = true;
        else if (errno != EEXIST)
            return CopyError::posix(errno, true);
        // A folder this run made has its name; one that was there answers perhaps to another name.
        if (folds_ && made)
            archiveExact_.insert(std::string());
        // Made by this run (or by another at the same moment): no link is followed to it.
        archiveFd_ = Fd(BeneathRoot::open(destinationRootFd_.get(), folderName_, O_RDONLY | O_DIRECTORY));
        if (!archiveFd_.valid()) {
            const int error = errno;
            return error == ELOOP || error == ENOTDIR ? archiveObstacle(error, std::string())
                                                      : CopyError::posix(error, true);
        }
        struct stat st {};
        if (::fstat(archiveFd_.get(), &st) != 0)
            return CopyError::posix(errno, true);
        archiveId_ = DevIno{st.st_dev, st.st_ino, true};
    }
    // A link (or a file) in the archive where a folder belongs is never made a way through; going one
    // folder at a time tells which one is in the way.
    std::vector<std::string> made;
    std::string failedAt;
    const int error =
        BeneathRoot::openFolderCreating(archiveFd_.get(), dirs_[dir], group.backup, made, failedAt);
    madePending_.insert(made.begin(), made.end());
    if (error != 0) {
        if (error == ELOOP || error == ENOTDIR)
            return archiveObstacle(error, failedAt);
        CopyError failure = CopyError::posix(error, true);
        if (folderNameRefused(failedAt, error)) {
            const QString &kind = archiveDiskKind();
            group.archiveProblem =
                QStringLiteral("the archive disk%1 does not allow the folder name “%2”; the photo is not "
                               "archived and stays where it is")
                    .arg(kind.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kind),
                         shown(CopyPaths::joined(folderName_, failedAt)));
            failure.description = group.archiveProblem;
        }
        return failure;
    }
    // A folder that the disk answered with instead of making the one asked for is another name's.
    if (folds_) {
        archiveExact_.insert(made.begin(), made.end());
        if (std::optional<QString> problem = archiveFolderProblem(dirs_[dir])) {
            group.backup = Fd();
            group.archiveProblem = *problem;
            return clash(group.archiveProblem);
        }
    }
    return std::nullopt;
}

// A folder that could not be made while the folder it belongs in is still there was refused for its name:
// exFAT answers a name with a character it cannot hold as a missing file, NTFS kept to Windows names as
// an invalid argument.
bool SourceRun::folderNameRefused(const std::string &rel, int error) const {
    if (rel.empty() || (error != ENOENT && error != EINVAL && error != EILSEQ))
        return false;
    const Fd parent(BeneathRoot::open(archiveFd_.get(), CopyPaths::parentRel(rel), O_RDONLY | O_DIRECTORY));
    struct stat folder {};
    return parent.valid() && ::fstat(parent.get(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_nlink > 0;
}

// Opens the entry's folders and makes its copy task; a task whose backup folder cannot be made comes back
// done, with the error.
std::unique_ptr<SourceRun::CopyTask> SourceRun::prepareCopy(const Item &item) {
    auto task = std::make_unique<CopyTask>();
    task->item = &item;
    task->group = openGroup(item.dir);
    task->error = onArchive([&] { return ensureDestinationFolder(item.dir, *task->group); });
    // The walk saw a link at the backup's name: it is neither followed nor quietly replaced.
    if (!task->error && item.backupIsLink)
        task->error = archiveObstacle(ELOOP, relOf(item));
    if (task->error) {
        task->outcome = CopyTask::Outcome::failed;
        task->done = true;
        return task;
    }
    progress_.currentFile = QFile::decodeName(QByteArray::fromStdString(relOf(item)));
    progress_.currentFileSize = item.size;
    progress_.currentFileDone = 0;
    report(false);
    return task;
}

// The source file afresh, and the second age check. False when it is not to be copied now.
bool SourceRun::reread(CopyTask &task, SourceWatch &watch) const {
    const Item &item = *task.item;
    const Group &group = *task.group;
    if (!group.source.valid()) {
        task.outcome = CopyTask::Outcome::unreadable;
        task.unreadableReason = CopyPaths::errnoText(group.sourceError);
        return false;
    }
    if (!watch.enter())
        return false;
    const int read = ::fstatat(group.source.get(), item.name.c_str(), &task.fresh, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    // Let go of meanwhile: neither the item nor anything else of the run's is touched any more.
    if (!watch.leave())
        return false;
    if (read != 0) {
        task.outcome = CopyTask::Outcome::unreadable;
        task.unreadableReason = CopyPaths::errnoTextFor(error, CopyPaths::ErrorAt::sourceFile);
        return false;
    }
    if (!S_ISREG(task.fresh.st_mode)) {
        task.outcome = CopyTask::Outcome::unreadable;
        task.unreadableReason =
            S_ISLNK(task.fresh.st_mode)
                ? QStringLiteral("a symbolic link stands where the file was, not followed")
                : QStringLiteral("no longer a regular file");
        return false;
    }
    task.mtimeNs = CopyTime::nsOf(task.fresh.st_mtim);
    task.size = task.fresh.st_size;
    if (task.mtimeNs > ageCutoffNs_) {
        task.outcome = CopyTask::Outcome::tooNew;
        return false;
    }
    task.durable = deleteCutoffNs_ && task.mtimeNs < *deleteCutoffNs_;
    return true;
}

bool SourceRun::copy(CopyTask &task, const CopyEngine::ByteProgress *bytes, SourceWatch &watch) const {
    const Group &group = *task.group;
    const char *name = task.item->name.c_str();
    // Another source of the run may be copying into the same archive folder.
    const std::string partial = FileCopy::partialNameOf(task.item->name);
    const PartialClaim claim(partialKey(dirs_[task.item->dir], partial));
    if (!claim.held()) {
        CopyError error = CopyError::posix(EBUSY, false);
        error.description = QStringLiteral("another copy is writing %1").arg(shown(partial));
        task.error = error;
        task.outcome = CopyTask::Outcome::failed;
        return true;
    }
    // Read before the copy: once a watched call lets the worker go, nothing of the run's is touched.
    const bool hashing = deleteCutoffNs_.has_value();
    task.error = FileCopy::copyAt(FileCopy::Args{
        group.source.get(), name, group.backup.get(), name, task.size, task.fresh.st_mtim, task.fresh.st_atim,
        task.fresh.st_mode, &task.fresh, &task.read, bytes, task.durable, !archiveIsLocal_,
        task.item->backupFound, keeper_ ? &*keeper_ : nullptr, &dirs_[task.item->dir], &task.kept, &watch,
        // Kept for the deleting runs: none where nothing is deleted (a deletion switched on later compares
        // the bytes once, and records them then). A file on another disk below the source folder is not
        // of the disk the record would name.
        deleteCutoffNs_ && task.fresh.st_dev == sourceId_.dev ? &sourceFileSystem_ : nullptr,
        // What the archive copy must hold before its source goes, in this run or a later one.
        hashing ? &task.sha256 : nullptr});
    task.hashed = hashing && !task.error;
    task.outcome = task.error ? CopyTask::Outcome::failed : CopyTask::Outcome::copied;
    return !watch.abandoned();
}

// On a worker: the batch's copies in order. After a stop the copies not started yet stay pending; the run's
// thread passes over them as over the files it never reached.
//
// The run may let go of the worker while it waits on the source (see SourceWatch): from the moment a
// watched call answers so, nothing of the run's (`this`, its items, its stop flag) is touched any more.
void SourceRun::copyBatch(CopyBatch &batch) const {
    if (!batch.watch.start())
        return;
    for (size_t i = 0; i < batch.tasks.size(); ++i) {
        CopyTask &task = *batch.tasks[i];
        batch.at.store(i, std::memory_order_release);
        if (cancel_.isCancelled())
            return;
        if (!reread(task, batch.watch)) {
            if (batch.watch.abandoned())
                return;
            continue;
        }
        bool held = true;
        if (task.large) {
            const CopyEngine::ByteProgress bytes = [&task](qint64 done) {
                task.bytesCopied.store(done, std::memory_order_relaxed);
            };
            held = copy(task, &bytes, batch.watch);
        } else {
            held = copy(task, nullptr, batch.watch);
        }
        if (!held)
            return;
    }
    batch.at.store(batch.tasks.size(), std::memory_order_release);
}

// The outcome of one copy, on the calling thread. False when the source ends.
bool SourceRun::finishCopy(CopyTask &task, bool deletesAllowed) {
    const QString &category = CopyLog::category();
    const Item &item = *task.item;
    if (task.kept)
        Log::shared().info(category,
                           label_ + QStringLiteral("the archive's earlier file %1 is kept in %2")
                                        .arg(shown(backupPathOf(item)), shown(keeper_->pathOf(*task.kept))));
    if (task.outcome != CopyTask::Outcome::copied && !deletesAllowed) {
        // In flight when the source ended: its failure is the one already reported.
        advance(item);
        return true;
    }
    if (task.outcome == CopyTask::Outcome::unreadable) {
        summary_.errors += 1;
        advance(item);
        if (sourceGone()) {
            failSourceGone();
            return false;
        }
        QString line = label_ + QStringLiteral("cannot read ") + shown(sourcePathOf(item));
        if (task.group->sourceError == ELOOP || task.group->sourceError == ENOTDIR)
            line += QStringLiteral(": a symbolic link or file stands where its folder was, not followed");
        else if (!task.unreadableReason.isEmpty())
            line += QStringLiteral(": ") + task.unreadableReason;
        Log::shared().error(category, line);
        return true;
    }
    if (task.outcome == CopyTask::Outcome::tooNew) {
        summary_.tooNew += 1;
        advance(item);
        return true;
    }
    if (task.error) {
        const CopyError &error = *task.error;
        const bool sourceEnded = sourceGone();
        // A full disk fails every copy under way; the line names the copy that took the last space.
        const CopyTask *named = &task;
        if (!sourceEnded && CopyEngine::isDiskFull(error) && fillingCopy_)
            named = fillingCopy_(task);
        QString description = named->error->description;
        // The system's bare word says nothing of the file: what it means for it comes with it.
        if (named->error->domain == CopyError::Domain::posix &&
            description == CopyPaths::errnoText(named->error->code))
            description = CopyPaths::errnoTextFor(named->error->code, named->error->atDestination
                                                                          ? CopyPaths::ErrorAt::archive
                                                                          : CopyPaths::ErrorAt::sourceFile);
        if (named->error->nameRefused) {
            const QString &kind = archiveDiskKind();
            description = QStringLiteral("the archive disk%1 does not allow the name %2")
                              .arg(kind.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kind),
                                   shown(named->item->name));
        }
        Log::shared().error(
            category,
            label_ +
                QStringLiteral("copy failed %1: %2").arg(shown(sourcePathOf(*named->item)), description));
        summary_.errors += 1;
        advance(item);
        if (sourceEnded) {
            failSourceGone();
            return false;
        }
        // A disk pulled out (or its driver gone) fails every copy after this one alike.
        if (const std::optional<QString> reason = destinationGoneReason()) {
            failDestinationGone(*reason);
            return false;
        }
        if (CopyEngine::isDiskFull(error)) {
            fail(QStringLiteral("destination disk is full"));
            return false;
        }
        // A destination that takes no writes at all ends the source: a read-only file system, or a
        // destination folder the archive folder cannot be made in. A folder inside the archive that
        // this account may not write is that file's error, like any other, and the run goes on.
        if (CopyEngine::isNotWritable(error) &&
            (CopyEngine::isReadOnlyFileSystem(error) || !archiveFd_.valid())) {
            fail(QStringLiteral("destination not writable: ") + error.description);
            return false;
        }
        return true;
    }
    summary_.copied += 1;
    summary_.copiedBytes += task.size;
    if (onShare_ && MadeUpShareNames::inPath(relOf(item)))
        madeUpNames_.add(relOf(item));
    if (task.durable)
        task.group->backupDirty = true;
    if (CopyLog::debugEnabled())
        Log::shared().debug(category, label_ + QStringLiteral("copied ") + shown(relOf(item)));
    advance(item);
    if (!deletesAllowed || task.keepSource)
        return true;
    return onArchive([&] {
        return deleteCheck(item,
                           Recorded{task.read, task.size, task.mtimeNs,
                                    task.hashed ? std::optional<Sha256::Digest>(task.sha256) : std::nullopt},
                           true, *task.group);
    });
}

// Byte progress of a large copy that a worker is making, reported while this thread waits for it (so no
// two reports overlap). Only the copy that is next in plan order reports: its bytes count until its turn
// comes and the whole file is counted, so the bytes done never go back.
void SourceRun::reportBytes(const CopyTask &task) {
    if (!progressFn_)
        return;
    TransferProgress value = progress_;
    const qint64 done = task.bytesCopied.load(std::memory_order_relaxed);
    value.currentFile = relText(*task.item);
    value.currentFileSize = task.item->size;
    value.currentFileDone = done;
    value.bytesDone += done;
    progressFn_(value);
}

void SourceRun::realRun() {
    CopyPipeline copies(*this);
    fillingCopy_ = [&copies](const CopyTask &first) { return copies.fillingCopy(first); };
    // On a disk that folds letter case, the folded paths of the run's copies so far.
    std::unordered_set<size_t> foldedPaths;
    for (const PlanEntry &entry : plan_) {
        if (copies.ended())
            break;
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            break;
        }
        const Item &item = items_[entry.item];
        if (!entry.needsCopy) {
            std::shared_ptr<Group> group = openGroup(item.dir);
            Again again = Again::no;
            if (!onArchive([&] {
                    return deleteCheck(item, Recorded{walkedFile(item), item.size, item.mtimeNs}, false,
                                       *group, &again);
                }))
                copies.end();
            if (again == Again::no || copies.ended())
                continue;
            copyAgain(item, again);
        }
        std::unique_ptr<CopyTask> task = prepareCopy(item);
        task->keepSource = !entry.needsCopy;
        if (task->done) {
            copies.finishNow(*task);
            continue;
        }
        // Two paths that a disk ignoring letter case takes for one entry are never copied at once: the
        // later one then finds the earlier one's file (or folder) there and is not put in its place.
        if (folds_ &&
            !foldedPaths.insert(std::hash<std::string>{}(ArchiveNames::foldKey(relOf(item)))).second) {
            copies.submit();
            copies.drain();
            if (copies.ended())
                break;
        }
        copies.add(std::move(task), item);
    }
    copies.finish();
    fillingCopy_ = nullptr;
    group_.reset();
}

QString SourceRun::sourceShown() const {
    return job_.expectedShare ? *job_.expectedShare : shown(sourceRoot_);
}
