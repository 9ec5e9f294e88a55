#pragma once

#include "App/SourceWork.h"
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class ArchiveSettings;

// What a run is given before it starts, read from the settings: the rules of now and one piece of work
// per switched-on source; and how one piece is done on its worker thread.
class RunPlan {
public:
    static CopyRules rules(const ArchiveSettings &settings, const QDateTime &now);
    // The folders on this computer's disks and mounted shares that the slots name, switched on or not.
    static QStringList localPaths(const ArchiveSettings &settings);
    static SourceWorkList work(const ArchiveSettings &settings, const QString &destination);
    // One source through the copy engine or the SSH collection; with a collector, as a dry run.
    // Touches no model state.
    static CopySummary collect(const SourceWork &work, const CopyRules &rules, CancelFlag &cancel,
                               const CopyEngine::Progress &progress, DryRunCollector *collector);
};
