#include "SSH/StationDeleteWindow.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/ContentCheck.h"
#include "SSH/DeepestFirst.h"
#include "SSH/SSHError.h"
#include "SSH/SSHPauses.h"
#include "SSH/StationFiles.h"

namespace {

const QString kDeleteWindowCategory = QStringLiteral("ssh");

} // namespace

void StationDeleteWindow::run(const QList<StationEntry> &batch) {
    for (qsizetype first = 0; first < batch.size(); first += size) {
        if (cancel.isCancelled()) {
            summary.cancelled = true;
            return;
        }
        runWindow(batch.mid(first, size));
        if (summary.cancelled)
            return;
    }
}

void StationDeleteWindow::runWindow(const QList<StationEntry> &window) {
    Log &log = Log::shared();
    const auto deleteFailed = [&](const QString &rel, const QString &why) {
        ++summary.errors;
        log.error(kDeleteWindowCategory,
                  QStringLiteral("%1: delete failed %2: %3").arg(name, LogEscape::escaped(rel), why));
    };
    QStringList rels;
    for (const StationEntry &candidate : window) {
        SSHPauses::pause(SSHPauses::Pause::beforeDelete, candidate.rel);
        rels.append(candidate.rel);
    }
    const QList<StationFileLook> looks = files.checkEach(rels);
    QList<StationEntry> going;
    QList<StationEntry> differing;
    for (qsizetype index = 0; index < window.size(); ++index) {
        const StationEntry &candidate = window.at(index);
        const StationFileLook &look = looks.at(index);
        if (look.failure) {
            deleteFailed(candidate.rel, SSHError::describe(look.failure));
            continue;
        }
        const StationFileState &now = look.state;
        if (now.kind == StationFileState::Kind::refused) {
            deleteFailed(candidate.rel, LogEscape::escaped(now.reason));
            continue;
        }
        // All the station tells of a file over SFTP is its size and its date to the second, read by
        // the same server as in the listing: a date moved at all is a file changed since.
        if (now.kind == StationFileState::Kind::gone || now.entry.size != candidate.size ||
            now.entry.modified != candidate.modified) {
            log.info(kDeleteWindowCategory, QStringLiteral("%1: changed since copied, not deleted: %2")
                                                .arg(name, LogEscape::escaped(candidate.rel)));
            continue;
        }
        const ContentCheck::Verdict verdict = check.verdictOf(candidate.rel);
        if (verdict == ContentCheck::Verdict::differs) {
            differing.append(candidate);
            continue;
        }
        if (verdict != ContentCheck::Verdict::same) {
            const QString said = comparisonSaid ? comparisonSaid(candidate.rel) : QString();
            deleteFailed(candidate.rel,
                         QStringLiteral("it could not be compared with its backup") +
                             (said.isEmpty() ? QString() : QStringLiteral(": ") + LogEscape::escaped(said)));
            continue;
        }
        going.append(candidate);
    }
    // A stop that came while the window was looked at still keeps all of it.
    if (cancel.isCancelled()) {
        summary.cancelled = true;
        going.clear();
    }
    QStringList goingRels;
    for (const StationEntry &candidate : going)
        goingRels.append(candidate.rel);
    const QList<std::exception_ptr> failures =
        goingRels.isEmpty() ? QList<std::exception_ptr>() : files.deleteEach(goingRels);
    for (qsizetype index = 0; index < going.size(); ++index) {
        const StationEntry &candidate = going.at(index);
        if (const std::exception_ptr failure = failures.value(index)) {
            deleteFailed(candidate.rel, SSHError::describe(failure));
            continue;
        }
        ++summary.deleted;
        const QString parent = DeepestFirst::parentFolderOf(candidate.rel);
        if (!parent.isEmpty() && !emptiedSet.contains(parent)) {
            emptiedSet.insert(parent);
            emptied.append(parent);
        }
        log.debug(kDeleteWindowCategory,
                  QStringLiteral("%1: deleted %2").arg(name, LogEscape::escaped(candidate.rel)));
    }
    for (const StationEntry &candidate : differing)
        setAside(candidate);
}

void StationDeleteWindow::setAside(const StationEntry &candidate) {
    // Its size and date are the backup's, its bytes are not: the backup is set aside, so that the next
    // run copies the file again.
    Log &log = Log::shared();
    // Taken for unchanged by its size and date, it is not counted so.
    if (!copiedNow.contains(candidate.rel) && summary.unchanged > 0)
        --summary.unchanged;
    log.info(
        kDeleteWindowCategory,
        QStringLiteral("%1: changed since copied, not deleted: %2 (its bytes are no longer its backup's; the "
                       "next run copies it again)")
            .arg(name, LogEscape::escaped(candidate.rel)));
    const auto copy = compared.constFind(candidate.rel);
    QString keptPath;
    // A backup gone since is no file to keep: the next run copies the photo anyway.
    const std::optional<QString> stayed =
        copy == compared.constEnd() ? std::nullopt : local.setAside(candidate.rel, *copy, keeper, &keptPath);
    if (stayed) {
        ++summary.errors;
        log.error(
            kDeleteWindowCategory,
            QStringLiteral("%1: cannot set aside the archive's earlier file %2: %3")
                .arg(name, LogEscape::escaped(local.pathOf(candidate.rel)), LogEscape::escaped(*stayed)));
    } else if (!keptPath.isEmpty()) {
        log.info(kDeleteWindowCategory, QStringLiteral("%1: the archive's earlier file %2 is kept in %3")
                                            .arg(name, LogEscape::escaped(local.pathOf(candidate.rel)),
                                                 LogEscape::escaped(keptPath)));
    }
}
