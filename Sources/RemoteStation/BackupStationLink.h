#pragma once

#include "RemoteStation/LinkError.h"
#include "RemoteStation/RemoteFileInfo.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class CancelFlag;

// What a send run needs of the Backup Station. Every operation blocks its thread; callers run
// them off the main thread.
class BackupStationLink {
public:
    struct SendOutcome {
        int status = -1;
        QString error;
        // The Backup Station's receive ended before the send was over (while it placed what it was sent, or
        // killed in the middle of the transfer); `error` says so first.
        bool receiveEnded = false;
        // The receive ended (killed, its connection gone) once it had told that it was done placing what
        // it was sent: nothing of the send was lost in the middle; `error` says so first.
        bool endedAfterPlacing = false;
        // The receive told of its placing, as every Backup Station that places arrivals itself does: the
        // files it said it kept aside are then all that the send replaced there.
        bool placingTold = false;
        // What the receive told, once it had placed everything, of what stands under the names sent: the
        // named listing of those names, taken at that moment.
        std::optional<StationListing> arrived = std::nullopt;
    };

    virtual ~BackupStationLink() = default;

    // The files below a folder of the station folder (empty: the station folder itself), by their
    // path relative to it. Throws LinkError.
    virtual StationListing listFiles(const QString &folder) = 0;
    // The entries of listFiles that the paths name, and no others: what a send asks about its own
    // files costs those files, however much else the folder holds. Throws LinkError.
    virtual StationListing listNamed(const QString &folder, const QStringList &rels) {
        Q_UNUSED(rels);
        return listFiles(folder);
    }
    // The SHA-256 (lowercase hex) of the bytes each named file below the folder holds on the Backup
    // Station, read there; a file that is missing, no regular file or reached through a link has none.
    // `bytes` is about how much the files hold, for the time it may take. Throws LinkError.
    virtual QHash<QString, QByteArray> contentHashes(const QString &folder, const QStringList &rels,
                                                     qint64 bytes) = 0;
    // listFiles and contentHashes in one question, for the files just sent.
    virtual StationListing listFilesWithHashes(const QString &folder, const QStringList &rels, qint64 bytes,
                                               QHash<QString, QByteArray> *hashes) = 0;
    // Sends the files that the list file names from the local folder into the remote folder (empty:
    // the station folder). A set flag ends the transfer. Never throws.
    virtual SendOutcome send(const QString &localFolder, const QString &fileList, const QString &remoteFolder,
                             const CancelFlag *cancel) = 0;
    // Leaves the encoded check-in on the Backup Station. Throws LinkError.
    virtual void writeCheckIn(const QByteArray &checkIn) = 0;
};
