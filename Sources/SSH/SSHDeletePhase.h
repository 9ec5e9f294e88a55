#pragma once

#include "Copy/CopySummary.h"
#include "Copy/LetterCase.h"
#include "SSH/StationEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class CancelFlag;
class ReplacedKeeper;
class StationFiles;
struct SSHRunLink;

// The delete phase of an SSH collection, batch by batch: first rsync compares the batch's station files
// with their archive copies by content (all SFTP tells of a file is its size and date, which an edit in
// place can leave as they were); then each old file is looked at again just before it goes, from the
// station folder down without following a link (StationDeleteWindow). A batch that could not be
// compared keeps all its files.
struct SSHDeletePhase {
    // Delete candidates compared by content in one rsync: few enough that the last of them goes soon
    // after its comparison, many enough that the comparison's start-up counts for little.
    static constexpr qsizetype checkBatch = 1000;

    StationFiles &files;
    const QString &name;
    const QString &sourceFolder;
    const LetterCase::Disk &disk;
    const SSHRunLink &link;
    const ReplacedKeeper &keeper;
    const CancelFlag &cancel;
    CopySummary &summary;
    // The candidates this run copied; the rest were counted unchanged by their size and date.
    const QSet<QString> &copiedNow;
    // Parent folders of deleted files, for the pruning, each once.
    QStringList &emptied;
    QSet<QString> &emptiedSet;

    // Sets summary.cancelled when the stop flag ended it.
    void run(const QList<StationEntry> &oldCandidates);

private:
    void runBatch(const QList<StationEntry> &batch);
};
