#include "ReceiveTool/ReceiveSession.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/ReceivePlacingLines.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderLock.h"
#include "ReceiveTool/ArrivalListing.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/CheckInFolder.h"
#include "ReceiveTool/FolderRemoval.h"
#include "ReceiveTool/GroupAccess.h"
#include "ReceiveTool/KilledReceives.h"
#include "ReceiveTool/ReceiveChecks.h"
#include "ReceiveTool/ReceiveLog.h"
#include "ReceiveTool/RsyncChild.h"
#include "ReceiveTool/StationFolderLockHolder.h"
#include "ReceiveTool/WritersRecord.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder's entry of that name is absent or a real folder.
bool absentOrFolder(int stationFd, const char *name) {
    struct stat st {};
    if (::fstatat(stationFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

// Only in a build with its tests: stops the receive before it places the arrival of that number, so
// that a test can end it there, as a reboot or the out-of-memory killer might.
void stopForTestsWhilePlacing(ArrivalPlacer &placer) {
#ifdef KESTRUNE_RECEIVE_TEST_SEAMS
    const char *at = std::getenv("KESTRUNE_TEST_RECEIVE_STOP_BEFORE_PLACING");
    if (!at || !*at)
        return;
    char *end = nullptr;
    const unsigned long index = std::strtoul(at, &end, 10);
    if (*end != '\0')
        return;
    placer.setBeforeEach([index](std::size_t i) {
        if (i == index)
            ::raise(SIGSTOP);
    });
#else
    (void)placer;
#endif
}

// Why the placing lock was not had in time: what held it, named as far as it can be.
std::string busyWords(const std::string &holder) {
    if (holder == StationFolderLockHolder::ownReceive)
        return "another transfer into this station folder kept it busy too long";
    return holder + " kept this station folder busy too long";
}

// Only in a build with its tests: stops the receive once it has placed everything, before it tells so
// and again after, so that a test can end it at either point.
void stopForTestsAfterPlacing() {
#ifdef KESTRUNE_RECEIVE_TEST_SEAMS
    const char *asked = std::getenv("KESTRUNE_TEST_RECEIVE_STOP_AFTER_PLACING");
    if (!asked || std::string(asked) != "1")
        return;
    std::fflush(stderr);
    ::raise(SIGSTOP);
#endif
}

// The station reads this line as the end of placing: in a build with its tests, a stop on either side.
void tellPlacingDone() {
    stopForTestsAfterPlacing();
    std::fprintf(stderr, "%s\n", ReceivePlacingLines::done);
    stopForTestsAfterPlacing();
}

// Only in a build with its tests: every receive looks over the folders it claims in, so that a test sees
// the claims of photos away counted in a few small sends rather than in thousands of photos.
void lookAlwaysForTests() {
#ifdef KESTRUNE_RECEIVE_TEST_SEAMS
    const char *always = std::getenv("KESTRUNE_TEST_WRITERS_LOOK_ALWAYS");
    if (always && std::string(always) == "1")
        WritersRecord::setLookAlwaysForTests(true);
#endif
}

// Only in a build with its tests: a receive that tells nothing of what arrived, as an earlier version's,
// so that a test sees the station ask for itself.
bool tellsWhatArrived() {
#ifdef KESTRUNE_RECEIVE_TEST_SEAMS
    const char *asked = std::getenv("KESTRUNE_TEST_RECEIVE_TELLS_NOTHING");
    if (asked && std::string(asked) == "1")
        return false;
#endif
    return true;
}

std::string notAFolder(const char *name) {
    return std::string(name) + " in the station folder is not a folder — remove it on the Backup Station";
}

std::string realPathOf(int fd) {
    char path[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (length > 0)
        return std::string(path, std::size_t(length));
    // Without /proc: the path of the folder the descriptor holds, asked from the descriptor itself.
    Fd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string found;
    if (here.valid() && ::fchdir(fd) == 0 && ::getcwd(path, sizeof path))
        found = path;
    if (here.valid() && ::fchdir(here.get()) != 0)
        return std::string();
    return found;
}

} // namespace

std::chrono::milliseconds ReceiveSession::lockLimit(long idleSeconds) {
    const std::chrono::milliseconds most = kPlacingLockLimit;
    if (idleSeconds <= 0)
        return most;
    const std::chrono::milliseconds share(idleSeconds * 10 * kLockShareOfIdleLimitPercent);
    return std::max(std::chrono::milliseconds(500), std::min(most, share));
}

std::string ReceiveSession::keptRunName(const std::string &station) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &utc);
    return std::string(stamp) + '_' + station + '_' + std::to_string(::getpid());
}

std::vector<std::string> ReceiveSession::rsyncArguments(long idleSeconds, bool confine,
                                                        const std::string &realRoot) const {
    std::vector<std::string> arguments{"rsync", "--server"};
    for (const std::string &word : rsyncWords_)
        arguments.push_back(word);
    if (idleSeconds == 0)
        arguments.push_back("--timeout=" + std::to_string(kIdleSecondsWithoutTheStations));
    arguments.push_back("--munge-links");
    if (confine)
        arguments.push_back("--confine-root=" + realRoot);
    // rsync starts in the arrivals folder held open and receives into ".": a path to it would be looked
    // up again by rsync, through whatever stands under its names by then. Its own files in the making go
    // beside the arrivals, in this receive's folder: a temporary folder elsewhere would be walked from "/"
    // for every file.
    arguments.insert(arguments.end(), {"--", ".", "."});
    return arguments;
}

int ReceiveSession::refuse(const std::string &why) const {
    std::fprintf(stderr, "kestrune receive helper: %s\n", why.c_str());
    ReceiveLog::lineFor(station_, "refused");
    return 1;
}

int ReceiveSession::run() {
    if (const auto problem = ReceiveChecks::stationNameProblem(station_)) {
        std::fprintf(stderr, "kestrune receive helper: %s\n", problem->c_str());
        return 1;
    }
    long idleSeconds = 0;
    if (auto problem = ReceiveChecks::stationFolderProblem(root_))
        return refuse(*problem);
    if (auto problem = ReceiveChecks::folderNameProblem(folder_))
        return refuse(*problem);
    if (auto problem = ReceiveChecks::transferWordsProblem(rsyncWords_, idleSeconds))
        return refuse(*problem);
    const std::string destRel = folder_ == "." ? std::string() : folder_;
    // rsync is asked what it knows while the station folder is looked at: its answer takes as long.
    std::future<bool> confines =
        std::async([] { return RsyncChild::knowsOption(rsyncPath, "--confine-root"); });

    // The station folder as it really is, on the disk it was paired on. Never made here: a missing one
    // is a disk that is not there, and what arrived would land on the disk beneath.
    StationFolderDisk::Opened opened = StationFolderDisk::open(root_, StationFolderDisk::Use::write);
    if (!opened.problem.empty())
        return refuse(opened.problem);
    const Fd station = std::move(opened.folder);
    const std::string realRoot = realPathOf(station.get());
    if (realRoot.empty())
        return refuse("the station folder can't be opened");
    if (!GroupAccess::takeFrom(station.get()))
        return refuse("the station folder can't be opened");

    {
        Fd destination;
        std::vector<std::string> created;
        std::string failedAt;
        switch (BeneathRoot::openFolderCreating(station.get(), destRel, destination, created, failedAt)) {
        case 0:
            break;
        case ELOOP:
            return refuse("the folder leads through a link");
        case ENOTDIR:
        case EEXIST:
            return refuse("the folder is a file");
        default:
            return refuse("the destination folder can't be made");
        }
    }
    struct stat st {};
    if (::fstatat(station.get(), ArchiveBookkeeping::checkInFolderName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return refuse(CheckInFolder::linkRefusal);
    if (!absentOrFolder(station.get(), ArchiveBookkeeping::keptFolderName))
        return refuse(notAFolder(ArchiveBookkeeping::keptFolderName));
    if (!absentOrFolder(station.get(), ArchiveBookkeeping::receivingFolderName))
        return refuse(notAFolder(ArchiveBookkeeping::receivingFolderName));

    CheckInFolder checkIns(station.get());
    checkIns.clean();
    const pid_t self = ::getpid();
    KilledReceives::endKilled(self);

    // This receive's own folder of files in the making, apart from every photo: what a killed receive
    // leaves is found by where it is, never by the shape of a name.
    Fd receiving;
    if (StationFolderLock::openReceivingFolder(station.get(), receiving) != 0)
        return refuse("the folder for files being received can't be made");
    KilledReceives::sweep(receiving.get(), self);
    const std::string own = std::to_string(self);
    // One left by an earlier receive of the same process number goes first.
    FolderRemoval::removeEntry(receiving.get(), own);
    // Open to the group as far as the umask says: a receive of another account of the group sweeps it
    // away once this one was killed.
    if (::mkdirat(receiving.get(), own.c_str(), 0777) != 0)
        return refuse("the folder for files being received can't be made");
    Fd ownFolder(::openat(receiving.get(), own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!ownFolder.valid() || ::mkdirat(ownFolder.get(), "arrived", 0777) != 0) {
        FolderRemoval::removeEntry(receiving.get(), own);
        return refuse("the folder for files being received can't be made");
    }
    Fd arrived(::openat(ownFolder.get(), "arrived", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string identity = KilledReceives::processIdentity(self);
    {
        Fd record(::openat(ownFolder.get(), KilledReceives::processFileName,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        const std::string line = identity + '\n';
        if (record.valid())
            (void)!::write(record.get(), line.data(), line.size());
    }
    if (!arrived.valid()) {
        FolderRemoval::removeEntry(receiving.get(), own);
        return refuse("the folder for files being received can't be made");
    }
    const std::string notePath = KilledReceives::note(station_, realRoot, identity);
    const ReceiveLog log(station_);
    log.line("start");

    // Its thread is done with once it answered: rsync starts beside this thread alone.
    const std::vector<std::string> arguments = rsyncArguments(idleSeconds, confines.get(), realRoot);
    RsyncChild rsync;
    const RsyncChild::End end = rsync.run(rsyncPath, arguments, arrived.get());

    // Placing is short and must not stop half-way when the station hangs up.
    RsyncChild::ignoreStops();
    int status = end.status;
    if (end.killed) {
        // Killed outright, rsync left its file in the making among the arrivals, where nothing tells it
        // from a whole one: nothing of this transfer is placed, and the station sends it again.
        std::fprintf(stderr,
                     "kestrune receive: the transfer was stopped before its end; nothing of it was placed\n");
    } else {
        ArrivalPlacer placer(station.get(), station_, destRel, stderr);
        stopForTestsWhilePlacing(placer);
        lookAlwaysForTests();
        std::fprintf(stderr, "%s\n", ReceivePlacingLines::begun);
        std::fflush(stderr);
        const ArrivalPlacer::Outcome placed =
            placer.place(arrived.get(), keptRunName(station_), lockLimit(idleSeconds));
        tellPlacingDone();
        if (placed.lockTimedOut)
            std::fprintf(stderr, "kestrune receive helper: %s — send again\n",
                         busyWords(placed.lockHolder).c_str());
        if ((placed.notPlaced > 0 || placed.lockTimedOut) && status == 0)
            // rsync's own word for a transfer that left some files behind.
            status = 23;
        // Only after a whole transfer is every file the station sent among the arrivals.
        if (status == 0 && tellsWhatArrived())
            ArrivalListing::tell(stderr, station.get(), destRel, placer.arrivedNames());
        if (!placed.keptRun.empty())
            log.line("kept-replaced " + realRoot + '/' + placed.keptRun);
    }
    arrived.reset();
    ownFolder.reset();
    FolderRemoval::removeEntry(receiving.get(), own);
    KilledReceives::unnote(notePath);
    checkIns.clean();
    log.line("finish exit=" + std::to_string(status));
    std::fflush(stderr);
    return status;
}
