/*
 * Sorts listed station files by name, size and date into those to copy, those already backed up
 * and those left alone. compare() first counts what the listing could not take, then opens one
 * local tree and hands each entry to decide(), whose checks stop at the first one that settles the
 * file. The outcome goes into the summary and the two lists held by reference, toCopy and
 * deleteCandidates; the copying and deleting themselves happen elsewhere.
 */
#include "SSH/SSHComparison.h"

#include "Copy/DryRunCollector.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/LocalTree.h"

#include <cmath>

namespace {

const QString kComparisonCategory = QStringLiteral("ssh");

QString quotedForLog(const QString &text) {
    return QLatin1Char('"') + LogEscape::escaped(text) + QLatin1Char('"');
}

} // namespace

double SSHComparison::millisecondsOf(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch());
}

// Positive when the first date is the later one: 12:00:05 against 12:00:02 gives 3.0, and swapped
// it gives -3.0.
double SSHComparison::secondsBetween(const QDateTime &later, const QDateTime &earlier) {
    return (millisecondsOf(later) - millisecondsOf(earlier)) / 1000.0;
}

void SSHComparison::compare(const QList<StationEntry> &listed, const QStringList &unusable,
                            const QStringList &unlisted, const QString &sourceFolder,
                            const LetterCase::Disk &disk) {
    Log &log = Log::shared();
    for (const QString &rel : unusable) {
        ++summary.errors;
        log.error(kComparisonCategory,
                  QStringLiteral("%1: skipped a file whose name can’t be a file name here: %2")
                      .arg(name, quotedForLog(rel)));
    }
    for (const QString &problem : unlisted) {
        ++summary.errors;
        log.error(kComparisonCategory,
                  QStringLiteral("%1: cannot list %2").arg(name, LogEscape::escaped(problem)));
    }
    // One tree serves the whole listing, since two entries that land in the same place can only be
    // noticed by an object that is asked about both.
    LocalTree local(sourceFolder, disk);
    for (const StationEntry &entry : listed)
        decide(local, entry);
}

void SSHComparison::decide(LocalTree &local, const StationEntry &entry) {
    Log &log = Log::shared();
    // Every local copy stays inside the source folder, whatever the listing said.
    if (!LocalTree::isPlainRelativePath(entry.rel)) {
        ++summary.errors;
        log.error(kComparisonCategory,
                  QStringLiteral("%1: skipped a file whose name can’t be a file name here: %2")
                      .arg(name, quotedForLog(entry.rel)));
        return;
    }
    if (entry.rel.contains(QLatin1Char('\n'))) {
        ++summary.errors;
        log.error(kComparisonCategory, QStringLiteral("%1: skipped a file with a line break in its name: %2")
                                           .arg(name, quotedForLog(entry.rel)));
        return;
    }
    // This comes before the local lookup, so a file that is too new never becomes a delete
    // candidate, even if an identical backup exists. A file dated exactly at the cutoff goes on.
    if (millisecondsOf(entry.modified) > tooNewCutoff) {
        ++summary.tooNew;
        if (collector)
            collector->add({entry.rel, entry.size, entry.modified, DryRunVerdict::tooNew});
        return;
    }
    // Never copied over another name's backup, nor deleted on it.
    if (const std::optional<QString> clash = local.nameClash(entry.rel)) {
        ++summary.errors;
        log.error(kComparisonCategory,
                  QStringLiteral("%1: not copied: %2: %3").arg(name, LogEscape::escaped(entry.rel), *clash));
        return;
    }
    const auto copy = local.regularFile(entry.rel);
    // A copy without a valid date can't be compared, so it is treated like a missing one.
    if (!copy || !copy->modified.isValid()) {
        if (!plannedClash(local, entry))
            toCopy.append(entry);
        return;
    }
    const double newer = secondsBetween(copy->modified, entry.modified);
    // With equal sizes, dates 1.5 s apart count as unchanged. Only here does a file become a
    // delete candidate without being copied.
    if (copy->size == entry.size && std::abs(newer) <= tolerance) {
        ++summary.unchanged;
        deleteCandidates.append(entry);
        return;
    }
    // Size plays no part here: a backup 10 s newer is kept even if its size differs.
    if (newer > tolerance) {
        ++summary.backupNewer;
        if (collector)
            collector->add({entry.rel, entry.size, entry.modified, DryRunVerdict::keptBackupNewer});
        else
            log.error(kComparisonCategory, QStringLiteral("%1: backup copy is newer, left alone: %2")
                                               .arg(name, LogEscape::escaped(local.pathOf(entry.rel))));
        return;
    }
    // What is left is a station file newer by more than the tolerance, or one of another size with
    // about the same date.
    if (!plannedClash(local, entry))
        toCopy.append(entry);
}

// Two station paths that the disk takes for one are never sent in one transfer: rsync would write the
// second over the first, or take it for the first.
bool SSHComparison::plannedClash(LocalTree &local, const StationEntry &entry) {
    const std::optional<QString> clash = local.plannedClash(entry.rel);
    if (clash) {
        ++summary.errors;
        Log::shared().error(
            kComparisonCategory,
            QStringLiteral("%1: not copied: %2: %3").arg(name, LogEscape::escaped(entry.rel), *clash));
    }
    // True means the entry is already counted and logged, so the caller just drops it.
    return clash.has_value();
}
