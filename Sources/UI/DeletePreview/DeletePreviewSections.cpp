/*
 * Turns the finished or partial results of a dry run into the text and rows the file list shows.
 * sections() walks the sources in order and section() builds each one: a summary sentence from
 * detailSummary(), then groups of rows chosen by verdict. Both row builders go through matching(),
 * which filters and sorts, and they share one running row number that section() owns. Nothing here
 * keeps state between calls, so the whole list can be rebuilt at any time. Unchanged files get no
 * group and appear only in the summary's count.
 */
#include "UI/DeletePreview/DeletePreviewSections.h"

#include "Records/ByteCountText.h"
#include "Settings/ArchiveSettings.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {
// A slightly different shade from Tints::orange(), used for both groups of old files that are
// kept.
const QColor orange(255, 149, 0);

// Filters first and sorts the copy, so the caller's entries keep their order.
QList<DryRunEntry> matching(const QList<DryRunEntry> &entries,
                            std::initializer_list<DryRunVerdict> verdicts) {
    QList<DryRunEntry> out;
    for (const DryRunEntry &entry : entries) {
        if (std::find(verdicts.begin(), verdicts.end(), entry.verdict) != verdicts.end())
            out.append(entry);
    }
    QCollator collator;
    // Compares runs of digits by value, so "img2" comes before "img10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Paths the collator holds equal, such as two that differ only in case, stay in the order they
    // were listed.
    std::stable_sort(out.begin(), out.end(), [&](const DryRunEntry &a, const DryRunEntry &b) {
        return collator.compare(a.rel, b.rel) < 0;
    });
    return out;
}

// The day is taken in local time, so a file changed late in the evening UTC can show the next
// day's date east of Greenwich.
QString shortDate(const QDateTime &date) {
    return QLocale().toString(date.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}
} // namespace

QString DeletePreviewSections::title(int days) {
    return QStringLiteral("What “Delete after %1 days” would remove").arg(days);
}

QString DeletePreviewSections::subtitle(int days) {
    return QStringLiteral(
               "A dry run with today’s settings: every switched-on source was listed and compared with the "
               "backup by the same rules a real backup uses. Nothing was copied or deleted. Files older "
               "than %1 days are deleted only after their backup copy is checked.")
        .arg(days);
}

// Both deleting verdicts share one sorted list; the note alone tells apart the files that need a
// copy first.
QList<FilePreviewRow> DeletePreviewSections::deleteRows(const QList<DryRunEntry> &entries, int &nextID) {
    QList<FilePreviewRow> out;
    for (const DryRunEntry &entry :
         matching(entries, {DryRunVerdict::wouldDelete, DryRunVerdict::wouldCopyThenDelete})) {
        // nextID is raised before use, so a counter starting at 0 gives the first row number 1 and
        // is left at the last number given out.
        FilePreviewRow row{++nextID, entry.rel, entry.modified, entry.size, std::nullopt};
        if (entry.verdict == DryRunVerdict::wouldCopyThenDelete)
            row.note = QStringLiteral("no matching backup yet — copied and checked first, then deleted");
        out.append(row);
    }
    return out;
}

QList<FilePreviewRow> DeletePreviewSections::rows(const QList<DryRunEntry> &entries,
                                                  std::initializer_list<DryRunVerdict> verdicts,
                                                  int &nextID) {
    QList<FilePreviewRow> out;
    for (const DryRunEntry &entry : matching(entries, verdicts))
        out.append({++nextID, entry.rel, entry.modified, entry.size, std::nullopt});
    return out;
}

