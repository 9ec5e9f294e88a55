#include "ReceiveTool/ArrivalPlacer.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/ArchiveNameList.h"
#include "Copy/BeneathRoot.h"
#include "Copy/ReceivePlacingLines.h"
#include "Copy/StationFolderLock.h"
#include "ReceiveTool/SideBySide.h"
#include "ReceiveTool/StationFolderLockHolder.h"
#include "ReceiveTool/StationFolderSums.h"
#include "ReceiveTool/WritersRecordMend.h"
#include "ReceiveTool/WritersRecordStart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every level of the arrivals holds one folder open while it is walked.
constexpr int kDeepest = 512;
// Arrivals are hashed before the lock is taken, a few at once, so the send stays fast.
constexpr std::size_t kHashersAtOnce = 4;

std::string joined(const std::string &folder, const std::string &name) {
    if (name.empty())
        return folder;
    return folder.empty() ? name : folder + '/' + name;
}

void split(const std::string &path, std::string &folder, std::string &leaf) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exchangeUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A regular file below `dirFd` opened for reading, never waiting on a pipe or a device; -1 otherwise,
// with errno (EISDIR, ELOOP or EINVAL when something else stands there).
int openRegular(int dirFd, const std::string &name, struct stat &st) {
    Fd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return -1;
    if (::fstat(file.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file.release();
}

std::string reason(int error) {
    return std::strerror(error);
}

// One line a message: a line break in a name is shown, not made.
std::string shown(const std::string &path) {
    std::string text;
    for (char c : path) {
        if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

WritersRecord::Standing standingOf(const struct stat &st) {
    WritersRecord::Standing standing;
    standing.size = std::uint64_t(st.st_size);
    standing.mtimeSeconds = st.st_mtim.tv_sec;
    standing.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return standing;
}

} // namespace

ArrivalPlacer::ArrivalPlacer(int stationFd, std::string station, std::string destRel, std::FILE *tell)
    : stationFd_(stationFd), station_(std::move(station)), destRel_(std::move(destRel)), tell_(tell),
      canExchange_(!BeneathRoot::moveFallbackForced()) {
    while (!destRel_.empty() && destRel_.back() == '/')
        destRel_.pop_back();
    if (destRel_ == ".")
        destRel_.clear();
}

ArrivalPlacer::Outcome ArrivalPlacer::place(int arrivedFd, std::string keptRunName,
                                            std::chrono::milliseconds lockLimit) {
    outcome_ = Outcome();
    keptRunName_ = std::move(keptRunName);
    arrivals_.clear();
    folders_.clear();
    failClosed_ = false;
    unrecorded_.clear();
    besideLater_.clear();

    const int walkFd = ::openat(arrivedFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walkFd >= 0)
        gather(walkFd, std::string(), 0);
    hashArrivals();

    struct stat st {};
    if (::fstat(stationFd_, &st) == 0)
        stationMode_ = st.st_mode & 07777;
    StationFolderLock lock;
    if (const int error = lock.take(stationFd_, lockLimit)) {
        lockRefused(lock, error, 0, {});
        std::fflush(tell_);
        return outcome_;
    }

    auto root = std::make_unique<Folder>();
    root->fd = Fd(::openat(stationFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    disk_ = LetterCase::ask(root->fd.get(), true);
    folders_.emplace(std::string(), std::move(root));

    noteClaims();
    auto turn = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < arrivals_.size(); ++i) {
        if (!keepTurn(lock, lockLimit, turn, i, {})) {
            std::fflush(tell_);
            return outcome_;
        }
        if (beforeEach_)
            beforeEach_(i);
        placeOne(arrivals_[i]);
    }
    // Those that go beside another station's photo, once their claims there count.
    noteBesideClaims();
    for (std::size_t i = 0; i < besideLater_.size(); ++i) {
        if (!keepTurn(lock, lockLimit, turn, arrivals_.size(),
                      std::vector<std::size_t>(besideLater_.begin() + long(i), besideLater_.end())))
            break;
        placeAt(arrivals_[besideLater_[i]], true);
    }
    std::fflush(tell_);
    return outcome_;
}

// After a turn of placing, the lock is given back for a moment longer than a waiter's pause between its
// tries, so another station's receive into the folder waits for one turn, never for the whole of a large
// send; then taken again. False, with every arrival not yet placed told, where it can't be had again.
bool ArrivalPlacer::keepTurn(StationFolderLock &lock, std::chrono::milliseconds lockLimit,
                             std::chrono::steady_clock::time_point &turn, std::size_t next,
                             const std::vector<std::size_t> &beside) {
    if (std::chrono::steady_clock::now() - turn < kPlacingTurn)
        return true;
    lock.release();
    std::this_thread::sleep_for(kTurnGivenFor);
    if (const int error = lock.take(stationFd_, lockLimit)) {
        lockRefused(lock, error, next, beside);
        return false;
    }
    // What stands in a folder may have changed while another held the lock.
    for (auto &[rel, folder] : folders_)
        folder->listed = false;
    turn = std::chrono::steady_clock::now();
    return true;
}

// The lock could not be had: the arrivals from `from` on (and those of `beside`) are not placed.
void ArrivalPlacer::lockRefused(StationFolderLock &lock, int error, std::size_t from,
                                const std::vector<std::size_t> &beside) {
    outcome_.lockTimedOut = error == ETIMEDOUT;
    if (outcome_.lockTimedOut)
        outcome_.lockHolder = StationFolderLockHolder::words(
            StationFolderLockHolder::find(lock.lockDevice(), lock.lockInode()), ::geteuid());
    const std::string why = error == ETIMEDOUT
                                ? outcome_.lockHolder + " kept the station folder busy too long"
                                : "the station folder's placing lock can't be had (" + reason(error) + ")";
    for (std::size_t i = from; i < arrivals_.size(); ++i)
        notPlaced(arrivals_[i].path, why);
    for (std::size_t i : beside)
        notPlaced(arrivals_[i].path, why);
    if (from < arrivals_.size())
        for (std::size_t i : besideLater_)
            notPlaced(arrivals_[i].path, why);
}

// Takes `dirFd` over.
void ArrivalPlacer::gather(int dirFd, const std::string &below, int depth) {
    auto folder = std::make_shared<Fd>(dirFd);
    // What a folder of the arrivals that can't be read holds stays unplaced, and is told as such.
    const std::string unread =
        "the arrivals folder " + (below.empty() ? std::string(".") : below) + " that holds it can't be read";
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        notPlaced(joined(destRel_, joined(below, "*")), unread);
        return;
    }
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                notPlaced(joined(destRel_, joined(below, "*")), unread);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = joined(below, name);
        // The folder's own word for a regular file saves a look: what the file is counts only once it is
        // opened to be read, and that opening takes regular files alone.
        struct stat st {};
        if (entry->d_type == DT_REG)
            st.st_mode = S_IFREG;
        else if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            Arrival arrival;
            arrival.folder = folder;
            arrival.name = name;
            arrival.path = joined(destRel_, rel);
            arrivals_.push_back(std::move(arrival));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            notPlaced(joined(destRel_, rel), "it is no regular file (a pipe, a device or a link)");
            continue;
        }
        if (depth + 1 >= kDeepest) {
            notPlaced(joined(destRel_, rel), "its folders go too deep");
            continue;
        }
        const int child =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child >= 0)
            gather(child, rel, depth + 1);
        else
            notPlaced(joined(destRel_, joined(rel, "*")),
                      "the arrivals folder " + rel + " that holds it can't be read");
    }
    ::closedir(dir);
}

