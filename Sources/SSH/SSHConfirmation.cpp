/*
 * Decides after the pull which files count as copied, and gives the reason for those that don't.
 * run() splits rsync's error output into lines, names the earlier files moved aside, then has
 * confirm() check each entry against the local tree, the state recorded before the pull and the
 * station's folders. An entry's position in toCopy leads to its transfer through transferOf, so
 * the list must have the same order as the one pulled. The totals gathered on the way decide at
 * the end whether the whole source failed.
 */
#include "SSH/SSHConfirmation.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/DeepestFirst.h"
#include "SSH/LocalTree.h"
#include "SSH/RsyncOutput.h"
#include "SSH/SSHComparison.h"
#include "SSH/SSHError.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHPull.h"
#include "SSH/StationFiles.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kConfirmationCategory = QStringLiteral("ssh");

} // namespace

bool SSHConfirmation::run(const QList<StationEntry> &toCopy, const CancelFlag &cancel) {
    Log &log = Log::shared();
    // A stop does not end the confirmation: files that arrived before it are still checked and
    // counted. The flag only keeps the unconfirmed rest from being reported as errors or as the
    // source's failure.
    if (cancel.isCancelled())
        summary.cancelled = true;
    if (!pulled.listProblem.isEmpty() && pulled.transfers.isEmpty()) {
        summary.failure = QStringLiteral("cannot write the file list: ") + pulled.listProblem;
        return false;
    }
    // Some transfers ran before the list problem, so their files are still confirmed; rsyncSaid()
    // gives this problem as the reason for the files that no transfer took.
    if (!pulled.listProblem.isEmpty())
        log.error(kConfirmationCategory, QStringLiteral("%1: cannot write the file list: %2")
                                             .arg(name, LogEscape::escaped(pulled.listProblem)));
    // Kept in step with pulled.transfers, so one index finds both a transfer and its lines, and
    // the output is split once instead of for each file.
    QList<QStringList> errorLinesOf;
    for (const SSHPull::Transfer &transfer : pulled.transfers)
        errorLinesOf.append(RsyncOutput::lines(transfer.result.error));

    const LocalTree local(sourceFolder, disk);
    // Must come before the loop: confirm() asks about the station's folders as they are after the
    // transfer, not as they were remembered from before it.
    files.forgetFolders();
    logKeptFiles(local, toCopy);
    for (qsizetype index = 0; index < toCopy.size(); ++index)
        confirm(local, index, toCopy.at(index), errorLinesOf);
    // Needs the loop's result, because a single confirmed copy rules out a failure of the whole
    // source.
    failWhenNothingWentThrough();
    return true;
}

// What the transfer moved aside, named: rsync makes the kept folder only when it replaces a file.
void SSHConfirmation::logKeptFiles(const LocalTree &local, const QList<StationEntry> &toCopy) {
    if (const LocalTree keptTree(pulled.keptFolder, disk);
        !pulled.keptFolder.isEmpty() && keptTree.isOpen()) {
        // The kept folder mirrors the archive's relative paths, so a regular file under the
        // entry's path there is the one it replaced.
        for (const StationEntry &entry : toCopy) {
            if (keptTree.regularFile(entry.rel))
                Log::shared().info(kConfirmationCategory,
                                   QStringLiteral("%1: the archive's earlier file %2 is kept in %3")
                                       .arg(name, LogEscape::escaped(local.pathOf(entry.rel)),
                                            LogEscape::escaped(keptTree.pathOf(entry.rel))));
        }
    }
}

