#pragma once

#include "App/RunTrigger.h"
#include "App/SourceWork.h"
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class ArchiveSettings;
class FolderMonitor;

// One run from its start to its completion: the work list, its rules and stop flag, and the
// results in completion order. Lives on the main thread; workers only hold copies of its items.
struct BackupRun {
    SourceWorkList work;
    qsizetype next = 0;
    int active = 0;
    CopyRules rules;
    std::shared_ptr<CancelFlag> cancel;
    RunTrigger trigger = RunTrigger::manual;
    QList<SlotID> ids;
    QDateTime started;
    QList<QPair<SlotID, CopySummary>> results;
    // Per share source the monitor could not mount when the run began, why not: a source that is
    // then missing fails for that reason (a refused login, say), not as a bare missing folder.
    QHash<SlotID, QString> unmountedShares;

    // Fills unmountedShares from what the monitor says of the run's sources now.
    void noteUnmountedShares(const ArchiveSettings &settings, const FolderMonitor &monitor);
    // The source's summary, its bare "source not available" failure replaced by why its share is missing.
    CopySummary withShareReason(const SlotID &slot, const CopySummary &summary) const;
    // Puts the results in the order of the run's sources.
    void orderResults();
};
