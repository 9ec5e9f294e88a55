#pragma once

#include "Copy/CopySummary.h"
#include "Copy/LetterCase.h"
#include "SSH/LocalTree.h"
#include "SSH/SSHStation.h"
#include "SSH/StationEntry.h"
#include "SSH/TransferScratch.h"

#include <QHash>
#include <QList>
#include <QString>

class CancelFlag;
class Fd;
class ProgressRelay;
class ReplacedKeeper;
class StationFiles;
struct SSHRunLink;

// The pull of an SSH collection: everything to copy comes over in one rsync transfer into the source
// folder under the archive, the archive files it replaces kept aside. What it leaves here is what the
// confirmation needs to tell each file's copy from what was there before and to name why one failed.
struct SSHPull {
    // One rsync run of a part of the list and how many files it carried.
    struct Transfer {
        SSHStation::RsyncResult result;
        qsizetype files = 0;
    };

    // What the pull leaves for the confirmation.
    struct Outcome {
        // What the archive held before, so that only what this transfer wrote is ever taken back.
        QHash<QString, LocalTree::FileInfo> before;
        // Where the transfer moves the archive's earlier files; empty when no kept folder could be made.
        QString keptFolder;
        QList<Transfer> transfers;
        // Each entry's transfer, by index into `transfers`.
        QHash<qsizetype, qsizetype> transferOf;
        // Why a file list could not be written, when one could not.
        QString listProblem;
        // Where rsync writes each file until it is whole; removed when the transfer ends.
        TransferScratch scratch;
    };

    StationFiles &files;
    const QString &name;
    const QString &sourceFolder;
    const LetterCase::Disk &disk;
    const CancelFlag &cancel;
    const SSHRunLink &link;
    CopySummary &summary;
    Outcome &outcome;

    // Names this system cannot hold are reported now and never handed to rsync, where one of them would
    // end the whole transfer.
    static void dropNamesTooLong(const QString &name, const QString &sourceFolder,
                                 QList<StationEntry> &toCopy, CopySummary &summary);

    // Makes the source folder, notes what it holds, reserves the kept folder and makes the transfer's own
    // folder for rsync's temporary files; the files that would replace one are not copied where no kept
    // folder can be made. False, with the summary's failure, when the source folder or the transfer's
    // folder cannot be made.
    bool prepare(QList<StationEntry> &toCopy, const QString &destinationRoot, const Fd &destinationFd,
                 const ReplacedKeeper &keeper);
    void transfer(const QList<StationEntry> &toCopy, ProgressRelay &relay);
};
