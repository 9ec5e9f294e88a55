#pragma once

#include "Copy/ArchiveNames.h"
#include "Copy/CancelFlag.h"
#include "Copy/ConfirmedFile.h"
#include "Copy/CopyEngine.h"
#include "Copy/CopyJob.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopyRules.h"
#include "Copy/CopySummary.h"
#include "Copy/DryRunCollector.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/MadeUpShareNames.h"
#include "Copy/ReplacedKeeper.h"
#include "Copy/Sha256.h"
#include "Copy/SourceWatch.h"
#include "Records/TransferProgress.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

class BackupFolder;

// One call of the copy engine on one source, from the checks before the walk to the pruning. Its stages
// live in their own files: the walk (SourceRunWalk), the decision per file (SourceRunCompare), the copies
// (SourceRunCopy, those in flight in CopyPipeline) and the deletions (SourceRunDelete).
class SourceRun {
public:
    // The calls that the run's own thread makes on the source, watched by the thread that waits for the
    // run (CopyEngine::run). That thread lets go of the run while one of them waits on a source that
    // stopped answering; the run, once the call returns, takes nothing further in hand: it hands over
    // its summary so far and unwinds (LetGo), writing and deleting nothing more.
    struct OwnWatch {
        SourceWatch calls;
        // The archive's device, once known: a flush that waits while it writes is not stuck.
        std::atomic<dev_t> archiveDevice{0};
        std::mutex lock;
        std::condition_variable handedOver;
        // Set by the waiting thread once it has read the summary so far.
        bool summaryTaken = false;
        // The run's summary; read by the waiting thread only after it let go of the run, before
        // summaryTaken.
        const CopySummary *summary = nullptr;
    };
    struct LetGo {};

    SourceRun(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
              const CopyEngine::Progress &progress, DryRunCollector *collector, OwnWatch *ownWatch = nullptr);

    // Throws LetGo when the waiting thread let go of the run.
    CopySummary run();

private:
    using SteadyClock = std::chrono::steady_clock;

    // Laid out small: a large tree holds one per file.
    struct Item {
        quint32 dir;
        // The backup file as read during the walk: present and a regular file (then its size and date),
        // or a symbolic link standing where it should be.
        bool backupFound;
        bool backupIsLink;
        // The backup's record of its source, read by the walk, tells the file unchanged since: so it is
        // while the backup is still that very file (`backupIno`, `backupCtimeNs`).
        bool recordTells;
        // What the walk found the backup's bytes to be against that record's digest (ArchiveRead).
        quint8 archiveRead;
        std::string name;
        qint64 size;
        qint64 mtimeNs;
        // Which file the walk read, and when it last changed in any way: a deletion needs the same one,
        // unchanged.
        dev_t dev;
        ino_t ino;
        qint64 ctimeNs;
        qint64 backupSize;
        qint64 backupNs;
        ino_t backupIno;
        qint64 backupCtimeNs;
        // The SHA-256 that record holds, by its place in `recordDigests_`; noDigest where it holds none.
        quint32 recordDigest;
    };
    static constexpr quint32 noDigest = UINT32_MAX;
    // The archive copy as the walk read it: not read (or not so that a deletion may rely on it), holding
    // the bytes its record's digest names, or other bytes.
    enum ArchiveRead : quint8 { notRead, holds, differs };

    // The source file as it was when it was last read (by the walk, or by its copy), and the size and date
    // its backup carries; for a copy made by this run, the SHA-256 of the bytes it read.
    struct Recorded {
        ConfirmedFile file;
        qint64 size;
        qint64 mtimeNs;
        std::optional<Sha256::Digest> sha256 = std::nullopt;
    };

    struct PlanEntry {
        quint32 item;
        bool needsCopy;
    };

    struct DevIno {
        dev_t dev = 0;
        ino_t ino = 0;
        bool set = false;
        bool matches(const struct stat &st) const { return set && st.st_dev == dev && st.st_ino == ino; }
    };

