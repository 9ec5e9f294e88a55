#pragma once

#include "Copy/ArchiveNameList.h"

#include <QString>

#include <string>

// Names in an archive folder as the disk really holds them. A disk that ignores letter case (exFAT, NTFS
// under Windows, many shares) answers a look-up of "img_1.jpg" with the entry "IMG_1.JPG": reached by
// name, that entry seems to be the file's own backup although it is another photo's. Only the folder's
// listing tells which name an entry really has.
namespace ArchiveNames {

// The error text of a name that the archive disk takes for another name already there.
QString clashText(const std::string &name, const std::string &twin);

// The error text of a path whose last name the archive disk would list only in lower case, as `shown`,
// so that no listing tells it from the path of that spelling.
QString unshownText(const std::string &path, const std::string &shown);

// The error text of a name that the archive disk takes for another name archived in the same run.
QString clashInRunText(const std::string &name, const std::string &twin);

} // namespace ArchiveNames
