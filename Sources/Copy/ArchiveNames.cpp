#include "Copy/ArchiveNames.h"

#include "Copy/CopyPaths.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ArchiveNames {

std::optional<std::vector<std::string>> list(int folderFd) {
    // A descriptor of its own: the listing moves its offset.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const std::vector<std::string> &sorted, const std::string &name) {
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

std::string foldKey(const std::string &name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        std::string key = name;
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .toUtf8()
        .toStdString();
}

std::string twinOf(const std::vector<std::string> &sorted, const std::string &name) {
    const std::string key = foldKey(name);
    for (const std::string &other : sorted)
        if (other != name && foldKey(other) == key)
            return other;
    return {};
}

QString clashText(const std::string &name, const std::string &twin) {
    if (twin.empty())
        return QStringLiteral("the archive disk does not tell %1 apart from a name already in the archive "
                              "folder; the photo is not archived and stays where it is")
            .arg(CopyPaths::shown(name));
    return QStringLiteral("the archive disk does not tell the names %1 and %2 apart, and %2 is already in "
                          "the archive; the photo is not archived and stays where it is")
        .arg(CopyPaths::shown(name), CopyPaths::shown(twin));
}

QString unshownText(const std::string &path, const std::string &shown) {
    // Nothing here is a clash with another photo: the driver shows every name in lower case, so the words
    // say what to change about the mount, not about the card.
    return QStringLiteral("the archive disk does not tell the names %1 and %2 apart: it lists names only in "
                          "lower case, as NTFS does when mounted with the “ignore_case” option; the photo "
                          "is not archived and stays where it is. Mount the disk again without the "
                          "“ignore_case” option (as the desktop mounts it when it is plugged in) and every "
                          "name is archived as it is")
        .arg(CopyPaths::shown(path), CopyPaths::shown(shown));
}

QString clashInRunText(const std::string &name, const std::string &twin) {
    return QStringLiteral("the archive disk does not tell the names %1 and %2 apart, and %2 is archived in "
                          "this run; the photo is not archived and stays where it is")
        .arg(CopyPaths::shown(name), CopyPaths::shown(twin));
}

} // namespace ArchiveNames
