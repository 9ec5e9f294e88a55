#pragma once

#include <QString>

#include <string>
#include <vector>

// Removes the source folders that deletions emptied, deepest first, and then their emptied parents.
namespace FolderPruning {

// Folders and root are absolute paths as bytes; never the root itself nor anything outside it.
int removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                       const QString &name);

} // namespace FolderPruning