    // One folder of the walk as a worker read it: its files with their values and those of their
    // backups, and the subfolders to walk next.
    struct WalkFolder {
        // Laid out small: a large folder holds one per file until its files are taken.
        struct File {
            std::string name;
            qint64 size = 0;
            qint64 mtimeNs = 0;
            dev_t dev = 0;
            ino_t ino = 0;
            qint64 ctimeNs = 0;
            qint64 backupSize = 0;
            qint64 backupNs = 0;
            ino_t backupIno = 0;
            qint64 backupCtimeNs = 0;
            // What the record that tells it unchanged holds of the bytes as copied.
            std::optional<Sha256::Digest> recordSha256;
            bool recordTells = false;
            quint8 archiveRead = notRead;
            int statError = 0;
            bool backupFound = false;
            bool backupIsLink = false;
            // On a disk that folds letter case: something answers to the name in the archive folder, but
            // its listing shows it under another name (in `twins`), or could not be read
            // (`backupListError`).
            bool backupOtherName = false;
        };
        // The names that the listing shows for the files that answer to another name, by their places in
        // `files`; and the errno of a listing that failed.
        std::vector<std::pair<size_t, std::string>> twins;
        int backupListError = 0;
        std::string rel;
        // On a disk that folds letter case: the archive folder of this folder was found under exactly
        // its path, each name on the way held to its parent's listing. Otherwise, when something else
        // answers to one of those names (another folder that the disk does not tell apart), or a listing
        // failed, why none of its files is archived.
        bool archiveExact = false;
        QString archiveProblem;
        int openError = 0;
        int readError = 0;
        std::vector<File> files;
        // Unchanged files that the run has nothing to do with, counted at the read and not kept in
        // `files` (settledAtRead).
        quint32 settledFiles = 0;
        std::vector<std::shared_ptr<WalkFolder>> children;
        std::vector<std::string> archiveInside;
        // Check-in folders of Remote Stations: the Backup Station's bookkeeping, not entered.
        std::vector<std::string> checkInsInside;
        bool done = false;
        // The worker's calls on the source; the run lets go of it only while it waits in one.
        SourceWatch watch;
    };

    // The source and backup folder of the plan entries of one folder; kept alive by copies in flight.
    struct Group {
        Fd source;
        Fd backup;
        // Why `source` could not be opened (ELOOP: a link stands in the folder's place).
        int sourceError = 0;
        // The identity of `backup`, read at the first deletion: the archive path must lead to it.
        DevIno backupId;
        // The whole way to `backup` was checked by its path at this folder's first deletion; later ones
        // open it by its full path.
        bool archiveChecked = false;
        // A copy that is deleted next was renamed into `backup` since its last flush.
        bool backupDirty = false;
        // On a disk that folds letter case, why `backup` is not this folder's own (another name's
        // folder answers to its path, or a listing failed).
        QString archiveProblem;
    };

    // One copy handed to a worker: it re-reads the source file, checks its age again and copies it.
    struct CopyTask {
        enum class Outcome { pending, copied, failed, unreadable, tooNew };
        const Item *item = nullptr;
        std::shared_ptr<Group> group;
        Outcome outcome = Outcome::pending;
        // The values read just before the copy.
        struct stat fresh {};
        qint64 size = 0;
        qint64 mtimeNs = 0;
        // The file as the copy opened it, before its first byte was read.
        ConfirmedFile read;
        // The SHA-256 of the bytes the copy read, taken where a deletion may follow.
        Sha256::Digest sha256{};
        bool hashed = false;
        bool durable = false;
        std::optional<CopyError> error;
        // The archive's earlier file that the copy moved aside.
        std::optional<ReplacedKeeper::Kept> kept;
        // Why the source file could not be read again (unreadable).
        QString unreadableReason;
        // A copy made again because the source changed since its backup: its source stays for this run.
        bool keepSource = false;
        bool done = false;
        // A large file counts its bytes here while a worker copies it; the run's thread reports them.
        bool large = false;
        std::atomic<qint64> bytesCopied{0};
    };

