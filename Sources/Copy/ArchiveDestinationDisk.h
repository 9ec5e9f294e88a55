#pragma once

#include "Copy/KnownMountPoints.h"
#include "Copy/StationFolderDisk.h"

#include <optional>
#include <string>

// Which disk the Backup Station's own archive destination is on, recorded while that disk is there. A
// disk the system does not know (no fstab entry, no mount unit, no removable-media folder) leaves, while
// it is away, an empty folder of the system disk at its mount point, and nothing else tells that a disk
// belongs there: a station folder made or received into beneath the destination then would land on the
// system disk. Pairing (over its file access) and the receive tool read this one record the same way, in
// the form of a station folder's record of its disk, and refuse such a folder in the words of a known
// mount point.
//
// The record lives in the Backup Station account's home, beside receive.json: it has to be there exactly
// when the disk is not.
class ArchiveDestinationDisk {
public:
    using Record = StationFolderDisk::Record;

    // Below the home folder.
    static constexpr const char *recordPath = "Library/Application Support/Kestrune/destination-disk";

    // A recorded disk of a destination and nothing else; nothing for any other bytes.
    static std::optional<Record> decode(const std::string &text);
    static std::string encode(const Record &record);

    enum class Found { absent, unreadable, read };
    // The record in `home`: never through a link, never waiting on a pipe.
    static Found read(const std::string &home, Record &record);

    // Records the disk that holds `destination` now, where it can be told to be its disk: the folder is
    // there, in no known mount point with nothing mounted at it, and the record does not name another
    // disk with nothing mounted at its mount point (that disk is away; the folder seen is one of the disk
    // beneath). A record that can't be read is kept as it is. True when the record in `home` names the
    // disk it is on now.
    static bool note(const std::string &home, const std::string &destination,
                     const KnownMountPoints::Sources &mounts = KnownMountPoints::Sources::system());

    // Whether `path` is the destination's folder or lies beneath it.
    static bool holds(const Record &destination, const std::string &path);
    // The destination's disk, when `path` lies at or beneath the destination or anywhere else on that
    // disk (beneath its mount point) and nothing is mounted at the disk's mount point in the mountinfo
    // text (an unreadable table mounts nothing). Both paths are full and link-free.
    static std::optional<KnownMountPoints::Missing>
    missingAt(const std::string &path, const Record &destination, const std::string &mountInfo);
    // Whether `path`, held by the disk `now`, lies beneath the destination on the destination's own disk.
    static bool proves(const Record &destination, const std::string &path,
                       const StationFolderDisk::Identity &now);

    // The words for a record that can't be read.
    static std::string unreadableWords();

    static constexpr std::size_t kLargestRecord = StationFolderDisk::kLargestRecord;
};
