/*
 * Compares old station files with their archive copies in batches, then hands each compared batch
 * to StationDeleteWindow together with the results and the shared summary. run() cuts the batches;
 * runBatch() takes one through list file, rsync, verdict and deletes. A stop is recorded in
 * summary.cancelled, which ends the loop, while a failed comparison adds one error and the next
 * batch still gets its turn.
 */
#include "SSH/SSHDeletePhase.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/ContentCheck.h"
#include "SSH/LocalTree.h"
#include "SSH/RsyncOutput.h"
#include "SSH/RunListFile.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHErrorText.h"
#include "SSH/SSHStation.h"
#include "SSH/StationDeleteWindow.h"
#include "SSH/StationFiles.h"

#include <QHash>

namespace {

const QString kDeletePhaseCategory = QStringLiteral("ssh");

} // namespace

void SSHDeletePhase::run(const QList<StationEntry> &oldCandidates) {
    // mid() clips the last batch: 2500 candidates go as 1000, 1000 and 500.
    for (qsizetype first = 0; first < oldCandidates.size() && !summary.cancelled; first += checkBatch) {
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            break;
        }
        runBatch(oldCandidates.mid(first, checkBatch));
    }
}

void SSHDeletePhase::runBatch(const QList<StationEntry> &batch) {
    const LocalTree local(sourceFolder, disk);
    // Each archive copy as it was when compared: only that file is ever set aside.
    QHash<QString, LocalTree::FileInfo> compared;
    QByteArray list;
    for (const StationEntry &candidate : batch) {
        // A candidate without a regular archive copy gets no entry in the hash but is still listed
        // for rsync.
        if (const auto copy = local.regularFile(candidate.rel))
            compared.insert(candidate.rel, *copy);
        list += "./";
        list += candidate.rel.toUtf8();
        // The zero byte ends each name, so a line break inside a name can't split it.
        list += '\0';
    }
    ContentCheck check;
    // The status stays -1 when the list can't be written, so a comparison that never ran can't
    // pass for one that ended with 0.
    SSHStation::RsyncResult checked{-1, QString()};
    {
        RunListFile listFile;
        if (const auto problem = listFile.write(QStringLiteral("kestrune-"), QStringLiteral(".check"), list,
                                                link.privateFolder)) {
            checked.error = QStringLiteral("cannot write the file list: ") + *problem;
        } else {
            checked = SSHStation::rsyncCompare(
                files.target(), listFile.path(), sourceFolder, &cancel,
                [&check](const QString &line) { check.feed(line); },
                link.rsyncSSHOptions ? link.rsyncSSHOptions() : QStringList(), link.reach);
        }
    }
    // run() stops at the summary's flag.
    if (cancel.isCancelled()) {
        // This comes before the status test, or an rsync ended by the stop would count as an
        // error.
        summary.cancelled = true;
        return;
    }
    if (checked.status != 0 && !RsyncOutput::isPartialTransfer(checked.status)) {
        // Nothing of the batch could be compared: nothing of it goes.
        ++summary.errors;
        const QString said =
            SSHErrorText::lostConnection(checked.status, checked.error)
                ? SSHErrorText::lostConnectionText(files.target().displayName, checked.status)
                : RsyncOutput::lastNonEmptyLine(checked.error);
        Log::shared().error(
            kDeletePhaseCategory,
            QStringLiteral("%1: %2 files not deleted: they could not be compared with their backups: %3")
                .arg(name)
                .arg(batch.size())
                .arg(LogEscape::escaped(said.isEmpty() ? QStringLiteral("rsync exit %1").arg(checked.status)
                                                       : said)));
        return;
    }
    // A partial transfer gets here too: the callback below looks up each file's own complaint in
    // these lines, which it holds by reference.
    const QStringList checkErrors = RsyncOutput::lines(checked.error);
    StationDeleteWindow{
        files,      name,
        check,      [&checkErrors](const QString &rel) { return RsyncOutput::reasonFor(checkErrors, rel); },
        local,      compared,
        keeper,     cancel,
        summary,    emptied,
        emptiedSet, copiedNow}
        .run(batch);
}