void ArrivalPlacer::hashArrivals() {
    SideBySide::forEach(arrivals_.size(), kHashersAtOnce, [this](std::size_t i) {
        Arrival &arrival = arrivals_[i];
        struct stat st {};
        Fd file(openRegular(arrival.folder->get(), arrival.name, st));
        if (!file.valid())
            return;
        arrival.size = st.st_size;
        arrival.hash = StationFolderSums::sha256Hex(file.get());
    });
}

// Whether the arrival may take `path`: not where its line in the record could not be written.
bool ArrivalPlacer::recorded(const std::string &path, std::string &why) const {
    const auto found = unrecorded_.find(path);
    if (found == unrecorded_.end())
        return true;
    const int unrecordedError = found->second;
    const std::string error = reason(unrecordedError);
    why = unrecordedError == ENOSPC || unrecordedError == EDQUOT
              ? "the Backup Station's disk is full (" + error +
                    "): which station placed it could not be recorded, so it waits here — free space "
                    "there, then send again"
              : "which station placed it could not be recorded (" + error + "), so it waits here";
    return false;
}

void ArrivalPlacer::placeOne(Arrival &arrival) {
    const std::string &path = arrival.path;
    if (ArchiveBookkeeping::holdsBookkeepingName(path)) {
        notPlaced(path, "a name on its path is one the Backup Station keeps for itself");
        return;
    }
    if (!arrival.hash) {
        notPlaced(path, "it could not be read when it arrived");
        return;
    }
    placeAt(arrival, false);
}

