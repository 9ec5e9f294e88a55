#include "SSH/SSHCollection.h"

#include "Copy/CancelFlag.h"
#include "Copy/DryRunCollector.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"
#include "Copy/ReplacedKeeper.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/DeepestFirst.h"
#include "SSH/LocalTree.h"
#include "SSH/ProgressRelay.h"
#include "SSH/SSHComparison.h"
#include "SSH/SSHConfirmation.h"
#include "SSH/SSHDeletePhase.h"
#include "SSH/SSHError.h"
#include "SSH/SSHPauses.h"
#include "SSH/SSHPull.h"
#include "SSH/StationFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

const QString kCollectionCategory = QStringLiteral("ssh");
constexpr double kRelayInterval = 0.25;

// Milliseconds since the epoch of the cut-off `seconds` before now; far-off rules saturate instead of
// overflowing, so that an absurd rule deletes nothing rather than everything.
double cutoffMilliseconds(const QDateTime &now, double seconds) {
    if (!std::isfinite(seconds))
        seconds = seconds > 0 ? std::numeric_limits<double>::max() / 4 : 0;
    return double(now.toMSecsSinceEpoch()) - seconds * 1000.0;
}

// Why the archive cannot take this source's files; nothing when it can.
std::optional<QString> archiveFolderProblem(const QString &destinationRoot, const QString &folderName) {
    if (!QFileInfo(destinationRoot).isDir())
        return QStringLiteral("destination not available: ") + destinationRoot;
    // The "Saves to" name is one folder inside the archive, never a way out of it.
    if (!LocalTree::isPlainRelativePath(folderName) || folderName.contains(QLatin1Char('/')))
        return QStringLiteral("archive folder name not usable (\"%1\"). Nothing copied or deleted.")
            .arg(LogEscape::escaped(folderName));
    return std::nullopt;
}

