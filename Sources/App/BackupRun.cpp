/*
 * Explains and orders the results of a run. noteUnmountedShares has to run first, because
 * withShareReason reads the reasons it stored; orderResults works on the results alone.
 */
#include "App/BackupRun.h"

#include "Monitor/FolderMonitor.h"
#include "Settings/ArchiveSettings.h"

#include <algorithm>

void BackupRun::noteUnmountedShares(const ArchiveSettings &settings, const FolderMonitor &monitor) {
    for (const SlotID &id : ids) {
        const FolderSlot slot = settings.slot(id);
        const FolderMonitor::Status status = monitor.statusOf(id);
        if (slot.shareURL && status.isUnavailable() &&
            status.reason.startsWith(QStringLiteral("share not mounted")))
            unmountedShares.insert(id, status.reason);
    }
}

CopySummary BackupRun::withShareReason(const SlotID &slot, const CopySummary &summary) const {
    CopySummary result = summary;
    const auto unmounted = unmountedShares.constFind(slot);
    // Both must hold: a noted share that failed for another reason keeps its own failure text.
    if (unmounted != unmountedShares.cend() && result.failure &&
        result.failure->startsWith(QStringLiteral("source not available: ")))
        result.failure = QStringLiteral("source not available — ") + unmounted.value();
    return result;
}

void BackupRun::orderResults() {
    QHash<SlotID, qsizetype> position;
    for (qsizetype i = 0; i < ids.size(); ++i)
        position.insert(ids.at(i), i);
    // Sources A, B, C that finished as C, A, B come out as A, B, C. The sort is stable, so results
    // with equal positions stay in completion order.
    std::stable_sort(results.begin(), results.end(), [&](const auto &a, const auto &b) {
        return position.value(a.first, 0) < position.value(b.first, 0);
    });
}
