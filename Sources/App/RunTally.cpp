/*
 * Reduces the summaries of a run's sources to totals, problem labels and record entries, in one
 * pass that also writes the log. hasProblems() is the single test behind both the log level and
 * the problem labels, and summaryText() mentions problems only when there are such labels.
 */
#include "App/RunTally.h"

#include "Platform/GvfsShareFolder.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

namespace {
const QString kRunTallyCategory = QStringLiteral("backup");
} // namespace

bool RunTally::hasProblems(const CopySummary &summary) {
    // Either is enough: a source that copied files but met one error counts, and so does a failure
    // with an error count of 0.
    return summary.failure.has_value() || summary.errors > 0;
}

RunTally RunTally::of(const QList<QPair<SlotID, CopySummary>> &results, const ArchiveSettings &settings) {
    RunTally tally;
    for (const auto &[slot, summary] : results) {
        const QString label = settings.slotLabels().shortLabel(slot);
        // The location is escaped because it is configured text that goes into a log line.
        const QString line =
            label + QStringLiteral(" (") +
            LogEscape::escaped(GvfsShareFolder::shownPath(settings.slot(slot).locationText())) +
            QStringLiteral("): ") + summary.text();
        const bool problems = hasProblems(summary);
        if (problems) {
            Log::shared().error(kRunTallyCategory, line);
            tally.problemLabels << label;
        } else {
            Log::shared().info(kRunTallyCategory, line);
        }
        // Failed sources are added too, so whatever they copied before failing is in the totals.
        tally.copied += summary.copied;
        tally.deleted += summary.deleted;
        RunRecord::Source source;
        source.name = label;
        source.copied = summary.copied;
        source.copiedBytes = summary.copiedBytes;
        source.unchanged = summary.unchanged;
        source.tooNew = summary.tooNew;
        source.deleted = summary.deleted;
        source.errors = summary.errors;
        source.failure = summary.failure;
        tally.sources.append(source);
    }
    return tally;
}

QString RunTally::summaryText(bool stopped) const {
    // With every part present it reads "3 copied, 1 deleted — stopped — problems with A, B (see
    // log)".
    QString text = QStringLiteral("%1 copied, %2 deleted").arg(copied).arg(deleted);
    if (stopped)
        text += QStringLiteral(" — stopped");
    if (!problemLabels.isEmpty())
        text += QStringLiteral(" — problems with ") + problemLabels.join(QStringLiteral(", ")) +
                QStringLiteral(" (see log)");
    return text;
}