    // Copies handed to a worker at once: files of one folder, up to a count and a size, or one large file.
    // One hand-off and one outcome signal per batch keep the threads' handshakes far below one per file,
    // and batches of different folders let the workers create and rename in different folders at the same
    // moment instead of queueing on one folder's lock in the kernel.
    //
    // A batch outlives the run when the run lets go of its worker (its source stopped answering, or a stop
    // came while it waited on it): the worker then touches only the batch and what its tasks hold.
    struct CopyBatch {
        std::vector<std::unique_ptr<CopyTask>> tasks;
        quint32 dir = 0;
        qint64 bytes = 0;
        bool large = false;
        // Set by the worker under the batch signal's lock when every task is through.
        bool done = false;
        // The worker's calls on the source; the run lets go of it only while it waits in one.
        SourceWatch watch;
        // The task the worker is at; every one before it is through.
        std::atomic<size_t> at{0};
    };
    // The lock and signal by which workers tell a batch done; shared with them, since a worker the run let
    // go of still sets its batch done once its call returns.
    struct BatchSignal {
        std::mutex lock;
        std::condition_variable done;
    };

    // Before the walk.
    bool checksBeforeWalk();
    // The walk.
    bool walk();
    // False when the run let go of the worker (the folder's watch): it then touches nothing of the run's.
    bool readFolder(WalkFolder &folder);
    // The steps of readFolder, on its worker; those that call on the source are false when the run let
    // go of the worker.
    bool readEntries(WalkFolder &folder, DIR *dir, BackupFolder &backup,
                     std::vector<std::string> &subfolders) const;
    void readBackupOf(WalkFolder &folder, WalkFolder::File &file, BackupFolder &backupFolder) const;
    bool settledAtRead(const WalkFolder::File &file) const;
    void readRecordOf(WalkFolder::File &file, const struct stat &backup, int backupFolderFd) const;
    ArchiveRead readArchiveCopy(int backupFolderFd, const std::string &name, const struct stat &found,
                                const Sha256::Digest &sha256) const;
    void sweepPartials(const WalkFolder &folder, const BackupFolder &backup) const;
    bool readSubfolders(WalkFolder &folder, int dfd, BackupFolder &backup,
                        const std::vector<std::string> &subfolders);
    // At the walk's end: waits for the folders still being read, letting go of those whose reads wait on
    // the source; true when a worker was let go of there.
    bool settleWalk();
    bool takeFolder(WalkFolder &folder, quint32 dirIndex);
    // The decision per file.
    void compare();
    // The backup has the file's size and, within the tolerance, its date.
    static bool isUnchanged(const Item &item);
    void dryRunVerdicts();
    // What a deleting run would do with an old file whose backup has its size and date: delete it, or
    // copy it again and keep it (changed since its backup, or its archive copy no longer holds its bytes:
    // `copyDiffers` set), or keep it (it could not tell).
    DryRunVerdict deleteVerdict(const Item &item, bool *copyDiffers);
    // The file as the walk read it.
    static ConfirmedFile walkedFile(const Item &item);
    // The copies.
    class CopyPipeline;
    void realRun();
    std::shared_ptr<Group> openGroup(quint32 dir);
    std::optional<CopyError> ensureDestinationFolder(quint32 dir, Group &group);
    // Whether the archive disk refused to make the folder `rel` (below the archive folder) for its name.
    bool folderNameRefused(const std::string &rel, int error) const;
    // On a disk that folds letter case: why the archive folder's own name in the destination folder is
    // not its own (another folder answers to it, or the listing failed); nothing when it is.
    std::optional<QString> archiveFolderNameProblem();
    // On a disk that folds letter case: why the archive folder at `rel` is not reached under exactly its
    // own names (each held to its parent's listing), or nothing when it is.
    std::optional<QString> archiveFolderProblem(const std::string &rel);
    // The error text of a name on the way to the archive folder that the disk takes for `twin`.
    QString archiveClashText(const std::string &rel, const std::string &twin) const {
        return ArchiveNames::clashText(CopyPaths::joined(folderName_, rel),
                                       twin.empty() ? std::string() : CopyPaths::joined(folderName_, twin));
    }
    // On a disk that folds letter case and lists names only in lower case: why the archive path `rel`
    // (below the archive folder) cannot be held to a listing; nothing when it can.
    std::optional<QString> unshownProblem(const std::string &rel) const {
        const std::string path = CopyPaths::joined(folderName_, rel);
        const std::string leaf = CopyPaths::baseOf(path);
        if (!folds_ || LetterCase::canShow(disk_, leaf))
            return std::nullopt;
        return ArchiveNames::unshownText(path, path.substr(0, path.size() - leaf.size()) +
                                                   ArchiveNames::foldKey(leaf));
    }
    // Names a partial file (`partialName`) in the archive folder at `rel` in the table of every copy's.
    std::string partialKey(const std::string &rel, const std::string &partialName) const;
    std::unique_ptr<CopyTask> prepareCopy(const Item &item);
    // Also false when the run let go of the worker (the watch); the task then holds no outcome.
    bool reread(CopyTask &task, SourceWatch &watch) const;
    // False when the run let go of the worker (the batch's watch): it then touches nothing of the run's.
    bool copy(CopyTask &task, const CopyEngine::ByteProgress *bytes, SourceWatch &watch) const;
    void copyBatch(CopyBatch &batch) const;
    // The source, as the person knows it: its share's address, or its folder.
    QString sourceShown() const;
    bool finishCopy(CopyTask &task, bool deletesAllowed);
    void reportBytes(const CopyTask &task);
    // The deletions.
    enum class BackupCheck { confirmed, notConfirmed, sourceEnds };
    // Why a file stays and is copied again: changed since its backup (its size and date put back), or its
    // archive copy no longer holds the bytes it was made of.
    enum class Again { no, sourceChanged, copyDiffers };
    // Sets `again` when the file's backup, made by an earlier run, no longer holds it: the file is then
    // to be copied again, and stays.
    bool deleteCheck(const Item &item, const Recorded &recorded, bool copiedNow, Group &group,
                     Again *again = nullptr);
    void logChanged(const Item &item) const;
    // Counts and says a file that its backup no longer holds, before its copy is made again.
    void copyAgain(const Item &item, Again why);
    // The backup as it was confirmed: its values, and the folder it was found in (held in `held` when
    // opened for the look).
    struct BackupFound {
        struct stat st {};
        int folderFd = -1;
        Fd held;
    };
    BackupCheck confirmBackupByPath(const Item &item, Group &group, const Recorded &recorded,
                                    BackupFound &found);
    // Whether the source file is still what its backup from an earlier run holds: `copyDiffers` where the
    // source is as recorded but its archive copy no longer holds the bytes it was made of.
    enum class SinceBackup { unchanged, changed, copyDiffers, keep, sourceEnds };
    SinceBackup sinceBackup(const Item &item, const Recorded &recorded, int sourceFolderFd,
                            const BackupFound &backup);
    // The confirmed backup, opened once and read in full, against the SHA-256 of the bytes it was made
    // of: `unchanged` (it holds them), `copyDiffers`, or `keep` (it could not be read; said).
    SinceBackup archiveHolds(const Item &item, const BackupFound &backup, const Sha256::Digest &sha256);
    // The digest the walk read with the record that tells the file unchanged, if any.
    std::optional<Sha256::Digest> walkDigestOf(const Item &item) const {
        if (item.recordDigest == noDigest)
            return std::nullopt;
        return recordDigests_[item.recordDigest];
    }
    BackupCheck backupFolderByPath(const Item &item, const Group &group, Fd &folder);
    int flushBefore(const Item &item, Group &group, bool copiedNow);
    // Pruning, through the source folder held open.
    void prune();

