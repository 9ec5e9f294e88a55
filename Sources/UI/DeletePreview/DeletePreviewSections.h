#pragma once

#include "Copy/DeletePreview.h"
#include "UI/DeletePreview/FilePreviewTypes.h"

#include <initializer_list>

// What the "What Would Be Deleted" window lists: one section per examined source with its summary
// sentence and its groups of files.
namespace DeletePreviewSections {

QList<FilePreviewSection> sections(const DeletePreview &preview);
FilePreviewSection section(const DeletePreview::SourceResult &result, int index, int days, double minutes);
// "3 files would be deleted (12 KB), oldest …, newest …. Kept: …" for a result without failure.
QString detailSummary(const DeletePreview::SourceResult &result, int days);
// The rows of a group, in file-manager order (digits by value), numbered on from nextID.
QList<FilePreviewRow> deleteRows(const QList<DryRunEntry> &entries, int &nextID);
QList<FilePreviewRow> rows(const QList<DryRunEntry> &entries, std::initializer_list<DryRunVerdict> verdicts,
                           int &nextID);

QString title(int days);
QString subtitle(int days);

} // namespace DeletePreviewSections
