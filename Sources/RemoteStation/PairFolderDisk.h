#pragma once

#include "Copy/KnownMountPoints.h"

#include <QString>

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
// The folder's mark: the one it carries (stations that choose one folder share it), else a new one
// written into it. Throws PairError for a mark that can't be read or written.
QString markFolder(PairingFiles &files, const QString &stationFolder, const QString &displayName);

} // namespace PairFolderDisk
