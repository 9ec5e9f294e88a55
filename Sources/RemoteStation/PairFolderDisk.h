#pragma once

#include "Copy/KnownMountPoints.h"

#include <QString>

#include <functional>
#include <optional>

class PairingFiles;

// What pairing asks of the station folder's disk on the Backup Station before it makes anything there,
// through the pairing's own file access: whether the folder lies in a mount point that Backup Station
// knows with nothing mounted at it, and the mark that makes the folder this archive's.
namespace PairFolderDisk {

// The words why the station folder can't be made or used there, or nothing. `mounts` names where the
// Backup Station keeps its fstab and mount units.
std::optional<QString> missingDiskProblem(PairingFiles &files, const QString &stationFolder,
                                          const QString &displayName,
                                          const KnownMountPoints::Sources &mounts);
// What the station folder's record of its disk (in the Backup Station account's home) lets a pairing do.
// A folder held to a disk of its own is paired into only while that disk holds it; a disk of its own
// there now in its place is the person's move to that disk, and the record is chosen anew. A folder
// that would land on the system disk instead is refused ("connect the disk … first"). A record that
// can't be read is refused the same way, unless a disk of its own holds the folder now.
struct Hold {
    // Why not; empty when the pairing goes on.
    QString problem;
    // The record names the disk that holds the folder now and the mark it carries: it stays as it is.
    bool keepRecord = false;
    // The folder's disk now (its mount point), for the log, when the record is chosen anew for a move.
    QString movedTo;
};
Hold heldDisk(PairingFiles &files, const QString &stationFolder, const QString &displayName);

// Where the station folder would be made new inside an empty folder of the system disk — what the mount
// point of a disk that is not plugged in looks like — the question for the person; nothing otherwise.
std::optional<QString> newFolderOnSystemDiskQuestion(PairingFiles &files, const QString &stationFolder,
                                                     const QString &displayName);

// Everything pairing asks of the folder's disk before it makes anything, in order: missingDiskProblem,
// heldDisk, and the question of newFolderOnSystemDiskQuestion, put to `makeNewFolder` (no answer is no).
// Throws PairError with the words of the first that stops the pairing.
void checkBeforeMaking(PairingFiles &files, const QString &stationFolder, const QString &displayName,
                       const KnownMountPoints::Sources &mounts,
                       const std::function<bool(const QString &question)> &makeNewFolder,
                       const std::function<void(const QString &)> &log);

// The folder's mark: the one it carries (stations that choose one folder share it), else a new one
// written into it. Throws PairError for a mark that can't be read or written.
QString markFolder(PairingFiles &files, const QString &stationFolder, const QString &displayName);

} // namespace PairFolderDisk
