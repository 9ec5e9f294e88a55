#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The outcome of one source of a run. Single-file problems are counted in `errors`; a problem that
// ended the source early, or kept it from starting, is the `failure` sentence.
struct CopySummary {
    int copied = 0;
    qint64 copiedBytes = 0;
    int unchanged = 0;
    int tooNew = 0;
    int backupNewer = 0;
    int deleted = 0;
    // Kept, and copied again, because their archive copies no longer held their bytes.
    int archiveCopyDiffers = 0;
    int foldersRemoved = 0;
    int errors = 0;
    bool cancelled = false;
    std::optional<QString> failure;

    // One line for the log: "FAILED — <failure>" or the counts, e.g.
    // "copied 3 (12 KB), unchanged 5, too new 0, deleted 0, errors 0".
    QString text() const;

    friend bool operator==(const CopySummary &, const CopySummary &) = default;
};
