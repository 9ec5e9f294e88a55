#include "SSH/LocalTree.h"

#include <QFile>
#include <QStringList>
#include <QTimeZone>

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

std::optional<LocalTree::FileInfo> LocalTree::regularFile(const QString &rel) const {
    if (rootFD_ < 0 || !isPlainRelativePath(rel))
        return std::nullopt;
    const QStringList parts = rel.split(QLatin1Char('/'));
    int folder = rootFD_;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(folder, QFile::encodeName(parts.at(i)).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder != rootFD_)
            ::close(folder);
        if (next < 0)
            return std::nullopt;
        folder = next;
    }
    struct stat info {};
    const int rc = ::fstatat(folder, QFile::encodeName(parts.last()).constData(), &info, AT_SYMLINK_NOFOLLOW);
    if (folder != rootFD_)
        ::close(folder);
    if (rc != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const qint64 milliseconds = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return FileInfo{qint64(info.st_size), QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc())};
}
