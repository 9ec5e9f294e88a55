#include "Copy/ArchiveDestinationDisk.h"

#include "Copy/Fd.h"
#include "Copy/MountText.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named namespace: the copy library is built in batches, where the helpers of other files meet these.
namespace ArchiveDestinationDiskParts {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder that holds the record, made when missing when `make`.
Fd openRecordFolder(const std::string &home, bool make) {
    std::string path = home;
    for (const char *part : {"/Library", "/Application Support", "/Kestrune"}) {
        path += part;
        if (make && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return Fd();
    }
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

const char *fileNameOf(const char *recordPath) {
    const std::string path = recordPath;
    return recordPath + path.rfind('/') + 1;
}

} // namespace ArchiveDestinationDiskParts

using namespace ArchiveDestinationDiskParts;

std::optional<ArchiveDestinationDisk::Record> ArchiveDestinationDisk::decode(const std::string &text) {
    const std::optional<Record> record = StationFolderDisk::decode(text);
    // A destination has a disk and no mark; a station folder's record under this name is not its record.
    if (!record || record->state != Record::State::recorded || !record->mark.empty() ||
        record->folder[0] != '/' || withoutTrailingSlashes(record->folder) != record->folder)
        return std::nullopt;
    return record;
}

std::string ArchiveDestinationDisk::encode(const Record &record) {
    return StationFolderDisk::encode(record);
}

ArchiveDestinationDisk::Found ArchiveDestinationDisk::read(const std::string &home, Record &record) {
    if (home.empty() || home[0] != '/')
        return Found::unreadable;
    Fd folder = openRecordFolder(home, false);
    if (!folder.valid())
        return errno == ENOENT ? Found::absent : Found::unreadable;
    Fd file(::openat(folder.get(), fileNameOf(recordPath), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return errno == ENOENT ? Found::absent : Found::unreadable;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kLargestRecord)
        return Found::unreadable;
    const std::optional<Record> decoded = decode(MountText::readAll(file.get(), kLargestRecord));
    if (!decoded)
        return Found::unreadable;
    record = *decoded;
    return Found::read;
}

bool ArchiveDestinationDisk::note(const std::string &home, const std::string &destination,
                                  const KnownMountPoints::Sources &mounts) {
    // Link-free, as every path it is matched against.
    const std::string folderPath = KnownMountPoints::resolvedHere(withoutTrailingSlashes(destination));
    if (folderPath.empty() || folderPath[0] != '/' || home.empty() || home[0] != '/')
        return false;
    Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const KnownMountPoints::Facts facts = KnownMountPoints::gather(mounts);
    if (!folder.valid() || KnownMountPoints::missingAt(folderPath, facts))
        return false;
    const std::optional<StationFolderDisk::Identity> now = StationFolderDisk::of(folder.get());
    if (!now)
        return false;
    Record wanted;
    wanted.state = Record::State::recorded;
    wanted.folder = folderPath;
    wanted.disk = *now;
    Record stored;
    const Found found = read(home, stored);
    // A record that can't be read is said and kept as it is; it is never replaced on a guess.
    if (found == Found::unreadable)
        return false;
    if (found == Found::read) {
        if (stored == wanted)
            return true;
        // Its disk is away: the folder seen is one of the disk beneath its mount point.
        if (stored.folder == folderPath && !stored.disk.sameDisk(*now) &&
            missingAt(folderPath, stored, facts.mountInfo))
            return false;
    }
    Fd records = openRecordFolder(home, true);
    if (!records.valid())
        return false;
    // Every account of the receiving group reads it, as receive.json beside it.
    return StationFolderDisk::writeFileAt(records.get(), fileNameOf(recordPath), encode(wanted), 0644);
}

bool ArchiveDestinationDisk::holds(const Record &destination, const std::string &path) {
    const std::string folder = withoutTrailingSlashes(destination.folder);
    const std::string inside = withoutTrailingSlashes(path);
    if (folder == "/")
        return !inside.empty() && inside[0] == '/';
    return inside == folder || inside.compare(0, folder.size() + 1, folder + '/') == 0;
}

std::optional<KnownMountPoints::Missing> ArchiveDestinationDisk::missingAt(const std::string &path,
                                                                           const Record &destination,
                                                                           const std::string &mountInfo) {
    const std::string &mountPoint = destination.disk.mountPoint;
    // The whole disk, not only the destination's folder: a station folder beside the archive on it is
    // as much a folder of the disk beneath while the disk is away.
    Record wholeDisk = destination;
    wholeDisk.folder = mountPoint;
    if (mountPoint.empty() || mountPoint == "/" || !(holds(destination, path) || holds(wholeDisk, path)))
        return std::nullopt;
    const std::vector<std::string> mounted = KnownMountPoints::mountedPoints(mountInfo);
    if (std::find(mounted.cbegin(), mounted.cend(), mountPoint) != mounted.cend())
        return std::nullopt;
    return KnownMountPoints::Missing{mountPoint, destination.disk.label};
}

bool ArchiveDestinationDisk::proves(const Record &destination, const std::string &path,
                                    const StationFolderDisk::Identity &now) {
    return holds(destination, path) && destination.disk.sameDisk(now);
}

std::string ArchiveDestinationDisk::unreadableWords() {
    return std::string("the record of which disk holds the Backup Station's archive can't be read (~/") +
           recordPath +
           ") — remove it, then open Kestrune on the Backup Station with its archive disk connected";
}