    // A call on the source, or on the archive, from the run's own thread; throws LetGo when the run was
    // let go of meanwhile. One inside the other marks the inner call's side while it lasts.
    template <class Call> auto onSource(Call &&call) const -> decltype(call()) {
        return onSide(SourceWatch::Side::source, std::forward<Call>(call));
    }
    template <class Call> auto onArchive(Call &&call) const -> decltype(call()) {
        return onSide(SourceWatch::Side::archive, std::forward<Call>(call));
    }
    template <class Call> auto onSide(SourceWatch::Side side, Call &&call) const -> decltype(call()) {
        if (!ownWatch_)
            return call();
        const std::optional<SourceWatch::Side> outer = markedSide_;
        if ((outer && !ownWatch_->calls.leave()) || !ownWatch_->calls.enter(side))
            letGo();
        markedSide_ = side;
        auto result = call();
        const int error = errno;
        markedSide_ = outer;
        if (!ownWatch_->calls.leave() || (outer && !ownWatch_->calls.enter(*outer)))
            letGo();
        errno = error;
        return result;
    }
    // Waits (bounded) until the waiting thread has read the summary, then unwinds.
    [[noreturn]] void letGo() const;
    // A worker waited on the archive for the limit (after a stop, for a moment): the run is let go of as
    // when a call of its own waits there, and the worker is waited for on this thread, which nobody waits
    // for any more, so that all it holds stays. Returns only without a thread that waits for the run (a
    // dry run), which goes on waiting.
    void letGoForArchive() const;
    // The worker's current call waits on the archive and has for at least that long.
    static bool waitsOnArchive(const SourceWatch &watch, SteadyClock::duration atLeast) {
        const std::optional<SourceWatch::Side> side = watch.waitingOn();
        return side && *side != SourceWatch::Side::source &&
               watch.waiting(SteadyClock::now()).value_or(SteadyClock::duration()) >= atLeast;
    }

