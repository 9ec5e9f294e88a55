/*
 * Walks a path one folder at a time, holding the folder reached as an open descriptor and looking
 * up the next name relative to it. walkTo() starts at the root and must succeed before enter() can
 * go further down. Both go through step(), which hands links to follow(), and follow() calls
 * step() again for the parts of the link's target. Every folder opened is judged by
 * folderProblem(), and every failure goes through fail(), which closes the descriptor and so ends
 * the walk.
 */
#include "App/OwnFolderWalk.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Account entries looked through for another account with the group as its own; a database larger than
// this says nothing, and the group then counts as shared.
constexpr int kMaximumAccounts = 1'000'000;

struct Account {
    QByteArray name;
    gid_t group = 0;
};

std::optional<Account> thisAccount() {
    std::vector<char> buffer(16384);
    // The buffer doubles after each ERANGE, from 16384 bytes to 2 MiB on the eighth and last try;
    // after that the account counts as unknown.
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd *found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        // The name is copied because the entry's strings lie in the local buffer, which is gone
        // after the return.
        return Account{QByteArray(found->pw_name), found->pw_gid};
    }
    return std::nullopt;
}

// The group's name and members; none when it cannot be read.
std::optional<std::pair<QByteArray, QList<QByteArray>>> groupOf(gid_t group) {
    std::vector<char> buffer(16384);
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct group entry {};
        struct group *found = nullptr;
        const int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        QList<QByteArray> members;
        for (char **member = found->gr_mem; member && *member; ++member)
            members << QByteArray(*member);
        return std::make_pair(QByteArray(found->gr_name), members);
    }
    return std::nullopt;
}

// Whether any other account has the group as its primary one; also true when that cannot be told.
bool anotherAccountHasGroup(gid_t group) {
    std::vector<char> buffer(16384);
    ::setpwent();
    bool shared = false;
    for (int count = 0;; ++count) {
        // The count also includes rounds that only enlarged the buffer, so the loop ends in any
        // case.
        if (count >= kMaximumAccounts) {
            shared = true;
            break;
        }
        passwd entry{};
        passwd *found = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        // Growth stops at 1 MiB; an entry that still does not fit falls through to the error case
        // below and makes the group count as shared.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The end of the database, reached without finding another account, is the one way to
        // leave the loop with false.
        if (error == ENOENT || (error == 0 && !found))
            break;
        if (error != 0) {
            shared = true;
            break;
        }
        if (found->pw_gid == group && found->pw_uid != ::geteuid()) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    return shared;
}

// The cheap lookups come first and the scan of all accounts last. For an account "dev", the group
// must be named "dev" and list either nobody or just "dev".
bool answerPrivateGroup(gid_t group) {
    const std::optional<Account> me = thisAccount();
    const auto named = groupOf(group);
    if (!me || !named || named->first != me->name)
        return false;
    for (const QByteArray &member : named->second) {
        if (member != me->name)
            return false;
    }
    return !anotherAccountHasGroup(group);
}

} // namespace

OwnFolderWalk::OwnFolderWalk() = default;

OwnFolderWalk::~OwnFolderWalk() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool OwnFolderWalk::isPrivateGroup(gid_t group) {
    // Asked for each folder on a walk; the account database is read once per group and account.
    static QMutex mutex;
    static std::optional<std::pair<std::pair<uid_t, gid_t>, bool>> last;
    // Held during the scan as well: getpwent_r moves a position shared by the whole process, so
    // two scans at once would each miss entries.
    QMutexLocker locker(&mutex);
    const std::pair<uid_t, gid_t> key(::geteuid(), group);
    if (!last || last->first != key)
        last = std::make_pair(key, answerPrivateGroup(group));
    return last->second;
}

QString OwnFolderWalk::folderProblem(const struct stat &info) {
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("it belongs to another account");
    // In a sticky folder only an entry's owner can rename or remove it, so what is ours stays.
    if ((info.st_mode & S_ISVTX) != 0)
        return {};
    // Mode 0755 passes, 0777 is refused, and 0775 depends on the group. The group is looked up
    // only when its write bit is the one that matters, which spares the scan for most folders.
    if ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && !isPrivateGroup(info.st_gid)))
        return QStringLiteral("others can write in it");
    return {};
}

// Always returns false, so callers can return its result directly. With the descriptor at -1, a
// later enter() is refused instead of going on from the folder before the failure.
bool OwnFolderWalk::fail(const QString &path, const QString &why) {
    problem_ = path + QStringLiteral(": ") + why;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return false;
}

