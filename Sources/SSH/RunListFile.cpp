/*
 * Writes contents to a new file in a private folder and deletes it with the object. The folder is
 * the caller's, the runtime folder or, failing both, a new temporary one; only the last is noted
 * in madeFolder_ and removed again. Each write() first drops the previous file, so an object
 * tracks one at most.
 */
#include "SSH/RunListFile.h"

#include "Platform/PrivateTempFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RunListFile::~RunListFile() {
    remove();
}

std::optional<QString> RunListFile::write(const QString &prefix, const QString &suffix,
                                          const QByteArray &contents, const QString &runFolder) {
    remove();
    QString folder;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runFolder.isEmpty() && PrivateTempFiles::isPrivateFolder(QFile::encodeName(runFolder))) {
        folder = runFolder;
    } else if (PrivateTempFiles::isPrivateFolder(runtime)) {
        folder = QFile::decodeName(runtime);
    } else {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kestrune-XXXXXX"));
        // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
        if (!::mkdtemp(pattern.data()))
            return QStringLiteral("cannot create a private folder in %1: %2")
                .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno)));
        folder = madeFolder_ = QFile::decodeName(pattern);
    }
    const QString path = folder + QLatin1Char('/') + PrivateTempFiles::uniqueName(prefix, suffix);
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL refuses a name that already exists, and mode 0600 limits access to the owner.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Read before remove(), whose system calls may change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        remove();
        return QStringLiteral("cannot create %1: %2").arg(path, reason);
    }
    // Set only once the file is ours, so remove() never unlinks one that was there before.
    path_ = path;
    const char *data = contents.constData();
    qsizetype left = contents.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno; it is reported as a full disk and ends the
            // loop.
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        data += written;
        left -= written;
    }
    // Closing can report a delayed write error; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        remove();
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    return std::nullopt;
}

// The file goes first, because rmdir needs an empty folder. Clearing both names makes repeated
// calls harmless.
void RunListFile::remove() {
    if (!path_.isEmpty())
        ::unlink(QFile::encodeName(path_).constData());
    path_.clear();
    if (!madeFolder_.isEmpty())
        ::rmdir(QFile::encodeName(madeFolder_).constData());
    madeFolder_.clear();
}
