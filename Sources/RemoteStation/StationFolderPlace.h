#pragma once

#include <QString>

#include <optional>

class PairingFiles;

// Where a station folder chosen for a pairing will be on the Backup Station, as the pairing sheet shows it
// at the folder step: the disk that holds it (or will, once made), with its size and free space, and the
// question pairing asks before it makes the folder new inside an empty folder of the system disk.
struct StationFolderPlace {
    // "the system disk", "the disk “Archive”", or "the disk mounted at /mnt/archive".
    QString disk;
    bool systemDisk = false;
    std::optional<quint64> size;
    std::optional<quint64> free;
    // PairFolderDisk's question, where pairing asks one.
    std::optional<QString> newFolderQuestion;

    // "The station folder will be on the system disk of Backup Mac (250 GB, 78 GB free)."
    QString text(const QString &displayName) const;

    // Read through the pairing's file access; nothing where the Backup Station's mount table can't be read.
    static std::optional<StationFolderPlace> of(PairingFiles &files, const QString &stationFolder,
                                                const QString &displayName);

    friend bool operator==(const StationFolderPlace &, const StationFolderPlace &) = default;
};
