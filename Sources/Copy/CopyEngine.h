#pragma once

#include "Copy/CancelFlag.h"
#include "Copy/CopyError.h"
#include "Copy/CopyJob.h"
#include "Copy/CopyRules.h"
#include "Copy/CopySummary.h"
#include "Copy/DryRunCollector.h"
#include "Records/TransferProgress.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The one-way copy of one source folder into the archive, compared by size and modification date.
// Every call blocks its thread until the source is done and reports every problem in the summary.
namespace CopyEngine {

using Progress = std::function<void(const TransferProgress &)>;
using ByteProgress = std::function<void(qint64)>;

// Files of this size or more report bytes while they are copied.
inline constexpr qint64 largeFileBytes = 20 * 1024 * 1024;
// Two dates at most this far apart are the same date (file systems keep dates at different precisions).
inline constexpr qint64 dateToleranceNs = 2'000'000'000;
inline constexpr const char *partialSuffix = ".kestrune-partial";

// A real run without a collector, a dry run with one (nothing on disk changes). The source folder and the
// archive folder are resolved once, links included; below them nothing is reached through a link.
CopySummary run(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel, const Progress &progress,
                DryRunCollector *collector = nullptr);

// Runs let go of while a call of theirs waited on a disk that stopped answering still wait there: their
// threads may wake at any moment, so the process ends without running its destructors under them.
bool threadsStillWaiting();

struct SizeAndDate {
    std::optional<qint64> size;
    // Nanoseconds since 1970.
    std::optional<qint64> modifiedNs;
};
// The size and modification date of the entry at the path itself (a link is not followed); nothing when
// it cannot be read.
std::optional<SizeAndDate> sizeAndDate(const QString &path);

// Copies one file to `to` through the hidden partial file beside it: the backup appears under its own
// name only complete, with the expected size and the given date. `durable` flushes the copy to the disk
// before the rename (for a copy whose source is deleted next). Returns the first error met.
std::optional<CopyError> copyFile(const QString &from, const QString &to, qint64 size, qint64 modifiedNs,
                                  const ByteProgress &progress = {}, bool durable = false);

// The partial file name of a backup file name: "." + name + ".kestrune-partial", or its short form for a
// long name (FileCopy::partialNameOf).
QString partialName(const QString &fileName);

// True when the error, or one it wraps at any depth, means the disk is full.
bool isDiskFull(const CopyError &error);
// True when the archive refused a write (read-only file system, permission).
bool isNotWritable(const CopyError &error);
// True when the archive's file system takes no writes at all.
bool isReadOnlyFileSystem(const CopyError &error);
// True when the folder can no longer be listed (unmounted, removed, no permission).
bool sourceRootGone(const QString &sourceRoot);

// Removes the folders (absolute paths, as bytes) that deletions emptied, and then their emptied parents,
// never the source root itself nor anything outside it, and nothing reached through a symbolic link below
// it; a folder holding only ".DS_Store" counts as empty. Returns how many were removed.
int removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                       const QString &name);

// Why an archive folder name is unusable (empty, ".", "..", "/" or NUL in it), or nothing when it is one
// plain path component.
std::optional<QString> folderNameProblem(const QString &folderName);

// Nanoseconds since 1970 of a date, and back (to the millisecond).
qint64 toNs(const QDateTime &date);
QDateTime fromNs(qint64 ns);

} // namespace CopyEngine