// The words of a spot: under the arrival's own path, or beside another station's photo of its name.
struct ArrivalPlacer::SpotWords {
    std::string cantGo;     // before why it can't get there
    std::string andWhy;     // before why it can't take the name there
    std::string notMoved;   // the move failed
    std::string noFile;     // a folder or a link stands there
    std::string noPhoto;    // something else that is no regular file stands there
    std::string unreadable; // what stands there can't be read
    std::string keptComing; // names kept coming there
    const char *placed;     // told once placed, or nothing
    const char *held;       // told when the same bytes stand there
};

ArrivalPlacer::SpotWords ArrivalPlacer::wordsFor(bool beside, const std::string &at) {
    if (!beside)
        return SpotWords{"",
                         "",
                         "it could not be moved into place (",
                         "a folder or a link stands under its name",
                         "something that is no photo stands under its name",
                         "the file under its name could not be read",
                         "files kept coming under its name while it was placed",
                         nullptr,
                         "already held"};
    const std::string noFile = "a folder or a link stands under its name beside another station's photo";
    return SpotWords{"another station's photo has its name, and it can't go beside it, in " + at + ": ",
                     "another station's photo has its name, and ",
                     "it could not be moved beside another station's photo (",
                     noFile,
                     noFile,
                     "the file beside another station's photo could not be read",
                     "files kept coming under its name beside another station's photo",
                     "archived beside",
                     "archived beside"};
}

