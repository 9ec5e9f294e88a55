#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

// Names in an archive folder as the disk really holds them. A disk that ignores letter case (exFAT, NTFS
// under Windows, many shares) answers a look-up of "img_1.jpg" with the entry "IMG_1.JPG": reached by
// name, that entry seems to be the file's own backup although it is another photo's. Only the folder's
// listing tells which name an entry really has.
namespace ArchiveNames {

// The folder's entries, byte for byte, sorted; nothing (with errno set) when it cannot be listed.
std::optional<std::vector<std::string>> list(int folderFd);

// Whether `name` is one of the sorted names.
bool holds(const std::vector<std::string> &sorted, const std::string &name);

// A key under which names that some disk takes for one name are equal: letter case folded, accents
// composed. It only picks the entry to name in a message or the copies to keep apart; whether two
// names really are one is decided by the disk alone.
std::string foldKey(const std::string &name);

// The first of the sorted names, other than `name` itself, that shares its fold key; empty when none.
std::string twinOf(const std::vector<std::string> &sorted, const std::string &name);

// The error text of a name that the archive disk takes for another name already there.
QString clashText(const std::string &name, const std::string &twin);

// The error text of a path whose last name the archive disk would list only in lower case, as `shown`,
// so that no listing tells it from the path of that spelling.
QString unshownText(const std::string &path, const std::string &shown);

// The error text of a name that the archive disk takes for another name archived in the same run.
QString clashInRunText(const std::string &name, const std::string &twin);

} // namespace ArchiveNames
