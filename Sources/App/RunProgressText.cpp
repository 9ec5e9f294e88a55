/*
 * Builds one text for each source that has an entry in the progress map and joins them. The loop
 * follows the settings' source list because a QHash has no dependable order. While a source copies
 * a large file, the file's name and percentage follow its status line.
 */
#include "App/RunProgressText.h"

#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotLabels.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

std::optional<QString> RunProgressText::of(const ArchiveSettings &settings,
                                           const QHash<SlotID, TransferProgress> &progress,
                                           const ETAEstimator &eta, const QDateTime &now) {
    const QDateTime current = now;
    QStringList lines;
    for (const SlotID &id : settings.sourceIDs()) {
        const auto found = progress.constFind(id);
        if (found == progress.cend())
            continue;
        const TransferProgress &value = found.value();
        QString line =
            settings.slotLabels().shortLabel(id) + QStringLiteral(": ") + value.statusLine(current, eta);
        if (value.currentFile && value.currentFileSize >= TransferProgress::largeFileBytes) {
            // Dividing as doubles turns a size of 0 into infinity or NaN, which is shown as 0. The
            // cast below drops the fraction, so 99.9 reads as 99 and 100 appears only when all
            // bytes are done.
            const double fraction = double(value.currentFileDone) / double(value.currentFileSize) * 100.0;
            const int percent =
                static_cast<int>(std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 100.0));
            line += QStringLiteral(" · ") + FolderSlot::lastPathComponent(*value.currentFile) +
                    QStringLiteral(" — %1 %").arg(percent);
        }
        lines << line;
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("  ·  "));
}
