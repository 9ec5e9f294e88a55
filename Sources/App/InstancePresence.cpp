#include "App/InstancePresence.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char *const kParents[] = {"Library", "Application Support", "Kestrune"};
const char kFolder[] = "instance";
const char kLock[] = "kestrune.lock";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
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

// Opens the folder `name` beneath `parent` without following a link, making it with `mode` when it
// is missing; -1 with the reason otherwise.
int openFolder(int parent, const char *name, mode_t mode, QString &problem) {
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST) {
        problem = QStringLiteral("cannot make it: ") + errorText();
        return -1;
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        problem = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("it is not a folder")
                                                     : QStringLiteral("cannot open it: ") + errorText();
    return fd;
}

// Nobody else may change what lies beneath a folder on the way: ours (or root's), written by no one
// else.
QString parentProblem(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errorText();
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("it belongs to another account");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("others can write in it");
    return {};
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
    for (const char *part : kParents)
        path += QLatin1Char('/') + QString::fromLatin1(part);
    return path + QLatin1Char('/') + QString::fromLatin1(kFolder);
}

QString InstancePresence::lockPath() const {
    return folderPath(home_) + QLatin1Char('/') + QString::fromLatin1(kLock);
}

InstancePresence::State InstancePresence::hold() {
    if (fd_ >= 0)
        return State::ours;
    problem_.clear();
    const auto unknown = [this](const QString &path, const QString &why) {
        problem_ = path + QStringLiteral(": ") + why;
        return State::unknown;
    };
    // The home itself may be a link a person made; nothing beneath it is followed.
    Descriptor folder(::open(QFile::encodeName(home_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return unknown(home_, QStringLiteral("cannot open it: ") + errorText());
    if (const QString why = parentProblem(folder.get()); !why.isEmpty())
        return unknown(home_, why);
    QString path = home_;
    for (const char *part : kParents) {
        path += QLatin1Char('/') + QString::fromLatin1(part);
        QString why;
        const int next = openFolder(folder.get(), part, 0755, why);
        if (next < 0)
            return unknown(path, why);
        folder.reset(next);
        if (why = parentProblem(folder.get()); !why.isEmpty())
            return unknown(path, why);
    }
    path = folderPath(home_);
    QString why;
    const int own = openFolder(folder.get(), kFolder, 0700, why);
    if (own < 0)
        return unknown(path, why);
    folder.reset(own);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return unknown(path, errorText());
    if (info.st_uid != ::geteuid())
        return unknown(path, QStringLiteral("it belongs to another account"));
    if ((info.st_mode & 077) != 0)
        return unknown(path, QStringLiteral("others can enter it"));

    // Never handed to a program this copy starts: a child would hold the lock past this copy's end.
    Descriptor lock(
        ::openat(folder.get(), kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return unknown(lockPath(), errno == ELOOP ? QStringLiteral("it is a link")
                                                  : QStringLiteral("cannot open it: ") + errorText());
    if (::fstat(lock.get(), &info) != 0)
        return unknown(lockPath(), errorText());
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return unknown(lockPath(), QStringLiteral("it is not a file of this account"));
    int locked = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        if (locked == 0 || errno != EINTR)
            break;
    }
    if (locked != 0) {
        if (errno == EWOULDBLOCK)
            return State::another;
        return unknown(lockPath(), QStringLiteral("cannot lock it: ") + errorText());
    }
    fd_ = lock.release();
    return State::ours;
}
