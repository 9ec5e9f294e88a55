#include "SSH/LocalTree.h"

#include "Copy/ArchiveNames.h"

#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LocalTree::LocalTree(const QString &root) : root_(root) {
    rootFD_ = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LocalTree::~LocalTree() {
    if (rootFD_ >= 0)
        ::close(rootFD_);
}

bool LocalTree::isPlainRelativePath(const QString &rel) {
    if (rel.isEmpty() || rel.contains(QChar(u'\0')))
        return false;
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
    out.device = quint64(info.st_dev);
    out.inode = quint64(info.st_ino);
    out.changedNanoseconds = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    out.modifiedNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return out;
}

} // namespace

int LocalTree::openParent(const QString &rel) const {
    if (rootFD_ < 0 || !isPlainRelativePath(rel))
        return -1;
    const QStringList parts = rel.split(QLatin1Char('/'));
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
    const int rc = ::fstatat(folder, QFile::encodeName(leaf).constData(), &info, AT_SYMLINK_NOFOLLOW);
    ::close(folder);
    if (rc != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return infoOf(info);
}

std::optional<QString> LocalTree::nameClash(const QString &rel) const {
    const int folder = openParent(rel);
    if (folder < 0)
        return std::nullopt;
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const std::string leaf = QFile::encodeName(rel.mid(slash + 1)).toStdString();
    struct stat info {};
    std::optional<QString> clash;
    if (::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        const QString parent = slash < 0 ? QString() : rel.left(slash);
        auto listed = listings_.find(parent);
        if (listed == listings_.end()) {
            std::optional<std::vector<std::string>> names = ArchiveNames::list(folder);
            const int error = errno;
            listed = listings_.emplace(parent, std::move(names)).first;
            if (!listed->second)
                clash = QStringLiteral("its folder can't be listed: ") +
                        QString::fromLocal8Bit(std::strerror(error == 0 ? EIO : error));
        }
        if (!listed->second && !clash)
            clash = QStringLiteral("its folder can't be listed");
        else if (listed->second && !ArchiveNames::holds(*listed->second, leaf))
            clash = ArchiveNames::clashText(leaf, ArchiveNames::twinOf(*listed->second, leaf));
    }
    ::close(folder);
    return clash;
}

std::optional<QString> LocalTree::removeFile(const QString &rel, const FileInfo &expected) const {
    const int folder = openParent(rel);
    if (folder < 0)
        return QStringLiteral("its folder can't be opened without following a link");
    const QByteArray leaf = QFile::encodeName(rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1));
    struct stat info {};
    std::optional<QString> problem;
    if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(info.st_mode) || quint64(info.st_dev) != expected.device ||
             quint64(info.st_ino) != expected.inode)
        problem = QStringLiteral("another file is there now");
    else if (::unlinkat(folder, leaf.constData(), 0) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(folder);
    return problem;
}
