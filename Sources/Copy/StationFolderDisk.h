#pragma once

#include "Copy/Fd.h"
#include "Copy/KnownMountPoints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Which disk a station folder belongs to, and whether what stands at its path now is on that disk. An
// archive disk that is not mounted leaves its mount point as an empty folder of the system disk, and a
// folder below it simply missing: a receive that took either for the station folder would put photos on
// the system disk (or under the mount point, hidden once the disk is back) and the station would delete
// its originals. So pairing notes that the folder was chosen, the first look at it afterwards records the
// file system that holds it, and every receive, sums answer and check-in asks here first and is refused,
// in words that name the disk, when the folder is missing or stands on another file system.
//
// The record lives in the Backup Station account's home, not on the disk: it has to be there exactly
// when the disk is not. A file system is known by its UUID where it has one (udev's record of the device,
// else the device's own first blocks); one without (tmpfs, some network mounts) by its type, its source
// and its mount point together.
class StationFolderDisk {
public:
    struct Identity {
        std::string uuid;
        std::string label;
        // blkid's name of what the device holds ("exfat", "ntfs", "ext4"), else the mount table's type.
        std::string type;
        std::string source;
        std::string mountPoint;

        bool sameDisk(const Identity &other) const;
        // "the disk "Photos" (exFAT, UUID 1A2B-3C4D)", or by its mount point where it has no UUID.
        std::string described() const;
        // "the disk "Photos"", else as described().
        std::string named() const;
        friend bool operator==(const Identity &, const Identity &) = default;
    };

    // What the home holds for one station folder: chosen by a pairing and not yet looked at, or its disk.
    struct Record {
        enum class State { chosen, recorded };
        State state = State::chosen;
        std::string folder;
        Identity disk;
        // The folder's mark (StationFolderMark); empty in a record older than marks.
        std::string mark;
        friend bool operator==(const Record &, const Record &) = default;
    };

    // Below the home folder.
    static constexpr const char *recordFolder = "Library/Application Support/Kestrune/station-disks";
    // The largest record read; a real one is a few hundred bytes.
    static constexpr std::size_t kLargestRecord = 16384;

    // The file system that holds the open folder, as the mount table and the device tell it; nothing
    // when the mount table does not list it.
    static std::optional<Identity> of(int folderFd);
    // The same from a mountinfo text: the line of that mount id (0: unknown), else the last of that
    // device number; the UUID, label and device type from `deviceFacts` of the line's source.
    static std::optional<Identity> fromMountTable(const std::string &mountInfo, std::uint64_t mountId,
                                                  dev_t device);

    // The record's file name for a station folder: the SHA-256 of its path, in hex, so that any path has
    // one of a fixed length and no two share it.
    static std::string recordName(const std::string &folder);
    static std::string encode(const Record &record);
    static std::optional<Record> decode(const std::string &text);

    // The station folder, opened, when it stands on its disk and carries its mark; otherwise why not, in
    // words for the station that asked. `home` holds the records; a folder chosen by a pairing gets its
    // disk recorded now, and one of a pairing older than marks gets its mark where its disk is proven (the
    // UUID its record names, a disk with a UUID other than the system disk, or the disk recorded for the
    // Backup Station's destination it lies beneath), never from what lies in the folder alone. Nothing is
    // taken inside a known mount point with nothing mounted at it, nor beneath the destination while its
    // disk is away. For writing, a disk mounted read-only is refused too.
    struct Opened {
        Fd folder;
        std::string problem;
    };
    enum class Use { read, write };
    static Opened open(const std::string &root, const std::string &home, Use use = Use::read,
                       const KnownMountPoints::Sources &mounts = KnownMountPoints::Sources::system());
    // The same for the account this program runs as (its HOME; none there: every folder is refused).
    static Opened open(const std::string &root, Use use);

    // The record a pairing leaves in `home` for a folder it chose, with the folder's mark; false when
    // it can't be written. The receive tool records the disk at its first look.
    static bool noteChosen(const std::string &home, const std::string &folder, const std::string &mark);
    // Where the disk of that identity (by its UUID) is mounted other than at its recorded mount point.
    static std::optional<std::string> mountedElsewhere(const Identity &disk);

    // The disk a station folder is held to, for the Backup Station's own window: "the system disk", or the
    // recorded disk described; empty while none is recorded (or the record can't be read).
    static std::string heldTo(const std::string &folder, const std::string &home);
    // What a station folder's record says now, for the Backup Station's own window: empty when its disk
    // is there (or it has none recorded yet), else the same words a station gets.
    static std::string problemOf(const std::string &root, const std::string &home);

    // Every station folder with a recorded disk in `home` whose disk is not there now, with the words
    // a station gets; at most `kMostRecords` records are looked at.
    struct Gone {
        std::string folder;
        std::string problem;
        // The recorded disk, described; whether it is connected (and only the folder gone from it).
        std::string disk;
        bool diskThere = false;
        friend bool operator==(const Gone &, const Gone &) = default;
    };
    static constexpr std::size_t kMostRecords = 4096;
    static std::vector<Gone> goneIn(const std::string &home);
    // Why a station folder whose mark can't be read is refused, in the one wording the receive and
    // pairing both give: the damaged file goes by the person's hand, then pairing marks the folder anew.
    static std::string damagedMarkWords(const std::string &folder);
    // `text` as the whole of `name` in the open folder, by a temporary file made with `mode` and a rename.
    static bool writeFileAt(int folderFd, const std::string &name, const std::string &text, mode_t mode);

private:
    enum class Found { absent, unreadable, read };
    static Found readRecord(const std::string &home, const std::string &folder, Record &record);
    static bool writeRecord(const std::string &home, const Record &record);
    // The folder's mark checked against the record, or given where the disk is proven (`onArchiveDisk`:
    // beneath the Backup Station's destination, on the disk recorded for it).
    static std::string markProblem(int folderFd, const std::string &home, Record &record, const Identity &now,
                                   bool onArchiveDisk);
    static std::string missingDiskWords(const std::string &root, const Record &record, bool known,
                                        const KnownMountPoints::Missing &missing);
    // The mount that holds the link-free `resolved` path now, where it lies below the recorded disk's mount
    // point: a disk mounted over the folder since, which hides it.
    static std::optional<KnownMountPoints::Mount>
    coveringMount(const Record &record, const std::string &resolved, const std::string &mountInfo);
    static std::string hiddenWords(const std::string &root, const Record &record,
                                   const KnownMountPoints::Mount &over);
    static std::string missingFolderWords(const std::string &root, const Record &record, bool known,
                                          int openError);
    static std::string otherDiskWords(const std::string &root, const Record &record, const Identity &now);
    // The disk that holds "/".
    static bool isSystemDisk(const Identity &disk);
};
