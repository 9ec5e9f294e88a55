#pragma once

#include "Copy/ArchiveBookkeeping.h"
#include "RemoteStation/LocalSendFile.h"
#include "RemoteStation/RemoteFileInfo.h"
#include "RemoteStation/SendRules.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The rules a send run decides with: which local files to send, which the Backup Station already
// holds, which may be deleted and which it confirms. Pure functions of their values; any thread.
// Two modification times count as equal within 2.0 seconds.
namespace SendRecords {

inline constexpr double timeTolerance = 2.0;

// The Backup Station's own folders in an archive (ArchiveBookkeeping holds the one list): the stations'
// check-in records, the files that sends replaced and the files being received. No station sends or
// lists anything in them.
inline const QString checkInFolderName = QString::fromLatin1(ArchiveBookkeeping::checkInFolderName);
inline const QString keptFolderName = QString::fromLatin1(ArchiveBookkeeping::keptFolderName);
// A component of the relative path is one of those folders, whatever its letter case.
bool isArchiveBookkeeping(const QString &rel);
// The reason in a refusal of the receive helper found in rsync's error text, if there is one.
std::optional<QString> helperRefusal(const QString &errorText);

struct Classification {
    QList<LocalSendFile> toSend;
    QList<LocalSendFile> alreadyThere;
    qint64 tooNew = 0;
    // The Backup Station holds another photo under the name, one of another station: its copy is
    // newer, or has another size at the same date. This one is archived apart, never over it.
    QList<LocalSendFile> anotherPhoto;
};

Classification classifyForSend(const QList<LocalSendFile> &files, const StationListing &listing,
                               const SendRules &rules);
// Files strictly older than the delete age; none while deleting is off.
QList<LocalSendFile> deletionCandidates(const QList<LocalSendFile> &files, const SendRules &rules);
// Files the listing holds with the same size and a time within the tolerance.
QList<LocalSendFile> confirmedOnBackupStation(const QList<LocalSendFile> &files,
                                              const StationListing &listing);

// Where a station's photos go when the shared folder holds another photo under their name: a folder
// named after the station inside the station folder, with the send folder's own layout below it.
QString apartFolder(const QString &stationName, const QString &remoteFolder);
// The station name as a folder name: nothing when it can't be one.
bool isUsableApartName(const QString &stationName);

// "<short version> (<build>)" of the running application, "?" for a part it lacks.
QString appVersionText();
QString appVersionText(const std::optional<QVariantMap> &infoDictionary);

} // namespace SendRecords
