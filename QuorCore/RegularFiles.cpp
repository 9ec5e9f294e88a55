/*
 * Opens a path first and then judges the open descriptor, not the path, so the file checked is the
 * one later read even if the name is pointed elsewhere in between. A descriptor that passes goes
 * to a QFile, and readAll builds on open, so both refuse the same things.
 */
#include "QuorCore/RegularFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void report(QString *error, const QString &reason) {
    if (error)
        *error = reason;
}

} // namespace

std::unique_ptr<QFile> RegularFiles::open(const QString &path, QString *error) {
    if (path.isEmpty()) {
        report(error, qt_error_string(ENOENT));
        return nullptr;
    }
    // Non-blocking only for the open itself; the flag is taken off again once the file is known to be
    // a regular one, for file systems that would pass it on to their reads.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report(error, qt_error_string(errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // The reason is built before close, which may itself change errno.
        report(error, qt_error_string(errno));
        ::close(fd);
        return nullptr;
    }
    // A directory opens read-only without complaint, so it is turned away here.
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
    // From here the QFile owns the descriptor and closes it when destroyed.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        report(error, file->errorString());
        return nullptr;
    }
    return file;
}

std::optional<QByteArray> RegularFiles::readAll(const QString &path, QString *error) {
    const std::unique_ptr<QFile> file = open(path, error);
    if (!file)
        return std::nullopt;
    QByteArray bytes = file->readAll();
    // An empty file and a failed read can both give empty bytes; only the error state tells them
    // apart, and a partly read content is dropped.
    if (file->error() != QFileDevice::NoError) {
        report(error, file->errorString());
        return std::nullopt;
    }
    return bytes;
}
