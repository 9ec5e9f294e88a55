#pragma once

#include "Copy/CopySummary.h"
#include "Copy/LetterCase.h"
#include "SSH/SSHPull.h"
#include "SSH/StationEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class CancelFlag;
class LocalTree;
class StationFiles;

// The confirmation of an SSH collection's pull: a copy counts when it has the listed size and date and
// the station path it was read from still passes through real folders only (rsync reads through a
// folder swapped for a link like through any other). What the pull left under a name that is not a
// copy of what was listed is taken back; every file not confirmed is counted and logged with rsync's
// own reason where it gave one.
struct SSHConfirmation {
    StationFiles &files;
    const QString &name;
    const QString &sourceFolder;
    const LetterCase::Disk &disk;
    const SSHPull::Outcome &pulled;
    CopySummary &summary;
    // The confirmed copies join the delete candidates, and the names copied now.
    QList<StationEntry> &deleteCandidates;
    QSet<QString> &copiedNow;

    // Sets summary.cancelled when the stop flag is up. False, with the summary's failure, when no file
    // list could be written at all: the run ends there.
    bool run(const QList<StationEntry> &toCopy, const CancelFlag &cancel);

private:
    void logKeptFiles(const LocalTree &local, const QList<StationEntry> &toCopy);
    void confirm(const LocalTree &local, qsizetype index, const StationEntry &entry,
                 const QList<QStringList> &errorLinesOf);
    // What rsync said of the file, or of its transfer.
    QString rsyncSaid(qsizetype index, const StationEntry &entry, const QList<QStringList> &errorLinesOf);
    // Only when no transfer went through at all is it the source's failure rather than its files'.
    void failWhenNothingWentThrough();
};