// Asked once: only a disk that takes names differing in letter case for one has its listings read.
LetterCase::Disk letterCaseOf(const QString &destinationRoot, bool mayWrite) {
    LetterCase::Disk disk{true, true};
    if (const int root =
            ::open(QFile::encodeName(destinationRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        root >= 0) {
        disk = LetterCase::ask(root, mayWrite);
        ::close(root);
    }
    return disk;
}

// What the station folder holds, and the names and folders the listing could not take.
struct CollectedListing {
    QList<StationEntry> listed;
    QStringList unusable;
    QStringList unlisted;
};

// False, with the summary's failure, when the station folder cannot be listed or the login check that
// ran beside the listing failed.
bool listStation(StationFiles &files, const SSHProgressSink &progress,
                 const std::function<bool()> &loginFailed, CopySummary &summary, CollectedListing &listing) {
    if (progress)
        progress(TransferProgress{});
    try {
        listing.listed = files.listFiles(&listing.unusable, &listing.unlisted);
    } catch (...) {
        const QString reason = SSHError::describe(std::current_exception());
        if (!loginFailed())
            summary.failure = QStringLiteral("cannot list the station folder: ") + reason;
        return false;
    }
    if (loginFailed())
        return false;
    SSHPauses::pause(SSHPauses::Pause::afterListing);
    return true;
}

// A dry run ends with what a run would do.
void reportDryRun(DryRunCollector &collector, const QList<StationEntry> &toCopy,
                  const QList<StationEntry> &deleteCandidates,
                  const std::function<bool(const StationEntry &)> &oldEnoughToDelete) {
    for (const StationEntry &entry : toCopy)
        collector.add(
            {entry.rel, entry.size, entry.modified,
             oldEnoughToDelete(entry) ? DryRunVerdict::wouldCopyThenDelete : DryRunVerdict::wouldCopy});
    for (const StationEntry &entry : deleteCandidates)
        collector.add({entry.rel, entry.size, entry.modified,
                       oldEnoughToDelete(entry) ? DryRunVerdict::wouldDelete : DryRunVerdict::unchanged});
}

TransferProgress copyingReport(const QList<StationEntry> &toCopy) {
    qint64 totalBytes = 0;
    for (const StationEntry &entry : toCopy)
        totalBytes += entry.size;
    TransferProgress copying;
    copying.phase = TransferProgress::Phase::copying;
    copying.filesTotal = int(toCopy.size());
    copying.bytesTotal = totalBytes;
    copying.copyStarted = QDateTime::currentDateTimeUtc();
    return copying;
}

void tellFinishing(const SSHProgressSink &progress, const TransferProgress &copying) {
    if (!progress)
        return;
    TransferProgress finishing = copying;
    finishing.filesDone = copying.filesTotal;
    finishing.bytesDone = copying.bytesTotal;
    finishing.currentFile.reset();
    finishing.phase = TransferProgress::Phase::finishing;
    progress(finishing);
}

// Children before parents; the station folder itself is never removed.
void pruneEmptied(StationFiles &files, const QString &name, const QStringList &emptied,
                  CopySummary &summary) {
    QSet<QString> tried;
    QStringList work = emptied;
    DeepestFirst::sortDeepestFirst(work);
    while (!work.isEmpty()) {
        const QString folder = work.takeFirst();
        if (folder.isEmpty() || tried.contains(folder))
            continue;
        tried.insert(folder);
        SSHPauses::pause(SSHPauses::Pause::beforePrune, folder);
        bool removed = false;
        QString refused;
        try {
            removed = files.removeFolderIfEmpty(folder, &refused);
        } catch (...) {
            removed = false;
        }
        if (!refused.isEmpty()) {
            ++summary.errors;
            Log::shared().error(kCollectionCategory,
                                QStringLiteral("%1: emptied folder not removed %2: %3")
                                    .arg(name, LogEscape::escaped(folder), LogEscape::escaped(refused)));
        }
        if (!removed)
            continue;
        ++summary.foldersRemoved;
        const QString parent = DeepestFirst::parentFolderOf(folder);
        if (!parent.isEmpty()) {
            work.append(parent);
            DeepestFirst::sortDeepestFirst(work);
        }
    }
}

} // namespace

CopySummary collectOverSSH(const QString &name, StationFiles &files, const QString &folderName,
                           const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                           const SSHProgressSink &progress, DryRunCollector *collector,
                           const SSHRunLink &link) {
    CopySummary summary;
    // A login check still running is waited for before any outcome, once.
    bool loginAwaited = !link.awaitLogin;
    auto loginFailed = [&] {
        if (loginAwaited)
            return false;
        loginAwaited = true;
        if (const auto failure = link.awaitLogin()) {
            summary.failure = *failure;
            return true;
        }
        return false;
    };

    if (const auto problem = archiveFolderProblem(destinationRoot, folderName)) {
        if (!loginFailed())
            summary.failure = *problem;
        return summary;
    }
    const QString sourceFolder =
        (destinationRoot.endsWith(QLatin1Char('/')) ? destinationRoot : destinationRoot + QLatin1Char('/')) +
        folderName;
    const LetterCase::Disk disk = letterCaseOf(destinationRoot, collector == nullptr);
    const double tooNewCutoff = cutoffMilliseconds(rules.now, 60.0 * rules.minAgeMinutes);
    const bool deleteRuleOn = rules.deleteAfterDays.has_value();
    const double deleteCutoff =
        deleteRuleOn ? cutoffMilliseconds(rules.now, 86400.0 * double(*rules.deleteAfterDays)) : 0.0;

    // List.
    CollectedListing listing;
    if (!listStation(files, progress, loginFailed, summary, listing))
        return summary;
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        return summary;
    }

    // Compare.
    QList<StationEntry> toCopy;
    QList<StationEntry> deleteCandidates;
    SSHComparison{name, tooNewCutoff, collector, summary, toCopy, deleteCandidates}.compare(
        listing.listed, listing.unusable, listing.unlisted, sourceFolder, disk);
    // The candidates that this run copied (the rest were found unchanged by their size and date).
    QSet<QString> copiedNow;
    auto oldEnoughToDelete = [&](const StationEntry &entry) {
        return deleteRuleOn && SSHComparison::millisecondsOf(entry.modified) < deleteCutoff;
    };
    if (collector) {
        reportDryRun(*collector, toCopy, deleteCandidates, oldEnoughToDelete);
        return summary;
    }
    SSHPull::dropNamesTooLong(name, sourceFolder, toCopy, summary);

    // The copying report and the relay that paces every later report.
    const TransferProgress copying = copyingReport(toCopy);
    if (progress)
        progress(copying);
    ProgressRelay relay(copying, kRelayInterval,
                        progress ? progress : ProgressRelay::Sink([](const TransferProgress &) {}));

    // The archive files this run replaces or sets aside are kept, never overwritten, in a run folder of
    // this collection's own (made only once something goes there).
    const Fd destinationFd(
        ::open(QFile::encodeName(destinationRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const ReplacedKeeper keeper(destinationFd.get(), QFile::encodeName(destinationRoot).toStdString(),
                                QFile::encodeName(folderName).toStdString(), rules.now);
    // Whatever way the run is left, the kept folders made for nothing go again.
    struct Tidy {
        const ReplacedKeeper &keeper;
        ~Tidy() { keeper.removeEmptyFolders(); }
    } tidy{keeper};

    // Pull, then confirm.
    if (!toCopy.isEmpty()) {
        SSHPull::Outcome pulled;
        SSHPull pull{files, name, sourceFolder, disk, cancel, link, summary, pulled};
        if (!pull.prepare(toCopy, destinationRoot, destinationFd, keeper))
            return summary;
        SSHPauses::pause(SSHPauses::Pause::beforeTransfer);
        pull.transfer(toCopy, relay);
        SSHPauses::pause(SSHPauses::Pause::afterTransfer);
        SSHConfirmation confirmation{files,  name,    sourceFolder,     disk,
                                     pulled, summary, deleteCandidates, copiedNow};
        if (!confirmation.run(toCopy, cancel))
            return summary;
    }

    tellFinishing(progress, copying);

    // Delete, only with the rule on and no stop.
    if (!deleteRuleOn || summary.cancelled || cancel.isCancelled())
        return summary;
    QList<StationEntry> oldCandidates;
    for (const StationEntry &candidate : deleteCandidates) {
        if (oldEnoughToDelete(candidate))
            oldCandidates.append(candidate);
    }
    QStringList emptied;
    QSet<QString> emptiedSet;
    SSHDeletePhase{files,  name,    sourceFolder, disk,    link,      keeper,
                   cancel, summary, copiedNow,    emptied, emptiedSet}
        .run(oldCandidates);

    // Prune.
    pruneEmptied(files, name, emptied, summary);
    return summary;
}
