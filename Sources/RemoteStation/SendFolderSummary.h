#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What sending one folder came to. Every count starts at 0.
struct SendFolderSummary {
    static inline const QString diskFullText =
        QStringLiteral("the Backup Station’s disk is full — free space there, then send again");

    // Sent in this run and confirmed by the Backup Station's listing afterwards.
    qint64 sent = 0;
    qint64 sentBytes = 0;
    qint64 alreadyThere = 0;
    qint64 tooNew = 0;
    // The Backup Station's copy is newer: neither sent nor deleted.
    qint64 backupNewer = 0;
    qint64 deleted = 0;
    qint64 foldersRemoved = 0;
    qint64 errors = 0;
    bool cancelled = false;
    // Sent and confirmed over a different file of the same name on the Backup Station, which kept
    // that file aside in its folder for replaced files.
    QStringList replaced;
    // Sent, then replaced at once by another station's file of the same name before the listing could
    // confirm it: the Backup Station keeps this station's copy in its folder for replaced files, and the
    // station keeps its own. Counted among the errors.
    QStringList replacedMeanwhile;
    // Photos of this station whose name the Backup Station's folder holds for another photo: archived in
    // this run in the station's own folder there (`apartFolder`), beside the other.
    QStringList keptApart;
    QString apartFolder;
    // Photos of that kind that could not be archived there; each is an error too, and stays here.
    QStringList notArchived;
    // Of those two, the photos listed there with their size and time but other bytes: another station's
    // photo, or a copy damaged there, which nothing here can tell apart; said as such. That one is left
    // as it is.
    QStringList otherBytes;
    // Why the Backup Station's receive helper refused the transfer, in its own words.
    std::optional<QString> refusal;
    // The Backup Station's rsync ran out of room on its disk: what was not sent waits for space there.
    bool backupStationDiskFull = false;
    // What the Backup Station's receive helper said of its record of which station placed which photo.
    std::optional<QString> backupStationRecord;
    // The Backup Station's receive ended while it placed what it was sent, in the link's words.
    std::optional<QString> receiveEnded;
    // Why the folder could not be worked on at all.
    std::optional<QString> failure;

    // "FAILED — <failure>", else the counts joined by ", ", then the names that met another file and
    // the Backup Station's refusal; a full disk there is said first.
    QString text() const;
    // A failure text or at least one per-file error.
    bool hasProblem() const { return failure.has_value() || errors > 0; }

    friend bool operator==(const SendFolderSummary &, const SendFolderSummary &) = default;
};
