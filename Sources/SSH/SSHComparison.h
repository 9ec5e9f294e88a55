#pragma once

#include "Copy/CopySummary.h"
#include "Copy/LetterCase.h"
#include "SSH/StationEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class DryRunCollector;
class LocalTree;

// The decisions of one SSH collection by size and date, like the copy engine's: which listed station
// files are to be copied and which already have their backup. What cannot be decided safely (a name
// that can't be one here, a name the disk takes for another) is counted and logged as an error.
struct SSHComparison {
    // Dates within this many seconds are the same date (file systems and the SFTP listing round them
    // differently).
    static constexpr double tolerance = 2.0;

    static double millisecondsOf(const QDateTime &date);
    static double secondsBetween(const QDateTime &later, const QDateTime &earlier);

    const QString &name;
    // Files listed newer than this (milliseconds since the epoch) are too new to back up yet.
    double tooNewCutoff;
    // Given, a dry run's verdicts go there.
    DryRunCollector *collector;
    CopySummary &summary;
    QList<StationEntry> &toCopy;
    // Files whose backup is there: found unchanged now, or, once confirmed, copied by this run.
    QList<StationEntry> &deleteCandidates;

    // `unusable` and `unlisted` are the listing's names and folders it could not take.
    void compare(const QList<StationEntry> &listed, const QStringList &unusable, const QStringList &unlisted,
                 const QString &sourceFolder, const LetterCase::Disk &disk);

private:
    void decide(LocalTree &local, const StationEntry &entry);
    // Counts and logs the entry when it would land where another of this transfer lands.
    bool plannedClash(LocalTree &local, const StationEntry &entry);
};