    void fail(const QString &failure) {
        if (!summary_.failure)
            summary_.failure = failure;
    }
    // The failure text carries the final copied count; it is written when the source ends.
    void failSourceGone() {
        if (summary_.failure)
            return;
        sourceWentAway_ = true;
        summary_.failure = QString();
    }
    // The source folder can no longer be listed, or its path leads elsewhere now.
    bool sourceGone() const {
        return onSource([this] { return CopyEngine::sourceRootGone(job_.source); }) || sourceRootMoved();
    }
    bool sourceRootMoved() const;
    void failDestinationGone(const QString &reason) {
        fail(QStringLiteral("destination is gone: ") + reason);
    }
    // Why the destination (or the archive folder in it) can no longer be reached: unmounted, pulled out,
    // its driver gone; nothing while it still can.
    std::optional<QString> destinationGoneReason() const;
    std::optional<QString> destinationGoneReasonNow() const;
    // The kind of the archive's disk ("exFAT", "NTFS"), asked once; empty when unknown.
    const QString &archiveDiskKind();
    // The error of a copy that met a link (or a file) where the archive needs a folder or file of its own.
    CopyError archiveObstacle(int error, const std::string &archiveRel) const;
    void report(bool forced);
    void advance(const Item &item) {
        progress_.filesDone += 1;
        progress_.bytesDone += item.size;
        report(false);
    }
    std::string relOf(const Item &item) const { return CopyPaths::joined(dirs_[item.dir], item.name); }
    std::string sourcePathOf(const Item &item) const {
        return CopyPaths::joined(CopyPaths::joined(sourceShown_, dirs_[item.dir]), item.name);
    }
    std::string archivePathOf(const std::string &rel) const {
        return CopyPaths::joined(CopyPaths::joined(destinationRoot_, folderName_), rel);
    }
    std::string backupPathOf(const Item &item) const {
        return CopyPaths::joined(archivePathOf(dirs_[item.dir]), item.name);
    }
    QString relText(const Item &item) const {
        return QFile::decodeName(QByteArray::fromStdString(relOf(item)));
    }
    void addEntry(const Item &item, DryRunVerdict verdict, bool archiveCopyDiffers = false) {
        collector_->add(DryRunEntry{relText(item), item.size, CopyEngine::fromNs(item.mtimeNs), verdict,
                                    archiveCopyDiffers});
    }

