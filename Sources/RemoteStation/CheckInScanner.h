#pragma once

#include "Copy/ArchiveBookkeeping.h"
#include "RemoteStation/PushCheckIn.h"

#include <QList>
#include <QString>
#include <QStringList>

// Finds the check-in records that the receive helper leaves below the destination folder: one file
// "<key>.json" per station in a check-in folder directly inside the root and inside each visible
// sub-folder of the root. Reads the file system only; safe on any thread.
class CheckInScanner {
public:
    struct Found {
        // The file's name without ".json".
        QString key;
        // The name of the folder that holds the check-in folder (the root or a station folder).
        QString folderName;
        // That folder's path.
        QString folder;
        PushCheckIn record;

        friend bool operator==(const Found &, const Found &) = default;
    };

    struct Result {
        // By key, in the order a file manager sorts names.
        QList<Found> found;
        // Keys whose file was read but is no check-in, in plain text order.
        QStringList unreadable;
        // Check-in folders that are there but are no folder (a link, a file): the receive helper
        // refuses every station that sends into that folder until it is a folder again.
        QStringList brokenCheckInFolders;
        // Folders where the receive helper kept files that sends replaced, when they hold any.
        QStringList keptFolders;
        // The bytes of the files in each of them, in the same order.
        QList<qint64> keptBytes;
        // The folders in them, one per send that replaced files.
        QStringList keptSends;
        // Records of which station placed which photo that the receive helper found damaged and kept aside
        // in a station folder's receiving folder, once it began a new one.
        QStringList brokenRecords;
        // Check-in folders found in the Backup Station's own copies of folders (see setCopyFolders),
        // when they hold records: those records list no station.
        QStringList copiedCheckInFolders;
    };

    // Larger files are no check-ins (the helper accepts at most 64 KiB).
    static constexpr qint64 largestRecord = 1 << 20;

    explicit CheckInScanner(
        QString checkInFolder = QString::fromLatin1(ArchiveBookkeeping::checkInFolderName),
        QString keptFolder = QString::fromLatin1(ArchiveBookkeeping::keptFolderName))
        : checkInFolder_(std::move(checkInFolder)), keptFolder_(std::move(keptFolder)) {}

    const QString &checkInFolder() const { return checkInFolder_; }
    // The names of the root's sub-folders that hold the Backup Station's own backups of its sources:
    // a check-in record there is a copy of one made elsewhere (a station folder backed up as a
    // source), never a station that sends here, and a kept folder there is no station folder's.
    void setCopyFolders(QStringList names) { copyFolders_ = std::move(names); }
    Result scan(const QString &root) const;

    // The order a file manager sorts names in: case-insensitive, runs of digits by their value;
    // below zero, zero or above zero.
    static int finderCompare(const QString &a, const QString &b);
    // Ascending in that order, ties broken by plain text order.
    static bool finderOrder(const QString &a, const QString &b);

private:
    QString checkInFolder_;
    QString keptFolder_;
    QStringList copyFolders_;
};
