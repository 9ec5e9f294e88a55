/*
 * Renames a finished download over its target and moves the slow freeing of a big old copy to a
 * background thread. putInPlace links the old copy under a random name, renames, then hands that
 * name with an open folder descriptor to the one Retirer, whose thread unlinks it. sweepLeftovers
 * feeds the same queue with names it finds on disk. Both sides share the Retirer's set of claimed
 * names, so a sweep leaves alone what this process is still using. Whoever holds a descriptor
 * closes it, and adding an item to the queue passes that duty to the thread.
 */
#include "TrevantaKit/LocalReplacement.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/TransferError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace TrevantaKit::LocalReplacement {

namespace {

const QString kCategory = QStringLiteral("transmit");
// An old copy smaller than this is freed quickly enough inside the rename.
constexpr qint64 kAsideFrom = 1024 * 1024;
constexpr qsizetype kHexDigits = 32;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    // A bare file name lies in the working directory. A slash at 0, as in "/file", must keep the
    // "/" because cutting there would leave an empty path.
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool isRetiredName(const char *name) {
    const size_t prefix = std::strlen(retiredPrefix);
    // The exact length is part of the pattern: a user's file that merely starts with the prefix
    // must not be taken for a leftover.
    if (std::strncmp(name, retiredPrefix, prefix) != 0 || std::strlen(name) != prefix + kHexDigits)
        return false;
    for (const char *c = name + prefix; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

QByteArray newRetiredName() {
    QByteArray name(retiredPrefix);
    // Four 32-bit numbers of 8 digits each make the 32 that isRetiredName demands. The padding
    // matters: 0xab must become "000000ab", or the name would be too short for a later sweep to
    // recognize.
    for (int i = 0; i < 4; ++i)
        name += QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    return name;
}

// One name to remove: only while it still is the regular file it was when handed over.
struct Retired {
    // Owned by the item once it is queued; remove closes it whether or not the file goes.
    int folder = -1;
    QByteArray name;
    // Device and inode together identify the file, so another file that has since taken the name
    // is left alone.
    dev_t device = 0;
    ino_t inode = 0;
};

// The background thread that removes the names, one after the other, and the names of this
// process not yet removed (which no sweep may take).
class Retirer {
public:
    ~Retirer() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        // What is queued is still removed: each removal is short, and a name left over would wait
        // for the next download into its folder.
        if (thread_.joinable())
            thread_.join();
    }

    void claim(const QByteArray &name) {
        std::lock_guard guard(lock_);
        ours_.insert(name);
    }
    void release(const QByteArray &name) {
        std::lock_guard guard(lock_);
        ours_.remove(name);
    }
    bool isOurs(const QByteArray &name) {
        std::lock_guard guard(lock_);
        return ours_.contains(name);
    }
    // Once per folder, by the path as given.
    bool firstSweepOf(const QByteArray &folder) {
        std::lock_guard guard(lock_);
        if (swept_.contains(folder))
            return false;
        swept_.insert(folder);
        return true;
    }

    void add(Retired item) {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(item));
        // The thread starts with the first item, so a process that never retires a copy has none.
        // Its run waits for the lock held here.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }

    bool waitUntilIdle(int milliseconds) {
        std::unique_lock guard(lock_);
        // An empty queue is not enough: the item being removed has already left it, and busy_
        // stands for that one. A negative timeout counts as 0 and just checks.
        return changed_.wait_for(guard, std::chrono::milliseconds(std::max(0, milliseconds)),
                                 [&] { return queued_.empty() && !busy_; });
    }

private:
    void run() {
        for (;;) {
            Retired item;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stopping_ || !queued_.empty(); });
                // Being woken with an empty queue means stopping_ is set. While items remain the
                // loop goes on, which is how the destructor's join waits for all of them.
                if (queued_.empty())
                    return;
                item = std::move(queued_.front());
                queued_.pop_front();
                busy_ = true;
            }
            // Done without the lock, since freeing the blocks can take long and claim, add and the
            // sweep must not wait for it.
            remove(item);
            std::lock_guard guard(lock_);
            // Released only after the removal; until then a sweep that meets the name has to see
            // it as ours.
            ours_.remove(item.name);
            busy_ = false;
            changed_.notify_all();
        }
    }

    static void remove(const Retired &item) {
        struct stat now {};
        if (::fstatat(item.folder, item.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(now.st_mode) && now.st_dev == item.device && now.st_ino == item.inode &&
            now.st_uid == ::geteuid()) {
            // ENOENT means the name is already gone, which is the wanted result.
            if (::unlinkat(item.folder, item.name.constData(), 0) != 0 && errno != ENOENT)
                Log::shared().error(kCategory, QStringLiteral("couldn't remove the old copy ") +
                                                   LogEscape::escaped(QFile::decodeName(item.name)) +
                                                   QStringLiteral(": ") + systemError(errno));
        }
        ::close(item.folder);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Retired> queued_;
    QSet<QByteArray> ours_;
    QSet<QByteArray> swept_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Retirer &retirer() {
    static Retirer instance;
    return instance;
}

} // namespace

void sweepLeftovers(const QString &localFile) {
    const QByteArray folder = folderOf(QFile::encodeName(localFile));
    Retirer &r = retirer();
    if (!r.firstSweepOf(folder))
        return;
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    // fdopendir takes over the descriptor it gets and closedir closes it, so the listing runs on a
    // duplicate and folderFd stays usable for fstatat and fcntl.
    const int listFd = ::dup(folderFd);
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        if (!isRetiredName(entry->d_name))
            continue;
        const QByteArray name(entry->d_name);
        struct stat found {};
        if (r.isOurs(name) || ::fstatat(folderFd, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(found.st_mode) || found.st_uid != ::geteuid())
            continue;
        // Each queued item needs a descriptor of its own, because remove closes it after one file.
        // When none can be had, the sweep ends there.
        const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            break;
        r.add(Retired{own, name, found.st_dev, found.st_ino});
    }
    ::closedir(listing);
    ::close(folderFd);
}

void putInPlace(const QString &partial, const QString &localFile) {
    const QByteArray target = QFile::encodeName(localFile);
    const QByteArray part = QFile::encodeName(partial);
    struct stat old {};
    const bool hasOld =
        ::fstatat(AT_FDCWD, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    // The new file takes over the old permissions before it becomes visible under the target name.
    // The mask leaves out the set-user-ID, set-group-ID and sticky bits.
    if (hasOld)
        ::chmod(part.constData(), old.st_mode & 0777);

    // The old copy's second name: made exclusively, and kept only while it names the old copy.
    Retirer &r = retirer();
    int folderFd = -1;
    QByteArray aside;
    // With another hard link the rename would free nothing, so there is nothing to put off.
    // st_blocks counts units of 512 bytes: 2048 of them reach the 1 MiB limit, and a sparse file
    // counts by what it occupies.
    if (hasOld && old.st_nlink == 1 && static_cast<qint64>(old.st_blocks) * 512 >= kAsideFrom)
        folderFd = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const QByteArray name = newRetiredName();
        // Claimed before the link exists, so that no sweep can see the name on disk without an
        // owner.
        r.claim(name);
        if (::linkat(AT_FDCWD, target.constData(), folderFd, name.constData(), 0) == 0) {
            struct stat linked {};
            if (::fstatat(folderFd, name.constData(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
                linked.st_dev == old.st_dev && linked.st_ino == old.st_ino)
                aside = name;
            else
                // The file changed between the look and the link: the name just made goes again,
                // and the rename frees whatever it replaces, as it would have anyway.
                ::unlinkat(folderFd, name.constData(), 0);
        }
        // Failing to set the old copy aside is no error: the plain rename below still does the
        // job, only more slowly. From here on an open folderFd implies a non-empty aside.
        if (aside.isEmpty()) {
            r.release(name);
            ::close(folderFd);
            folderFd = -1;
        }
    }

    if (::rename(part.constData(), target.constData()) != 0) {
        // Read first, since the clean-up calls below may change errno.
        const QString reason = systemError(errno);
        if (folderFd >= 0) {
            ::unlinkat(folderFd, aside.constData(), 0);
            r.release(aside);
            ::close(folderFd);
        }
        QFile::remove(partial);
        throw TransferError::localWriteFailed(localFile, reason);
    }
    if (folderFd >= 0)
        r.add(Retired{folderFd, aside, old.st_dev, old.st_ino});
}

bool waitUntilRetired(int milliseconds) {
    return retirer().waitUntilIdle(milliseconds);
}

} // namespace TrevantaKit::LocalReplacement
