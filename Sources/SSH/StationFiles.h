#pragma once

#include "SSH/StationEntry.h"
#include "Settings/SSHTarget.h"

#include <QList>
#include <QStringList>

#include <optional>

// What the collection of an SSH source needs of the station folder. Every operation blocks and may
// throw; they are called from the source's worker thread only.
class StationFiles {
public:
    virtual ~StationFiles() = default;

    // The station; also the target of the rsync pull.
    virtual const SSHTarget &target() const = 0;
    // Every regular file below the station folder (links are never followed). Names that could not
    // stand as a local file name (empty, or holding "/" or NUL) are left out and, when asked for,
    // reported in `unusable` (the folder's relative path, "/" and the name).
    virtual QList<StationEntry> listFiles(QStringList *unusable = nullptr) = 0;
    // The file's current size and date; nothing when it is gone or no longer a regular file.
    virtual std::optional<StationEntry> info(const QString &rel) = 0;
    virtual void deleteFile(const QString &rel) = 0;
    // Removes a folder that holds nothing but ".DS_Store" files; true when removed.
    virtual bool removeFolderIfEmpty(const QString &rel) = 0;
};
