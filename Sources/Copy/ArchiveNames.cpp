/*
 * Words the refusals of a photo whose name the archive disk would confuse with another: a clash
 * with an entry already there, one with a name of the same run, and a disk that lists names only
 * in lower case. The functions only build text, and names go through CopyPaths::shown before they
 * are put in.
 */
#include "Copy/ArchiveNames.h"

#include "Copy/CopyPaths.h"

namespace ArchiveNames {

QString clashText(const std::string &name, const std::string &twin) {
    // An empty twin, which is what twinOf returns when it finds none, leaves no second name to
    // give.
    if (twin.empty())
        return QStringLiteral("the archive disk does not tell %1 apart from a name already in the archive "
                              "folder; the photo is not archived and stays where it is")
            .arg(CopyPaths::shown(name));
    // Both names go in by one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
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
