#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One local or mounted source folder of a run: what to copy from where into which archive folder.
// A file at relative path P below `source` is backed up to
// `destinationRoot` / (`folderName` or the last component of `source`) / P.
struct CopyJob {
    // The source's label; every log line about it begins with it and ": ".
    QString name;
    // Absolute path of the source folder.
    QString source;
    // Absolute path of the archive folder (the destination).
    QString destinationRoot;
    // The smb:// share the source folder must be on; absent for a local folder.
    std::optional<QString> expectedShare;
    // The file-system number of the source folder recorded when it was chosen.
    std::optional<quint64> expectedFolderID;
    // This source's folder inside the archive; absent means the source folder's own name.
    std::optional<QString> folderName;
    // The same identity for the destination, when its slot recorded one: an empty mount point left by an
    // unmounted share must not be taken for the archive.
    std::optional<QString> destinationShare;
    std::optional<quint64> destinationFolderID;
};