    const CopyJob &job_;
    const CopyRules &rules_;
    CancelFlag &cancel_;
    const CopyEngine::Progress &progressFn_;
    DryRunCollector *collector_;
    OwnWatch *ownWatch_;
    // The side of the run's own call under way, while one is.
    mutable std::optional<SourceWatch::Side> markedSide_;
    const QString label_;
    const std::string sourceRoot_;
    // The source folder as the log names it: on a share, by the share's address.
    const std::string sourceShown_;
    // On a share: the files that arrived under names the share made up, said once at the end.
    const bool onShare_;
    MadeUpShareNames::Collector madeUpNames_;
    // On a share: the files old enough to delete that stay because their names were made up.
    MadeUpShareNames::Collector madeUpKept_;
    const std::string destinationRoot_;
    std::string folderName_;

    Fd sourceRootFd_;
    Fd destinationRootFd_;
    Fd archiveFd_;
    DevIno sourceId_;
    DevIno destinationId_;
    DevIno archiveId_;
    // Where copies put the archive files they replace.
    std::optional<ReplacedKeeper> keeper_;
    // Local disks report write-back errors at write and fsync, not at close.
    bool archiveIsLocal_ = true;
    // The source's disk keeps change times that tell an edit since a backup, and the name it gives itself
    // (SourceRecord::fileSystemOf), which a backup's record of its source names.
    bool changeTimesTrusted_ = false;
    uint64_t sourceFileSystem_ = 0;
    // The archive's disk keeps change times that tell a write: an archive copy the walk read, whose change
    // time is still as then, holds what was read.
    bool archiveChangeTimesTrusted_ = false;
    // The archive disk takes names that differ only in letter case for one: asked once, before the walk.
    LetterCase::Disk disk_;
    bool folds_ = false;
    // On such a disk: the archive folders (by their paths below the archive folder, "" the archive
    // folder itself) found under exactly their names, and the listings read to tell (by the same paths).
    std::unordered_set<std::string> archiveExact_;
    std::map<std::string, std::vector<std::string>> archiveListings_;
    std::optional<QString> archiveNameProblem_;
    qint64 ageCutoffNs_ = 0;
    std::optional<qint64> deleteCutoffNs_;

    CopySummary summary_;
    TransferProgress progress_;
    SteadyClock::time_point lastReport_{};
    bool sourceWentAway_ = false;
    // The source moved nothing for the limit; the failure text carries the final copied count.
    bool stoppedAnswering_ = false;

    std::vector<std::string> dirs_;
    std::vector<Item> items_;
    // Reads the archive copies that a deletion holds to their digests.
    Sha256 archiveHash_;
    // The digests of the records that the walk found telling files unchanged (Item::recordDigest).
    std::vector<Sha256::Digest> recordDigests_;
    std::vector<PlanEntry> plan_;
    // Folders (below the source folder) in which a file was deleted.
    std::set<std::string> deletedIn_;
    // Folders this run made in the archive whose parents were not flushed yet: the archive folder itself
    // (in the destination folder), and those below it by their paths there.
    bool archiveMadePending_ = false;
    std::set<std::string> madePending_;

    // The walk's folders, filled by the workers and taken in order by the calling thread.
    std::mutex walkLock_;
    std::condition_variable walkDone_;
    std::deque<std::shared_ptr<WalkFolder>> walkFolders_;

    std::optional<QString> archiveDiskKind_;
    // While copies are under way, picks among the failures of a full disk the copy that filled it.
    std::function<const CopyTask *(const CopyTask &)> fillingCopy_;

    // A preview's folders of the file it asks about (deleteVerdict).
    quint32 previewDir_ = UINT32_MAX;
    Fd previewSource_;
    Fd previewBackup_;

    quint32 groupDir_ = UINT32_MAX;
    std::shared_ptr<Group> group_;
    bool archiveSynced_ = false;
};
