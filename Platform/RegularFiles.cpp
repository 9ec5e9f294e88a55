#include "Platform/RegularFiles.h"

#include "Platform/PrivateTempFiles.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void report(QString *error, const QString &reason) {
    if (error)
        *error = reason;
}

// A capped read grows its buffer by at most this much at a time, so a small file never costs the
// whole limit in memory.
constexpr qint64 readStep = 1024 * 1024;

// The file a save replaces: the name itself when it holds a regular file or nothing, the file a link
// there leads to when that is a regular one; nothing for anything else.
std::optional<QByteArray> saveTarget(const QByteArray &path, QString *error) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        if (errno == ENOENT)
            return path;
        report(error, qt_error_string(errno));
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode))
        return path;
    if (!S_ISLNK(status.st_mode)) {
        report(error,
               S_ISDIR(status.st_mode) ? qt_error_string(EISDIR) : QStringLiteral("Not a regular file"));
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved)) {
        report(error, qt_error_string(errno));
        return std::nullopt;
    }
    if (::stat(resolved, &status) != 0) {
        report(error, qt_error_string(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        report(error,
               S_ISDIR(status.st_mode) ? qt_error_string(EISDIR) : QStringLiteral("Not a regular file"));
        return std::nullopt;
    }
    return QByteArray(resolved);
}

} // namespace

std::unique_ptr<QFile> RegularFiles::open(const QString &path, QString *error, Links links) {
    if (path.isEmpty()) {
        report(error, qt_error_string(ENOENT));
        return nullptr;
    }
    // Non-blocking only for the open itself; the flag is taken off again once the file is known to be
    // a regular one, for file systems that would pass it on to their reads.
    const int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), openFlags);
    if (fd < 0) {
        report(error, qt_error_string(errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        report(error, qt_error_string(errno));
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        report(error,
               S_ISDIR(status.st_mode) ? qt_error_string(EISDIR) : QStringLiteral("Not a regular file"));
        ::close(fd);
        return nullptr;
    }
    if (const int flags = ::fcntl(fd, F_GETFL);
        flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        report(error, qt_error_string(errno));
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        report(error, file->errorString());
        return nullptr;
    }
    return file;
}

std::optional<QByteArray> RegularFiles::readAll(const QString &path, qint64 maximumBytes, QString *error,
                                                Links links) {
    const std::unique_ptr<QFile> file = open(path, error, links);
    if (!file)
        return std::nullopt;
    if (file->size() > maximumBytes) {
        report(error, qt_error_string(EFBIG));
        return std::nullopt;
    }
    // The size is only a hint: the file may grow while it is read, and some report none at all.
    QByteArray bytes;
    while (bytes.size() <= maximumBytes) {
        const qsizetype start = bytes.size();
        const qint64 wanted = std::min(readStep, maximumBytes + 1 - start);
        bytes.resize(start + qsizetype(wanted));
        const qint64 got = file->read(bytes.data() + start, wanted);
        if (got < 0) {
            report(error, file->errorString());
            return std::nullopt;
        }
        bytes.resize(start + qsizetype(got));
        if (got == 0)
            break;
    }
    if (bytes.size() > maximumBytes) {
        report(error, qt_error_string(EFBIG));
        return std::nullopt;
    }
    return bytes;
}

bool RegularFiles::save(const QString &path, const QByteArray &bytes, QString *error, Access access) {
    if (path.isEmpty()) {
        report(error, qt_error_string(ENOENT));
        return false;
    }
    const std::optional<QByteArray> target = saveTarget(QFile::encodeName(path), error);
    if (!target)
        return false;
    const qsizetype slash = target->lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target->left(slash);
    const QByteArray name = slash < 0 ? *target : target->mid(slash + 1);
    // The new file is made beside the one it replaces, exclusively and never through a link; its mode
    // passes through the umask like any new file's.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = folder + "/." + name + '.' +
                    QUuid::createUuid().toByteArray(QUuid::WithoutBraces).left(8) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    access == Access::owner ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        report(error, qt_error_string(errno));
        return false;
    }
    int problem = 0;
    if (PrivateTempFiles::writeAll(fd, bytes, &problem) && ::fsync(fd) != 0)
        problem = errno;
    if (::close(fd) != 0 && problem == 0)
        problem = errno;
    if (problem == 0 && ::rename(temporary.constData(), target->constData()) != 0)
        problem = errno;
    if (problem != 0) {
        ::unlink(temporary.constData());
        report(error, qt_error_string(problem));
        return false;
    }
    return true;
}