// Puts the arrival at its spot: a free name in one move that never replaces, the same bytes there already
// as held, and any other file there as whose it is says (ArrivalPlacer::whoseStands). A second look where
// something came under the name between the look and the move.
void ArrivalPlacer::placeAt(Arrival &arrival, bool beside) {
    const std::string &path = arrival.path;
    const std::string at = beside ? joined(station_, path) : path;
    const SpotWords words = wordsFor(beside, at);
    std::string folderRel;
    std::string leaf;
    split(at, folderRel, leaf);
    std::string why;
    Folder *folder = folderAt(folderRel, false, at, why);
    if (!folder) {
        notPlaced(path, words.cantGo + why);
        return;
    }
    const auto placed = [&](const char *what) {
        if (what)
            told(what, path);
        ++outcome_.placed;
    };
    // Where the disk keeps every spelling apart, the move that never replaces is itself the look: a free
    // name is taken at once, and only a name taken sends the arrival the long way.
    if (std::string unrecorded; !disk_.folds && recorded(at, unrecorded) &&
                                BeneathRoot::moveNoReplace(arrival.folder->get(), arrival.name.c_str(),
                                                           folder->fd.get(), leaf.c_str()) == 0) {
        placed(words.placed);
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (entryIn(*folder, folderRel, leaf, at, why)) {
        case Entry::refused:
            notPlaced(path, words.cantGo + why);
            return;
        case Entry::absent: {
            if (!recorded(at, why)) {
                notPlaced(path, words.andWhy + why);
                return;
            }
            const int error = BeneathRoot::moveNoReplace(arrival.folder->get(), arrival.name.c_str(),
                                                         folder->fd.get(), leaf.c_str());
            if (error == 0) {
                nowListed(*folder, leaf);
                placed(words.placed);
                return;
            }
            if (error != EEXIST) {
                notPlaced(path, words.notMoved + reason(error) + ")");
                return;
            }
            folder->listed = false;
            continue;
        }
        case Entry::here:
            break;
        }
        struct stat st {};
        Fd old(openRegular(folder->fd.get(), leaf, st));
        if (!old.valid()) {
            if (errno == ENOENT)
                continue;
            notPlaced(path, errno == EISDIR || errno == ELOOP ? words.noFile : words.noPhoto);
            return;
        }
        // Under its own path, the bytes there are read only where they may be these or their writer is
        // asked; beside, always.
        const bool mentioned = !beside && !failClosed_ && record_.mentions(path);
        std::optional<std::string> oldHash;
        if (beside || st.st_size == arrival.size || mentioned) {
            oldHash = StationFolderSums::sha256Hex(old.get());
            if (!oldHash) {
                notPlaced(path, words.unreadable);
                return;
            }
        }
        if (st.st_size == arrival.size && *oldHash == *arrival.hash) {
            placed(words.held);
            return;
        }
        switch (whoseStands(arrival, beside, at, st, oldHash, mentioned, why)) {
        case Standing::goesBeside:
            besideLater_.push_back(std::size_t(&arrival - arrivals_.data()));
            return;
        case Standing::stays:
            notPlaced(path, why);
            return;
        case Standing::keptAside:
            break;
        }
        if (!keepAsideAndMove(arrival, *folder, leaf, at, why)) {
            notPlaced(path, words.andWhy + why);
            return;
        }
        placed(words.placed);
        return;
    }
    notPlaced(path, words.keptComing);
}

// What becomes of another file standing at the arrival's spot: kept aside for the arrival where this
// station placed it; under the arrival's own path, another station's photo, an unknown one or a record
// that can't be trusted sends the arrival beside it; beside, any of those stays and so does the arrival.
ArrivalPlacer::Standing ArrivalPlacer::whoseStands(const Arrival &arrival, bool beside, const std::string &at,
                                                   const struct stat &st,
                                                   const std::optional<std::string> &oldHash, bool mentioned,
                                                   std::string &why) {
    if (!beside) {
        const std::string writer = mentioned ? record_.writerOf(at, *oldHash, standingOf(st)) : std::string();
        // Begun over photos it knows nothing of, the record can't tell whose an unclaimed one is.
        const bool unknown = !failClosed_ && writer.empty() && record_.pastUnknown();
        if (unknown)
            std::fprintf(
                tell_,
                "kestrune receive: the photo under the name %s was there before this station folder's "
                "record of which station placed which photo began (it was missing: removed, or the "
                "folder copied without its hidden folders), so it keeps its name and this one goes "
                "beside it\n",
                shown(arrival.path).c_str());
        return failClosed_ || unknown || (!writer.empty() && writer != station_) ? Standing::goesBeside
                                                                                 : Standing::keptAside;
    }
    if (failClosed_) {
        why = "another station's photo has its name, and what stands beside it is not replaced while the "
              "record of which station placed what can't be read or written";
        return Standing::stays;
    }
    const std::string writer = record_.writerOf(at, *oldHash, standingOf(st));
    if (!writer.empty() && writer != station_) {
        why = "another station's photo has its name, and another station's photo stands beside it";
        return Standing::stays;
    }
    if (writer.empty() && record_.pastUnknown()) {
        why = "a photo that was there before the record of which station placed which photo began has its "
              "name, and so has what stands beside it, so neither is replaced";
        return Standing::stays;
    }
    return Standing::keptAside;
}

