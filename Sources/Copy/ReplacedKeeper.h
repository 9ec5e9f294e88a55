#pragma once

#include "Copy/CopyError.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Where a backup keeps the archive files it replaces. An archive file may be the only copy left of a photo
// whose original was deleted after its backup, so a copy that replaces it first moves it aside, by one
// rename on the same disk, into the destination's kept folder, where the receive helper keeps what
// stations' sends replace:
//     <destination>/.kestrune-replaced/<date>_<time>_<archive folder>_backup/<archive folder>/<path>
// Each source of a run takes a run folder of its own ("…_backup-2" and on when the name is taken), so
// that no other writer (rsync replaces what it finds in its backup folder) ever meets its kept files.
// Safe to use from several copies at once.
class ReplacedKeeper {
public:
    // One file moved aside.
    struct Kept {
        // Its path below the destination folder.
        std::string rel;
        // Its name there (the file's own, unless that was taken).
        std::string name;
        qint64 bytes = 0;
    };

    // `destinationRootFd` stays open for the keeper's life; `archiveName` is the archive folder's name in it.
    ReplacedKeeper(int destinationRootFd, std::string destinationRoot, std::string archiveName,
                   const QDateTime &runTime);

    // "<yyyy-MM-dd>_<HHmmss>_<archive folder>_backup", the time in UTC.
    static QString runFolderName(const QDateTime &runTime, const QString &archiveName);

    // Makes this source's run folder, unless made already; its archive folder's path in it, below the
    // destination (".kestrune-replaced/<run folder>/<archive folder>"), or the error.
    std::optional<CopyError> reserve(std::string &keptArchiveRel) const;
    // Moves the file `name` of the archive folder `dirFd` (at `folderRel` below the archive folder) into
    // the kept folder. Nothing under the name: nothing moved and no error. Anything there but a regular
    // file stays where it is and is the error: a link is neither followed nor taken for a photo.
    std::optional<CopyError> setAside(int dirFd, const std::string &folderRel, const char *name,
                                      std::optional<Kept> &kept) const;
    // Moves a file set aside back under `name` while no entry answers to it; true when it went back.
    bool putBack(int dirFd, const char *name, const Kept &kept) const;
    // Removes the folders this keeper made that hold nothing (a copy that failed put its file back).
    void removeEmptyFolders() const;
    // The kept file's full path, for the log.
    std::string pathOf(const Kept &kept) const;

private:
    int destinationRootFd_;
    std::string destinationRoot_;
    std::string archiveName_;
    QDateTime runTime_;
    mutable std::mutex lock_;
    // ".kestrune-replaced/<run folder>" once made.
    mutable std::optional<std::string> runRel_;
    // The folders made, below the destination, in the order made.
    mutable std::vector<std::string> made_;
};
