#pragma once

#include <QString>

#include <string>
#include <vector>

// Removes the source folders that deletions emptied, deepest first, and then their emptied parents, up to
// but never including the source folder. A folder holding only ".DS_Store" counts as empty. Only real
// folders below the source folder are removed: nothing is reached through a symbolic link.
namespace FolderPruning {

// Folders by their paths below the source folder held open at `rootFd`; `rootPath` is the source
// folder's path for the log lines. Returns how many were removed.
int removeEmptyBeneath(int rootFd, const std::string &rootPath, const std::vector<std::string> &folders,
                       const QString &name);

// The same with absolute paths (as bytes); the source folder is resolved once, links included, and a
// folder counts when its path lies below the source folder's path as given or as resolved.
int removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                       const QString &name);

} // namespace FolderPruning
