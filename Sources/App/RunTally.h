#pragma once

#include "Copy/CopyEngine.h"
#include "Records/RunRecord.h"
#include "Settings/SlotID.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ArchiveSettings;

// What a run's sources came to, summed up in the order given, as the run's record and its summary
// line keep it.
struct RunTally {
    qint64 copied = 0;
    qint64 deleted = 0;
    // The labels of the sources that failed or met errors.
    QStringList problemLabels;
    QList<RunRecord::Source> sources;

    // Logs each source's line (as an error when it had problems) while summing up.
    static RunTally of(const QList<QPair<SlotID, CopySummary>> &results, const ArchiveSettings &settings);
    static bool hasProblems(const CopySummary &summary);
    // "<n> copied, <n> deleted", then whether the run was stopped and which sources had problems.
    QString summaryText(bool stopped) const;
};