bool ArrivalPlacer::keepAsideAndMove(Arrival &arrival, Folder &folder, const std::string &leaf,
                                     const std::string &path, std::string &why) {
    if (!recorded(path, why))
        return false;
    std::string pathFolder;
    std::string pathLeaf;
    split(path, pathFolder, pathLeaf);
    const std::string keptRun = joined(ArchiveBookkeeping::keptFolderName, keptRunName_);
    std::string keptWhy;
    Folder *kept = folderAt(joined(keptRun, pathFolder), true, joined(keptRun, path), keptWhy);
    if (!kept) {
        why = "the file it would replace could not be kept: " + keptWhy;
        return false;
    }
    outcome_.keptRun = keptRun;
    const int from = arrival.folder->get();
    const char *arrived = arrival.name.c_str();
    // The arrival waits in the kept folder, then it and the old file swap names in one step: the old bytes
    // are never without a name, never the visible file's twin, and never in the arrivals, which a sweep of
    // a killed receive removes. A receive killed in between leaves the station's new bytes kept aside
    // and the old file visible.
    int error = 0;
    if (canExchange_) {
        error = BeneathRoot::moveNoReplace(from, arrived, kept->fd.get(), leaf.c_str());
        if (error != 0) {
            why = "the file it would replace could not be kept (" + reason(error) + ")";
            return false;
        }
        if (::renameat2(kept->fd.get(), leaf.c_str(), folder.fd.get(), leaf.c_str(), RENAME_EXCHANGE) == 0) {
            told("kept aside", path);
            return true;
        }
        const int exchangeError = errno;
        if (BeneathRoot::moveNoReplace(kept->fd.get(), leaf.c_str(), from, arrived) != 0) {
            why = "it could not take the name of the file it would replace (" + reason(exchangeError) +
                  "), and waits in " + joined(keptRun, path);
            return false;
        }
        if (!exchangeUnsupported(exchangeError)) {
            why = "the file it would replace could not be kept (" + reason(exchangeError) + ")";
            return false;
        }
        canExchange_ = false;
    }
    // A disk that can't swap two names (FUSE): the old file goes first, then the arrival takes its name.
    // Neither move replaces: a file that took either name meanwhile stays, and so do the old bytes.
    if (beforeTwoMoves_)
        beforeTwoMoves_(kept->fd.get(), leaf);
    error = BeneathRoot::moveNoReplace(folder.fd.get(), leaf.c_str(), kept->fd.get(), leaf.c_str());
    if (error != 0) {
        why = "the file it would replace could not be kept (" + reason(error) + ")";
        return false;
    }
    if (beforeTwoMoves_)
        beforeTwoMoves_(folder.fd.get(), leaf);
    error = BeneathRoot::moveNoReplace(from, arrived, folder.fd.get(), leaf.c_str());
    if (error != 0) {
        // The old file back where it was; where its name was taken meanwhile, it stays kept.
        if (BeneathRoot::moveNoReplace(kept->fd.get(), leaf.c_str(), folder.fd.get(), leaf.c_str()) != 0)
            told("kept aside", path);
        why = "it could not be moved into place (" + reason(error) + ")";
        return false;
    }
    told("kept aside", path);
    return true;
}

