/*
 * Removes emptied folders through a queue ordered by depth, so that children are dealt with before
 * their parents. removeEmptyFolders turns absolute paths into paths relative to the opened source
 * folder and hands them to removeEmptyBeneath, which opens each one under that descriptor, asks
 * contentsOf whether it may go, removes it and queues its parent. A folder that cannot be opened
 * or read is skipped without a log line, while a failed removal is logged and skipped.
 */
#include "Copy/FolderPruning.h"

#include "Copy/BeneathRoot.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyPaths.h"
#include "Copy/Fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using CopyPaths::baseOf;
using CopyPaths::errnoText;
using CopyPaths::joined;
using CopyPaths::parentRel;
using CopyPaths::shown;

namespace {

enum class Contents { unreadable, notEmpty, empty, onlyStore };

Contents contentsOf(int folderFd) {
    // closedir closes the descriptor that fdopendir took over, so it gets a duplicate and the
    // caller's folderFd stays open for the unlinkat of ".DS_Store".
    const int fd = ::dup(folderFd);
    if (fd < 0)
        return Contents::unreadable;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return Contents::unreadable;
    }
    Contents contents = Contents::empty;
    while (struct dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        // The scan goes on after ".DS_Store", since a later entry must still turn the answer into
        // notEmpty.
        if (std::strcmp(n, ".DS_Store") == 0) {
            contents = Contents::onlyStore;
            continue;
        }
        contents = Contents::notEmpty;
        break;
    }
    ::closedir(dir);
    return contents;
}

} // namespace

int FolderPruning::removeEmptyBeneath(int rootFd, const std::string &rootPath,
                                      const std::vector<std::string> &folders, const QString &name) {
    const QString category = CopyLog::category();
    const QString label = name + QStringLiteral(": ");
    // Depth is the number of slashes: "a/b/c" has 2 and comes before "a/b" with 1 and "a" with 0.
    auto depth = [](const std::string &rel) { return std::count(rel.begin(), rel.end(), '/'); };
    auto deepestFirst = [&](const std::string &a, const std::string &b) { return depth(a) > depth(b); };

    std::vector<std::string> queue(folders.begin(), folders.end());
    std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    std::set<std::string> seen;
    int removed = 0;
    while (!queue.empty()) {
        // Deeper folders in the queue are finished before rel comes up, so looking at it once is
        // enough; seen drops the repeats that arise when several removed children queue the same
        // parent.
        const std::string rel = queue.front();
        queue.erase(queue.begin());
        // Only folders strictly below the source folder.
        if (rel.empty() || !seen.insert(rel).second)
            continue;
        const QString shownPath = shown(joined(rootPath, rel));
        Fd parent(BeneathRoot::open(rootFd, parentRel(rel), O_PATH | O_DIRECTORY));
        if (!parent.valid())
            continue;
        const std::string folderName = baseOf(rel);
        // A link, or anything but a folder, is not opened at all.
        Fd folder(
            ::openat(parent.get(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            continue;
        const Contents contents = contentsOf(folder.get());
        if (contents == Contents::unreadable || contents == Contents::notEmpty)
            continue;
        // AT_REMOVEDIR refuses a folder that still has entries, so the ".DS_Store" has to go
        // first.
        if (contents == Contents::onlyStore && ::unlinkat(folder.get(), ".DS_Store", 0) != 0) {
            Log::shared().error(
                category,
                label +
                    QStringLiteral("could not remove empty folder %1: %2").arg(shownPath, errnoText(errno)));
            continue;
        }
        folder.reset();
        // Never a recursive removal: a file that arrived in the meantime keeps its folder; and a link put
        // in the folder's place is not a folder to remove.
        if (::unlinkat(parent.get(), folderName.c_str(), AT_REMOVEDIR) != 0) {
            Log::shared().error(
                category,
                label +
                    QStringLiteral("could not remove empty folder %1: %2").arg(shownPath, errnoText(errno)));
            continue;
        }
        removed += 1;
        if (CopyLog::debugEnabled())
            Log::shared().debug(category, label + QStringLiteral("removed empty folder ") + shownPath);
        // The parent may just have lost its last entry, so it is queued and tested like the rest.
        // The new sort keeps it behind deeper folders that are still waiting.
        queue.push_back(parentRel(rel));
        std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    }
    return removed;
}

int FolderPruning::removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                                      const QString &name) {
    Fd root(::open(sourceRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return 0;
    const std::string given = CopyPaths::lexicalPath(sourceRoot);
    const std::string resolved = CopyPaths::realPathOr(sourceRoot);
    // Gives the part of path below root, or nothing for root itself: "/data/src/x/y" under
    // "/data/src" skips 10 characters and leaves "x/y", while under "/" just one is skipped.
    auto below = [](const std::string &path, const std::string &root) -> std::optional<std::string> {
        if (path == root || !CopyPaths::within(path, root))
            return std::nullopt;
        return path.substr(root == "/" ? 1 : root.size() + 1);
    };
    std::vector<std::string> rels;
    for (const std::string &folder : folders) {
        const std::string path = CopyPaths::lexicalPath(folder);
        // The path as given is tried first; a folder below neither form of the source path is left
        // out.
        if (auto rel = below(path, given))
            rels.push_back(*rel);
        else if (auto relResolved = below(path, resolved))
            rels.push_back(*relResolved);
    }
    return removeEmptyBeneath(root.get(), sourceRoot, rels, name);
}
