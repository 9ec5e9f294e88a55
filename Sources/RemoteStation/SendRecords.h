#pragma once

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

// The Backup Station's own folders in an archive: the stations' check-in records, and the files that
// sends replaced. No station sends or lists anything in them.
inline const QString checkInFolderName = QStringLiteral(".kestrune-stations");
inline const QString keptFolderName = QStringLiteral(".kestrune-replaced");
// A component of the relative path is one of those folders.
bool isArchiveBookkeeping(const QString &rel);
// The reason in a refusal of the receive helper found in rsync's error text, if there is one.
std::optional<QString> helperRefusal(const QString &errorText);

struct Classification {
    QList<LocalSendFile> toSend;
    QList<LocalSendFile> alreadyThere;
    qint64 tooNew = 0;
    // The Backup Station's copy is newer: neither sent nor deleted.
    QList<LocalSendFile> backupNewer;
};

Classification classifyForSend(const QList<LocalSendFile> &files, const StationListing &listing,
                               const SendRules &rules);
// Files strictly older than the delete age; none while deleting is off.
QList<LocalSendFile> deletionCandidates(const QList<LocalSendFile> &files, const SendRules &rules);
// Files the listing holds with the same size and a time within the tolerance.
QList<LocalSendFile> confirmedOnBackupStation(const QList<LocalSendFile> &files,
                                              const StationListing &listing);

// "<short version> (<build>)" of the running application, "?" for a part it lacks.
QString appVersionText();
QString appVersionText(const std::optional<QVariantMap> &infoDictionary);

} // namespace SendRecords
