// The walk: workers read the source folders (and the values of their backups) while the calling thread
// takes them in listing order and turns their files into items.
#include "Copy/SourceRun.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/ArchiveMark.h"
#include "Copy/ArchiveNames.h"
#include "Copy/BackupFolder.h"
#include "Copy/BeneathRoot.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyTime.h"
#include "Copy/FileCopy.h"
#include "Copy/PartialClaim.h"
#include "Copy/SourceRecord.h"
#include "Copy/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using CopyPaths::errnoText;
using CopyPaths::joined;
using CopyPaths::shown;

// On a worker: lists one folder, reads its files' values and their backups' values. Each call on the
// source is marked on the folder's watch; once one answers that the run let go of this worker, nothing
// but what the worker opened itself is touched.
bool SourceRun::readFolder(WalkFolder &folder) {
    SourceWatch &watch = folder.watch;
    if (!watch.start() || !watch.enter())
        return false;
    // Below the source folder, through no link: a folder swapped for one since its parent was listed is
    // not entered.
    const int fd = BeneathRoot::open(sourceRootFd_.get(), folder.rel, O_RDONLY | O_DIRECTORY);
    int error = errno;
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (fd >= 0 && !dir) {
        error = errno;
        ::close(fd);
    }
    if (!watch.leave()) {
        if (dir)
            ::closedir(dir);
        return false;
    }
    if (!dir) {
        folder.openError = error;
        return true;
    }
    // Closes the listing on every way out, also when the run lets go of this worker.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(dir, &::closedir);
    const int dfd = ::dirfd(dir);
    // On a disk that folds letter case only a folder found under exactly its path is this folder's own.
    BackupFolder backup;
    if (archiveFd_.valid() && (!folds_ || folder.archiveExact)) {
        const ArchiveMark mark(&watch);
        backup = BackupFolder(archiveFd_.get(), folder.rel, folds_);
    }
    std::vector<std::string> subfolders;
    if (!readEntries(folder, dir, backup, subfolders))
        return false;
    {
        const ArchiveMark mark(&watch);
        sweepPartials(folder, backup);
    }
    const bool read = readSubfolders(folder, dfd, backup, subfolders);
    // The archive folder is closed while its disk may not answer.
    const ArchiveMark mark(&watch);
    backup = BackupFolder();
    return read;
}

