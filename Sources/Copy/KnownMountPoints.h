#pragma once

#include <optional>
#include <string>
#include <vector>

// The folders where a disk belongs: the mount points the system knows (fstab, the administrator's and
// the running system's mount units, the desktop's removable-media folders). While its disk is away such
// a folder is a plain folder of the disk beneath (or missing): whatever is made inside it lands on the
// system disk, and is hidden once the disk is mounted over it. Both pairing (over its file access to the
// Backup Station) and the receive tool ask here whether a station folder lies in one that is not mounted.
class KnownMountPoints {
public:
    // What the answer is made from; the caller reads it, locally or over a connection.
    struct Facts {
        std::string fstab;
        // Mount points named by mount unit files.
        std::vector<std::string> unitMountPoints;
        // The kernel's mount table (mountinfo) as it is now.
        std::string mountInfo;
    };
    // Where the facts are read on this computer.
    struct Sources {
        std::string fstabPath = "/etc/fstab";
        // Units an administrator or the running system made; the packages' own (/usr/lib) include
        // units that are shipped switched off, whose folders are plain folders.
        std::vector<std::string> unitFolders = {"/etc/systemd/system", "/run/systemd/system"};
        // The system's, where the environment names another fstab-like file in KESTRUNE_FSTAB (tests).
        static Sources system();
    };

    // A known mount point with nothing mounted at it.
    struct Missing {
        std::string mountPoint;
        // The disk as the system names it: the label or UUID of fstab's entry, the removable-media
        // folder's name; empty where nothing names it.
        std::string disk;
        // "the disk "Photos"", or "the disk that belongs at <mount point>".
        std::string described() const;
        friend bool operator==(const Missing &, const Missing &) = default;
    };

    // The outermost known mount point at or above the full path `path` that has nothing mounted at it.
    static std::optional<Missing> missingAt(const std::string &path, const Facts &facts);
    static Facts gather(const Sources &sources);

    // fstab's entries that mount a file system at a folder: each mount point with the disk's name.
    struct Entry {
        std::string mountPoint;
        std::string disk;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    static std::vector<Entry> fstabEntries(const std::string &text);
    // The folders the mountinfo text has something mounted at.
    static std::vector<std::string> mountedPoints(const std::string &mountInfo);
    // A mount unit's file name for a mount point ("media-Photos.mount"), as systemd escapes paths.
    static std::string unitName(const std::string &mountPoint);
    // The mount point of a mount unit's file name; nothing for another kind of unit.
    static std::optional<std::string> unitMountPoint(const std::string &unitFileName);
    // The folders above and at `path`, outermost first ("/a", "/a/b" for "/a/b").
    static std::vector<std::string> foldersDownTo(const std::string &path);

    static constexpr std::size_t kLargestFstab = 1 << 20;
    static constexpr std::size_t kLargestMountTable = 16 * 1024 * 1024;
};
