#pragma once

#include "Copy/KnownMountPoints.h"
#include "RemoteStation/BackupStationTarget.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingLock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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
// The receive helper hands its questions about files to the program kestrune-receive, which the
// installed package keeps beside the application on every computer, the Backup Station's included:
// its path here, or empty when there is none.
QString receiveToolPath();
// The helper's text with the path of that program in its "receive_tool=" line; unchanged when the path
// is empty or could not stand in single quotes.
QString withReceiveTool(const QString &helper, const QString &toolPath);

// The longest station name in UTF-8 bytes, the receive helper's own limit: the names it makes from
// the station's name (its kept folder of a send, "<date>_<time>_<name>_<pid>", and the check-in
// record "<name>.json") stay within the 255 bytes of a file name.
inline constexpr qsizetype longestStationNameBytes = 200;
// Why the station name cannot be used, or nothing; the first of nameAndFolderProblem's answers that
// concern the name. Asked where the name is typed, before any login.
std::optional<QString> stationNameProblem(const QString &stationName);
std::optional<QString> nameAndFolderProblem(const QString &stationName, const QString &folder);
std::optional<QString> folderPlacementProblem(const QString &folder);
// A home folder that could not stand inside the quotes of the restricted line.
std::optional<QString> homeFolderProblem(const QString &home, const QString &displayName);

// command="/bin/sh '<helper>' '<station name>' '<folder>'",restrict <key body> kestrune-station:<name>
QString restrictedLine(const QString &helperPath, const QString &stationName, const QString &folder,
                       const QString &keyBody);
// The authorized_keys text with this station's line in place, or nothing when it already is. The
// lines in `alsoReplacing` (other stations' lines the person agreed to replace) go as well.
std::optional<QString> updatedAuthorizedKeys(const QString &existing, const QString &line, const QString &key,
                                             const QStringList &alsoReplacing = {});

// What a pairing changed in authorized_keys, so that a pairing that fails afterwards takes back its
// own line and nothing else.
struct KeyChange {
    QString authorizedKeys;
    // The line put in; empty when the file already had it.
    QString line;
    // This station's earlier lines that the new one took the place of.
    QStringList replaced;
};

// Another station already paired with the account under this station's name, letter case aside
// (an exFAT or NTFS disk keeps one check-in record for "Studio" and "studio"), with another key.
struct Namesake {
    // As that station's line has it.
    QString stationName;
    // Its station folder; empty when its line names none.
    QString folder;
    // When its last check-in there ended, and the computer that sent it; absent without one.
    std::optional<QDateTime> lastCheckIn;
    QString host;
    // Its line in authorized_keys, exactly.
    QString line;

    friend bool operator==(const Namesake &, const Namesake &) = default;
};
// Asked on the pairing's thread, while no lock is held, whether the namesakes' lines may be replaced
// by this station's; no answer is no.
using NamesakeConfirmation = std::function<bool(const QList<Namesake> &)>;

// Asked on the pairing's thread, while no lock is held, whether the station folder may be made new where
// the question says (inside an empty folder of the Backup Station's system disk); no answer is no.
using NewFolderConfirmation = std::function<bool(const QString &question)>;

// The lines of other stations that carry this name, letter case aside, with another key than `key`.
QList<Namesake> namesakesIn(const QString &authorizedKeys, const QString &stationName, const QString &key);
// "“Studio” already sends to Backup Mac from another computer (last check-in …, from …)".
QString namesakeText(const QList<Namesake> &namesakes, const QString &displayName);

// The names this station's key is paired under with the account: the marks of the lines that carry
// the key. A name that a line of another key carries as well (letter case aside: a disk that folds
// case keeps one check-in record for both) is left out, since its record may be the other station's.
QStringList ownNamesIn(const QString &authorizedKeys, const QString &key);

// After a pairing under a new name has logged in: the check-in records this station left under the
// names it was paired under before (its own earlier lines, which the pairing replaced) are removed from
// the folders those lines named, so that the Backup Station no longer lists the old name as a station
// gone quiet. Only names that ownNamesIn gives for the key, and only files that read as check-ins, go.
// Never throws: a record left behind is logged, and the pairing stands.
void removeFormerRecords(PairingFiles &files, const BackupStationTarget &target, const QString &stationKey,
                         const KeyChange &change);

// The lock file that pairings of one account take turns by, inside the helper's folder.
QString lockPath(const QString &home);

// Runs the installation steps; returns the helper's path. Throws PairError for its own checks and
// passes every failure of the files on unchanged. The shared files (the helper, authorized_keys)
// are changed while holding the account's pairing lock, and authorized_keys is read back after
// writing: a line another writer took away again fails the pairing. `change` (when given) learns
// what was written. Another station's line under the same name is replaced only when
// `replaceNamesakes` says yes; otherwise the pairing fails before anything is written. A station folder
// in a mount point the Backup Station knows (`mounts`) with nothing mounted at it fails the pairing
// before anything is made, and so does one held to a disk that is not there (PairFolderDisk::heldDisk). A
// station folder that would be made new inside an empty folder of the system disk is made only when
// `makeNewFolder` says yes.
QString pair(PairingFiles &files, const BackupStationTarget &target, const QString &stationKey,
             const QString &helper, KeyChange *change = nullptr, const PairingLock::Rules &lockRules = {},
             const NamesakeConfirmation &replaceNamesakes = {}, const KnownMountPoints::Sources &mounts = {},
             const NewFolderConfirmation &makeNewFolder = {});

// Takes the line a pairing put in out of authorized_keys again (its earlier lines go back in its
// place), under the pairing lock; every other line stays as it is. Nothing when the pairing added
// none or the line is gone already. Throws what the files throw.
void takeBackKey(PairingFiles &files, const BackupStationTarget &target, const KeyChange &change,
                 const PairingLock::Rules &lockRules = {});

// Logs in with the station key through the helper; throws PairError unless that works. Blocks.
void verifyKeyLogin(const SSHBackupStationLink &link);

} // namespace BackupStationPairing
