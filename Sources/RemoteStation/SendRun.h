#pragma once

#include "RemoteStation/BackupStationLink.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "RemoteStation/SendFolderSummary.h"
#include "RemoteStation/SendRules.h"
#include "RemoteStation/SendRunResult.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class CancelFlag;
class RemoteStationModel;
class SendFolderTree;

// One send run: every switched-on folder of a Remote Station to its Backup Station, then a
// check-in there. Runs on the send engine's worker thread and blocks it; never throws.
namespace SendRun {

// A progress update: the fraction (none clears it) and the line. Called on the worker thread.
using Progress = std::function<void(std::optional<double> fraction, const QString &line)>;
// Reads the current time; the system clock when empty.
using CurrentTime = std::function<QDateTime()>;

struct Environment {
    Progress progress;
    CurrentTime currentTime;
    // The sending computer's own name for the check-in; this computer's name when empty.
    QString stationHost;
};

SendRunResult runSend(const RemoteStationSettings &settings, BackupStationLink &link,
                      const QString &stationName, const CancelFlag &cancel, const QDateTime &now,
                      const Environment &environment);

// Photos whose name the folder on the Backup Station holds for another station's photo go into the
// station's own folder there, named after `stationName`.
SendFolderSummary sendFolder(const SendFolder &folder, BackupStationLink &link, const SendRules &rules,
                             const CancelFlag &cancel, const Progress &progress, double base, double share,
                             const QString &stationName);

// Removes the remembered folders that deleting emptied (holding nothing or only ".DS_Store"), and
// their parents in turn; the send folder itself stays. Returns how many were removed.
qint64 removeEmptiedFolders(const QSet<QString> &folderRels, const SendFolderTree &tree, const QString &name);

// Progress that each update posts to the model on the main thread as a job of its own; the guard is
// made on the main thread.
Progress postingTo(const QPointer<RemoteStationModel> &model);

// This computer's name as the check-in gives it.
QString thisStationHost();

} // namespace SendRun