void SSHConfirmation::confirm(const LocalTree &local, qsizetype index, const StationEntry &entry,
                              const QList<QStringList> &errorLinesOf) {
    Log &log = Log::shared();
    const auto copy = local.regularFile(entry.rel);
    const auto earlier = pulled.before.constFind(entry.rel);
    // The same file as before the pull means that rsync brought nothing, even if its size and date
    // would pass. A copy with no earlier record is new and so not untouched.
    const bool untouched = copy && earlier != pulled.before.constEnd() && earlier->sameFileUnchanged(*copy);
    // What answers to the name under another name is another photo's file: neither its copy nor one to
    // remove.
    const std::optional<QString> clash = copy ? local.nameClash(entry.rel) : std::nullopt;
    QString reason;
    if (clash) {
        reason = *clash;
    } else if (!copy || untouched) {
        reason = QStringLiteral("no copy arrived");
    } else if (copy->size != entry.size) {
        // If 500 bytes were listed and 620 arrived, the copy is not the file that was compared, so
        // it is refused.
        reason = QStringLiteral("size changed while it was copied (listed %1 bytes, copied %2)")
                     .arg(entry.size)
                     .arg(copy->size);
    } else if (!copy->modified.isValid() || std::abs(SSHComparison::secondsBetween(
                                                copy->modified, entry.modified)) > SSHComparison::tolerance) {
        // The comparison's own tolerance applies, so a date 1 s off passes and one 3 s off fails.
        reason = QStringLiteral("date changed while it was copied");
    } else {
        // Asked last, once the local checks have passed. An exception here becomes a reason like
        // the others, so a file whose folders could not be checked is not confirmed and its
        // station original is not queued for deletion.
        try {
            if (const auto problem = files.folderProblem(DeepestFirst::parentFolderOf(entry.rel)))
                reason = QStringLiteral("read through a changed folder: ") + *problem;
        } catch (...) {
            reason = QStringLiteral("its folders could not be checked: ") +
                     SSHError::describe(std::current_exception());
        }
    }
    // An empty reason is the sign that every check held; a new check must set a text to refuse a
    // file.
    if (reason.isEmpty()) {
        ++summary.copied;
        summary.copiedBytes += entry.size;
        deleteCandidates.append(entry);
        copiedNow.insert(entry.rel);
        log.debug(kConfirmationCategory,
                  QStringLiteral("%1: copied %2").arg(name, LogEscape::escaped(entry.rel)));
        return;
    }
    // What this transfer left under the file's name is not a copy of what was listed: it must not stay
    // to read as a newer backup or as unchanged on the next run. A copy that was there before and that
    // rsync did not touch stays.
    if (copy && !untouched && !clash) {
        // A failed removal is logged without being counted, since the file itself is counted as an
        // error below unless the run was stopped.
        if (const auto kept = local.removeFile(entry.rel, *copy))
            log.error(kConfirmationCategory,
                      QStringLiteral("%1: cannot remove the unconfirmed copy %2: %3")
                          .arg(name, LogEscape::escaped(local.pathOf(entry.rel)), *kept));
    }
    // Placed after the removal, so a stopped run also takes back its unconfirmed copies.
    if (summary.cancelled)
        return;
    // rsync's own words replace the local reason where there are any: "Permission denied" tells
    // more than "no copy arrived". A clash keeps its own text.
    const QString said = rsyncSaid(index, entry, errorLinesOf);
    ++summary.errors;
    log.error(kConfirmationCategory,
              QStringLiteral("%1: not copied: %2: %3")
                  .arg(name, LogEscape::escaped(entry.rel),
                       clash ? reason : LogEscape::escaped(said.isEmpty() ? reason : said)));
}

QString SSHConfirmation::rsyncSaid(qsizetype index, const StationEntry &entry,
                                   const QList<QStringList> &errorLinesOf) {
    QString said;
    if (const auto transfer = pulled.transferOf.constFind(index); transfer != pulled.transferOf.constEnd()) {
        const SSHPull::Transfer &group = pulled.transfers.at(*transfer);
        said = RsyncOutput::reasonFor(errorLinesOf.at(*transfer), entry.rel);
        // A file sent on its own and refused: whatever rsync said was about it.
        if (said.isEmpty() && group.files == 1 && group.result.status != 0)
            said = RsyncOutput::firstNonEmptyLine(group.result.error);
        // Overrides what was found above, as a lost connection explains the missing confirmation
        // for every file of that transfer.
        if (SSHErrorText::lostConnection(group.result.status, group.result.error))
            said = QStringLiteral("the connection to ") + files.target().displayName +
                   QStringLiteral(" was lost before it was checked");
    } else if (!pulled.listProblem.isEmpty()) {
        said = QStringLiteral("cannot write the file list: ") + pulled.listProblem;
    }
    // Empty when rsync gave nothing usable; the caller then falls back on its own reason.
    return said;
}

void SSHConfirmation::failWhenNothingWentThrough() {
    const bool anyWentThrough =
        std::any_of(pulled.transfers.cbegin(), pulled.transfers.cend(), [](const SSHPull::Transfer &t) {
            // A partial transfer counts as having gone through: its failures belong to single
            // files and are already reported there.
            return t.result.status == 0 || RsyncOutput::isPartialTransfer(t.result.status);
        });
    if (pulled.transfers.isEmpty() || anyWentThrough || summary.copied != 0 || summary.cancelled)
        return;
    // The last transfer speaks for all of them; the return above ensures that there is one.
    const SSHStation::RsyncResult &result = pulled.transfers.last().result;
    const QString last = RsyncOutput::lastNonEmptyLine(result.error);
    if (SSHErrorText::lostConnection(result.status, result.error))
        summary.failure = SSHErrorText::lostConnectionText(files.target().displayName, result.status);
    else
        summary.failure = QStringLiteral("rsync failed (exit %1) — %2")
                              .arg(result.status)
                              .arg(last.isEmpty() ? QStringLiteral("no detail") : last);
}