ArrivalPlacer::Folder *ArrivalPlacer::folderAt(const std::string &rel, bool bookkeeping,
                                               const std::string &forPath, std::string &why) {
    if (const auto it = folders_.find(rel); it != folders_.end())
        return it->second.get();
    std::string parentRel;
    std::string leaf;
    split(rel, parentRel, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        why = "its path is not a plain one";
        return nullptr;
    }
    Folder *parent = folderAt(parentRel, bookkeeping, forPath, why);
    if (!parent)
        return nullptr;
    bool made = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Entry entry = entryIn(*parent, parentRel, leaf, forPath, why);
        if (entry == Entry::refused)
            return nullptr;
        if (entry == Entry::here)
            break;
        // Bookkeeping folders take the station folder's bits once made; photo folders as any program makes
        // them.
        if (::mkdirat(parent->fd.get(), leaf.c_str(), bookkeeping ? 0700 : 0777) == 0) {
            made = true;
            break;
        }
        if (errno != EEXIST) {
            why = "the folder " + rel + " on its way could not be made (" + reason(errno) + ")";
            return nullptr;
        }
        parent->listed = false;
    }
    Fd fd(::openat(parent->fd.get(), leaf.c_str(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        why = errno == ELOOP || errno == ENOTDIR
                  ? "a file or a link stands where a folder on its way should be"
                  : "the folder " + rel + " on its way can't be opened (" + reason(errno) + ")";
        return nullptr;
    }
    auto folder = std::make_unique<Folder>();
    if (made) {
        nowListed(*parent, leaf);
        if (bookkeeping)
            ::fchmod(fd.get(), stationMode_);
        // Empty, as it was just made.
        folder->listed = true;
    }
    folder->fd = std::move(fd);
    Folder *out = folder.get();
    folders_.emplace(rel, std::move(folder));
    return out;
}

ArrivalPlacer::Entry ArrivalPlacer::entryIn(Folder &folder, const std::string &folderRel,
                                            const std::string &name, const std::string &forPath,
                                            std::string &why) {
    const std::string path = joined(folderRel, name);
    if (disk_.folds) {
        if (!LetterCase::canShow(disk_, name)) {
            const std::string shown = joined(folderRel, ArchiveNames::foldKey(name)) +
                                      forPath.substr(std::min(path.size(), forPath.size()));
            // No other photo is in the way: only the mount keeps the photo on its station, so the words
            // say what to change there.
            why = "the Backup Station's disk lists names only in lower case, so it can't tell " + forPath +
                  " from " + shown +
                  ", as NTFS does when mounted with the “ignore_case” option; mount the disk again without "
                  "the “ignore_case” option (as the desktop mounts it when it is plugged in) and every name "
                  "is received as it is";
            return Entry::refused;
        }
        if (!listed(folder)) {
            why = "the folder " + (folderRel.empty() ? std::string(".") : folderRel) + " can't be listed";
            return Entry::refused;
        }
        if (ArchiveNames::holds(folder.names, name))
            return Entry::here;
    }
    struct stat st {};
    if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!disk_.folds)
            return Entry::here;
        // Found by a name the folder does not list: the disk takes it for another spelling.
        const std::string twin = ArchiveNames::twinOf(folder.names, name);
        if (twin.empty()) {
            why = "the Backup Station's disk takes " + path + " for another name already there";
            return Entry::refused;
        }
        const std::string twinPath = joined(folderRel, twin);
        const std::string landing = twinPath + forPath.substr(std::min(path.size(), forPath.size()));
        if (path.size() >= forPath.size())
            why = "the Backup Station's disk takes it for " + landing +
                  (S_ISDIR(st.st_mode) ? ", which is a folder" : ", which holds another photo");
        else
            why = "the Backup Station's disk takes it for " + landing + " (it does not tell " + path +
                  " from " + twinPath + ", a folder already there)";
        return Entry::refused;
    }
    if (errno == ENOENT)
        return Entry::absent;
    why = "what stands at " + path + " can't be looked at (" + reason(errno) + ")";
    return Entry::refused;
}

bool ArrivalPlacer::listed(Folder &folder) {
    if (folder.listed)
        return true;
    std::optional<std::vector<std::string>> names = ArchiveNames::list(folder.fd.get());
    if (!names)
        return false;
    folder.names = std::move(*names);
    folder.listed = true;
    return true;
}

void ArrivalPlacer::nowListed(Folder &folder, const std::string &name) {
    if (!disk_.folds || !folder.listed)
        return;
    const auto at = std::lower_bound(folder.names.begin(), folder.names.end(), name);
    if (at == folder.names.end() || *at != name)
        folder.names.insert(at, name);
}

void ArrivalPlacer::notPlaced(const std::string &path, const std::string &why) {
    ++outcome_.notPlaced;
    std::string shown;
    for (char c : path) {
        // One line a message: a line break in a name is shown, not made.
        if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    std::fprintf(tell_, "kestrune receive: \"%s\" not placed: %s\n", shown.c_str(), why.c_str());
}

void ArrivalPlacer::told(const char *what, const std::string &path) {
    std::string shown;
    for (char c : path) {
        if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    std::fprintf(tell_, "kestrune receive: %s %s\n", what, shown.c_str());
}
