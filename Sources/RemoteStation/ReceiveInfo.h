#pragma once

#include "RemoteStation/BackupStationTarget.h"

#include <QByteArray>
#include <QString>

#include <optional>

class PairingFiles;

// Where a Backup Station's pairing Remote Stations send to: its destination folder and its
// application title line, published as receive.json in its application-support folder.
struct ReceiveInfo {
    QString destination;
    QString appVersion;

    // Home-relative location of the file.
    static inline const QString relativePath =
        QStringLiteral("Library/Application Support/Kestrune/receive.json");

    QByteArray encoded() const;
    static std::optional<ReceiveInfo> decode(const QByteArray &bytes);

    // How the caller meets the look at the destination's disk (its record of which disk holds it): a
    // disk that answers is looked at before the caller goes on, so that no look is left running beside
    // a short-lived program, or the look goes on by itself, as for the application's window, which
    // never waits for a disk, however briefly.
    enum class DiskLook { waitAMoment, aside };

    // Writes the file under the home folder when its content would change; logs, never fails. An
    // absent or empty destination leaves any file as it is.
    static void publish(const std::optional<QString> &destination, const QString &titleLine,
                        const QString &home, DiskLook look = DiskLook::waitAMoment);

    // The Backup Station's destination as its receive.json gives it, or nothing when it has none
    // that can be used. Throws when the connection fails.
    static std::optional<QString> remoteDestination(PairingFiles &files);
    // The target with its station folder filled in from the Backup Station's receive.json when it
    // has none. Throws PairError with the text to show, or the connection's error.
    static BackupStationTarget resolveRemoteRoot(const BackupStationTarget &target, PairingFiles &files);

    friend bool operator==(const ReceiveInfo &, const ReceiveInfo &) = default;
};
