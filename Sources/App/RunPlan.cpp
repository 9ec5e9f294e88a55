/*
 * Turns the settings into the input of a run and carries out one item of it at a time. rules()
 * brings the stored numbers into range, and work() lists the sources in the settings' order, each
 * as a mounted, SSH or unusable item. collect() later takes one item with those rules and hands it
 * to the matching engine; it reads no settings itself.
 */
#include "App/RunPlan.h"

#include "SSH/SSHSourceRun.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <QDir>

#include <algorithm>
#include <climits>

CopyRules RunPlan::rules(const ArchiveSettings &settings, const QDateTime &now) {
    CopyRules rules;
    // A negative age counts as 0.
    rules.minAgeMinutes = static_cast<double>(std::max<qint64>(settings.backupAfterMinutes(), 0));
    // While deletion is off, the field keeps the default that CopyRules gives it.
    if (settings.deleteEnabled())
        // A negative count would put the cut-off in the future; a huge one cannot be represented.
        rules.deleteAfterDays = static_cast<int>(std::clamp<qint64>(settings.deleteAfterDays(), 0, INT_MAX));
    rules.now = now;
    return rules;
}

QStringList RunPlan::localPaths(const ArchiveSettings &settings) {
    QStringList paths;
    for (const SlotID &id : settings.slotIDs()) {
        // An SSH slot is left out even if it has a path, since that path belongs to another
        // computer.
        const FolderSlot slot = settings.slot(id);
        if (!slot.isSSH() && slot.path && !slot.path->isEmpty())
            paths << *slot.path;
    }
    return paths;
}

SourceWorkList RunPlan::work(const ArchiveSettings &settings, const QString &destination) {
    const FolderSlot destinationSlot = settings.slot(SlotID::destination());
    SourceWorkList work;
    for (const SlotID &id : settings.sourceIDs()) {
        const FolderSlot slot = settings.slot(id);
        if (!slot.enabled)
            continue;
        const QString name = settings.slotLabels().shortLabel(id);
        // An SSH source without a station still becomes an item, so that collect() reports a
        // failure for it instead of the source going missing from the results.
        if (slot.kind == FolderSlot::Kind::ssh) {
            // Never the local folder of the same path: a folder on another computer that lost its
            // station is not this computer's folder.
            if (slot.ssh)
                work.append({id, SourceWork::ssh(name, *slot.ssh, slot.savesToName(), destination)});
            else
                work.append({id, SourceWork::unusable(name, QStringLiteral("SSH source has no station"))});
            continue;
        }
        // A local slot without a folder, in contrast, yields no item and so no result.
        if (!slot.path || slot.path->isEmpty())
            continue;
        CopyJob job;
        job.name = name;
        // Normalises the spelling only: "/data//in/" becomes "/data/in".
        job.source = QDir::cleanPath(*slot.path);
        job.destinationRoot = destination;
        job.expectedShare = slot.shareURL;
        job.expectedFolderID = slot.folderID;
        // An empty name is not passed on, so the job keeps its own default folder name.
        const QString savesTo = slot.savesToName();
        if (!savesTo.isEmpty())
            job.folderName = savesTo;
        // The destination's share and folder ID are the same for each job, which is why its slot
        // is read once before the loop.
        job.destinationShare = destinationSlot.shareURL;
        job.destinationFolderID = destinationSlot.folderID;
        work.append({id, SourceWork::mounted(job)});
    }
    return work;
}

CopySummary RunPlan::collect(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                             const CopyEngine::Progress &progress, DryRunCollector *collector) {
    switch (work.kind) {
    case SourceWork::Kind::mounted:
        return CopyEngine::run(work.job, rules, cancel, progress, collector);
    case SourceWork::Kind::ssh:
        return SSHSourceRun::collect(work.name, work.target, work.folderName, work.destinationRoot, rules,
                                     cancel, progress, collector);
    case SourceWork::Kind::unusable:
        break;
    }
    // The other two kinds have returned by now, so this is an unusable item: its summary carries
    // the failure text and default counts.
    CopySummary summary;
    summary.failure = work.failure;
    return summary;
}
