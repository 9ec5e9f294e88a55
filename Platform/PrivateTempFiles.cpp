/*
 * Creates files that other users cannot open. create() takes its directory from folder(), opens a
 * new file there exclusively and fills it through writeAll(); if writing or closing fails it
 * unlinks the file, so a returned path names one whose contents were fully written. Created files
 * stay until remove() is called on them.
 */
#include "Platform/PrivateTempFiles.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs mkdtemp at most once, even with several threads. A failure is remembered too: the folder
// then stays empty for the rest of the process.
QString processFolder() {
    static std::once_flag once;
    static QString folder;
    std::call_once(once, [] {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kestrune-XXXXXX"));
        if (char *made = ::mkdtemp(pattern.data()))
            folder = QFile::decodeName(made);
    });
    return folder;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool PrivateTempFiles::isPrivateFolder(const QByteArray &path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0)
        return false;
    // The mask covers the group and other bits: 0700 passes, while 0750 leaves 050 and fails.
    // Because lstat does not follow links, a link to a directory fails S_ISDIR.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString PrivateTempFiles::folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    return processFolder();
}

QString PrivateTempFiles::uniqueName(const QString &prefix, const QString &suffix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

PrivateTempFiles::CreateResult PrivateTempFiles::create(const QString &name, const QByteArray &contents) {
    // These names could lead outside the private folder or name a directory.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return {{}, QStringLiteral("invalid temporary file name \"%1\"").arg(name)};
    const QString dir = folder();
    if (dir.isEmpty())
        return {{}, QStringLiteral("no private temporary folder")};
    const QString path = dir + QLatin1Char('/') + name;
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes an existing name an error instead of overwriting it, and O_CLOEXEC keeps the
    // descriptor from programs started meanwhile.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {{}, QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno))};
    // The error number is kept in a local because close and unlink may change errno.
    if (int error = 0; !writeAll(fd, contents, &error)) {
        ::close(fd);
        ::unlink(encoded.constData());
        return {{}, QStringLiteral("cannot write %1: %2").arg(path, errnoText(error))};
    }
    // Some file systems report a failed write only on close, so this result counts as well.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(encoded.constData());
        return {{}, QStringLiteral("cannot write %1: %2").arg(path, errnoText(error))};
    }
    return {path, {}};
}

bool PrivateTempFiles::remove(const QString &path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool PrivateTempFiles::writeAll(int fd, const QByteArray &contents, int *error) {
    const char *data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        // write may take only part: if 4 of 10 bytes go out, data advances by 4 and the loop
        // continues with 6. Empty contents skip the loop and succeed.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}
