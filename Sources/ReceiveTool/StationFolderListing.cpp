#include "ReceiveTool/StationFolderListing.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/ArchiveNameList.h"
#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/LetterCase.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Every level holds one folder open; far below this the descriptors would run out anyway.
constexpr int kDeepest = 512;

// The seconds of a time as find's "%T@" gives them: a fraction of nine digits, also before 1970.
void printTime(std::FILE *out, const struct timespec &time) {
    long long seconds = time.tv_sec;
    long nanoseconds = time.tv_nsec;
    if (seconds < 0 && nanoseconds > 0) {
        std::fprintf(out, "-%lld.%09ld", -(seconds + 1), 1000000000L - nanoseconds);
        return;
    }
    std::fprintf(out, "%lld.%09ld", seconds, nanoseconds);
}

} // namespace

bool StationFolderListing::isBookkeepingName(const std::string &name) {
    return ArchiveBookkeeping::isBookkeepingName(name);
}

void StationFolderListing::list(int folderFd) {
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem(".", errno);
        return;
    }
    walk(fd, std::string(), 0);
}

void StationFolderListing::line(const std::string &path, const struct stat &st) {
    // One name a line: a name with a line break can't be told apart from two.
    if (path.find('\n') != std::string::npos)
        return;
    std::fprintf(out_, "%" PRId64 "\t", static_cast<int64_t>(st.st_size));
    printTime(out_, st.st_mtim);
    std::fprintf(out_, "\t%s\n", path.c_str());
}

std::optional<std::string> StationFolderListing::asListed(int folderFd, const std::string &name,
                                                          Listings &listings) {
    std::string listed;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        auto it = listings.find(listed);
        if (it == listings.end()) {
            Fd fd(BeneathRoot::open(folderFd, listed, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
            it = listings.emplace(listed, fd.valid() ? ArchiveNames::list(fd.get()) : std::nullopt).first;
        }
        if (!it->second)
            return std::nullopt;
        std::string shown = part;
        if (!ArchiveNames::holds(*it->second, part)) {
            shown = ArchiveNames::twinOf(*it->second, part);
            // The Backup Station's own folders are never listed, whatever name reaches them.
            if (shown.empty() || isBookkeepingName(shown))
                return std::nullopt;
        }
        listed = listed.empty() ? shown : listed + '/' + shown;
        start = end + 1;
    }
    return listed;
}

void StationFolderListing::listNamed(int folderFd, const std::vector<std::string> &asked) {
    // Where the disk takes names in other letter case for one, the entry a name reaches is shown as the
    // disk lists it, as list() shows it: the station holds its own name to that.
    std::vector<std::string> names;
    if (!asked.empty() && LetterCase::ask(folderFd, false).folds) {
        Listings listings;
        for (const std::string &name : asked) {
            if (auto listed = asListed(folderFd, name, listings))
                names.push_back(std::move(*listed));
        }
    } else {
        names = asked;
    }
    // A send's names come folder by folder: each folder is opened once while its names last.
    std::string openFolder;
    Fd folder;
    int folderError = 0;
    bool opened = false;
    for (const std::string &name : names) {
        const size_t slash = name.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : name.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        if (!opened || parent != openFolder) {
            openFolder = parent;
            opened = true;
            folder = Fd(BeneathRoot::open(folderFd, parent, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
            folderError = folder.valid() ? 0 : errno;
            // Not there, a link or a file on the way: none of this station's files are there.
            if (folderError != 0 && folderError != ENOENT && folderError != ELOOP && folderError != ENOTDIR)
                problem(parent, folderError);
        }
        if (!folder.valid())
            continue;
        struct stat st {};
        if (::fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                problem(name, errno);
            continue;
        }
        if (S_ISREG(st.st_mode))
            line(name, st);
    }
}

void StationFolderListing::problem(const std::string &path, int err) {
    // One problem a line, the path last and whole.
    if (path.find('\n') != std::string::npos)
        return;
    std::fprintf(problems_, "kestrune receive: can't read (%s): %s\n", std::strerror(err),
                 path.empty() ? "." : path.c_str());
}

// Takes `dirFd` over.
void StationFolderListing::walk(int dirFd, const std::string &prefix, int depth) {
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        ::close(dirFd);
        problem(prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1), err);
        return;
    }
    const std::string folder = prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1);
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                problem(folder, errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + name;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was read: nothing to list.
            if (errno != ENOENT)
                problem(path, errno);
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            line(path, st);
            continue;
        }
        if (!S_ISDIR(st.st_mode) || isBookkeepingName(name))
            continue;
        if (depth + 1 >= kDeepest) {
            problem(path, ELOOP);
            continue;
        }
        const int child = ::openat(::dirfd(dir), entry->d_name,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child < 0) {
            // Gone, or swapped for a link or a file since it was looked at: not a folder of this station's.
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                problem(path, errno);
            continue;
        }
        walk(child, path + '/', depth + 1);
    }
    ::closedir(dir);
}
