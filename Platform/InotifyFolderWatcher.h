#pragma once

#include "Platform/FolderWatcher.h"

// Folder watches through inotify (QFileSystemWatcher): a watch signals when entries of the folder
// are added, removed or renamed, and when the folder itself changes.
class InotifyFolderWatcher : public FolderWatcher {
public:
    std::unique_ptr<FolderWatch> watch(const QString &folder) override;
};
