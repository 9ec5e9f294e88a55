#pragma once

#include <string>

// Removal of what the receive side made for itself (a receive's folder of files in the making, an entry
// planted in the check-in folder): through the folder held open, one entry at a time, never through a
// link (a link is removed as the entry it is).
namespace FolderRemoval {

// Removes the entry `name` of the folder open at `dirFd`, with everything below it when it is a folder.
// True when nothing of it is left.
bool removeEntry(int dirFd, const std::string &name);
// Removes the folder held open as `folderFd`, the entry `name` of the folder open at `dirFd`: what it
// holds through `folderFd` itself, and the name only while it still names that folder. True when nothing
// of it is left.
bool removeOpenedFolder(int dirFd, const std::string &name, int folderFd);

} // namespace FolderRemoval
