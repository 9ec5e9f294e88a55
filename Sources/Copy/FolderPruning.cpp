#include "Copy/FolderPruning.h"

#include "Copy/CopyLog.h"
#include "Copy/CopyPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <dirent.h>
#include <unistd.h>

using CopyPaths::errnoText;
using CopyPaths::joined;
using CopyPaths::parentOf;
using CopyPaths::realPathOr;
using CopyPaths::shown;
using CopyPaths::within;

int FolderPruning::removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                                      const QString &name) {
    const QString category = CopyLog::category();
    const QString label = name + QStringLiteral(": ");
    const std::string root = realPathOr(sourceRoot);
    auto depth = [](const std::string &path) { return std::count(path.begin(), path.end(), '/'); };
    auto deepestFirst = [&](const std::string &a, const std::string &b) { return depth(a) > depth(b); };

    std::vector<std::string> queue;
    for (const std::string &folder : folders)
        queue.push_back(realPathOr(folder));
    std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    std::set<std::string> seen;
    int removed = 0;
    while (!queue.empty()) {
        const std::string folder = realPathOr(queue.front());
        queue.erase(queue.begin());
        // Only folders strictly below the source folder.
        if (folder == root || !within(folder, root))
            continue;
        if (!seen.insert(folder).second)
            continue;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        bool empty = true;
        bool hasStore = false;
        while (struct dirent *entry = ::readdir(dir)) {
            const char *n = entry->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
                continue;
            if (std::strcmp(n, ".DS_Store") == 0) {
                hasStore = true;
                continue;
            }
            empty = false;
            break;
        }
        ::closedir(dir);
        if (!empty)
            continue;
        if (hasStore && ::unlink(joined(folder, ".DS_Store").c_str()) != 0) {
            Log::shared().error(category, label + QStringLiteral("could not remove empty folder %1: %2")
                                                      .arg(shown(folder), errnoText(errno)));
            continue;
        }
        // Never a recursive removal: a file that arrived in the meantime keeps its folder.
        if (::rmdir(folder.c_str()) != 0) {
            Log::shared().error(category, label + QStringLiteral("could not remove empty folder %1: %2")
                                                      .arg(shown(folder), errnoText(errno)));
            continue;
        }
        removed += 1;
        if (CopyLog::debugEnabled())
            Log::shared().debug(category, label + QStringLiteral("removed empty folder ") + shown(folder));
        queue.push_back(parentOf(folder));
        std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    }
    return removed;
}
