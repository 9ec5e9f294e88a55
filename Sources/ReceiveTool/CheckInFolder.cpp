/*
 * Keeps the station records of a station folder's check-in folder. store reads a record from a
 * descriptor within a size and time limit, writes it to a partial file named by process number,
 * and renames that over the station's record, so a reader sees the old record or the new one,
 * never half of one. clean lists the same folder and removes entries that are neither a record nor
 * a recent partial file; both methods rely on the naming that isPartialName recognises.
 */
#include "ReceiveTool/CheckInFolder.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "ReceiveTool/FolderRemoval.h"
#include "ReceiveTool/GroupAccess.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The four extra characters keep the dot from serving both parts: ".checkin.tmp" has 12
// characters, begins and ends as asked, but is no partial name, since 9 + 4 = 13 are needed.
bool isPartialName(const std::string &name) {
    static const std::string start = ".checkin.";
    return name.size() >= start.size() + 4 && name.compare(0, start.size(), start) == 0 &&
           endsWith(name, ".tmp");
}

// Reads at most `most` + 1 bytes of `fd` (so that one byte too many shows), waiting at most `limit` for
// all of it. Nothing when the wait ran out or a read failed.
std::optional<std::string> readLimited(int fd, std::size_t most, std::chrono::milliseconds limit) {
    // One deadline for the whole record on a clock that is never set back: a sender that trickles
    // bytes doesn't get more time with each one.
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    char buffer[8192];
    while (bytes.size() <= most) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most + 1 - bytes.size()));
        // Nothing to read after all: back to poll, which waits only for the time left.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    return bytes;
}

// write may take fewer bytes than offered, so the rest is offered again until all are out.
bool writeAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += std::size_t(wrote);
    }
    return true;
}

} // namespace

std::optional<std::string> CheckInFolder::store(const std::string &station, int inFd) {
    struct stat st {};
    // Asked before anything is created, so that a link gets its own message; a folder that doesn't
    // exist yet passes and is made below.
    if (::fstatat(stationFd_, ArchiveBookkeeping::checkInFolderName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return std::string(linkRefusal);
    // Has to come before the folder is made, as the umask only acts at creation.
    GroupAccess::takeFrom(stationFd_);
    Fd folder;
    std::vector<std::string> created;
    std::string failedAt;
    if (const int error = BeneathRoot::openFolderCreating(stationFd_, ArchiveBookkeeping::checkInFolderName,
                                                          folder, created, failedAt))
        return std::string(error == ELOOP ? linkRefusal : "the check-in folder can't be made");

    const std::optional<std::string> record = readLimited(inFd, kLargestRecord, kReadLimit);
    if (!record)
        return std::string("the check-in could not be read in time");
    if (record->size() > kLargestRecord)
        return std::string("the check-in is larger than 64 KiB");
    if (record->empty())
        return std::string("the check-in is empty");

    // The process number keeps check-ins running at the same time apart. A file left by an earlier
    // process of the same number is unlinked first, or O_EXCL would refuse to create ours.
    const std::string partial = ".checkin." + std::to_string(::getpid()) + ".tmp";
    ::unlinkat(folder.get(), partial.c_str(), 0);
    Fd out(
        ::openat(folder.get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid())
        return std::string("the check-in could not be stored");
    // Synced before the rename, so that after a crash the record's name doesn't stand for bytes
    // that never reached the disk.
    const bool written = writeAll(out.get(), *record) && ::fsync(out.get()) == 0;
    out.reset();
    // The station must be a single name without a slash, as ReceiveChecks::stationNameProblem
    // demands.
    const std::string name = station + ".json";
    // Renamed over a file (or a link itself) of that name; a folder there stays (EISDIR), and nothing
    // goes into it.
    if (!written || ::renameat(folder.get(), partial.c_str(), folder.get(), name.c_str()) != 0) {
        ::unlinkat(folder.get(), partial.c_str(), 0);
        return std::string("the check-in could not be stored");
    }
    return std::nullopt;
}

void CheckInFolder::clean() {
    Fd folder(BeneathRoot::open(stationFd_, ArchiveBookkeeping::checkInFolderName, O_RDONLY | O_DIRECTORY));
    if (!folder.valid())
        return;
    const int listed = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        // A failed fdopendir doesn't take over the descriptor, so it is closed here.
        if (listed >= 0)
            ::close(listed);
        return;
    }
    // Removal waits until the listing is closed, so that the folder doesn't change while it is
    // read.
    std::vector<std::string> planted;
    const std::time_t staleBefore =
        std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kStalePartial).count();
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool regular = S_ISREG(st.st_mode);
        // A partial file 9 minutes old may still be in the making and stays; one 11 minutes old
        // goes.
        if (regular && isPartialName(name) && st.st_mtime >= staleBefore)
            continue;
        // More than five characters means that something stands before ".json"; a file named just
        // ".json" goes.
        if (regular && !isPartialName(name) && name.size() > 5 && endsWith(name, ".json"))
            continue;
        planted.push_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : planted)
        FolderRemoval::removeEntry(folder.get(), name);
}
