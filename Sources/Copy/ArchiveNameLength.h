#pragma once

#include <QString>

#include <optional>
#include <string>

// How long a name the archive disk takes, and the words for a name it refuses as too long. Disks made
// for other systems (exFAT, NTFS, FAT) count a name in UTF-16 characters; the others in bytes.
namespace ArchiveNameLength {

// What a name's length is measured in on a disk of this kind ("exFAT", "ext4", …).
bool countsCharacters(const QString &diskKind);

// The words for `name` refused as too long by the folder's disk: its length and the disk's limit, each in
// the disk's own measure. `diskKind` as FileSystemKind names it, empty when unknown.
QString tooLongText(const std::string &name, long limit, const QString &diskKind);

// The same, asking the folder's disk for its limit and kind; nothing when the disk does not say its limit.
std::optional<QString> tooLongTextAt(int folderFd, const std::string &name);

} // namespace ArchiveNameLength
