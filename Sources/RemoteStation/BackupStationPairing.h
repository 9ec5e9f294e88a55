#pragma once

#include "RemoteStation/BackupStationTarget.h"
#include "RemoteStation/PairError.h"

#include <QString>

#include <optional>

class PairingFiles;
class SSHBackupStationLink;
struct AppBundle;

// Pairing makes one Backup Station accept one Remote Station: over the account's own SFTP login it
// installs the receive helper, makes the station folder and adds the station key to authorized_keys
// on a line that lets the key run nothing but the helper for one station name and one folder.
namespace BackupStationPairing {

// The receive helper's text: the bundle's "receive-push.sh", else the copy built into the program.
// Throws PairError when there is none.
QString helperScript(const AppBundle &bundle);
// The copy built into the program; empty when it is missing.
QString builtInHelperScript();

std::optional<QString> nameAndFolderProblem(const QString &stationName, const QString &folder);
std::optional<QString> folderPlacementProblem(const QString &folder);
// A home folder that could not stand inside the quotes of the restricted line.
std::optional<QString> homeFolderProblem(const QString &home, const QString &displayName);

// command="/bin/sh '<helper>' '<station name>' '<folder>'",restrict <key body> kestrune-station:<name>
QString restrictedLine(const QString &helperPath, const QString &stationName, const QString &folder,
                       const QString &keyBody);
// The authorized_keys text with this station's line in place, or nothing when it already is.
std::optional<QString> updatedAuthorizedKeys(const QString &existing, const QString &line,
                                             const QString &key);

// Runs the installation steps; returns the helper's path. Throws PairError for its own checks and
// passes every failure of the files on unchanged.
QString pair(PairingFiles &files, const BackupStationTarget &target, const QString &stationKey,
             const QString &helper);

// Logs in with the station key through the helper; throws PairError unless that works. Blocks.
void verifyKeyLogin(const SSHBackupStationLink &link);

} // namespace BackupStationPairing
