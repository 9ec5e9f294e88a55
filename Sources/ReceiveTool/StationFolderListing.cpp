#include "ReceiveTool/StationFolderListing.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/Fd.h"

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
            // One name a line: a name with a line break can't be told apart from two.
            if (path.find('\n') != std::string::npos)
                continue;
            std::fprintf(out_, "%" PRId64 "\t", static_cast<int64_t>(st.st_size));
            printTime(out_, st.st_mtim);
            std::fprintf(out_, "\t%s\n", path.c_str());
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
