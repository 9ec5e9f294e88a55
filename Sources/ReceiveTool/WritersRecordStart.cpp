/*
 * Looks at what already lies in a station folder and in the older helper's record of it. One walk
 * goes down the folder and stops at the first entry that is no folder; a separate pass reads the
 * older lines and notes in the caller's record those whose file number still matches. Both use the
 * caller's descriptor, which they leave open. An empty optional means there was no answer, which
 * is not the same as false or zero.
 */
#include "ReceiveTool/WritersRecordStart.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "ReceiveTool/WritersRecordFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far the look for a photo goes before it takes the folder for one that holds photos.
constexpr int kLookDeepest = 64;
// Counted over the whole walk, not per folder: the 100001st entry ends it.
constexpr std::size_t kLookAtMost = 100000;
// The older helper's record was trimmed past 8 MiB; one much larger was not written by it.
constexpr std::size_t kOlderLargest = 512u << 20;
constexpr std::size_t kOlderLongestLine = 1u << 17;

// 1: something that is no folder stands below; 0: only folders; -1: can't be told.
int holdsBelow(int dirFd, int depth, std::size_t &looked) {
    // Opening "." anew gives the listing its own read position, and closedir then leaves the
    // caller's descriptor open.
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return -1;
    }
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            result = errno != 0 ? -1 : 0;
            break;
        }
        const std::string name = entry->d_name;
        // Bookkeeping names are passed over at the top only; deeper down the same name counts as
        // content. Check-in folders are passed over at every depth.
        if (name == "." || name == ".." || (depth == 0 && ArchiveBookkeeping::isBookkeepingName(name)) ||
            ArchiveBookkeeping::isCheckInFolder(name))
            continue;
        // Looked long enough without an answer: taken for a folder of photos.
        if (++looked > kLookAtMost || depth >= kLookDeepest) {
            result = 1;
            break;
        }
        struct stat st {};
        // A link is judged as itself, so even a link to a folder counts as something that is no
        // folder.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = -1;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            result = 1;
            break;
        }
        // If the folder was swapped for a link since fstatat, the open fails and the answer is -1;
        // the walk never leaves the tree.
        Fd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        result = child.valid() ? holdsBelow(child.get(), depth + 1, looked) : -1;
        if (result != 0)
            break;
    }
    ::closedir(dir);
    return result;
}

// The station folder's real path, as the older helper took it (its physical working folder).
std::string realPathOf(int fd) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    // readlink cuts a long path without saying so, so a completely filled buffer is refused as
    // possibly cut.
    if (length <= 0 || std::size_t(length) >= sizeof path || path[0] != '/')
        return {};
    return std::string(path, std::size_t(length));
}

// "<file number>\t<station>\t<path below the station folder>".
bool parseOlderLine(const std::string &line, ino_t &inode, std::string &station, std::string &path) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    // None of the three fields may be empty. In "12\tA\tb.jpg" the tabs are at 2 and 4, giving 12,
    // "A" and "b.jpg"; later tabs belong to the path.
    if (first == 0 || second == std::string::npos || second == first + 1 || second + 1 >= line.size())
        return false;
    unsigned long long number = 0;
    for (std::size_t i = 0; i < first; ++i) {
        // Tested before multiplying: a number up to a twentieth of the range stays near half of it
        // after the next digit, so it can't wrap.
        if (line[i] < '0' || line[i] > '9' || number > (~0ull) / 20)
            return false;
        number = number * 10 + unsigned(line[i] - '0');
    }
    inode = ino_t(number);
    station = line.substr(first + 1, second - first - 1);
    path = line.substr(second + 1);
    return path.find('\0') == std::string::npos;
}

} // namespace

namespace WritersRecordStart {

std::optional<bool> holdsPhotos(int stationFd) {
    std::size_t looked = 0;
    const int holds = holdsBelow(stationFd, 0, looked);
    if (holds < 0)
        return std::nullopt;
    return holds == 1;
}

std::optional<WritersRecord::Standing> standingAt(int stationFd, const std::string &path) {
    // O_PATH only locates the file, so no read permission on it is needed and a pipe or device is
    // not really opened.
    Fd file(BeneathRoot::open(stationFd, path, O_PATH));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    WritersRecord::Standing standing;
    standing.size = std::uint64_t(st.st_size);
    standing.mtimeSeconds = st.st_mtim.tv_sec;
    standing.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return standing;
}

std::optional<std::size_t> carryOver(int stationFd, WritersRecord &record) {
    const char *home = std::getenv("HOME");
    const std::string real = realPathOf(stationFd);
    if (!home || home[0] != '/' || real.empty())
        return std::nullopt;
    const std::string folder = std::string(home) + "/Library/Application Support/Kestrune/receive-writers";
    Fd records(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!records.valid())
        return std::nullopt;
    // O_NONBLOCK keeps a pipe at this name from holding up the open; the S_ISREG test below then
    // refuses it.
    Fd file(::openat(records.get(), WritersRecordFormat::sha256Hex(real).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::size_t(st.st_size) > kOlderLargest)
        return std::nullopt;
    std::FILE *in = ::fdopen(file.release(), "rb");
    if (!in)
        return std::nullopt;
    std::size_t carried = 0;
    std::string line;
    bool tooLong = false;
    for (;;) {
        const int c = std::getc(in);
        if (c != EOF && c != '\n') {
            // An overlong line is dropped whole, because a cut path could name a different file.
            if (line.size() < kOlderLongestLine)
                line += char(c);
            else
                tooLong = true;
            continue;
        }
        // The end of the file closes a line just as a newline does, so a last line without one
        // still counts; an empty line fails to parse.
        ino_t inode = 0;
        std::string station;
        std::string path;
        if (!tooLong && parseOlderLine(line, inode, station, path) &&
            !ArchiveBookkeeping::holdsBookkeepingName(path)) {
            Fd placed(BeneathRoot::open(stationFd, path, O_PATH));
            struct stat now {};
            // The very file the older helper placed, by its number at that path now.
            if (placed.valid() && ::fstat(placed.get(), &now) == 0 && S_ISREG(now.st_mode) &&
                now.st_ino == inode) {
                // The older line holds no size or time, so both are taken from the file as it
                // stands now.
                WritersRecord::Standing standing;
                standing.size = std::uint64_t(now.st_size);
                standing.mtimeSeconds = now.st_mtim.tv_sec;
                standing.mtimeNanoseconds = now.st_mtim.tv_nsec;
                record.noteCarried(path, station, standing);
                ++carried;
            }
        }
        line.clear();
        tooLong = false;
        if (c == EOF)
            break;
    }
    std::fclose(in);
    return carried;
}

} // namespace WritersRecordStart
