#include "App/InstancePresence.h"

#include "App/OwnFolderWalk.h"
#include "App/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Parent {
    const char *name;
    mode_t mode;
};
const Parent kParents[] = {{"Library", 0755}, {"Application Support", 0755}, {"Kestrune", 0755}};
const char kFolder[] = "instance";
const char kLock[] = "kestrune.lock";
const QByteArray kEnding = QByteArrayLiteral("ending ");

// The pid a holder wrote when it said it is ending; 0 for anything else.
qint64 endingPid(int fd) {
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    const QByteArray note = n > 0 ? QByteArray(text, n) : QByteArray();
    if (!note.startsWith(kEnding) || !note.endsWith('\n'))
        return 0;
    bool ok = false;
    const qint64 pid = note.mid(kEnding.size()).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// A new holder starts with no word of an earlier one.
bool takeOver(int fd) {
    return ::ftruncate(fd, 0) == 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The answers of a file system that keeps no locks of that kind (a network or FUSE home).
bool keepsNoSuchLock(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

enum class Taken { ours, another, noSuchLock, failed };

Taken takeFlock(int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Taken::ours;
        if (errno != EINTR)
            break;
    }
    if (errno == EWOULDBLOCK)
        return Taken::another;
    return keepsNoSuchLock(errno) ? Taken::noSuchLock : Taken::failed;
}

// A lock of the open file itself, as flock's is, through the byte-range locks a file system without
// flock may still keep.
Taken takeOpenFileLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
            return Taken::ours;
        if (errno != EINTR)
            break;
    }
    if (errno == EAGAIN || errno == EACCES)
        return Taken::another;
    return keepsNoSuchLock(errno) ? Taken::noSuchLock : Taken::failed;
}

} // namespace

InstancePresence::InstancePresence(QString home)
    : home_(home.isEmpty() ? QDir::homePath() : std::move(home)) {}

InstancePresence::~InstancePresence() {
    // Closing the one descriptor gives the lock back.
    if (fd_ >= 0)
        ::close(fd_);
}

QString InstancePresence::folderPath(const QString &home) {
    QString path = home;
    for (const Parent &part : kParents)
        path += QLatin1Char('/') + QString::fromLatin1(part.name);
    return path + QLatin1Char('/') + QString::fromLatin1(kFolder);
}

QString InstancePresence::lockPath() const {
    return lockPath_.isEmpty() ? folderPath(home_) + QLatin1Char('/') + QString::fromLatin1(kLock)
                               : lockPath_;
}

QString InstancePresence::runtimeLockFolder() {
    // The login manager's folder for the account is the one every session and job of it sees, whatever
    // its environment says.
    const QString session = QStringLiteral("/run/user/") + QString::number(::geteuid());
    struct stat info {};
    if (::lstat(QFile::encodeName(session).constData(), &info) == 0 &&
        SingleInstanceGuard::preparePrivateFolder(session))
        return session;
    return SingleInstanceGuard::userRuntimeFolder();
}

InstancePresence::State InstancePresence::hold() {
    if (fd_ >= 0)
        return State::ours;
    problem_.clear();
    lockPath_.clear();
    endingHolder_ = 0;
    const auto unknown = [this](const QString &path, const QString &why) {
        problem_ = path + QStringLiteral(": ") + why;
        return State::unknown;
    };
    OwnFolderWalk walk;
    const auto walkProblem = [&] {
        problem_ = walk.problem();
        return State::unknown;
    };
    // The home itself may be reached through links, as long as nobody else could have made them.
    if (!walk.walkTo(home_))
        return walkProblem();
    for (const Parent &part : kParents) {
        if (!walk.enter(QString::fromLatin1(part.name), part.mode))
            return walkProblem();
    }
    const QString path = folderPath(home_);
    if (!walk.enter(QString::fromLatin1(kFolder), 0700))
        return walkProblem();
    struct stat info {};
    if (::fstat(walk.folder(), &info) != 0)
        return unknown(path, errorText());
    if (info.st_uid != ::geteuid())
        return unknown(path, QStringLiteral("it belongs to another account"));
    if ((info.st_mode & 007) != 0 ||
        ((info.st_mode & 070) != 0 && !OwnFolderWalk::isPrivateGroup(info.st_gid)))
        return unknown(path, QStringLiteral("others can enter it"));
    const dev_t device = info.st_dev;
    const ino_t inode = info.st_ino;

    Descriptor lock(openLockFile(walk.folder(), path, QString::fromLatin1(kLock)));
    if (lock.get() < 0)
        return State::unknown;
    Taken taken = takeFlock(lock.get());
    if (taken == Taken::noSuchLock)
        taken = takeOpenFileLock(lock.get());
    if (taken == Taken::noSuchLock)
        return holdInRuntimeFolder(device, inode);
    if (taken == Taken::failed)
        return unknown(lockPath(), QStringLiteral("cannot lock it: ") + errorText());
    if (taken == Taken::another) {
        endingHolder_ = endingPid(lock.get());
        return State::another;
    }
    takeOver(lock.get());
    fd_ = lock.release();
    return State::ours;
}

int InstancePresence::openLockFile(int folder, const QString &folderPath, const QString &name) {
    lockPath_ = folderPath + QLatin1Char('/') + name;
    // Never handed to a program this copy starts: a child would hold the lock past this copy's end.
    Descriptor lock(::openat(folder, QFile::encodeName(name).constData(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        problem_ = lockPath_ + QStringLiteral(": ") +
                   (errno == ELOOP ? QStringLiteral("it is a link")
                                   : QStringLiteral("cannot open it: ") + errorText());
        return -1;
    }
    struct stat info {};
    if (::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        problem_ = lockPath_ + QStringLiteral(": it is not a file of this account");
        return -1;
    }
    return lock.release();
}

// A home whose file system keeps no lock at all (a network home without its lock service): the lock
// goes in the account's runtime folder, a local one that keeps them, named after the home's folder.
InstancePresence::State InstancePresence::holdInRuntimeFolder(dev_t device, ino_t inode) {
    const QString runtime = runtimeLockFolder();
    const QString name = QStringLiteral("kestrune-%1-%2.lock").arg(quint64(device)).arg(quint64(inode));
    if (runtime.isEmpty()) {
        problem_ = lockPath() + QStringLiteral(": its file system keeps no locks, and no private runtime "
                                               "folder keeps one instead");
        return State::unknown;
    }
    Descriptor folder(
        ::open(QFile::encodeName(runtime).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        problem_ = runtime + QStringLiteral(": it is not a private folder of this account");
        return State::unknown;
    }
    Descriptor lock(openLockFile(folder.get(), runtime, name));
    if (lock.get() < 0)
        return State::unknown;
    switch (takeFlock(lock.get())) {
    case Taken::ours:
        takeOver(lock.get());
        fd_ = lock.release();
        return State::ours;
    case Taken::another:
        endingHolder_ = endingPid(lock.get());
        return State::another;
    case Taken::noSuchLock:
    case Taken::failed:
        break;
    }
    problem_ = lockPath_ + QStringLiteral(": cannot lock it: ") + errorText();
    return State::unknown;
}

bool InstancePresence::noteEnding() {
    if (fd_ < 0)
        return false;
    const QByteArray note = kEnding + QByteArray::number(qint64(::getpid())) + '\n';
    return takeOver(fd_) && ::pwrite(fd_, note.constData(), size_t(note.size()), 0) == note.size();
}
