#pragma once

#include "Copy/CopySummary.h"
#include "SSH/LocalTree.h"
#include "SSH/StationEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class CancelFlag;
class ContentCheck;
class ReplacedKeeper;
class StationFiles;

// The deletions of one batch of delete candidates already compared with their backups by content.
// They go a window of files at a time: each file of the window is looked at again, from the station
// folder down without following a link, all in one round of requests, and those found as they were
// copied and the same by content are deleted together in the next round. Nothing else runs between a
// file's look and its deletion; what was found changed, and every backup to set aside, is dealt with
// after the window's deletions. The stop flag is honoured before each window.
struct StationDeleteWindow {
    // Files looked at and deleted in one round: enough to keep the station busy, few enough that a
    // file goes a moment after it was looked at.
    static constexpr qsizetype size = 32;

    StationFiles &files;
    const QString &name;
    const ContentCheck &check;
    // rsync's own line about a file from the comparison's error output, or an empty text.
    std::function<QString(const QString &rel)> comparisonSaid;
    const LocalTree &local;
    // Each archive copy as it was when compared: only that file is ever set aside.
    const QHash<QString, LocalTree::FileInfo> &compared;
    const ReplacedKeeper &keeper;
    const CancelFlag &cancel;
    CopySummary &summary;
    // Parent folders of deleted files, for the pruning, each once.
    QStringList &emptied;
    QSet<QString> &emptiedSet;
    // The candidates this run copied; the rest were counted unchanged by their size and date.
    const QSet<QString> &copiedNow;

    // Sets summary.cancelled when the stop flag ended it.
    void run(const QList<StationEntry> &batch);

private:
    void runWindow(const QList<StationEntry> &window);
    void setAside(const StationEntry &candidate);
};
