#include "ReceiveTool/FolderRemoval.h"

#include "Copy/Fd.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every level holds one folder open; far below this the descriptors would run out anyway.
constexpr int kDeepest = 256;

bool removeEntryAt(int dirFd, const std::string &name, int depth);

bool removeBelow(int dirFd, int depth) {
    if (depth > kDeepest)
        return false;
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    DIR *dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool all = true;
    for (const std::string &name : names)
        all = removeEntryAt(dirFd, name, depth) && all;
    return all;
}

// What it holds first, reached through the folder itself; then the folder's name, only while it still
// names that folder (another folder renamed in meanwhile stays).
bool removeOpenedAt(int dirFd, const std::string &name, int folderFd, int depth) {
    struct stat opened {};
    if (::fstat(folderFd, &opened) != 0 || !S_ISDIR(opened.st_mode))
        return false;
    removeBelow(folderFd, depth + 1);
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool removeEntryAt(int dirFd, const std::string &name, int depth) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    // A folder, never a link.
    Fd folder(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return errno == ENOENT;
    return removeOpenedAt(dirFd, name, folder.get(), depth);
}

} // namespace

bool FolderRemoval::removeEntry(int dirFd, const std::string &name) {
    return removeEntryAt(dirFd, name, 0);
}

bool FolderRemoval::removeOpenedFolder(int dirFd, const std::string &name, int folderFd) {
    return removeOpenedAt(dirFd, name, folderFd, 0);
}
