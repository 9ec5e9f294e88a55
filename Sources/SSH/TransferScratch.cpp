#include "SSH/TransferScratch.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kScratchCategory = QStringLiteral("ssh");
constexpr int kScratchSuffixLength = 12;
constexpr int kScratchAttempts = 16;

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix;
    for (int i = 0; i < kScratchSuffixLength; ++i)
        suffix += letters[QRandomGenerator::system()->bounded(int(sizeof(letters) - 1))];
    return suffix;
}

// A name this program gives such a folder once it is ready: the prefix and the random part, nothing else.
bool isScratchName(const QByteArray &name) {
    const QByteArray prefix(TransferScratch::namePrefix);
    if (!name.startsWith(prefix) || name.size() != prefix.size() + kScratchSuffixLength)
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// What the mark of the folder of this name holds. It names the folder's own identity too: a folder that
// came some other way (a copy, a station's send) can't carry the words that fit it.
QByteArray markText(const QByteArray &name, const struct stat &folder) {
    return QByteArrayLiteral("kestrune: rsync's temporary files of one pull, in ") + name + " (" +
           QByteArray::number(quint64(folder.st_dev)) + ':' + QByteArray::number(quint64(folder.st_ino)) +
           ")\n";
}

bool sameIdentity(int rootFd, const QByteArray &name, dev_t device, ino_t inode) {
    struct stat st {};
    return ::fstatat(rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == device && st.st_ino == inode;
}

// The folder's mark says it is the one of this name that this program made.
bool carriesMark(int folderFd, const QByteArray &name, const struct stat &folder) {
    const Fd mark(
        ::openat(folderFd, TransferScratch::markName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!mark.valid() || ::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const QByteArray expected = markText(name, folder);
    if (st.st_size != expected.size())
        return false;
    QByteArray read(expected.size(), '\0');
    return ::read(mark.get(), read.data(), size_t(read.size())) == expected.size() && read == expected;
}

bool writeMark(int folderFd, const QByteArray &name, const struct stat &folder) {
    const Fd mark(::openat(folderFd, TransferScratch::markName,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QByteArray text = markText(name, folder);
    return mark.valid() && ::write(mark.get(), text.constData(), size_t(text.size())) == text.size();
}

// Takes the staging folder away again after a failed step.
void dropStaging(int rootFd, int folderFd, const QByteArray &staging) {
    ::unlinkat(folderFd, TransferScratch::markName, 0);
    ::unlinkat(rootFd, staging.constData(), AT_REMOVEDIR);
}

// Renames the folder to a name nothing holds yet. Disks whose driver can't refuse a taken name in the
// rename itself (exFAT, NTFS through FUSE) are asked first: an empty folder made under the same random
// name in between is the one thing the plain rename could replace.
bool renameIfFree(int rootFd, const QByteArray &from, const QByteArray &to) {
    if (::renameat2(rootFd, from.constData(), rootFd, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st {};
    if (::fstatat(rootFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::renameat(rootFd, from.constData(), rootFd, to.constData()) == 0;
}

} // namespace

std::optional<QString> TransferScratch::make(int rootFd, const QString &rootPath) {
    remove();
    for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
        const QByteArray name = QByteArray(namePrefix) + randomSuffix();
        // Made, marked and locked under a name no later pull takes for a leftover, then renamed whole:
        // a folder under the final name is always complete.
        const QByteArray staging = name + ".new";
        if (::mkdirat(rootFd, staging.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return reasonOf(errno);
        }
        Fd folder(::openat(rootFd, staging.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!folder.valid() || ::fstat(folder.get(), &st) != 0) {
            const int error = errno;
            ::unlinkat(rootFd, staging.constData(), AT_REMOVEDIR);
            return reasonOf(error);
        }
        if (!sameIdentity(rootFd, staging, st.st_dev, st.st_ino) ||
            ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || !writeMark(folder.get(), name, st)) {
            const int error = errno;
            dropStaging(rootFd, folder.get(), staging);
            return reasonOf(error);
        }
        if (!renameIfFree(rootFd, staging, name)) {
            const int error = errno;
            dropStaging(rootFd, folder.get(), staging);
            if (error == EEXIST)
                continue;
            return reasonOf(error);
        }
        if (!sameIdentity(rootFd, name, st.st_dev, st.st_ino))
            return QStringLiteral("the folder changed while it was made");
        adopt(rootFd, rootPath, name, std::move(folder), st);
        return std::nullopt;
    }
    return QStringLiteral("no free name");
}

void TransferScratch::adopt(int rootFd, const QString &rootPath, const QByteArray &name, Fd folder,
                            const struct stat &st) {
    root_ = Fd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    name_ = name;
    path_ = QDir(rootPath).filePath(QFile::decodeName(name));
    folder_ = std::move(folder);
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

bool TransferScratch::remove() {
    if (!folder_.valid())
        return true;
    Log &log = Log::shared();
    bool emptied = true;
    if (DIR *dir = ::fdopendir(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0))) {
        ::rewinddir(dir);
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray entryName(entry->d_name);
            if (entryName == "." || entryName == ".." || entryName == markName)
                continue;
            // Only rsync writes here, and only files; a folder is neither followed nor emptied.
            if (::unlinkat(folder_.get(), entry->d_name, 0) != 0 && errno != ENOENT) {
                emptied = false;
                log.error(kScratchCategory,
                          QStringLiteral("cannot remove %1: %2")
                              .arg(LogEscape::escaped(QDir(path_).filePath(QFile::decodeName(entryName))),
                                   reasonOf(errno)));
            }
        }
        ::closedir(dir);
    } else {
        emptied = false;
        log.error(kScratchCategory,
                  QStringLiteral("cannot read %1: %2").arg(LogEscape::escaped(path_), reasonOf(errno)));
    }
    bool removed = false;
    if (emptied) {
        ::unlinkat(folder_.get(), markName, 0);
        // The name is taken for this folder only while it still names the folder that was made.
        if (!sameIdentity(root_.get(), name_, device_, inode_))
            log.error(kScratchCategory,
                      QStringLiteral("%1: not removed — it is no longer the folder this pull made")
                          .arg(LogEscape::escaped(path_)));
        else if (::unlinkat(root_.get(), name_.constData(), AT_REMOVEDIR) != 0)
            log.error(kScratchCategory,
                      QStringLiteral("cannot remove %1: %2").arg(LogEscape::escaped(path_), reasonOf(errno)));
        else
            removed = true;
    }
    folder_.reset();
    root_.reset();
    path_.clear();
    name_.clear();
    return removed;
}

void TransferScratch::removeLeftovers(int rootFd, const QString &rootPath) {
    DIR *dir = ::fdopendir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    ::rewinddir(dir);
    Log &log = Log::shared();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isScratchName(name))
            continue;
        const QString shown = LogEscape::escaped(QDir(rootPath).filePath(QFile::decodeName(name)));
        Fd folder(::openat(rootFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
            log.info(kScratchCategory,
                     QStringLiteral("%1: left alone — not a folder of this account").arg(shown));
            continue;
        }
        // A pull that is running holds its folder.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (!carriesMark(folder.get(), name, st)) {
            log.info(kScratchCategory,
                     QStringLiteral("%1: left alone — it does not carry this program's mark").arg(shown));
            continue;
        }
        TransferScratch leftover;
        leftover.adopt(rootFd, rootPath, name, std::move(folder), st);
        if (leftover.remove())
            log.info(kScratchCategory,
                     QStringLiteral("%1: removed what an ended earlier pull left").arg(shown));
    }
    ::closedir(dir);
}
