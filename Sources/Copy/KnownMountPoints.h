#pragma once

#include <functional>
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
        // The accounts (/etc/passwd): "/media/<name>" is an account's media folder only for an account.
        std::string accounts;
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
    // One line of the mount table.
    struct Mount {
        std::string mountPoint;
        std::string source;
        std::string type;
        // "major:minor" of the file system.
        std::string device;
        friend bool operator==(const Mount &, const Mount &) = default;
    };
    // The mount that holds the full, link-free `path`: of the lines with the longest mount point at or
    // above it, the last (a later mount over the same folder hides the earlier one).
    static std::optional<Mount> mountHolding(const std::string &path, const std::string &mountInfo);
    // Whether the mount is of the file system "/" is mounted from (the root file system, also where it
    // is mounted again elsewhere). Without a line for "/" every mount may be it.
    static bool isSystemDisk(const Mount &mount, const std::string &mountInfo);
    // The full path with links followed as the kernel would on this computer, the folders that are there
    // resolved and the rest kept as written; the path itself when nothing of it can be resolved.
    static std::string resolvedHere(const std::string &path);
    // The same by a resolver of the folders that are there (nothing for one that is not), from the
    // path itself up to "/".
    static std::string
    resolvedBy(const std::string &path,
               const std::function<std::optional<std::string>(const std::string &)> &resolve);

    // A mount unit's file name for a mount point ("media-Photos.mount"), as systemd escapes paths.
    static std::string unitName(const std::string &mountPoint);
    // The mount point of a mount unit's file name; nothing for another kind of unit.
    static std::optional<std::string> unitMountPoint(const std::string &unitFileName);
    // The folders above and at `path`, outermost first ("/a", "/a/b" for "/a/b").
    static std::vector<std::string> foldersDownTo(const std::string &path);

    static constexpr std::size_t kLargestFstab = 1 << 20;
    static constexpr std::size_t kLargestMountTable = 16 * 1024 * 1024;
};
