/*
 * Ties a station folder to the disk that held it, so that an empty mount point or a foreign disk
 * is not taken for the archive. `of` identifies the disk behind an open folder from the mount
 * table and the device's own facts, and a small text file per folder under the account's home
 * keeps that identity together with the folder's mark. `open` compares the two in a fixed order
 * and yields either a folder descriptor or a sentence that says what to do. A record starts as
 * chosen, through `noteChosen`, and becomes recorded at the first `open` that gets through
 * `markProblem`.
 */
#include "Copy/StationFolderDisk.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/ArchiveDestinationDisk.h"
#include "Copy/MountText.h"
#include "Copy/Sha256.h"
#include "Copy/StationFolderMark.h"

#include <blkid/blkid.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A named namespace: the copy library is built in batches, where the helpers of other files meet these.
namespace StationFolderDiskParts {

// `decode` compares this whole line, so a change to its text or its number makes the records
// already on disk unreadable, and `open` then refuses their folders until they are paired again.
constexpr const char *kFirstLine = "kestrune station folder disk 1";
// Far above the mount table of any machine.
constexpr std::size_t kLargestMountTable = 16 * 1024 * 1024;

using MountText::escaped;
using MountText::readAll;
using MountText::split;
using MountText::unescaped;

// For messages only: `sameDisk` compares the raw type, so a changed spelling here never changes
// which disk counts as the same. A type not listed, such as "ext4", is shown as it stands.
std::string shownType(const std::string &type) {
    if (type == "exfat")
        return "exFAT";
    if (type == "ntfs" || type == "ntfs3")
        return "NTFS";
    if (type == "vfat" || type == "msdos")
        return "FAT";
    return type;
}

// What udev recorded of a block device ("E:ID_FS_UUID=…" lines), readable by every account.
void udevFacts(dev_t device, StationFolderDisk::Identity &identity) {
    // Device 8:17 has its facts in /run/udev/data/b8:17.
    const std::string path =
        "/run/udev/data/b" + std::to_string(::major(device)) + ':' + std::to_string(::minor(device));
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    for (const std::string &line : split(readAll(file.get(), 1 << 20), '\n')) {
        // The prefix ends in '=', so "E:ID_FS_UUID=1A2B-3C4D" gives "1A2B-3C4D" while a line of
        // the longer key ID_FS_UUID_ENC does not match. A key that is not there leaves its field
        // as it was.
        const auto take = [&](const char *key, std::string &into) {
            const std::string prefix = std::string("E:") + key + '=';
            if (line.compare(0, prefix.size(), prefix) == 0)
                into = line.substr(prefix.size());
        };
        take("ID_FS_UUID", identity.uuid);
        take("ID_FS_LABEL", identity.label);
        take("ID_FS_TYPE", identity.type);
    }
}

// The device's own first blocks, where this account may read them; nothing is written anywhere.
void probedFacts(const std::string &path, StationFolderDisk::Identity &identity) {
    blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
    if (!probe)
        return;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    // Zero means one clear result. When nothing is found, or when several signatures contradict
    // each other, the fields stay empty rather than take a guess.
    if (blkid_do_safeprobe(probe) == 0) {
        // The value found points into the probe's own memory, so it is copied into the string
        // before the probe is freed below.
        const auto take = [&](const char *key, std::string &into) {
            const char *value = nullptr;
            if (blkid_probe_lookup_value(probe, key, &value, nullptr) == 0 && value)
                into = value;
        };
        take("UUID", identity.uuid);
        take("LABEL", identity.label);
        take("TYPE", identity.type);
    }
    blkid_free_probe(probe);
}

// The UUID, label and type of the block device a mount names as its source: only the very device the
// file system lies on (for a kernel driver its device number is the mount's; a FUSE driver's mount
// has a number of its own and names its device as the source).
void deviceFacts(const std::string &source, dev_t mountDevice, bool fuseOnDevice,
                 StationFolderDisk::Identity &identity) {
    struct stat node {};
    // `stat` follows links, so a /dev/mapper name reaches its device node. A source that is no
    // block device, such as "tmpfs" or "server:/share", keeps only what the mount table said, with
    // an empty UUID.
    if (source.compare(0, 5, "/dev/") != 0 || ::stat(source.c_str(), &node) != 0 || !S_ISBLK(node.st_mode))
        return;
    // A node whose number differs from the mount's may be another device that now bears the name.
    // Its UUID would then be recorded for the wrong disk, so none is taken.
    if (!fuseOnDevice && node.st_rdev != mountDevice)
        return;
    StationFolderDisk::Identity facts;
    udevFacts(node.st_rdev, facts);
    // The probe needs read access to the raw device, which an ordinary account often lacks, so it
    // is only the second choice after udev's record.
    if (facts.uuid.empty())
        probedFacts(source, facts);
    identity.uuid = facts.uuid;
    identity.label = facts.label;
    // The type from the mount table stays unless the device tells a better one: a "fuseblk" mount
    // becomes "ntfs" where the device says so, and stays "fuseblk" where nothing could be read.
    if (!facts.type.empty())
        identity.type = facts.type;
}

bool makeFolder(const std::string &path, mode_t mode) {
    // A name that exists already is fine only if it leads to a folder, which the `stat` below
    // settles. An existing folder keeps the mode it has.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the records, made when missing; private, as the account's other records.
Fd openRecordFolder(const std::string &home, bool make) {
    std::string path = home;
    // The path grows by one part per turn, so each parent is there before its child is made. Only
    // the last folder, which holds the records, gets mode 0700. Without `make` nothing is created,
    // and a missing folder shows as ENOENT from the `open` below, which `readRecord` takes for "no
    // record".
    for (const char *part : {"/Library", "/Application Support", "/Kestrune", "/station-disks"}) {
        path += part;
        if (make && !makeFolder(path, std::string(part) == "/station-disks" ? 0700 : 0755))
            return Fd();
    }
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Stands in for a missing record in `open`: a folder that already has the check-in folder has
// received sends before. A link of that name does not count, as it could lead to another disk.
bool holdsEarlierSends(int folderFd) {
    struct stat st {};
    return ::fstatat(folderFd, ArchiveBookkeeping::checkInFolderName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

// The nearest folder above a missing one that is there, is on that disk.
bool diskBeneathIs(const std::string &root, const StationFolderDisk::Identity &disk) {
    std::string path = root;
    // Bounded by the path's own components.
    while (path.size() > 1) {
        // For "/mnt/a/b" this tries "/mnt/a", "/mnt" and "/" in turn, never the missing folder
        // itself.
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
        Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid())
            continue;
        // The first folder that opens decides, even when the answer is no. Going on upwards would
        // end at "/" and compare against a disk that the missing folder was not directly on.
        const std::optional<StationFolderDisk::Identity> there = StationFolderDisk::of(folder.get());
        return there && there->sameDisk(disk);
    }
    return false;
}

const char *kAfterMoving = "if the archive was moved on purpose, pair this station again";

} // namespace StationFolderDiskParts

using namespace StationFolderDiskParts;

bool StationFolderDisk::Identity::sameDisk(const Identity &other) const {
    // A UUID on either side settles it alone, so a disk recorded at /media/a and now mounted at
    // /mnt/b is the same disk, while one with a UUID never equals one without.
    if (!uuid.empty() || !other.uuid.empty())
        return uuid == other.uuid;
    // Without UUIDs the mount point is part of the identity, so the same share mounted elsewhere
    // counts as another disk. The label is not compared.
    return type == other.type && source == other.source && mountPoint == other.mountPoint;
}

// Gives for example: the disk "Backup" (exFAT, UUID 1A2B-3C4D). Without a UUID the mount point and
// source take its place, since they are then what identifies the disk.
std::string StationFolderDisk::Identity::described() const {
    std::string text = "the disk";
    if (!label.empty())
        text += " \"" + label + '"';
    if (!uuid.empty())
        return text + " (" + shownType(type) + ", UUID " + uuid + ')';
    return text + " mounted at " + mountPoint + " (" + shownType(type) + ", " + source + ')';
}

std::string StationFolderDisk::Identity::named() const {
    return label.empty() ? described() : "the disk \"" + label + '"';
}

bool StationFolderDisk::isSystemDisk(const Identity &disk) {
    Fd top(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Looked up anew at each call. If the disk of "/" can't be told, the answer is false, and
    // callers then treat the disk as one that can be away.
    const std::optional<Identity> system = top.valid() ? of(top.get()) : std::nullopt;
    // Without UUIDs, the root file system mounted again elsewhere is still the one of "/".
    return system && (system->sameDisk(disk) || (system->uuid.empty() && disk.uuid.empty() &&
                                                 system->type == disk.type && system->source == disk.source));
}

std::optional<StationFolderDisk::Identity>
StationFolderDisk::fromMountTable(const std::string &mountInfo, std::uint64_t mountId, dev_t device) {
    std::optional<std::vector<std::string>> chosen;
    for (const std::string &line : split(mountInfo, '\n')) {
        // "id parent major:minor root mountpoint options [tags…] - type source superoptions"
        const std::vector<std::string> fields = split(line, ' ');
        // In "36 25 8:17 / /mnt/b rw shared:1 - ext4 /dev/sdb1 rw" the "-" is field 7, so the type
        // is field 8 and the source field 9. The tags before it may be none or several, hence the
        // search, which starts at 6, the earliest place the "-" can have.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (fields.size() < 7 || separator + 2 >= fields.size())
            continue;
        // Id 0 stands for "the kernel gave none", and only then does the device number decide. A
        // given id that no line carries yields nothing, instead of falling back to another mount
        // of the same device.
        const bool sameId = mountId != 0 && fields[0] == std::to_string(mountId);
        const bool sameDevice =
            fields[2] == std::to_string(::major(device)) + ':' + std::to_string(::minor(device));
        if (!sameId && !(mountId == 0 && sameDevice))
            continue;
        chosen = std::vector<std::string>{fields[4], fields[separator + 1], fields[separator + 2]};
        // A mount id is one line; of a device number the last line is the mount on top.
        if (sameId)
            break;
    }
    if (!chosen)
        return std::nullopt;
    Identity identity;
    // Unescaped only now, after the line was split at blanks: the table writes a blank in a path
    // as \040, and undoing that earlier would cut "/mnt/My Disk" into two fields.
    identity.mountPoint = unescaped((*chosen)[0]);
    identity.type = unescaped((*chosen)[1]);
    identity.source = unescaped((*chosen)[2]);
    // Settled before `deviceFacts` runs, because that may replace the type with the one found on
    // the device.
    const bool fuseOnDevice = identity.type == "fuseblk" || identity.type.compare(0, 8, "fuseblk.") == 0;
    deviceFacts(identity.source, device, fuseOnDevice, identity);
    return identity;
}

std::optional<StationFolderDisk::Identity> StationFolderDisk::of(int folderFd) {
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so the answer
    // belongs to the very folder the caller holds, even if its path leads elsewhere by now.
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    const dev_t device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    // The mask tells whether the kernel filled in the mount id. Where it did not, 0 makes
    // `fromMountTable` go by the device number.
    const std::uint64_t mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    Fd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table.valid())
        return std::nullopt;
    return fromMountTable(readAll(table.get(), kLargestMountTable), mountId, device);
}

// The hash turns a path of any length, slashes included, into one file name of 64 hex digits, the
// form `goneIn` looks for. It is taken of the exact text, so "/a/b" and "/a/b/" have separate
// records.
std::string StationFolderDisk::recordName(const std::string &folder) {
    return Sha256::hex(Sha256::of(folder));
}

// One "key value" pair per line after the first line. `decode` cuts at newlines before it
// unescapes, so each free text has to go through `escaped`. A key added here must be added to
// `decode` as well, which refuses keys it doesn't know.
std::string StationFolderDisk::encode(const Record &record) {
    std::string text = std::string(kFirstLine) + '\n';
    text += "folder " + escaped(record.folder) + '\n';
    if (!record.mark.empty())
        text += "mark " + escaped(record.mark) + '\n';
    // A chosen record names no disk yet and ends here; `decode` refuses one that carries any disk
    // line.
    if (record.state == Record::State::chosen)
        return text + "state chosen\n";
    text += "state recorded\n";
    text += "uuid " + escaped(record.disk.uuid) + '\n';
    text += "label " + escaped(record.disk.label) + '\n';
    text += "type " + escaped(record.disk.type) + '\n';
    text += "source " + escaped(record.disk.source) + '\n';
    text += "mount " + escaped(record.disk.mountPoint) + '\n';
    return text;
}

std::optional<StationFolderDisk::Record> StationFolderDisk::decode(const std::string &text) {
    std::vector<std::string> lines = split(text, '\n');
    // The text must end in a newline, which leaves an empty last piece after the split. A record
    // cut off within its last line is so refused instead of being read with a shortened value.
    if (lines.size() < 2 || lines.front() != kFirstLine || !lines.back().empty())
        return std::nullopt;
    lines.pop_back();
    Record record;
    std::optional<std::string> folder, state, uuid, label, type, source, mount, mark;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Only the first blank divides key from value. "label " with nothing after it is a valid
        // empty label, whereas "label" without the blank is refused.
        const std::size_t blank = lines[i].find(' ');
        if (blank == std::string::npos)
            return std::nullopt;
        const std::string key = lines[i].substr(0, blank);
        const std::string value = unescaped(lines[i].substr(blank + 1));
        std::optional<std::string> *slot = key == "folder"   ? &folder
                                           : key == "state"  ? &state
                                           : key == "uuid"   ? &uuid
                                           : key == "label"  ? &label
                                           : key == "type"   ? &type
                                           : key == "source" ? &source
                                           : key == "mount"  ? &mount
                                           : key == "mark"   ? &mark
                                                             : nullptr;
        // A key twice, or one this program does not know, is no record it can judge by.
        if (!slot || *slot)
            return std::nullopt;
        *slot = value;
    }
    if (!folder || folder->empty() || !state || (mark && !StationFolderMark::isIdentifier(*mark)))
        return std::nullopt;
    record.folder = *folder;
    record.mark = mark.value_or(std::string());
    if (*state == "chosen")
        return (uuid || label || type || source || mount) ? std::nullopt : std::optional<Record>(record);
    // All five disk lines must be there. UUID and label may be empty, as not every disk has them,
    // but the mount point may not: `coveringMount` and the messages build on it.
    if (*state != "recorded" || !uuid || !label || !type || !source || !mount || mount->empty())
        return std::nullopt;
    record.state = Record::State::recorded;
    record.disk = Identity{*uuid, *label, *type, *source, *mount};
    return record;
}

// `record` is written only when the result is `read`. Absent and unreadable are kept apart because
// `open` may go on without a record, but never past one it can't judge.
StationFolderDisk::Found StationFolderDisk::readRecord(const std::string &home, const std::string &folder,
                                                       Record &record) {
    Fd records = openRecordFolder(home, false);
    if (!records.valid())
        return errno == ENOENT ? Found::absent : Found::unreadable;
    // O_NONBLOCK: a pipe planted under the record's name is refused, not waited on.
    Fd file(
        ::openat(records.get(), recordName(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return errno == ENOENT ? Found::absent : Found::unreadable;
    struct stat st {};
    // The size is checked before reading, so an oversized file is refused as a whole rather than
    // judged by its beginning.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kLargestRecord)
        return Found::unreadable;
    const std::optional<Record> decoded = decode(readAll(file.get(), kLargestRecord));
    // A record of another folder under this name is no record of this one.
    if (!decoded || decoded->folder != folder)
        return Found::unreadable;
    record = *decoded;
    return Found::read;
}

bool StationFolderDisk::writeRecord(const std::string &home, const Record &record) {
    Fd records = openRecordFolder(home, true);
    return records.valid() && writeFileAt(records.get(), recordName(record.folder), encode(record), 0600);
}

// Writes beside the target and renames over it, so a reader finds either the old text or the whole
// new one. On failure the old file stays as it was.
bool StationFolderDisk::writeFileAt(int folderFd, const std::string &name, const std::string &text,
                                    mode_t mode) {
    // The process id keeps two processes from sharing one temporary file. A leftover of the same
    // name is removed first, since O_EXCL below would otherwise fail on it.
    const std::string temporary = name + ".new-" + std::to_string(::getpid());
    ::unlinkat(folderFd, temporary.c_str(), 0);
    Fd file(
        ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid())
        return false;
    // The text must have reached the disk before the rename makes it the record. `close` is called
    // by hand because it too can report a failed write, and `release` gives up the descriptor so
    // that it isn't closed twice.
    const bool written = ::write(file.get(), text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(file.get()) == 0 && ::close(file.release()) == 0;
    if (!written || ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Why a station folder beneath a known mount point with nothing mounted at it is refused: its disk,
// by the record where there is one, and where that disk is mounted instead when it is.
std::string StationFolderDisk::missingDiskWords(const std::string &root, const Record &record, bool known,
                                                const KnownMountPoints::Missing &missing) {
    // `mountedElsewhere` answers only for a disk with a UUID. For others the search yields
    // nothing, and the words further down apply.
    if (known) {
        if (const std::optional<std::string> elsewhere = mountedElsewhere(record.disk))
            return "the station folder " + root + " can't be reached: " + record.disk.named() +
                   " is connected at " + *elsewhere + ", not at " + missing.mountPoint + " — connect it at " +
                   missing.mountPoint + ", or, " + kAfterMoving;
    }
    // The system disk itself recorded at that very mount point (the root file system mounted there too):
    // it is connected, and only its mount at that folder is gone.
    if (known && isSystemDisk(record.disk) && record.disk.mountPoint == missing.mountPoint)
        return "the station folder " + root + " is on the system disk, mounted at " + missing.mountPoint +
               ", and nothing is mounted at " + missing.mountPoint + " now — mount it there again";
    // A record of the system disk there is one a pairing made while the disk was away: the system disk is
    // always connected, and the disk missing is the one that belongs at the mount point.
    const bool named = known && !isSystemDisk(record.disk);
    return "the station folder " + root + " is on " + (named ? record.disk.named() : missing.described()) +
           ", which is not connected to the Backup Station (nothing is mounted at " + missing.mountPoint +
           ") — connect it";
}

std::optional<KnownMountPoints::Mount> StationFolderDisk::coveringMount(const Record &record,
                                                                        const std::string &resolved,
                                                                        const std::string &mountInfo) {
    // With the recorded mount point "/mnt/a", a mount at "/mnt/a/station" covers the folder, but
    // "/mnt/ab" does not, as its next character is no slash. For "/" the slash is already the
    // prefix. A mount at exactly "/mnt/a" is left to the `sameDisk` check in `open`.
    const std::string &below = record.disk.mountPoint;
    const std::optional<KnownMountPoints::Mount> now = KnownMountPoints::mountHolding(resolved, mountInfo);
    if (!now || now->mountPoint.size() <= below.size() ||
        now->mountPoint.compare(0, below.size(), below) != 0 ||
        (below != "/" && now->mountPoint[below.size()] != '/'))
        return std::nullopt;
    return now;
}

std::string StationFolderDisk::hiddenWords(const std::string &root, const Record &record,
                                           const KnownMountPoints::Mount &over) {
    const std::string where =
        isSystemDisk(record.disk) ? std::string("the system disk") : record.disk.described();
    return "the station folder " + root + " is hidden beneath the disk mounted over it at " +
           over.mountPoint + " (" + shownType(over.type) + ", " + over.source +
           "): what was received there stays on " + where + ", beneath " + over.mountPoint +
           ", out of reach while that disk is mounted — unmount " + over.mountPoint + " to reach it, or, " +
           kAfterMoving;
}

std::string StationFolderDisk::missingFolderWords(const std::string &root, const Record &record, bool known,
                                                  int openError) {
    // ENOTCONN is what a FUSE mount answers once its driver has ended: the mount is still listed,
    // but nothing behind it replies. It is told apart first, since the folder is not missing then.
    if (openError == ENOTCONN)
        return "the station folder " + root +
               " can't be reached: " + (known ? record.disk.named() : std::string("its disk")) +
               " does not answer (its driver has ended) — connect it again";
    if (openError != ENOENT)
        return "the station folder can't be opened";
    // From here on the folder does not exist. A disk that is connected comes first, because advice
    // to connect it would be of no use; next a disk mounted elsewhere, then one that is away.
    if (known && (isSystemDisk(record.disk) || diskBeneathIs(root, record.disk)))
        return "the station folder " + root + " is missing on " + record.disk.described() +
               ", which is connected — it was moved or removed there; put it back, or, " + kAfterMoving;
    if (known) {
        if (const std::optional<std::string> elsewhere = mountedElsewhere(record.disk))
            return "the station folder " + root + " is missing: " + record.disk.named() +
                   " is connected at " + *elsewhere + ", not at " + record.disk.mountPoint +
                   " — connect it at " + record.disk.mountPoint + ", or, " + kAfterMoving;
        return "the station folder " + root + " is missing: " + record.disk.described() +
               " is not connected to the Backup Station — connect it; " + kAfterMoving;
    }
    return "the station folder " + root + " is missing — is its disk connected to the Backup Station? " +
           kAfterMoving;
}

std::string StationFolderDisk::otherDiskWords(const std::string &root, const Record &record,
                                              const Identity &now) {
    // The system disk is always connected, so the advice below to connect the recorded disk can't
    // apply to it.
    if (isSystemDisk(record.disk))
        return "the station folder " + root +
               " is not on its disk: it was on the system disk, and the folder "
               "there now is on " +
               now.described() + " — " + kAfterMoving;
    if (const std::optional<std::string> elsewhere = mountedElsewhere(record.disk))
        return "the station folder " + root + " is not on its disk: " + record.disk.named() +
               " is connected at " + *elsewhere + ", not at " + record.disk.mountPoint +
               " (the folder there now is on " + now.described() + ") — connect it at " +
               record.disk.mountPoint + ", or, " + kAfterMoving;
    return "the station folder " + root + " is not on its disk: " + record.disk.described() +
           " is not connected to the Backup Station (the folder there now is on " + now.described() +
           ") — connect it; " + kAfterMoving;
}

std::string StationFolderDisk::damagedMarkWords(const std::string &folder) {
    return "the mark of the station folder " + folder + " can't be read (" + folder + '/' +
           StationFolderMark::fileName + " is damaged) — remove that file, then pair this station again";
}

// Returns an empty string when the folder may be used. It can write on the way: a new mark into
// the folder and the record under `home`. `open` calls it only after the disk has passed its
// checks, so that no mark lands on the wrong disk.
std::string StationFolderDisk::markProblem(int folderFd, const std::string &home, Record &record,
                                           const Identity &now, bool onArchiveDisk) {
    const std::string root = record.folder;
    std::string mark;
    const StationFolderMark::Found found = StationFolderMark::readFrom(folderFd, mark);
    if (found == StationFolderMark::Found::unreadable)
        return damagedMarkWords(root);
    const bool known = record.state == Record::State::recorded;
    const bool hadMark = !record.mark.empty();
    if (hadMark) {
        // Once a mark is recorded, a folder without one is refused just like a folder with
        // another. Writing a new mark here would turn any empty folder on that disk into the
        // archive.
        if (found != StationFolderMark::Found::read || mark != record.mark)
            return "the folder at " + root + " is not this archive's station folder: it has " +
                   (found == StationFolderMark::Found::read ? "another" : "no") +
                   " station folder mark — connect the disk that holds the station folder; " + kAfterMoving;
    } else {
        // Older than marks: taken only where the disk is proven, never for what the folder holds.
        // The Backup Station's own archive disk is proven by the record made while it was there.
        const bool proven =
            onArchiveDisk || (known ? !record.disk.uuid.empty() : !now.uuid.empty() && !isSystemDisk(now));
        // A recorded disk with a UUID passes, as `open` has matched it already. With no recorded
        // disk, the present one needs a UUID and must not be the system disk, which is also what
        // shows through when the real disk is away.
        if (!proven)
            return "the station folder " + root +
                   " has no mark of this archive, and its disk can't be told "
                   "from another — connect the disk that holds it, then pair this station again";
        // A mark already in the folder is adopted. A new one goes into the folder before the
        // record is written, so if the record fails, the next `open` finds that mark and takes it
        // up.
        if (found == StationFolderMark::Found::absent) {
            mark = StationFolderMark::newIdentifier();
            if (mark.empty() || !StationFolderMark::writeInto(folderFd, mark))
                return "the station folder " + root + " can't be marked as this archive's (" +
                       StationFolderMark::fileName + ")";
        }
        record.mark = mark;
    }
    // Nothing was learnt, so the record is left alone. It also keeps its first mount point when
    // the disk, known by its UUID, is mounted elsewhere now.
    if (known && hadMark)
        return std::string();
    // Here a chosen record becomes a recorded one: the disk found now is the one that later calls
    // of `open` hold the folder to.
    record.state = Record::State::recorded;
    record.disk = now;
    if (!writeRecord(home, record))
        return "the record of which disk holds the station folder " + root + " can't be written (in ~/" +
               recordFolder + ")";
    return std::string();
}

// Each check relies on the ones before it, so their order matters. `problem` is set on every
// refusal, and `folder` only at the very end.
StationFolderDisk::Opened StationFolderDisk::open(const std::string &root, const std::string &home, Use use,
                                                  const KnownMountPoints::Sources &mounts) {
    Opened out;
    Record record;
    const Found found = home.empty() ? Found::unreadable : readRecord(home, root, record);
    if (found == Found::unreadable) {
        out.problem = "the record of which disk holds the station folder " + root + " can't be read (in ~/" +
                      recordFolder + ") — pair this station again";
        return out;
    }
    // A chosen record has a mark but no disk, so the comparisons of disks are skipped for it.
    const bool known = found == Found::read && record.state == Record::State::recorded;
    // A disk's own folder with nothing mounted at it holds nothing of the archive, whatever it holds.
    // Matched link-free: a link on the way leads where the kernel takes it, not where its name says.
    const std::string resolved = KnownMountPoints::resolvedHere(root);
    // Gathered once, so that the checks for missing and covering mounts judge the same mount
    // table.
    const KnownMountPoints::Facts facts = KnownMountPoints::gather(mounts);
    // Has to come before the folder is opened: a mount point with nothing mounted is an ordinary
    // folder that opens without error, on the disk beneath.
    if (const auto missing = KnownMountPoints::missingAt(resolved, facts)) {
        out.problem = missingDiskWords(root, record, known, *missing);
        return out;
    }
    ArchiveDestinationDisk::Record destination;
    const ArchiveDestinationDisk::Found archive = ArchiveDestinationDisk::read(home, destination);
    if (archive == ArchiveDestinationDisk::Found::unreadable) {
        out.problem = ArchiveDestinationDisk::unreadableWords();
        return out;
    }
    const bool hasDestination = archive == ArchiveDestinationDisk::Found::read;
    // Nor does the folder of the Backup Station's own archive disk while that disk is away.
    if (const auto missing = hasDestination
                                 ? ArchiveDestinationDisk::missingAt(resolved, destination, facts.mountInfo)
                                 : std::nullopt) {
        out.problem = missingDiskWords(root, record, known, *missing);
        return out;
    }
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Kept at once, because the calls that follow may change `errno` before `missingFolderWords`
    // needs it.
    const int openError = folder.valid() ? 0 : errno;
    // A disk mounted since, over the folder or above it and below its recorded disk's mount point.
    if (const auto over = known ? coveringMount(record, resolved, facts.mountInfo) : std::nullopt) {
        // Told before a failed `open` is looked at: a folder hidden by another mount usually fails
        // as missing, and the user would be sent to look for something that is still there.
        out.problem = hiddenWords(root, record, *over);
        return out;
    }
    if (!folder.valid()) {
        out.problem = missingFolderWords(root, record, known, openError);
        return out;
    }
    const std::optional<Identity> now = of(folder.get());
    if (!now) {
        out.problem = "the disk that holds the station folder " + root + " can't be told — " + kAfterMoving;
        return out;
    }
    // The UUID or, without one, type, source and mount point must match. A different disk at the
    // usual mount point stops here, before anything is written to it.
    if (known && !record.disk.sameDisk(*now)) {
        out.problem = otherDiskWords(root, record, *now);
        return out;
    }
    // With no record at all, only a folder that has received sends before is accepted. A chosen
    // record needs no such proof, since pairing has just named the folder.
    if (found == Found::absent && !holdsEarlierSends(folder.get())) {
        out.problem = "the station folder " + root +
                      " has no record of its disk and holds no earlier send — is its disk connected to the "
                      "Backup Station? Then pair this station again";
        return out;
    }
    // With no record on disk this field is still empty, and `markProblem` takes both its messages
    // and the record's file name from it.
    record.folder = root;
    const bool onArchiveDisk = hasDestination && ArchiveDestinationDisk::proves(destination, resolved, *now);
    out.problem = markProblem(folder.get(), home, record, *now, onArchiveDisk);
    if (!out.problem.empty())
        return out;
    struct statvfs figures {};
    // Only a caller that wants to write is refused; reading from a read-only disk is fine. If the
    // figures can't be had, the folder is not refused for that.
    if (use == Use::write && ::fstatvfs(folder.get(), &figures) == 0 && (figures.f_flag & ST_RDONLY)) {
        out.problem = "the station folder " + root + " is on " + now->named() +
                      ", which is mounted read-only — nothing can be received there until it is writable";
        return out;
    }
    out.folder = std::move(folder);
    return out;
}

StationFolderDisk::Opened StationFolderDisk::open(const std::string &root, Use use) {
    const char *home = std::getenv("HOME");
    // A HOME that is unset or not an absolute path is passed on as empty, which `open` reports as
    // an unreadable record instead of looking beneath the current folder.
    return open(root, home && home[0] == '/' ? std::string(home) : std::string(), use);
}

bool StationFolderDisk::noteChosen(const std::string &home, const std::string &folder,
                                   const std::string &mark) {
    // Replaces any earlier record of the folder, its disk included, so pairing again is what lets
    // an archive move to another disk. An invalid mark writes nothing and leaves the earlier
    // record in place.
    Record chosen;
    chosen.folder = folder;
    chosen.mark = mark;
    return StationFolderMark::isIdentifier(mark) && writeRecord(home, chosen);
}

std::optional<std::string> StationFolderDisk::mountedElsewhere(const Identity &disk) {
    // Without a UUID the mount point is part of what identifies the disk, so it can't be
    // recognised at another one.
    if (disk.uuid.empty())
        return std::nullopt;
    Fd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table.valid())
        return std::nullopt;
    const std::string text = readAll(table.get(), kLargestMountTable);
    std::size_t looked = 0;
    for (const std::string &line : split(text, '\n')) {
        const std::vector<std::string> fields = split(line, ' ');
        if (fields.size() < 5 || ++looked > kMostRecords)
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        std::uint64_t id = 0;
        // Id 0 would make `fromMountTable` match by device number instead of picking this very
        // line.
        if (std::sscanf(fields[0].c_str(), "%lu", &id) != 1 || id == 0)
            continue;
        const std::optional<Identity> there = fromMountTable(text, id, ::makedev(major, minor));
        // The recorded mount point itself is passed over, since the messages built on this say
        // "connected at one place, not at the other".
        if (there && there->uuid == disk.uuid && there->mountPoint != disk.mountPoint)
            return there->mountPoint;
    }
    return std::nullopt;
}

// Tells what the record says, not whether that disk is connected. Empty when there is no readable
// record or no disk in it yet.
std::string StationFolderDisk::heldTo(const std::string &folder, const std::string &home) {
    Record record;
    if (readRecord(home, folder, record) != Found::read || record.state != Record::State::recorded)
        return std::string();
    return isSystemDisk(record.disk) ? std::string("the system disk") : record.disk.described();
}

std::string StationFolderDisk::problemOf(const std::string &root, const std::string &home) {
    Record record;
    // An empty answer means either that no disk is recorded or that all is well. Otherwise the
    // whole of `open` runs, so a record that still lacks a mark may gain one here.
    if (readRecord(home, root, record) != Found::read || record.state != Record::State::recorded)
        return std::string();
    return open(root, home).problem;
}

std::vector<StationFolderDisk::Gone> StationFolderDisk::goneIn(const std::string &home) {
    std::vector<Gone> gone;
    Fd records = openRecordFolder(home, false);
    // `closedir` closes the descriptor the listing was made from. The copy lets `records` stay
    // open for the `openat` calls, and it must be closed by hand only where `fdopendir` failed.
    const int listed = records.valid() ? ::dup(records.get()) : -1;
    DIR *listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return gone;
    }
    std::vector<Record> found;
    std::size_t looked = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Records only: a record's name is the 64 hex digits of its folder's hash.
        if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        // Only names shaped like a record count towards the limit, so temporary files and others
        // don't use it up.
        if (++looked > kMostRecords)
            break;
        Fd file(::openat(records.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            std::size_t(st.st_size) > kLargestRecord)
            continue;
        const std::optional<Record> record = decode(readAll(file.get(), kLargestRecord));
        // A record copied to another name fails this comparison and is passed over, as
        // `readRecord` would not find it by its folder either.
        if (record && record->state == Record::State::recorded && recordName(record->folder) == name)
            found.push_back(*record);
    }
    ::closedir(listing);
    // Runs after the listing is closed, because `problemOf` can rewrite a record in the same
    // folder by way of a temporary file.
    for (const Record &record : found) {
        std::string problem = problemOf(record.folder, home);
        if (problem.empty())
            continue;
        struct stat st {};
        const bool folderThere = ::stat(record.folder.c_str(), &st) == 0;
        // The last value is true only when the folder is gone while its disk is still there
        // beneath it, which tells a moved or deleted folder from a disk that is away.
        gone.push_back(Gone{record.folder, std::move(problem), record.disk.described(),
                            !folderThere && diskBeneathIs(record.folder, record.disk)});
    }
    return gone;
}
