/*
 * Looks up, moves and removes files below one root folder by walking their paths name by name from
 * rootFD_, so each step starts from a folder already open. openParent does that walk for
 * regularFile, removeFile and setAside, and each of them closes the descriptor it gets. The last
 * two act only while the file at the path still matches the FileInfo they are given. nameClash
 * compares a path with what the disk lists, and plannedClash with the paths accepted before it.
 */
#include "SSH/LocalTree.h"

#include "Copy/ArchiveNames.h"
#include "Copy/ReplacedKeeper.h"

#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The root is opened without O_NOFOLLOW, so it may itself be a link. When it can't be opened,
// rootFD_ stays negative and openParent refuses every path.
LocalTree::LocalTree(const QString &root, const LetterCase::Disk &disk) : root_(root), disk_(disk) {
    rootFD_ = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LocalTree::~LocalTree() {
    if (rootFD_ >= 0)
        ::close(rootFD_);
}

bool LocalTree::isPlainRelativePath(const QString &rel) {
    if (rel.isEmpty() || rel.contains(QChar(u'\0')))
        return false;
    // split keeps empty parts, so "/a", "a//b" and "a/" are refused along with "a/../b".
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QString LocalTree::pathOf(const QString &rel) const {
    return root_ + QLatin1Char('/') + rel;
}

namespace {

LocalTree::FileInfo infoOf(const struct stat &info) {
    LocalTree::FileInfo out;
    out.size = qint64(info.st_size);
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    out.modified = QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
    out.file = ConfirmedFile::of(info);
    return out;
}

} // namespace

// For "a/b/c.txt" this opens a, then b, and returns b's descriptor; for "c.txt" it returns a copy
// of the root's. The caller has to close what it gets.
int LocalTree::openParent(const QString &rel) const {
    if (rootFD_ < 0 || !isPlainRelativePath(rel))
        return -1;
    const QStringList parts = rel.split(QLatin1Char('/'));
    // A duplicate, because the loop and the callers close the descriptor they hold while rootFD_
    // must last as long as the tree.
    int folder = ::dup(rootFD_);
    for (qsizetype i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(folder, QFile::encodeName(parts.at(i)).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    return folder;
}

std::optional<LocalTree::FileInfo> LocalTree::regularFile(const QString &rel) const {
    const int folder = openParent(rel);
    if (folder < 0)
        return std::nullopt;
    struct stat info {};
    const QString leaf = rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
    // With AT_SYMLINK_NOFOLLOW a link is described as a link, so the S_ISREG test below turns it
    // away instead of reporting its target.
    const int rc = ::fstatat(folder, QFile::encodeName(leaf).constData(), &info, AT_SYMLINK_NOFOLLOW);
    ::close(folder);
    if (rc != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return infoOf(info);
}

std::optional<QString> LocalTree::nameClash(const QString &rel) const {
    if (!disk_.folds || !isPlainRelativePath(rel))
        return std::nullopt;
    // Name by name from the root: a folder that answers to a name is entered only once its parent's
    // listing holds that very name, so a twin folder is never taken for the path's own.
    const QStringList parts = rel.split(QLatin1Char('/'));
    // A name that the disk would list in lower case is never held to a listing, whether or not it
    // answers yet: once made it could not be told from that spelling's.
    if (!disk_.showsNames) {
        std::string way;
        for (const QString &part : parts) {
            const std::string name = QFile::encodeName(part).toStdString();
            const std::string path = way.empty() ? name : way + '/' + name;
            if (!LetterCase::canShow(disk_, name))
                return ArchiveNames::unshownText(path, (way.empty() ? way : way + '/') +
                                                           ArchiveNames::foldKey(name));
            way = path;
        }
    }
    if (rootFD_ < 0)
        return std::nullopt;
    int folder = ::dup(rootFD_);
    std::string parent;
    std::optional<QString> clash;
    for (qsizetype i = 0; folder >= 0 && i < parts.size(); ++i) {
        const std::string name = QFile::encodeName(parts.at(i)).toStdString();
        struct stat info {};
        // Nothing answers to this name, so nothing below it can clash either and the walk ends
        // without a reason.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        // Listings are kept by the folder's path below the root, with the empty string for the
        // root itself.
        auto listed = listings_.find(parent);
        if (listed == listings_.end()) {
            std::optional<std::vector<std::string>> names = ArchiveNames::list(folder);
            // errno is read at once, before the insertion into the map can change it; a zero is
            // reported as EIO.
            const int error = errno;
            listed = listings_.emplace(parent, std::move(names)).first;
            if (!listed->second) {
                clash = QStringLiteral("its folder can't be listed: ") +
                        QString::fromLocal8Bit(std::strerror(error == 0 ? EIO : error));
                break;
            }
        }
        // Reached when an earlier call failed to list this folder; only the failure was kept, not
        // its error, so the text is shorter.
        if (!listed->second) {
            clash = QStringLiteral("its folder can't be listed");
            break;
        }
        const std::string path = parent.empty() ? name : parent + '/' + name;
        // The disk answered to the name but the listing lacks it, so it was reached by another
        // spelling: "Photos" asked for where "photos" is listed. When no twin is found, the text
        // is made with an empty one.
        if (!ArchiveNames::holds(*listed->second, name)) {
            const std::string twin = ArchiveNames::twinOf(*listed->second, name);
            clash = ArchiveNames::clashText(
                path, twin.empty() ? std::string() : (parent.empty() ? twin : parent + '/' + twin));
            break;
        }
        if (i + 1 == parts.size())
            break;
        // A link or a plain file in the middle of the path fails to open here, which ends the loop
        // with no clash; openParent refuses such a path as well.
        const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
        parent = path;
    }
    // A break leaves the current folder open, while a failed openat leaves -1.
    if (folder >= 0)
        ::close(folder);
    return clash;
}

std::optional<QString> LocalTree::plannedClash(const QString &rel) {
    if (!disk_.folds)
        return std::nullopt;
    const std::string path = QFile::encodeName(rel).toStdString();
    // The path and each folder on its way.
    std::vector<std::string> ways;
    // "a/b/c" gives "a" and "a/b" here, and the whole path is added after the loop.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        ways.push_back(path.substr(0, slash));
    ways.push_back(path);
    // Every part is checked before any is recorded, so a refused path leaves planned_ as it was.
    // After "Photos/a.jpg", "photos/b.jpg" is refused at "photos", while the same spelling again
    // passes.
    for (const std::string &way : ways) {
        const auto planned = planned_.find(ArchiveNames::foldKey(way));
        if (planned != planned_.end() && planned->second != way)
            return ArchiveNames::clashInRunText(way, planned->second);
    }
    for (const std::string &way : ways)
        planned_.emplace(ArchiveNames::foldKey(way), way);
    return std::nullopt;
}

std::optional<QString> LocalTree::removeFile(const QString &rel, const FileInfo &expected) const {
    const int folder = openParent(rel);
    if (folder < 0)
        return QStringLiteral("its folder can't be opened without following a link");
    const QByteArray leaf = QFile::encodeName(rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1));
    struct stat info {};
    std::optional<QString> problem;
    // The check and the removal both go through the one open folder, so a folder on the way that
    // is replaced by a link meanwhile can't redirect them.
    if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!expected.file.matches(info))
        problem = QStringLiteral("another file is there now");
    else if (::unlinkat(folder, leaf.constData(), 0) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(folder);
    return problem;
}

std::optional<QString> LocalTree::setAside(const QString &rel, const FileInfo &expected,
                                           const ReplacedKeeper &keeper, QString *keptPath) const {
    const int folder = openParent(rel);
    if (folder < 0)
        return QStringLiteral("its folder can't be opened without following a link");
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QByteArray leaf = QFile::encodeName(rel.mid(slash + 1));
    // The keeper is given the folder's path below the root as well as its descriptor: "a/b" for
    // "a/b/c.txt", empty for a file directly in the root.
    const std::string folderRel =
        slash < 0 ? std::string() : QFile::encodeName(rel.left(slash)).toStdString();
    std::optional<QString> problem;
    struct stat info {};
    std::optional<ReplacedKeeper::Kept> kept;
    // A file that is already gone is no problem: nothing is returned and keptPath isn't written.
    // Any other failure is reported.
    if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            problem = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!expected.file.matches(info)) {
        problem = QStringLiteral("another file is there now");
    } else if (const auto error = keeper.setAside(folder, folderRel, leaf.constData(), kept)) {
        problem = error->description;
    } else if (kept && keptPath) {
        *keptPath = QFile::decodeName(QByteArray::fromStdString(keeper.pathOf(*kept)));
    }
    ::close(folder);
    return problem;
}
