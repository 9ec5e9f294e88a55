/*
 * Moves the regular files of an arrived folder tree into the station folder and counts what was
 * placed and what was not. place takes the station folder's lock, then placeBelow walks the tree
 * depth first, adding to the one Outcome passed down to each level. A file whose name is already
 * held is compared with the holder: equal bytes count as placed, while a different holder is first
 * moved aside into the kept folder of this run. Folders are reached through open descriptors, and
 * results are told on tell_, one line per file.
 */
#include "ReceiveTool/ArrivalPlacerStub.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderLock.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads both files in step from their current offsets, so both must be freshly opened. A read of
// different length or a failed read on either side gives false; only reaching the end of both
// together gives true.
bool sameBytes(int a, int b) {
    char x[65536], y[65536];
    for (;;) {
        const ssize_t n = ::read(a, x, sizeof x);
        const ssize_t m = ::read(b, y, sizeof y);
        if (n != m || n < 0)
            return false;
        if (n == 0)
            return true;
        if (std::memcmp(x, y, std::size_t(n)) != 0)
            return false;
    }
}

// "a/b/c.txt" gives "a/b"; a name without a slash gives "", the station folder itself.
std::string parentOf(const std::string &rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string leafOf(const std::string &rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

} // namespace

#include <cstring>

ArrivalPlacer::ArrivalPlacer(int stationFd, std::string station, std::string destRel, std::FILE *tell)
    : stationFd_(stationFd), station_(std::move(station)), destRel_(std::move(destRel)), tell_(tell) {}

ArrivalPlacer::Outcome ArrivalPlacer::place(int arrivedFd, std::string keptRunName,
                                            std::chrono::milliseconds lockLimit) {
    Outcome outcome;
    StationFolderLock lock;
    const int error = lock.take(stationFd_, lockLimit);
    if (error) {
        outcome.lockTimedOut = error == ETIMEDOUT;
        // Nothing was walked yet, so the single count stands for the whole arrival and keeps it
        // from looking complete.
        outcome.notPlaced = 1;
        return outcome;
    }
    // The lock object lives until place returns, so it spans the whole walk.
    placeBelow(arrivedFd, std::string(), outcome, keptRunName, 0);
    return outcome;
}

void ArrivalPlacer::placeBelow(int dirFd, const std::string &rel, Outcome &outcome,
                               const std::string &keptRunName, int depth) {
    // A descriptor of its own for the listing: closedir closes it, while dirFd stays open for the
    // moves below.
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir)
        return;
    // The names are gathered before anything moves, because what readdir returns is unspecified
    // for entries that come or go during the listing.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.find('\n') == std::string::npos)
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        const std::string path = rel.empty() ? name : rel + '/' + name;
        struct stat st {};
        // Looks at the entry itself, so a link is seen as a link and is passed over by the
        // regular-file test below.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (ArchiveBookkeeping::isBookkeepingName(name))
            continue;
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Each level keeps its folder open during the recursion; the limit bounds the
            // descriptors and the stack used. Folders below depth 200 are not entered.
            if (sub.valid() && depth < 200)
                placeBelow(sub.get(), path, outcome, keptRunName, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        // With destRel_ "photos" and path "trip/a.jpg" this is "photos/trip/a.jpg", which splits
        // into parent "photos/trip" and leaf "a.jpg".
        const std::string full = destRel_.empty() ? path : destRel_ + '/' + path;
        Fd parent;
        std::vector<std::string> created;
        std::string failedAt;
        if (BeneathRoot::openFolderCreating(stationFd_, parentOf(full), parent, created, failedAt) != 0) {
            std::fprintf(tell_,
                         "kestrune receive: \"%s\" not placed: a file or a link stands where a folder on its "
                         "way should be\n",
                         full.c_str());
            ++outcome.notPlaced;
            continue;
        }
        const std::string leaf = leafOf(full);
        int moved = BeneathRoot::moveNoReplace(dirFd, name.c_str(), parent.get(), leaf.c_str());
        if (moved == EEXIST) {
            // O_NONBLOCK keeps the open from waiting on a pipe of that name; the fstat below then
            // lets only a regular file be compared.
            Fd a(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            Fd b(::openat(parent.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat bs {};
            if (a.valid() && b.valid() && ::fstat(b.get(), &bs) == 0 && S_ISREG(bs.st_mode) &&
                sameBytes(a.get(), b.get())) {
                std::fprintf(tell_, "kestrune receive: already held %s\n", full.c_str());
                ++outcome.placed;
                continue;
            }
            Fd kept;
            // The file's folder path is repeated below the run's folder, so that files of one name
            // from different folders don't meet there: "photos/a.jpg" goes to "photos" below the
            // run's folder.
            const std::string keptRel = std::string(ArchiveBookkeeping::keptFolderName) + '/' + keptRunName +
                                        (parentOf(full).empty() ? "" : '/' + parentOf(full));
            // The holder leaves its name only once the kept folder is open. When either step
            // fails, moved is still EEXIST and the arrival is reported as not placed.
            if (BeneathRoot::openFolderCreating(stationFd_, keptRel, kept, created, failedAt) == 0 &&
                BeneathRoot::moveNoReplace(parent.get(), leaf.c_str(), kept.get(), leaf.c_str()) == 0) {
                outcome.keptRun = std::string(ArchiveBookkeeping::keptFolderName) + '/' + keptRunName;
                std::fprintf(tell_, "kestrune receive: kept aside %s\n", full.c_str());
                // The name is free now; the move still refuses to replace, so an entry that took
                // the name meanwhile is not overwritten.
                moved = BeneathRoot::moveNoReplace(dirFd, name.c_str(), parent.get(), leaf.c_str());
            }
        }
        if (moved == 0)
            ++outcome.placed;
        else {
            std::fprintf(tell_, "kestrune receive: \"%s\" not placed: it could not be moved into place\n",
                         full.c_str());
            ++outcome.notPlaced;
        }
    }
}