// Builds the sentence piece by piece: the deletions first, then the kept files, whose smaller
// categories are added only when they are not zero. The full stop comes after the last of these,
// and read errors or a cancelled run follow as sentences of their own.
QString DeletePreviewSections::detailSummary(const DeletePreview::SourceResult &result, int days) {
    using V = DryRunVerdict;
    const QLocale locale;
    QString text;
    QList<DryRunEntry> doomed;
    for (const DryRunEntry &entry : result.entries) {
        if (entry.verdict == V::wouldDelete || entry.verdict == V::wouldCopyThenDelete)
            doomed.append(entry);
    }
    if (!doomed.isEmpty()) {
        qint64 bytes = 0;
        // Both dates start from a real entry, which is why this runs only when the list is not
        // empty.
        QDateTime oldest = doomed.first().modified;
        QDateTime newest = oldest;
        for (const DryRunEntry &entry : doomed) {
            bytes += entry.size;
            oldest = std::min(oldest, entry.modified);
            newest = std::max(newest, entry.modified);
        }
        // The values go in with a single arg() call, so a percent sign inside one of them could
        // not be taken for a placeholder.
        text = QStringLiteral("%1 file%2 would be deleted (%3), oldest %4, newest %5.")
                   .arg(locale.toString(doomed.size()), doomed.size() == 1 ? QString() : QStringLiteral("s"),
                        ByteCountText::fileSize(bytes), shortDate(oldest), shortDate(newest));
        // These files are already in the total above: with 10 doomed, 4 of them uncopied, the text
        // says 10 would be deleted and 4 of them only after copying.
        const int afterCopy = result.count({V::wouldCopyThenDelete});
        if (afterCopy > 0)
            text += QStringLiteral(" %1 of them only after being copied and checked first.")
                        .arg(locale.toString(afterCopy));
    } else {
        text = QStringLiteral("No files would be deleted.");
    }
    // Flagged files are taken out of the "not older" count and named separately, so none is
    // counted twice. With 5 unchanged and 3 to copy, 2 of those flagged, the text reads 6 not
    // older and 2 copied again. This relies on flagged entries having one of the two verdicts
    // counted below.
    const auto differs = std::count_if(result.entries.begin(), result.entries.end(),
                                       [](const DryRunEntry &entry) { return entry.archiveCopyDiffers; });
    text += QStringLiteral(" Kept: %1 not older than %2 days")
                .arg(locale.toString(result.count({V::unchanged, V::wouldCopy}) - int(differs)))
                .arg(days);
    if (differs > 0)
        text += QStringLiteral(", %1 copied again: its archive copy no longer holds its bytes")
                    .arg(locale.toString(qint64(differs)));
    if (const int newer = result.count({V::keptBackupNewer}); newer > 0)
        text += QStringLiteral(", %1 with a newer backup copy").arg(locale.toString(newer));
    if (const int tooNew = result.count({V::tooNew}); tooNew > 0)
        text += QStringLiteral(", %1 too new to copy").arg(locale.toString(tooNew));
    text += QLatin1Char('.');
    if (result.summary.errors > 0)
        text += QStringLiteral(" %1 could not be read.").arg(result.summary.errors);
    if (result.summary.cancelled)
        text += QStringLiteral(" CANCELLED — this list is incomplete.");
    return text;
}

FilePreviewSection DeletePreviewSections::section(const DeletePreview::SourceResult &result, int index,
                                                  int days, double minutes) {
    FilePreviewSection section;
    // The index keeps two sources of the same name apart ("0-Photos", "1-Photos"), and the group
    // ids are built on this one.
    section.id = QString::number(index) + QLatin1Char('-') + result.name;
    section.title = result.name + QStringLiteral(" — ") + result.place;
    // A source that could not be examined gets its error and no groups, so an empty list is not
    // mistaken for "nothing to delete".
    if (result.summary.failure) {
        section.summary = QStringLiteral("Not checked, so nothing here is known.");
        section.error = *result.summary.failure;
        return section;
    }
    section.summary = detailSummary(result, days);
    // One counter runs through all groups, so row numbers are unique within the section: after 3
    // rows to delete, the next group starts at 4. It starts afresh for each source.
    int nextID = 0;
    // This group is added even when empty, with a line saying so; the later ones are left out when
    // they have no rows.
    section.groups.append({section.id + QStringLiteral("-delete"),
                           QStringLiteral("Would be deleted from the source"), QColor(Qt::red),
                           deleteRows(result.entries, nextID),
                           QStringLiteral("Nothing — no file of this source would be deleted")});
    const QList<FilePreviewRow> newer = rows(result.entries, {DryRunVerdict::keptBackupNewer}, nextID);
    if (!newer.isEmpty())
        section.groups.append({section.id + QStringLiteral("-newer"),
                               QStringLiteral("Kept — the backup copy is newer"), orange, newer, QString()});
    // Old enough, but kept: its archive copy no longer holds the bytes it was made of.
    QList<DryRunEntry> differing;
    // wouldCopy covers both old files whose archive copy differs and files not yet old enough.
    // Splitting by the flag first lets each kind have its own heading.
    QList<DryRunEntry> others;
    for (const DryRunEntry &entry : result.entries)
        (entry.archiveCopyDiffers ? differing : others).append(entry);
    const QList<FilePreviewRow> again = rows(differing, {DryRunVerdict::wouldCopy}, nextID);
    if (!again.isEmpty())
        section.groups.append({section.id + QStringLiteral("-again"),
                               QStringLiteral("Kept and copied again — its archive copy no longer holds its "
                                              "bytes"),
                               orange, again, QString()});
    const QList<FilePreviewRow> copy = rows(others, {DryRunVerdict::wouldCopy}, nextID);
    if (!copy.isEmpty())
        section.groups.append({section.id + QStringLiteral("-copy"),
                               QStringLiteral("Would be copied, not deleted (not old enough)"), QColor(),
                               copy, QString()});
    const QList<FilePreviewRow> fresh = rows(result.entries, {DryRunVerdict::tooNew}, nextID);
    if (!fresh.isEmpty())
        section.groups.append({section.id + QStringLiteral("-new"),
                               QStringLiteral("Left alone — changed in the last %1 min")
                                   .arg(ArchiveSettings::minutesText(minutes)),
                               QColor(), fresh, QString()});
    return section;
}

// The position in the results becomes part of each section's id, so ids stay the same across
// rebuilds as long as the sources keep their order.
QList<FilePreviewSection> DeletePreviewSections::sections(const DeletePreview &preview) {
    QList<FilePreviewSection> out;
    const QList<DeletePreview::SourceResult> &results = preview.results();
    for (int i = 0; i < results.size(); ++i)
        out.append(section(results[i], i, preview.days(), preview.minutes()));
    return out;
}