// The folder's files with their values and their backups' values; the names of its subfolders.
bool SourceRun::readEntries(WalkFolder &folder, DIR *dir, BackupFolder &backup,
                            std::vector<std::string> &subfolders) const {
    SourceWatch &watch = folder.watch;
    const int dfd = ::dirfd(dir);
    folder.files.reserve(64);
    for (;;) {
        if (!watch.enter())
            return false;
        errno = 0;
        struct dirent *entry = ::readdir(dir);
        const int readError = errno;
        if (!watch.leave())
            return false;
        if (!entry) {
            folder.readError = readError;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const unsigned char type = entry->d_type;
        if (type == DT_DIR) {
            subfolders.emplace_back(name);
            continue;
        }
        // Links, devices, sockets and the like are never backed up.
        if ((type != DT_REG && type != DT_UNKNOWN) || CopyPaths::isSkippedName(name))
            continue;
        WalkFolder::File file;
        file.name = name;
        struct stat st {};
        if (!watch.enter())
            return false;
        const int statResult = ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW);
        const int statError = errno;
        if (!watch.leave())
            return false;
        if (statResult != 0) {
            file.statError = statError;
            folder.files.push_back(std::move(file));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            subfolders.emplace_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        file.size = st.st_size;
        file.mtimeNs = CopyTime::nsOf(st.st_mtim);
        file.dev = st.st_dev;
        file.ino = st.st_ino;
        file.ctimeNs = CopyTime::nsOf(st.st_ctim);
        {
            const ArchiveMark mark(&watch);
            readBackupOf(folder, file, backup);
        }
        // Nothing to do with it: counted here rather than kept, so that folders read ahead of the walk
        // hold only the files the run acts on.
        if (settledAtRead(file)) {
            folder.settledFiles += 1;
            continue;
        }
        folder.files.push_back(std::move(file));
    }
    // Every file settled: the room kept for them goes now, not once the folder is taken.
    if (folder.files.empty())
        folder.files.shrink_to_fit();
    return true;
}

bool SourceRun::settledAtRead(const WalkFolder::File &file) const {
    // Only a re-run that deletes nothing and gives no verdicts, on a disk where a name is only its own.
    return !collector_ && !deleteCutoffNs_ && !folds_ && file.mtimeNs <= ageCutoffNs_ && file.backupFound &&
           !file.backupIsLink && file.backupSize == file.size &&
           std::llabs(CopyTime::nsMinus(file.backupNs, file.mtimeNs)) <= CopyEngine::dateToleranceNs;
}

// The values of the backup of a file old enough to be compared with it.
void SourceRun::readBackupOf(WalkFolder &folder, WalkFolder::File &file, BackupFolder &backupFolder) const {
    struct stat backup {};
    if (file.mtimeNs <= ageCutoffNs_ && backupFolder.valid() &&
        ::fstatat(backupFolder.fd(), file.name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0) {
        // What answers to the name must have the name: on a disk that ignores letter case it may be
        // another photo's backup.
        if (folds_ && !backupFolder.listedAs(file.name)) {
            file.backupOtherName = true;
            if (backupFolder.names())
                folder.twins.emplace_back(folder.files.size(),
                                          ArchiveNames::twinOf(*backupFolder.names(), file.name));
            else
                folder.backupListError = backupFolder.listError();
        } else if (S_ISREG(backup.st_mode)) {
            file.backupFound = true;
            file.backupSize = backup.st_size;
            file.backupNs = CopyTime::nsOf(backup.st_mtim);
            readRecordOf(file, backup, backupFolder.fd());
        } else if (S_ISLNK(backup.st_mode)) {
            file.backupIsLink = true;
        }
    }
}

// Where the file may be deleted, the record of its backup's source is asked here, on the walk's workers,
// rather than on the run's thread at each deletion.
void SourceRun::readRecordOf(WalkFolder::File &file, const struct stat &backup, int backupFolderFd) const {
    if (!deleteCutoffNs_ || file.mtimeNs >= *deleteCutoffNs_ || !changeTimesTrusted_ ||
        file.dev != sourceId_.dev)
        return;
    ConfirmedFile walked;
    walked.size = file.size;
    walked.mtime = CopyTime::timespecOf(file.mtimeNs);
    walked.ctime = CopyTime::timespecOf(file.ctimeNs);
    walked.dev = file.dev;
    walked.ino = file.ino;
    const std::optional<SourceRecord> record = SourceRecord::readAt(backupFolderFd, file.name.c_str());
    file.recordTells = record && record->tellsUnchanged(walked, sourceFileSystem_, true);
    if (file.recordTells)
        file.recordSha256 = record->sha256;
    if (file.recordTells && record->sha256 && archiveChangeTimesTrusted_)
        file.archiveRead = readArchiveCopy(backupFolderFd, file.name, backup, *record->sha256);
    file.backupIno = backup.st_ino;
    file.backupCtimeNs = CopyTime::nsOf(backup.st_ctim);
}

// The archive copy of a file that may be deleted, read here, on the walk's workers side by side, rather than
// by each deletion in turn: the deletion relies on it only while the copy's change time is still as the walk
// found it, and only where that time was more than a tick before the read (a write after the read moves it
// past that; one in the same tick might not).
SourceRun::ArchiveRead SourceRun::readArchiveCopy(int backupFolderFd, const std::string &name,
                                                  const struct stat &found,
                                                  const Sha256::Digest &sha256) const {
    const auto same = [&found](const struct stat &st) {
        return S_ISREG(st.st_mode) && st.st_dev == found.st_dev && st.st_ino == found.st_ino &&
               st.st_size == found.st_size && CopyTime::nsOf(st.st_mtim) == CopyTime::nsOf(found.st_mtim) &&
               CopyTime::nsOf(st.st_ctim) == CopyTime::nsOf(found.st_ctim);
    };
    const struct timespec looked = SourceRecord::now();
    if (CopyTime::nsOf(looked) - CopyTime::nsOf(found.st_ctim) <= SourceRecord::tickNs(found.st_ctim))
        return notRead;
    Fd copy(
        ::openat(backupFolderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!copy.valid() || ::fstat(copy.get(), &st) != 0 || !same(st))
        return notRead;
    // Each worker's own.
    static thread_local Sha256 hash;
    const std::optional<Sha256::Digest> held =
        hash.ofFile(copy.get(), st.st_size, [](int fd, void *buffer, size_t count, off_t offset) {
            return ::pread(fd, buffer, count, offset);
        });
    if (!held || ::fstat(copy.get(), &st) != 0 || !same(st))
        return notRead;
    return *held == sha256 ? holds : differs;
}

// Partial files that a run ended by a pulled disk left go at the next real run, also those whose file is
// not copied again; one that a copy of this program is writing is left alone.
void SourceRun::sweepPartials(const WalkFolder &folder, const BackupFolder &backup) const {
    if (collector_ || !backup.valid())
        return;
    auto sweep = [&](const char *name) {
        if (name[0] == '.' && CopyPaths::isSkippedName(name) && std::strcmp(name, ".DS_Store") != 0) {
            const PartialClaim claim(partialKey(folder.rel, name));
            if (claim.held())
                FileCopy::removeStalePartial(backup.fd(), name);
        }
    };
    if (backup.names()) {
        for (const std::string &name : *backup.names())
            sweep(name.c_str());
    } else if (!folds_) {
        // Read through once, keeping nothing: a listing of every folder would cost a re-run its time.
        const int fd = ::openat(backup.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR *archived = fd >= 0 ? ::fdopendir(fd) : nullptr) {
            while (const struct dirent *entry = ::readdir(archived))
                sweep(entry->d_name);
            ::closedir(archived);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The subfolders to walk next, each queued for the workers; the archive and check-in folders found
// inside the source are noted and not entered.
bool SourceRun::readSubfolders(WalkFolder &folder, int dfd, BackupFolder &backup,
                               const std::vector<std::string> &subfolders) {
    SourceWatch &watch = folder.watch;
    for (const std::string &name : subfolders) {
        struct stat st {};
        const std::string rel = joined(folder.rel, name);
        if (ArchiveBookkeeping::isCheckInFolder(name.c_str())) {
            folder.checkInsInside.push_back(rel);
            continue;
        }
        if (!watch.enter())
            return false;
        const int statResult = ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (!watch.leave())
            return false;
        if (statResult == 0 && (destinationId_.matches(st) || archiveId_.matches(st))) {
            folder.archiveInside.push_back(rel);
            continue;
        }
        auto child = std::make_shared<WalkFolder>();
        child->rel = rel;
        if (folds_) {
            // A folder that the disk takes for another one is that one's, never a way in for this one's
            // files; whatever is below it stays at the source, named with both paths.
            if (!folder.archiveProblem.isEmpty()) {
                child->archiveProblem = folder.archiveProblem;
            } else if (std::optional<QString> unshown = unshownProblem(rel)) {
                child->archiveProblem = std::move(*unshown);
            } else if (backup.valid()) {
                const ArchiveMark mark(&watch);
                struct stat there {};
                if (backup.listedAs(name))
                    child->archiveExact = true;
                else if (!backup.names())
                    child->archiveProblem =
                        QStringLiteral("the archive folder %1 cannot be listed: %2")
                            .arg(shown(archivePathOf(folder.rel)), errnoText(backup.listError()));
                else if (::fstatat(backup.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
                    const std::string twin = ArchiveNames::twinOf(*backup.names(), name);
                    child->archiveProblem =
                        archiveClashText(rel, twin.empty() ? std::string() : joined(folder.rel, twin));
                }
            }
        }
        folder.children.push_back(child);
        std::lock_guard guard(walkLock_);
        walkFolders_.push_back(std::move(child));
    }
    return true;
}

// On the calling thread: takes one read folder in walk order. False when the source ends.
bool SourceRun::takeFolder(WalkFolder &folder, quint32 dirIndex) {
    const QString &category = CopyLog::category();
    const std::string folderPath = joined(sourceShown_, folder.rel);
    if (folder.openError != 0) {
        if (dirIndex == 0) {
            fail(QStringLiteral("cannot list ") + shown(sourceShown_));
            return false;
        }
        if (folder.openError != ELOOP && folder.openError != ENOTDIR) {
            Log::shared().error(category,
                                label_ + QStringLiteral("cannot read %1: %2")
                                             .arg(shown(folderPath),
                                                  CopyPaths::errnoTextFor(folder.openError,
                                                                          CopyPaths::ErrorAt::sourceFolder)));
            summary_.errors += 1;
        }
        return true;
    }
    if (folder.archiveExact)
        archiveExact_.insert(folder.rel);
    for (size_t index = 0; index < folder.files.size(); ++index) {
        WalkFolder::File &file = folder.files[index];
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            return false;
        }
        if (file.statError != 0) {
            if (sourceGone()) {
                failSourceGone();
                return false;
            }
            Log::shared().error(category,
                                label_ + QStringLiteral("cannot read ") +
                                    shown(joined(folderPath, file.name)) + QStringLiteral(": ") +
                                    CopyPaths::errnoTextFor(file.statError, CopyPaths::ErrorAt::sourceFile));
            summary_.errors += 1;
            continue;
        }
        progress_.listed += 1;
        report(false);
        // Neither copied over another name's backup nor deleted on it, nor into another name's folder.
        const bool oldEnough = file.mtimeNs <= ageCutoffNs_;
        const bool folderTaken = !folder.archiveProblem.isEmpty() && oldEnough;
        std::optional<QString> unshown;
        if (folds_ && !disk_.showsNames && oldEnough && !folderTaken)
            unshown = unshownProblem(joined(folder.rel, file.name));
        if (file.backupOtherName || folderTaken || unshown) {
            const std::string sourcePath = joined(folderPath, file.name);
            QString why;
            if (unshown) {
                why = *unshown;
            } else if (folderTaken) {
                why = folder.archiveProblem;
            } else {
                const auto twin = std::find_if(folder.twins.begin(), folder.twins.end(),
                                               [index](const auto &entry) { return entry.first == index; });
                why = twin != folder.twins.end()
                          ? ArchiveNames::clashText(file.name, twin->second)
                          : QStringLiteral("the archive folder %1 cannot be listed: %2")
                                .arg(shown(archivePathOf(folder.rel)), errnoText(folder.backupListError));
            }
            Log::shared().error(category,
                                label_ + QStringLiteral("not archived %1: %2").arg(shown(sourcePath), why));
            summary_.errors += 1;
            continue;
        }
        quint32 digest = noDigest;
        if (file.recordSha256) {
            digest = quint32(recordDigests_.size());
            recordDigests_.push_back(*file.recordSha256);
        }
        Item item{dirIndex,           file.backupFound,
                  file.backupIsLink,  file.recordTells,
                  file.archiveRead,   std::move(file.name),
                  file.size,          file.mtimeNs,
                  file.dev,           file.ino,
                  file.ctimeNs,       file.backupSize,
                  file.backupNs,      file.backupIno,
                  file.backupCtimeNs, digest};
        if (file.mtimeNs > ageCutoffNs_) {
            summary_.tooNew += 1;
            if (collector_)
                addEntry(item, DryRunVerdict::tooNew);
            continue;
        }
        // Unchanged, with nothing to delete and no verdict to give: the rest of the run has nothing to do
        // with it, so a re-run over many files keeps only what it copies.
        if (!collector_ && !deleteCutoffNs_ && isUnchanged(item)) {
            summary_.unchanged += 1;
            continue;
        }
        items_.push_back(std::move(item));
    }
    // Unchanged, as the files counted at the walk's read.
    summary_.unchanged += folder.settledFiles;
    progress_.listed += folder.settledFiles;
    if (folder.readError != 0) {
        Log::shared().error(
            category,
            label_ + QStringLiteral("cannot read %1: %2")
                         .arg(shown(folderPath),
                              CopyPaths::errnoTextFor(folder.readError, CopyPaths::ErrorAt::sourceFolder)));
        summary_.errors += 1;
    }
    for (const std::string &rel : folder.archiveInside)
        Log::shared().info(category,
                           label_ + QStringLiteral("the archive appears inside the source, not entered: ") +
                               shown(joined(sourceShown_, rel)));
    for (const std::string &rel : folder.checkInsInside)
        Log::shared().info(category, label_ +
                                         QStringLiteral("Remote Stations' check-in records stay where they "
                                                        "are, not backed up: ") +
                                         shown(joined(sourceShown_, rel)));
    return true;
}

bool SourceRun::settleWalk() {
    // Long enough for any read that moves to come back, short enough for a stop to be felt at once.
    constexpr auto grace = std::chrono::seconds(1);
    const auto archiveLimit = std::chrono::duration_cast<SteadyClock::duration>(rules_.sourceSilenceLimit);
    bool stuck = false;
    std::unique_lock guard(walkLock_);
    for (;;) {
        bool waiting = false;
        bool archiveStuck = false;
        for (const std::shared_ptr<WalkFolder> &folder : walkFolders_) {
            if (folder->done || folder->watch.abandonIfUnstarted())
                continue;
            if (folder->watch.abandonIfWaited(grace)) {
                stuck = true;
                continue;
            }
            waiting = true;
            // The archive is given its full limit unless the run was stopped.
            archiveStuck = archiveStuck ||
                           waitsOnArchive(folder->watch, cancel_.isCancelled() ? SteadyClock::duration(grace)
                                                                               : archiveLimit);
        }
        if (!waiting)
            return stuck;
        if (archiveStuck) {
            guard.unlock();
            letGoForArchive();
            guard.lock();
        }
        walkDone_.wait_for(guard, FileCopy::reportInterval);
    }
}

bool SourceRun::walk() {
    auto root = std::make_shared<WalkFolder>();
    // Its name in the destination folder was held to the listing there before the walk.
    root->archiveExact = folds_ && archiveFd_.valid();
    WalkFolder *rootFolder = root.get();
    walkFolders_.push_back(root);
    // The pool is declared last so that it stops (and its jobs end) before what they use goes. A job
    // holds its folder itself: a worker that the run let go of still sets it read once its call returns.
    std::function<void(const std::shared_ptr<WalkFolder> &)> submit;
    WorkerPool pool(WorkerPool::defaultCount(), true);
    submit = [&](const std::shared_ptr<WalkFolder> &folder) {
        pool.submit([this, folder, &submit] {
            if (!readFolder(*folder))
                return;
            std::lock_guard guard(walkLock_);
            folder->done = true;
            walkDone_.notify_all();
            for (const std::shared_ptr<WalkFolder> &child : folder->children)
                submit(child);
        });
    };
    submit(root);
    // Every way out waits for the folders still being read, or lets go of their workers.
    auto ending = [&](bool walked) {
        if (settleWalk())
            pool.abandon();
        return walked;
    };
    const auto silenceLimit = std::chrono::duration_cast<SteadyClock::duration>(rules_.sourceSilenceLimit);

    // Folders are taken depth first in listing order, whatever order the workers finish them in.
    std::vector<WalkFolder *> stack{rootFolder};
    while (!stack.empty()) {
        WalkFolder *folder = stack.back();
        stack.pop_back();
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            return ending(false);
        }
        {
            std::unique_lock guard(walkLock_);
            while (!walkDone_.wait_for(guard, FileCopy::reportInterval, [folder] { return folder->done; })) {
                if (cancel_.isCancelled()) {
                    summary_.cancelled = true;
                    guard.unlock();
                    return ending(false);
                }
                // The folder waited for may itself wait behind folders whose reads do not come back.
                const auto stalled = std::find_if(
                    walkFolders_.begin(), walkFolders_.end(), [&](const std::shared_ptr<WalkFolder> &f) {
                        return !f->done &&
                               f->watch.waiting(SteadyClock::now()).value_or(SteadyClock::duration()) >=
                                   silenceLimit;
                    });
                if (stalled == walkFolders_.end())
                    continue;
                if ((*stalled)->watch.waitingOn() != SourceWatch::Side::source) {
                    guard.unlock();
                    letGoForArchive();
                    guard.lock();
                    continue;
                }
                const std::string &rel = (*stalled)->rel;
                const std::string path = rel.empty() ? sourceRoot_ : joined(sourceRoot_, rel);
                guard.unlock();
                Log::shared().error(CopyLog::category(),
                                    label_ +
                                        QStringLiteral("%1 stopped answering while %2 was listed — nothing "
                                                       "more is read from it in this run")
                                            .arg(sourceShown(), shown(path)));
                summary_.errors += 1;
                if (!summary_.failure) {
                    stoppedAnswering_ = true;
                    summary_.failure = QString();
                }
                return ending(false);
            }
        }
        const quint32 index = static_cast<quint32>(dirs_.size());
        dirs_.push_back(folder->rel);
        if (!takeFolder(*folder, index))
            return ending(false);
        std::vector<WalkFolder *> children;
        {
            std::lock_guard guard(walkLock_);
            for (const std::shared_ptr<WalkFolder> &child : folder->children)
                children.push_back(child.get());
            folder->files.clear();
            folder->files.shrink_to_fit();
            folder->twins.clear();
            folder->twins.shrink_to_fit();
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return ending(true);
}
