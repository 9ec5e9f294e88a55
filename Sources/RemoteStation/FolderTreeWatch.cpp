/*
 * Tells the main thread about changes below a folder, using inotify on a worker thread. The worker
 * watches the root and the folders below it, posts to settle() whether that worked, then waits for
 * events and posts news to folderChanged(), which calls back at once or holds the news until the
 * running time window ends. The two threads share the Shared block; the watch itself is touched
 * only in posted calls. Stopping sets a flag and wakes the worker without waiting for it.
 */
#include "RemoteStation/FolderTreeWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Owned jointly by the watch, the worker and the posted calls. The last owner closes the
// descriptor, so neither stop() nor the worker's poll can meet a number already closed and given
// to another file.
struct FolderTreeWatch::Shared {
    std::atomic<bool> stopped{false};
    std::atomic<int> watched{0};
    // Wakes the worker out of its wait for events at stop.
    int wake = -1;
    ~Shared() {
        if (wake >= 0)
            ::close(wake);
    }
};

namespace {

// Writes into a file are not in the mask: creating, moving, deleting and attribute changes are
// news, each single write is not. IN_ONLYDIR makes adding anything but a folder fail.
constexpr uint32_t kFolderEvents =
    IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;

// The worker's own bookkeeping; touched by the worker thread only.
class TreeWorker {
public:
    TreeWorker(std::string root, std::shared_ptr<FolderTreeWatch::Shared> shared,
               QPointer<FolderTreeWatch> owner)
        : root_(std::move(root)), shared_(std::move(shared)), owner_(owner) {}

    void run() {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const bool ok = inotify_ >= 0 && addTree(root_, true);
        // Posted before the first event is read. Changes in folders already watched wait in
        // inotify's queue meanwhile and are reported afterwards.
        post([ok](FolderTreeWatch *watch) {
            QMetaObject::invokeMethod(watch, "settle", Qt::DirectConnection, Q_ARG(bool, ok));
        });
        if (ok)
            readEvents();
        // Closing the descriptor also ends all watches made through it.
        if (inotify_ >= 0)
            ::close(inotify_);
    }

private:
    // Runs `what` on the main thread with the watch, unless it was stopped or is gone by then.
    void post(std::function<void(FolderTreeWatch *)> what) {
        // Checked here to spare the event queue, and again in the posted call, because a stop may
        // come while that call is waiting.
        if (shared_->stopped)
            return;
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        // The application is the receiver, not the watch, which may be gone while this thread
        // still runs. The pointer to the watch is followed only inside the call.
        QMetaObject::invokeMethod(
            application,
            [owner = owner_, shared = shared_, what = std::move(what)] {
                if (owner && !shared->stopped)
                    what(owner.data());
            },
            Qt::QueuedConnection);
    }

    // Adds the folder and, breadth first, the folders below it that are no links. False when not even
    // the folder itself can be watched.
    bool addTree(const std::string &folder, bool isRoot) {
        std::deque<std::string> queue{folder};
        bool first = isRoot;
        // At the limit no more folders are added, and the result is still true: those already
        // added stay watched.
        while (!queue.empty() && int(byPath_.size()) < FolderTreeWatch::mostFolders && !shared_->stopped) {
            const std::string next = std::move(queue.front());
            queue.pop_front();
            // A new folder can turn up twice, in the listing of its parent and in its own creation
            // event.
            if (byPath_.count(next))
                continue;
            // The root may be reached through a link the person chose; nothing below it is.
            const int wd =
                ::inotify_add_watch(inotify_, next.c_str(), kFolderEvents | (first ? 0 : IN_DONT_FOLLOW));
            // A folder below the root may have vanished since it was listed or may not be
            // readable; it is skipped and the others go on. Only the root's failure ends the whole
            // watch.
            if (wd < 0) {
                if (first)
                    return false;
                continue;
            }
            first = false;
            byWatch_[wd] = next;
            byPath_.insert(next);
            shared_->watched = int(byPath_.size());
            // Listed only after its watch is in place: a sub-folder made before the listing is
            // found by it, a later one comes as an event. The other way round, one made in between
            // would be missed.
            listFolders(next, queue);
        }
        return true;
    }