bool OwnFolderWalk::openRoot() {
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return fail(QStringLiteral("/"), QStringLiteral("cannot open it: ") + errorText(errno));
    // The old folder is let go only once the new root is open.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = root;
    path_ = QStringLiteral("/");
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return fail(path_, errorText(errno));
    if (const QString why = folderProblem(info); !why.isEmpty())
        return fail(path_, why);
    return true;
}

bool OwnFolderWalk::walkTo(const QString &absolutePath) {
    problem_.clear();
    // Reset here and not in enter(), so the limit covers a walk together with all the steps added
    // to it later.
    links_ = 0;
    if (!QDir::isAbsolutePath(absolutePath))
        return fail(absolutePath, QStringLiteral("it is not an absolute path"));
    if (!openRoot())
        return false;
    for (const QString &part : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!step(part, 0))
            return false;
    }
    // Following links rewrites the path on the way. If /home links to /data/home, walking to
    // /home/dev ends with /data/home/dev here, and this puts back the path that was asked for.
    path_ = QDir::cleanPath(absolutePath);
    return true;
}

bool OwnFolderWalk::enter(const QString &name, mode_t makeMode) {
    if (fd_ < 0)
        return fail(name, QStringLiteral("no folder to walk from"));
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        return fail(path_ + QLatin1Char('/') + name, QStringLiteral("it is not a name"));
    // Worked out before the step, because a link changes path_ to the place it leads to.
    const QString named = path_ == QLatin1String("/") ? path_ + name : path_ + QLatin1Char('/') + name;
    if (!step(name, makeMode))
        return false;
    path_ = named;
    return true;
}

bool OwnFolderWalk::step(const QString &name, mode_t makeMode) {
    if (name.isEmpty() || name == QLatin1String("."))
        return true;
    const QString next =
        QDir::cleanPath(path_ == QLatin1String("/") ? path_ + name : path_ + QLatin1Char('/') + name);
    const QByteArray native = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(fd_, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || makeMode == 0)
            return fail(next, QStringLiteral("cannot open it: ") + errorText(errno));
        // EEXIST is no failure: something else made the name in the meantime. The second look
        // below then puts whatever is there through the same checks as an entry that existed from
        // the start.
        if (::mkdirat(fd_, native.constData(), makeMode) != 0 && errno != EEXIST)
            return fail(next, QStringLiteral("cannot make it: ") + errorText(errno));
        if (::fstatat(fd_, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(next, QStringLiteral("cannot open it: ") + errorText(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            return fail(next, QStringLiteral("it is a link of another account"));
        return follow(native, next);
    }
    if (!S_ISDIR(info.st_mode))
        return fail(next, QStringLiteral("it is not a folder"));
    // The name may have changed since it was looked at. O_NOFOLLOW with O_DIRECTORY makes the open
    // fail if a link has taken the folder's place.
    const int opened = ::openat(fd_, native.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        return fail(next, errno == ELOOP || errno == ENOTDIR
                              ? QStringLiteral("it is not a folder")
                              : QStringLiteral("cannot open it: ") + errorText(errno));
    ::close(fd_);
    fd_ = opened;
    path_ = next;
    // The facts are read again from the open descriptor, so the verdict is about the folder now
    // held and not about what the name meant earlier.
    if (::fstat(fd_, &info) != 0)
        return fail(next, errorText(errno));
    if (const QString why = folderProblem(info); !why.isEmpty())
        return fail(next, why);
    return true;
}

bool OwnFolderWalk::follow(const QByteArray &native, const QString &linkPath) {
    // The fortieth link is still followed and the next one fails, which also ends links that lead
    // back to themselves.
    if (++links_ > maximumLinks)
        return fail(linkPath, QStringLiteral("too many links on the way"));
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(fd_, native.constData(), target, PATH_MAX);
    if (length <= 0)
        return fail(linkPath, QStringLiteral("cannot read the link: ") + errorText(errno));
    const QString text = QFile::decodeName(QByteArray(target, length));
    // An absolute target starts over from the root; a relative one goes on from the folder holding
    // the link, which is still the open one.
    if (text.startsWith(QLatin1Char('/')) && !openRoot())
        return false;
    for (const QString &part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            // The parent is taken from the open folder, not by shortening the path text. For a
            // link in /a/b to "../c", the walk goes to /a, checks it again, and then steps into c.
            const int parent = ::openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0)
                return fail(path_, QStringLiteral("cannot open its parent: ") + errorText(errno));
            ::close(fd_);
            fd_ = parent;
            path_ = QDir::cleanPath(path_ + QStringLiteral("/.."));
            struct stat info {};
            if (::fstat(fd_, &info) != 0)
                return fail(path_, errorText(errno));
            if (const QString why = folderProblem(info); !why.isEmpty())
                return fail(path_, why);
        } else if (!step(part, 0)) {
            return false;
        }
    }
    return true;
}
