#pragma once

#include <QString>
#include <QStringList>

// The order in which emptied station folders are tried for removal: children before parents.
namespace DeepestFirst {

// The number of non-empty "/"-separated components, counted over whole characters: a "/" that a
// combining mark follows belongs to that character and separates nothing.
int pathDepth(const QString &path);
// Deepest first; stable among paths of equal depth.
void sortDeepestFirst(QStringList &paths);
// The folder that holds the relative path; empty for one in the station folder itself.
QString parentFolderOf(const QString &rel);

} // namespace DeepestFirst