    static void listFolders(const std::string &folder, std::deque<std::string> &queue) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // Once this succeeds the descriptor belongs to the directory stream and is closed with it;
        // only after a failure is it closed by hand.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            // Some file systems give no type with the entry, so it is asked for, without following
            // a link: a link to a folder does not count as a folder.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(st.st_mode);
            }
            if (isFolder)
                queue.push_back(folder + '/' + name);
        }
        ::closedir(dir);
    }

    void readEvents() {
        // Aligned because the events are read in place. One event needs at most 16 bytes and a
        // name of 256, so a read has room for many.
        alignas(inotify_event) char buffer[16384];
        while (!shared_->stopped) {
            pollfd ready[2] = {{inotify_, POLLIN, 0}, {shared_->wake, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                // A signal only interrupted the wait; any other failure ends the worker.
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the read, so that events are no longer handled after a stop.
            if (shared_->stopped || (ready[1].revents & POLLIN))
                return;
            const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            bool news = false;
            // Each event is followed by its name field of event->len bytes. Two events with
            // lengths 0 and 16 start at 0 and 16, and the walk ends at 48.
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                // The call stands before the ||, so every event updates the tables even when there
                // is news already.
                news = takeEvent(*event) || news;
            }
            // One post per read, however many events it brought.
            if (news)
                post([](FolderTreeWatch *watch) {
                    QMetaObject::invokeMethod(watch, "folderChanged", Qt::DirectConnection);
                });
        }
    }

    // Folders that went away drop out of the watch by themselves; new ones join it.
    bool takeEvent(const inotify_event &event) {
        // Events were lost: something below may have changed.
        if (event.mask & IN_Q_OVERFLOW)
            return true;
        const auto found = byWatch_.find(event.wd);
        if (found == byWatch_.end())
            return false;
        // The last event of a watch, sent when its folder is gone or unmounted. The path is
        // released so that a new folder of that name can be added again. It is no news itself.
        if (event.mask & IN_IGNORED) {
            byPath_.erase(found->second);
            byWatch_.erase(found);
            shared_->watched = int(byPath_.size());
            return false;
        }
        // A folder moved in may be full already, and a new one may get sub-folders before its
        // watch is made. When a/b/c is created at once, the event for a leads to a walk that finds
        // b and c.
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
            const std::string child = found->second + '/' + event.name;
            addTree(child, false);
        }
        return true;
    }

    std::string root_;
    std::shared_ptr<FolderTreeWatch::Shared> shared_;
    QPointer<FolderTreeWatch> owner_;
    int inotify_ = -1;
    // Events name only the watch descriptor; this gives the folder's path, needed to build the
    // path of a new child.
    std::unordered_map<int, std::string> byWatch_;
    std::unordered_set<std::string> byPath_;
};

} // namespace

std::unique_ptr<FolderTreeWatch> FolderTreeWatch::make(const QString &path, double latencySeconds,
                                                       std::function<void()> changed,
                                                       std::function<void()> settled) {
    if (path.isEmpty())
        return nullptr;
    // Made before the thread starts, so the flag and the wake descriptor exist when the worker
    // first looks at them. The caller gets the watch before any folder is watched.
    std::unique_ptr<FolderTreeWatch> watch(
        new FolderTreeWatch(latencySeconds, std::move(changed), std::move(settled)));
    auto worker = std::make_shared<TreeWorker>(QFile::encodeName(QDir::cleanPath(path)).toStdString(),
                                               watch->shared_, QPointer<FolderTreeWatch>(watch.get()));
    // Nothing waits for the detached thread; the captured pointer keeps the worker alive until
    // run() returns.
    std::thread([worker] { worker->run(); }).detach();
    return watch;
}

FolderTreeWatch::FolderTreeWatch(double latencySeconds, std::function<void()> changed,
                                 std::function<void()> settled)
    : changed_(std::move(changed)), whenSettled_(std::move(settled)), shared_(std::make_shared<Shared>()) {
    shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // NaN and infinity give 3 seconds, anything else is held between 0 and an hour: 2.5 becomes
    // 2500 ms, -1 becomes 0.
    const double seconds = std::isfinite(latencySeconds) ? std::clamp(latencySeconds, 0.0, 3600.0) : 3.0;
    window_.setSingleShot(true);
    window_.setInterval(int(std::lround(seconds * 1000.0)));
    connect(&window_, &QTimer::timeout, this, &FolderTreeWatch::windowEnded);
}

FolderTreeWatch::~FolderTreeWatch() {
    stop();
}

void FolderTreeWatch::stop() {
    window_.stop();
    pending_ = false;
    // Only the first call goes on to wake the worker; the destructor may call again.
    if (shared_->stopped.exchange(true))
        return;
    if (shared_->wake >= 0) {
        // An eventfd takes an 8-byte number. The worker never reads it back, so it stays readable
        // and also ends a wait that begins after this write.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(shared_->wake, &one, sizeof one);
    }
}

bool FolderTreeWatch::isRunning() const {
    // True from the start, also while folders are still being added, until a stop or a reported
    // failure.
    return !shared_->stopped && !failed_;
}

bool FolderTreeWatch::isSettled() const {
    return settled_;
}

int FolderTreeWatch::watchedFolders() const {
    return shared_->stopped ? 0 : shared_->watched.load();
}

void FolderTreeWatch::settle(bool watching) {
    // Also set when the root could not be watched; the callback runs only on success, so a failure
    // shows as settled but not running.
    settled_ = true;
    failed_ = !watching;
    if (watching && whenSettled_)
        whenSettled_();
}

void FolderTreeWatch::folderChanged() {
    if (!isRunning())
        return;
    if (window_.isActive()) {
        pending_ = true;
        return;
    }
    // Started before the callback, so that a stop() called from it also stops this window.
    window_.start();
    if (changed_)
        changed_();
}

void FolderTreeWatch::windowEnded() {
    // With a window of 3 seconds, news at 0, 1 and 2 seconds calls back at 0 and at 3. The new
    // window then runs to 6; if it stays quiet, the next news is reported at once.
    if (!pending_ || !isRunning())
        return;
    pending_ = false;
    window_.start();
    if (changed_)
        changed_();
}
