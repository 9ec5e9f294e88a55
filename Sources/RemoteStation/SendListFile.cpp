/*
 * Keeps a list in a private temporary file for as long as its object holds it, and clears away
 * lists left by sends that ended without doing so. The open handle carries an exclusive lock, and
 * that lock is the sign that a list is in use: write() takes it before filling the file, remove()
 * gives it up after the name is gone, and removeStale() deletes only lists whose lock it can get
 * itself.
 */
#include "RemoteStation/SendListFile.h"

#include "Platform/PrivateTempFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kListPrefix = QByteArrayLiteral("kestrune-send-");
const QByteArray kListSuffix = QByteArrayLiteral(".txt");
// A sweep of another send may take a new list in the moment before its lock: made again, a few times.
constexpr int kCreateTries = 4;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

SendListFile::~SendListFile() {
    remove();
}

bool SendListFile::isListName(const QByteArray &name) {
    if (!name.startsWith(kListPrefix) || !name.endsWith(kListSuffix))
        return false;
    // What lies between prefix and suffix must be 36 characters in the 8-4-4-4-12 form of a UUID,
    // with dashes at 8, 13, 18 and 23 and upper-case hex digits elsewhere. Lower-case digits are
    // refused, so the names made in write() must keep to this form or removeStale() will pass them
    // by.
    const QByteArray uuid =
        name.mid(kListPrefix.size(), name.size() - kListPrefix.size() - kListSuffix.size());
    if (uuid.size() != 36)
        return false;
    for (qsizetype i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid.at(i) != '-' : !isUpperHex(uuid.at(i)))
            return false;
    }
    return true;
}

std::optional<QString> SendListFile::write(const QByteArray &contents) {
    // An object holds one list at a time; the one before is deleted even if making the new one
    // fails.
    remove();
    const QString folder = PrivateTempFiles::folder();
    if (folder.isEmpty())
        return QStringLiteral("no private temporary folder");
    for (int tried = 0; tried < kCreateTries; ++tried) {
        const QString path =
            folder + QLatin1Char('/') +
            PrivateTempFiles::uniqueName(QString::fromLatin1(kListPrefix), QString::fromLatin1(kListSuffix));
        const QByteArray encoded = QFile::encodeName(path);
        // O_EXCL makes the open fail if the name exists, so no existing file is ever written over,
        // and 0600 leaves the list to its owner alone.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno));
        struct stat opened {};
        struct stat named {};
        // Still ours under that name once locked: a sweep between the two may have taken it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
            ::lstat(encoded.constData(), &named) != 0 || !sameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        // Set before writing, so that remove() can delete a half-written list.
        path_ = path;
        fd_ = fd;
        int error = 0;
        if (!PrivateTempFiles::writeAll(fd, contents, &error)) {
            remove();
            return QStringLiteral("cannot write %1: %2").arg(path, errnoText(error));
        }
        // The handle stays open on success, since closing it would drop the lock while the list is
        // still needed.
        return std::nullopt;
    }
    return QStringLiteral("cannot create a file list in %1").arg(folder);
}

void SendListFile::remove() {
    // The name goes before the handle is closed, so the list is never found unlocked under its
    // name. Both fields are reset, which makes a second call, such as the destructor's, do
    // nothing.
    if (!path_.isEmpty())
        ::unlink(QFile::encodeName(path_).constData());
    path_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int SendListFile::removeStale(const QString &folder) {
    if (folder.isEmpty())
        return 0;
    const int dirFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isListName(name))
            continue;
        // A flock() lock belongs to the open file, so this new handle is refused the lock while a
        // SendListFile holds it, even one in this same process. O_NONBLOCK keeps a pipe of that
        // name from blocking the sweep before its type is checked.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // A list in use is locked by its send; the name is checked to be the same file just before it goes.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::getuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named) &&
            ::unlinkat(dirFd, name.constData(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    // Counts only lists really deleted; those skipped or failed are passed over in silence, and
    // `dirFd` has been closed along with `dir`.
    return removed;
}
