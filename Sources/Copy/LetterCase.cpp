#include "Copy/LetterCase.h"

#include "Copy/ArchiveNameList.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// File systems whose answer is fixed by their kind; every other one (FUSE drivers, FAT and exFAT, whose
// listings some drivers show in lower case, the kernel's NTFS, CIFS and NFS, whose mount options decide)
// is asked by experiment.
enum class Kind { caseSensitive, caseSensitiveUnlessMarked, unknown };

Kind kindOf(unsigned long type) {
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0xF2F52010: // f2fs
    case 0x01021994: // tmpfs
        return Kind::caseSensitiveUnlessMarked;
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x2FC12FC1: // zfs
        return Kind::caseSensitive;
    default:
        return Kind::unknown;
    }
}

// The name with the case of its ASCII letters turned round; empty when it has none.
std::string swapped(const std::string &name) {
    std::string out = name;
    bool changed = false;
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            changed = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            changed = true;
        }
    }
    return changed ? out : std::string();
}

// Looks entries of the folder up under their names in the other case, without writing anything: a disk
// that folds answers with the entry, one that does not answers that nothing is there.
std::optional<bool> foldsByLooking(int folderFd, const std::vector<std::string> &names) {
    int asked = 0;
    for (const std::string &name : names) {
        const std::string other = swapped(name);
        // A twin under the other spelling is listed in its own right: that entry tells nothing.
        if (other.empty() || ArchiveNames::holds(names, other))
            continue;
        struct stat st {};
        if (::fstatat(folderFd, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        if (++asked == 8)
            break;
    }
    return std::nullopt;
}

// Makes a hidden folder with a name in mixed case, looks it up in the other case and in the listing, and
// removes it (an empty folder that this call made; removing a folder never removes what is in one).
std::optional<LetterCase::Disk> byTrying(int folderFd) {
    static std::atomic<unsigned> counter{0};
    const std::string name =
        ".Kestrune-Case-Question-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    if (::mkdirat(folderFd, name.c_str(), 0700) != 0)
        return std::nullopt;
    LetterCase::Disk disk;
    struct stat st {};
    const std::string other = swapped(name);
    disk.folds = ::fstatat(folderFd, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const std::optional<std::vector<std::string>> names = ArchiveNames::list(folderFd);
    disk.showsNames = names && ArchiveNames::holds(*names, name);
    ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
    // A listing that could not be read tells nothing of what it would show.
    if (!names)
        return std::nullopt;
    return disk;
}

} // namespace

LetterCase::Disk LetterCase::ask(int folderFd, bool mayWrite) {
    struct statfs fs {};
    const Kind kind =
        ::fstatfs(folderFd, &fs) == 0 ? kindOf(static_cast<unsigned long>(fs.f_type)) : Kind::unknown;
    Disk disk;
    switch (kind) {
    case Kind::caseSensitive:
        return disk;
    case Kind::caseSensitiveUnlessMarked: {
        // Folding is a mark on a folder there, inherited by the folders made in it; such a folder lists
        // names as they were given.
        int flags = 0;
        if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0)
            disk.folds = (flags & FS_CASEFOLD_FL) != 0;
        else
            disk.folds = errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL;
        return disk;
    }
    case Kind::unknown:
        break;
    }
    if (mayWrite)
        if (const std::optional<Disk> tried = byTrying(folderFd))
            return *tried;
    disk.folds = true;
    if (const std::optional<std::vector<std::string>> names = ArchiveNames::list(folderFd))
        disk.folds = foldsByLooking(folderFd, *names).value_or(true);
    return disk;
}

bool LetterCase::canShow(const Disk &disk, const std::string &name) {
    return disk.showsNames || ArchiveNames::foldKey(name) == name;
}
