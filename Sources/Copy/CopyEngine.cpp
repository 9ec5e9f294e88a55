#include "Copy/CopyEngine.h"

#include "Copy/CopyFaults.h"
#include "Monitor/ShareMounter.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/VolumeLocality.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto reportInterval = std::chrono::milliseconds(250);
// Large enough that a big file needs few calls, small enough for a byte report about every 0.25 s.
constexpr size_t copyChunk = 64 * 1024 * 1024;
constexpr size_t fallbackBuffer = 1024 * 1024;
const QString category = QStringLiteral("copy");

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Dates beyond about 1677 and 2262 do not fit in nanoseconds; they stay at the far end instead of
// wrapping round, so a file dated in the far future is never taken for an old one.
qint64 nsOf(const struct timespec &ts) {
    qint64 ns = 0;
    if (__builtin_mul_overflow(static_cast<qint64>(ts.tv_sec), qint64(1'000'000'000), &ns) ||
        __builtin_add_overflow(ns, static_cast<qint64>(ts.tv_nsec), &ns))
        return ts.tv_sec < 0 ? LLONG_MIN : LLONG_MAX;
    return ns;
}

// a − b, held within ±LLONG_MAX so that its absolute value can always be taken.
qint64 nsMinus(qint64 a, qint64 b) {
    qint64 out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? LLONG_MAX : -LLONG_MAX;
    return std::max(out, -LLONG_MAX);
}

// The moment `seconds` before `nowNs`; a span too long to count (or not a number) lies before every date,
// and a negative one counts as none.
qint64 cutoffBefore(qint64 nowNs, double seconds) {
    const double ns = seconds * 1e9;
    if (!(ns < 9.0e18))
        return LLONG_MIN;
    return nsMinus(nowNs, static_cast<qint64>(std::llround(std::max(ns, 0.0))));
}

struct timespec timespecOf(qint64 ns) {
    struct timespec ts {};
    qint64 sec = ns / 1'000'000'000;
    qint64 rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        sec -= 1;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest);
    return ts;
}

QString shown(const std::string &bytes) {
    return LogEscape::escaped(QFile::decodeName(QByteArray::fromStdString(bytes)));
}

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

std::string joined(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + '/' + name;
}

std::string parentOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without ".", "..", doubled or trailing slashes; links are not resolved.
std::string lexicalPath(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += '/' + part;
    return out.empty() ? std::string("/") : out;
}

std::string realPathOr(const std::string &path) {
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return lexicalPath(path);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// True when `inner` is `outer` or lies below it.
bool within(const std::string &inner, const std::string &outer) {
    if (inner == outer || outer == "/")
        return true;
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

bool endsWith(const char *name, size_t length, const char *suffix) {
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

bool isSkippedName(const char *name) {
    const size_t length = std::strlen(name);
    return std::strcmp(name, ".DS_Store") == 0 || endsWith(name, length, CopyEngine::partialSuffix);
}

bool debugEnabled() {
    return Log::shared().minimumLevel() >= LogLevel::debug;
}

// Creates every missing folder of `rel` below `baseFd` and opens the last one.
std::optional<CopyError> openFolderCreating(int baseFd, const std::string &rel, Fd &out) {
    Fd current(::openat(baseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return CopyError::posix(errno, true);
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return CopyError::posix(errno, true);
        Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.valid())
            return CopyError::posix(errno, true);
        current = std::move(next);
    }
    out = std::move(current);
    return std::nullopt;
}

// Writes `in` (from its current offset to its end) to `out`: in-kernel copy where the file systems allow
// it, plain reads and writes otherwise.
std::optional<CopyError> copyBytes(int in, int out, qint64 expected,
                                   const CopyEngine::ByteProgress &progress) {
    qint64 done = 0;
    bool kernelCopy = true;
    if (expected >= CopyEngine::largeFileBytes)
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer;
    auto lastReport = SteadyClock::now();
    for (;;) {
        ssize_t n = 0;
        if (const int fault = CopyFaults::injected(CopyFaults::Step::write))
            return CopyError::posix(fault, true);
        // Asking for one byte more than is left tells the end of the file without another call.
        const qint64 left = expected - done;
        const size_t want = left >= 0 && left < qint64(copyChunk) ? size_t(left) + 1 : copyChunk;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (n < 0) {
                const int err = errno;
                if (err == EINTR)
                    continue;
                if (err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF ||
                    err == ETXTBSY) {
                    kernelCopy = false;
                    continue;
                }
                // Whether the read or the write side failed is not told apart here; a full disk shows
                // as ENOSPC, an unreadable source as EIO.
                return CopyError::posix(err, err == ENOSPC || err == EDQUOT || err == EROFS || err == EFBIG);
            }
            // Some file systems (FUSE, network) report nothing copied instead of refusing.
            if (n == 0 && done == 0 && expected > 0) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(fallbackBuffer);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return CopyError::posix(errno, false);
            }
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return CopyError::posix(errno, true);
                }
                written += w;
            }
        }
        if (n == 0)
            return std::nullopt;
        done += n;
        if (kernelCopy && size_t(n) < want && done == expected)
            return std::nullopt;
        if (progress) {
            const auto now = SteadyClock::now();
            if (now - lastReport >= reportInterval) {
                lastReport = now;
                progress(done);
            }
        }
    }
}

struct CopyAtArgs {
    int srcDirFd;
    const char *srcName;
    int dstDirFd;
    const char *dstName;
    qint64 size;
    struct timespec mtime;
    struct timespec atime;
    mode_t mode;
    // Serialises taking partial names in the target folder (see createPartial).
    std::mutex *folderLock;
    const CopyEngine::ByteProgress *progress;
    bool durable;
    // Network and user-space file systems report write-back failures at close.
    bool checkClose;
};

// One of a fixed set of locks, chosen by the folder's identity: copies into one folder share a lock.
std::mutex &folderLockFor(int dirFd) {
    static std::array<std::mutex, 64> locks;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return locks[0];
    return locks[(std::hash<quint64>()(quint64(st.st_dev)) ^ std::hash<quint64>()(quint64(st.st_ino))) %
                 locks.size()];
}

// Takes the partial file's name for this copy. Another copy that is writing the same partial holds its
// lock: that partial is left alone. A leftover without a lock is stale and is removed first. The folder
// lock makes "find stale, remove, create, lock" one step for the copies of this process, so none can
// take a partial in the moment between its creation and its lock.
std::optional<CopyError> createPartial(int dstDirFd, const std::string &partial, mode_t mode,
                                       std::mutex &folderLock, Fd &out) {
    if (const int fault = CopyFaults::injected(CopyFaults::Step::createPartial))
        return CopyError::posix(fault, true);
    std::lock_guard guard(folderLock);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::openat(dstDirFd, partial.c_str(), flags, mode));
    if (!fd.valid() && errno == EEXIST) {
        Fd old(::openat(dstDirFd, partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (old.valid() && ::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            CopyError error = CopyError::posix(EBUSY, false);
            error.description = QStringLiteral("another copy is writing %1").arg(shown(partial));
            return error;
        }
        if (::unlinkat(dstDirFd, partial.c_str(), 0) != 0)
            return CopyError::posix(errno, true);
        fd = Fd(::openat(dstDirFd, partial.c_str(), flags, mode));
    }
    if (!fd.valid())
        return CopyError::posix(errno, true);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        // Someone outside this process holds it already; it is not ours to remove.
        return CopyError::posix(err == EWOULDBLOCK ? EBUSY : err, true);
    }
    out = std::move(fd);
    return std::nullopt;
}

std::optional<CopyError> copyAt(const CopyAtArgs &a) {
    // The caller has just seen a regular file here; not blocking keeps a fifo swapped in meanwhile from
    // holding the copy up.
    Fd in(::openat(a.srcDirFd, a.srcName, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid())
        return CopyError::posix(errno, false);

    const std::string partial = std::string(".") + a.dstName + CopyEngine::partialSuffix;
    Fd out;
    if (auto error = createPartial(a.dstDirFd, partial, a.mode & 0777, *a.folderLock, out))
        return error;

    auto fail = [&](CopyError error) {
        ::unlinkat(a.dstDirFd, partial.c_str(), 0);
        return error;
    };

    if (auto error =
            copyBytes(in.get(), out.get(), a.size, a.progress ? *a.progress : CopyEngine::ByteProgress()))
        return fail(*error);
    const struct timespec times[2] = {a.atime, a.mtime};
    if (::futimens(out.get(), times) != 0)
        return fail(CopyError::posix(errno, true));
    if (a.durable) {
        if (const int fault = CopyFaults::injected(CopyFaults::Step::fileFlush))
            return fail(CopyError::posix(fault, true));
        if (::fsync(out.get()) != 0)
            return fail(CopyError::posix(errno, true));
    }
    struct stat outStat {};
    if (::fstat(out.get(), &outStat) != 0)
        return fail(CopyError::posix(errno, true));
    if (outStat.st_size != a.size)
        return fail(CopyError::fileWrite(
            QStringLiteral("size mismatch after copy (%1 vs %2)").arg(qint64(outStat.st_size)).arg(a.size)));
    // Network file systems report write-back failures at close. A duplicate is closed so that the
    // error shows while the partial is still ours (the lock stays with the other descriptor).
    {
        if (const int fault = CopyFaults::injected(CopyFaults::Step::close))
            return fail(CopyError::posix(fault, true));
        if (a.checkClose) {
            const int duplicate = ::dup(out.get());
            if (duplicate < 0 || ::close(duplicate) != 0)
                return fail(CopyError::posix(errno, true));
        }
    }
    if (const int fault = CopyFaults::injected(CopyFaults::Step::rename))
        return fail(CopyError::posix(fault, true));
    if (::renameat(a.dstDirFd, partial.c_str(), a.dstDirFd, a.dstName) != 0)
        return fail(CopyError::posix(errno, true));
    ::close(out.release());
    return std::nullopt;
}

// A few threads that take jobs from one queue. Stat and copy calls spend their time in the kernel, so
// several at once finish a folder tree sooner, on a local disk and even more so on a share.
class WorkerPool {
public:
    explicit WorkerPool(int threads, bool lastInFirstOut) : lifo_(lastInFirstOut) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job) {
        {
            std::lock_guard guard(lock_);
            if (stopping_)
                return;
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                if (lifo_) {
                    job = std::move(queue_.back());
                    queue_.pop_back();
                } else {
                    job = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            job();
        }
    }

    const bool lifo_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

int workerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

struct Item {
    quint32 dir;
    std::string name;
    qint64 size;
    qint64 mtimeNs;
    // The backup file as read during the walk: present and a regular file, its size and date.
    bool backupFound;
    qint64 backupSize;
    qint64 backupNs;
};

struct PlanEntry {
    quint32 item;
    bool needsCopy;
};

struct DevIno {
    dev_t dev = 0;
    ino_t ino = 0;
    bool set = false;
    bool matches(const struct stat &st) const { return set && st.st_dev == dev && st.st_ino == ino; }
};

// One folder of the walk as a worker read it: its files with their values and those of their backups,
// and the subfolders to walk next.
struct WalkFolder {
    struct File {
        std::string name;
        int statError = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool backupFound = false;
        qint64 backupSize = 0;
        qint64 backupNs = 0;
    };
    std::string rel;
    int openError = 0;
    int readError = 0;
    std::vector<File> files;
    std::vector<WalkFolder *> children;
    std::vector<std::string> archiveInside;
    bool done = false;
};

// The source and backup folder of the plan entries of one folder; kept alive by copies in flight.
struct Group {
    Fd source;
    Fd backup;
    std::mutex *createLock = nullptr;
    // A copy that is deleted next was renamed into `backup` since its last flush.
    bool backupDirty = false;
};

// One copy handed to a worker: it re-reads the source file, checks its age again and copies it.
struct CopyTask {
    enum class Outcome { pending, copied, failed, unreadable, tooNew };
    const Item *item = nullptr;
    std::shared_ptr<Group> group;
    Outcome outcome = Outcome::pending;
    // The values read just before the copy.
    struct stat fresh {};
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool durable = false;
    std::optional<CopyError> error;
    bool done = false;
};

class SourceRun {
public:
    SourceRun(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
              const CopyEngine::Progress &progress, DryRunCollector *collector)
        : job_(job), rules_(rules), cancel_(cancel), progressFn_(progress), collector_(collector),
          label_(job.name + QStringLiteral(": ")), sourceRoot_(QFile::encodeName(job.source).toStdString()),
          destinationRoot_(QFile::encodeName(job.destinationRoot).toStdString()) {}

    CopySummary run();

private:
    bool checksBeforeWalk();
    bool walk();
    void readFolder(WalkFolder &folder);
    bool takeFolder(WalkFolder &folder, quint32 dirIndex);
    void compare();
    void dryRunVerdicts();
    void realRun();
    std::shared_ptr<CopyTask> prepareCopy(const Item &item);
    bool reread(CopyTask &task) const;
    void copy(CopyTask &task, const CopyEngine::ByteProgress *bytes) const;
    bool finishCopy(CopyTask &task, bool deletesAllowed);
    bool deleteCheck(const Item &item, qint64 recordedSize, qint64 recordedNs, bool copiedNow, Group &group);
    std::shared_ptr<Group> openGroup(quint32 dir);
    std::optional<CopyError> ensureDestinationFolder(quint32 dir, Group &group);

    void fail(const QString &failure) {
        if (!summary_.failure)
            summary_.failure = failure;
    }
    // The failure text carries the final copied count; it is written when the source ends.
    void failSourceGone() {
        if (summary_.failure)
            return;
        sourceWentAway_ = true;
        summary_.failure = QString();
    }
    bool sourceGone() const { return CopyEngine::sourceRootGone(job_.source); }
    void report(bool forced);
    void advance(const Item &item) {
        progress_.filesDone += 1;
        progress_.bytesDone += item.size;
        report(false);
    }
    std::string relOf(const Item &item) const { return joined(dirs_[item.dir], item.name); }
    std::string sourcePathOf(const Item &item) const {
        return joined(joined(sourceRoot_, dirs_[item.dir]), item.name);
    }
    std::string backupPathOf(const Item &item) const {
        return joined(joined(joined(destinationRoot_, folderName_), dirs_[item.dir]), item.name);
    }
    QString relText(const Item &item) const {
        return QFile::decodeName(QByteArray::fromStdString(relOf(item)));
    }
    void addEntry(const Item &item, DryRunVerdict verdict) {
        collector_->add(DryRunEntry{relText(item), item.size, CopyEngine::fromNs(item.mtimeNs), verdict});
    }

    const CopyJob &job_;
    const CopyRules &rules_;
    CancelFlag &cancel_;
    const CopyEngine::Progress &progressFn_;
    DryRunCollector *collector_;
    const QString label_;
    const std::string sourceRoot_;
    const std::string destinationRoot_;
    std::string folderName_;

    Fd sourceRootFd_;
    Fd destinationRootFd_;
    Fd archiveFd_;
    DevIno destinationId_;
    DevIno archiveId_;
    // Local disks report write-back errors at write and fsync, not at close.
    bool archiveIsLocal_ = true;
    qint64 ageCutoffNs_ = 0;
    std::optional<qint64> deleteCutoffNs_;

    CopySummary summary_;
    TransferProgress progress_;
    SteadyClock::time_point lastReport_{};
    bool sourceWentAway_ = false;

    std::vector<std::string> dirs_;
    std::vector<Item> items_;
    std::vector<PlanEntry> plan_;
    std::set<std::string> deletedIn_;

    // The walk's folders, filled by the workers and taken in order by the calling thread.
    std::mutex walkLock_;
    std::condition_variable walkDone_;
    std::deque<std::unique_ptr<WalkFolder>> walkFolders_;

    quint32 groupDir_ = UINT32_MAX;
    std::shared_ptr<Group> group_;
    bool archiveSynced_ = false;
};

void SourceRun::report(bool forced) {
    const auto now = SteadyClock::now();
    if (!forced && now - lastReport_ <= reportInterval)
        return;
    lastReport_ = now;
    if (progressFn_)
        progressFn_(progress_);
}

bool SourceRun::checksBeforeWalk() {
    struct stat st {};
    sourceRootFd_ = Fd(::open(sourceRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sourceRoot_.empty() || ::stat(sourceRoot_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !sourceRootFd_.valid()) {
        fail(QStringLiteral("source not available: ") + job_.source);
        return false;
    }
    if (auto problem =
            ShareMounter::identityProblem(job_.source, job_.expectedShare, job_.expectedFolderID)) {
        fail(QStringLiteral("not the same folder — ") + *problem +
             QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    destinationRootFd_ = Fd(::open(destinationRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat dst {};
    if (destinationRoot_.empty() || !destinationRootFd_.valid() ||
        ::fstat(destinationRootFd_.get(), &dst) != 0) {
        fail(QStringLiteral("destination not available: ") + job_.destinationRoot);
        return false;
    }
    // An empty mount point left behind by an unmounted share looks like a folder but is not the archive.
    if (auto problem = ShareMounter::identityProblem(job_.destinationRoot, job_.destinationShare,
                                                     job_.destinationFolderID)) {
        fail(QStringLiteral("destination is not the same folder — ") + *problem +
             QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    destinationId_ = DevIno{dst.st_dev, dst.st_ino, true};
    struct statfs fs {};
    if (::fstatfs(destinationRootFd_.get(), &fs) == 0)
        archiveIsLocal_ = VolumeLocality::isLocalFileSystemType(static_cast<unsigned long>(fs.f_type)) &&
                          fs.f_type != 0x65735546 /* FUSE */;
    else
        archiveIsLocal_ = false;

    const QString folderName =
        job_.folderName ? *job_.folderName
                        : QFile::decodeName(QByteArray::fromStdString(baseOf(lexicalPath(sourceRoot_))));
    if (auto problem = CopyEngine::folderNameProblem(folderName)) {
        fail(*problem + QStringLiteral(". Nothing copied or deleted."));
        return false;
    }
    folderName_ = QFile::encodeName(folderName).toStdString();

    // A source that is, holds or lies inside the archive would back itself up into itself and then
    // delete the only copy.
    const std::string sourceReal = realPathOr(sourceRoot_);
    const std::string destinationReal = realPathOr(destinationRoot_);
    const std::string archiveReal = realPathOr(joined(destinationReal, folderName_));
    for (const std::string &target : {destinationReal, archiveReal}) {
        if (within(sourceReal, target) || within(target, sourceReal)) {
            fail(QStringLiteral("source and archive overlap (%1 and %2). Nothing copied or deleted.")
                     .arg(shown(sourceReal), shown(target)));
            return false;
        }
    }
    archiveFd_ =
        Fd(::openat(destinationRootFd_.get(), folderName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat archive {};
    if (archiveFd_.valid() && ::fstat(archiveFd_.get(), &archive) == 0)
        archiveId_ = DevIno{archive.st_dev, archive.st_ino, true};
    return true;
}

// On a worker: lists one folder, reads its files' values and their backups' values.
void SourceRun::readFolder(WalkFolder &folder) {
    const char *relPath = folder.rel.empty() ? "." : folder.rel.c_str();
    const int fd = ::openat(sourceRootFd_.get(), relPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        folder.openError = errno;
        return;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        folder.openError = errno;
        ::close(fd);
        return;
    }
    const int dfd = ::dirfd(dir);
    Fd backupDir;
    if (archiveFd_.valid())
        backupDir = Fd(::openat(archiveFd_.get(), relPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> subfolders;
    folder.files.reserve(64);
    for (;;) {
        errno = 0;
        struct dirent *entry = ::readdir(dir);
        if (!entry) {
            folder.readError = errno;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const unsigned char type = entry->d_type;
        if (type == DT_DIR) {
            subfolders.emplace_back(name);
            continue;
        }
        // Links, devices, sockets and the like are never backed up.
        if ((type != DT_REG && type != DT_UNKNOWN) || isSkippedName(name))
            continue;
        WalkFolder::File file;
        file.name = name;
        struct stat st {};
        if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            file.statError = errno;
            folder.files.push_back(std::move(file));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            subfolders.emplace_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        file.size = st.st_size;
        file.mtimeNs = nsOf(st.st_mtim);
        struct stat backup {};
        if (file.mtimeNs <= ageCutoffNs_ && backupDir.valid() &&
            ::fstatat(backupDir.get(), name, &backup, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(backup.st_mode)) {
            file.backupFound = true;
            file.backupSize = backup.st_size;
            file.backupNs = nsOf(backup.st_mtim);
        }
        folder.files.push_back(std::move(file));
    }
    for (const std::string &name : subfolders) {
        struct stat st {};
        const std::string rel = joined(folder.rel, name);
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (destinationId_.matches(st) || archiveId_.matches(st))) {
            folder.archiveInside.push_back(rel);
            continue;
        }
        auto child = std::make_unique<WalkFolder>();
        child->rel = rel;
        folder.children.push_back(child.get());
        std::lock_guard guard(walkLock_);
        walkFolders_.push_back(std::move(child));
    }
    ::closedir(dir);
}

// On the calling thread: takes one read folder in walk order. False when the source ends.
bool SourceRun::takeFolder(WalkFolder &folder, quint32 dirIndex) {
    const std::string folderPath = joined(sourceRoot_, folder.rel);
    if (folder.openError != 0) {
        if (dirIndex == 0) {
            fail(QStringLiteral("cannot list ") + job_.source);
            return false;
        }
        if (folder.openError != ELOOP && folder.openError != ENOTDIR) {
            Log::shared().error(
                category,
                label_ +
                    QStringLiteral("cannot read %1: %2").arg(shown(folderPath), errnoText(folder.openError)));
            summary_.errors += 1;
        }
        return true;
    }
    for (WalkFolder::File &file : folder.files) {
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            return false;
        }
        if (file.statError != 0) {
            if (sourceGone()) {
                failSourceGone();
                return false;
            }
            Log::shared().error(category, label_ + QStringLiteral("cannot read ") +
                                              shown(joined(folderPath, file.name)));
            summary_.errors += 1;
            continue;
        }
        progress_.listed += 1;
        report(false);
        Item item{dirIndex,         std::move(file.name), file.size,    file.mtimeNs,
                  file.backupFound, file.backupSize,      file.backupNs};
        if (file.mtimeNs > ageCutoffNs_) {
            summary_.tooNew += 1;
            if (collector_)
                addEntry(item, DryRunVerdict::tooNew);
            continue;
        }
        items_.push_back(std::move(item));
    }
    if (folder.readError != 0) {
        Log::shared().error(
            category,
            label_ +
                QStringLiteral("cannot read %1: %2").arg(shown(folderPath), errnoText(folder.readError)));
        summary_.errors += 1;
    }
    for (const std::string &rel : folder.archiveInside)
        Log::shared().info(category,
                           label_ + QStringLiteral("the archive appears inside the source, not entered: ") +
                               shown(joined(sourceRoot_, rel)));
    return true;
}

bool SourceRun::walk() {
    auto root = std::make_unique<WalkFolder>();
    WalkFolder *rootFolder = root.get();
    walkFolders_.push_back(std::move(root));
    // The pool is declared last so that it stops (and its jobs end) before what they use goes.
    std::function<void(WalkFolder *)> submit;
    WorkerPool pool(workerCount(), true);
    submit = [&](WalkFolder *folder) {
        pool.submit([this, folder, &submit] {
            readFolder(*folder);
            std::lock_guard guard(walkLock_);
            folder->done = true;
            walkDone_.notify_all();
            for (WalkFolder *child : folder->children)
                submit(child);
        });
    };
    submit(rootFolder);

    // Folders are taken depth first in listing order, whatever order the workers finish them in.
    std::vector<WalkFolder *> stack{rootFolder};
    while (!stack.empty()) {
        WalkFolder *folder = stack.back();
        stack.pop_back();
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            return false;
        }
        {
            std::unique_lock guard(walkLock_);
            walkDone_.wait(guard, [folder] { return folder->done; });
        }
        const quint32 index = static_cast<quint32>(dirs_.size());
        dirs_.push_back(folder->rel);
        if (!takeFolder(*folder, index))
            return false;
        std::vector<WalkFolder *> children;
        {
            std::lock_guard guard(walkLock_);
            children = folder->children;
            folder->files.clear();
            folder->files.shrink_to_fit();
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return true;
}

void SourceRun::compare() {
    for (quint32 i = 0; i < items_.size(); ++i) {
        const Item &item = items_[i];
        // Anything but a regular file at the backup path is no backup.
        if (!item.backupFound) {
            plan_.push_back({i, true});
            continue;
        }
        const qint64 difference = nsMinus(item.backupNs, item.mtimeNs);
        if (item.backupSize == item.size && std::llabs(difference) <= CopyEngine::dateToleranceNs) {
            summary_.unchanged += 1;
            plan_.push_back({i, false});
        } else if (difference > CopyEngine::dateToleranceNs) {
            summary_.backupNewer += 1;
            if (collector_)
                addEntry(item, DryRunVerdict::keptBackupNewer);
            else
                Log::shared().error(category, label_ + QStringLiteral("backup copy is newer, left alone: ") +
                                                  shown(backupPathOf(item)));
        } else {
            plan_.push_back({i, true});
        }
    }
}

void SourceRun::dryRunVerdicts() {
    for (const PlanEntry &entry : plan_) {
        const Item &item = items_[entry.item];
        const bool old = deleteCutoffNs_ && item.mtimeNs < *deleteCutoffNs_;
        DryRunVerdict verdict;
        if (old)
            verdict = entry.needsCopy ? DryRunVerdict::wouldCopyThenDelete : DryRunVerdict::wouldDelete;
        else
            verdict = entry.needsCopy ? DryRunVerdict::wouldCopy : DryRunVerdict::unchanged;
        addEntry(item, verdict);
    }
}

std::shared_ptr<Group> SourceRun::openGroup(quint32 dir) {
    if (dir == groupDir_ && group_)
        return group_;
    groupDir_ = dir;
    const std::string &rel = dirs_[dir];
    const char *relPath = rel.empty() ? "." : rel.c_str();
    group_ = std::make_shared<Group>();
    group_->source = Fd(::openat(sourceRootFd_.get(), relPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (archiveFd_.valid())
        group_->backup = Fd(::openat(archiveFd_.get(), relPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return group_;
}

std::optional<CopyError> SourceRun::ensureDestinationFolder(quint32 dir, Group &group) {
    if (group.backup.valid())
        return std::nullopt;
    if (!archiveFd_.valid()) {
        if (::mkdirat(destinationRootFd_.get(), folderName_.c_str(), 0777) != 0 && errno != EEXIST)
            return CopyError::posix(errno, true);
        archiveFd_ =
            Fd(::openat(destinationRootFd_.get(), folderName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!archiveFd_.valid())
            return CopyError::posix(errno, true);
    }
    return openFolderCreating(archiveFd_.get(), dirs_[dir], group.backup);
}

// Opens the entry's folders and makes its copy task; a task whose backup folder cannot be made comes back
// done, with the error.
std::shared_ptr<CopyTask> SourceRun::prepareCopy(const Item &item) {
    auto task = std::make_shared<CopyTask>();
    task->item = &item;
    task->group = openGroup(item.dir);
    task->error = ensureDestinationFolder(item.dir, *task->group);
    if (task->error) {
        task->outcome = CopyTask::Outcome::failed;
        task->done = true;
        return task;
    }
    if (!task->group->createLock)
        task->group->createLock = &folderLockFor(task->group->backup.get());
    progress_.currentFile = QFile::decodeName(QByteArray::fromStdString(relOf(item)));
    progress_.currentFileSize = item.size;
    progress_.currentFileDone = 0;
    report(false);
    return task;
}

// The source file afresh, and the second age check. False when it is not to be copied now.
bool SourceRun::reread(CopyTask &task) const {
    const Item &item = *task.item;
    const Group &group = *task.group;
    if (!group.source.valid() ||
        ::fstatat(group.source.get(), item.name.c_str(), &task.fresh, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(task.fresh.st_mode)) {
        task.outcome = CopyTask::Outcome::unreadable;
        return false;
    }
    task.mtimeNs = nsOf(task.fresh.st_mtim);
    task.size = task.fresh.st_size;
    if (task.mtimeNs > ageCutoffNs_) {
        task.outcome = CopyTask::Outcome::tooNew;
        return false;
    }
    task.durable = deleteCutoffNs_ && task.mtimeNs < *deleteCutoffNs_;
    return true;
}

void SourceRun::copy(CopyTask &task, const CopyEngine::ByteProgress *bytes) const {
    const Group &group = *task.group;
    const char *name = task.item->name.c_str();
    task.error = copyAt(CopyAtArgs{group.source.get(), name, group.backup.get(), name, task.size,
                                   task.fresh.st_mtim, task.fresh.st_atim, task.fresh.st_mode,
                                   group.createLock, bytes, task.durable, !archiveIsLocal_});
    task.outcome = task.error ? CopyTask::Outcome::failed : CopyTask::Outcome::copied;
}

// The outcome of one copy, on the calling thread. False when the source ends.
bool SourceRun::finishCopy(CopyTask &task, bool deletesAllowed) {
    const Item &item = *task.item;
    if (task.outcome != CopyTask::Outcome::copied && !deletesAllowed) {
        // In flight when the source ended: its failure is the one already reported.
        advance(item);
        return true;
    }
    if (task.outcome == CopyTask::Outcome::unreadable) {
        summary_.errors += 1;
        advance(item);
        if (sourceGone()) {
            failSourceGone();
            return false;
        }
        Log::shared().error(category, label_ + QStringLiteral("cannot read ") + shown(sourcePathOf(item)));
        return true;
    }
    if (task.outcome == CopyTask::Outcome::tooNew) {
        summary_.tooNew += 1;
        advance(item);
        return true;
    }
    if (task.error) {
        const CopyError &error = *task.error;
        Log::shared().error(
            category,
            label_ + QStringLiteral("copy failed %1: %2").arg(shown(sourcePathOf(item)), error.description));
        summary_.errors += 1;
        advance(item);
        if (sourceGone()) {
            failSourceGone();
            return false;
        }
        if (CopyEngine::isDiskFull(error)) {
            fail(QStringLiteral("destination disk is full"));
            return false;
        }
        if (CopyEngine::isNotWritable(error)) {
            fail(QStringLiteral("destination not writable: ") + error.description);
            return false;
        }
        return true;
    }
    summary_.copied += 1;
    summary_.copiedBytes += task.size;
    if (task.durable)
        task.group->backupDirty = true;
    if (debugEnabled())
        Log::shared().debug(category, label_ + QStringLiteral("copied ") + shown(relOf(item)));
    advance(item);
    if (!deletesAllowed)
        return true;
    return deleteCheck(item, task.size, task.mtimeNs, true, *task.group);
}

// Returns false when the source ends.
bool SourceRun::deleteCheck(const Item &item, qint64 recordedSize, qint64 recordedNs, bool copiedNow,
                            Group &group) {
    if (!deleteCutoffNs_ || recordedNs >= *deleteCutoffNs_)
        return true;
    struct stat fresh {};
    const bool read = group.source.valid() &&
                      ::fstatat(group.source.get(), item.name.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) == 0;
    if (!(read && S_ISREG(fresh.st_mode) && fresh.st_size == recordedSize &&
          nsOf(fresh.st_mtim) == recordedNs)) {
        if (!read && sourceGone()) {
            summary_.errors += 1;
            failSourceGone();
            return false;
        }
        Log::shared().info(category, label_ + QStringLiteral("changed during copy, not deleted: ") +
                                         shown(sourcePathOf(item)));
        return true;
    }

    // The backup is looked at once more, right before the only other copy goes.
    QString why;
    struct stat backup {};
    if (!group.backup.valid() ||
        ::fstatat(group.backup.get(), item.name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0)
        why = QStringLiteral("no backup file");
    else if (!S_ISREG(backup.st_mode))
        why = QStringLiteral("the backup is not a regular file");
    else if (backup.st_dev == fresh.st_dev && backup.st_ino == fresh.st_ino)
        why = QStringLiteral("the backup is the source file itself");
    else if (backup.st_size != recordedSize)
        why = QStringLiteral("backup size %1, expected %2").arg(qint64(backup.st_size)).arg(recordedSize);
    else if (std::llabs(nsMinus(nsOf(backup.st_mtim), recordedNs)) > CopyEngine::dateToleranceNs)
        why = QStringLiteral("the backup has another date");
    if (!why.isEmpty()) {
        Log::shared().info(category, label_ + QStringLiteral("backup not confirmed, not deleted: %1 (%2)")
                                                  .arg(shown(sourcePathOf(item)), why));
        return true;
    }

    // The backup must be on the disk, not only in memory, before the source goes.
    auto flushed = [](int result) { return result == 0 ? 0 : errno; };
    const int fault = CopyFaults::injected(CopyFaults::Step::folderFlush);
    int flushError = 0;
    if (copiedNow && group.backupDirty) {
        flushError = fault != 0 ? fault : flushed(::fsync(group.backup.get()));
        group.backupDirty = flushError != 0;
    } else if (!copiedNow && !archiveSynced_) {
        // Backups made by earlier runs may still sit in memory: one flush of the archive's file system.
        flushError = fault != 0 ? fault : flushed(::syncfs(archiveFd_.get()));
        archiveSynced_ = flushError == 0;
    }
    if (flushError != 0) {
        Log::shared().error(category, label_ + QStringLiteral("archive not flushed, not deleted %1: %2")
                                                   .arg(shown(sourcePathOf(item)), errnoText(flushError)));
        summary_.errors += 1;
        return true;
    }

    if (::unlinkat(group.source.get(), item.name.c_str(), 0) == 0) {
        summary_.deleted += 1;
        deletedIn_.insert(joined(sourceRoot_, dirs_[item.dir]));
        if (debugEnabled())
            Log::shared().debug(category, label_ + QStringLiteral("deleted ") + shown(relOf(item)));
        return true;
    }
    const int err = errno;
    Log::shared().error(
        category,
        label_ + QStringLiteral("delete failed %1: %2").arg(shown(sourcePathOf(item)), errnoText(err)));
    summary_.errors += 1;
    if (sourceGone()) {
        failSourceGone();
        return false;
    }
    return true;
}

void SourceRun::realRun() {
    // Small files are re-read and copied by a few workers at once while this thread decides, in plan
    // order, what comes next; their outcomes (counts, delete checks, log lines) are taken here in the
    // same order.
    std::mutex lock;
    std::condition_variable doneSignal;
    std::deque<std::shared_ptr<CopyTask>> inFlight;
    const int workers = workerCount();
    const size_t window = static_cast<size_t>(workers) * 4;
    std::optional<WorkerPool> pool;
    bool ended = false;

    auto waitFront = [&]() -> std::shared_ptr<CopyTask> {
        std::shared_ptr<CopyTask> task = inFlight.front();
        inFlight.pop_front();
        std::unique_lock guard(lock);
        doneSignal.wait(guard, [&] { return task->done; });
        return task;
    };
    // After the source ended, copies still in flight are counted but delete nothing.
    auto drain = [&] {
        while (!inFlight.empty()) {
            std::shared_ptr<CopyTask> task = waitFront();
            if (!finishCopy(*task, !ended))
                ended = true;
        }
    };

    for (const PlanEntry &entry : plan_) {
        if (ended)
            break;
        if (cancel_.isCancelled()) {
            summary_.cancelled = true;
            break;
        }
        const Item &item = items_[entry.item];
        if (!entry.needsCopy) {
            std::shared_ptr<Group> group = openGroup(item.dir);
            if (!deleteCheck(item, item.size, item.mtimeNs, false, *group))
                ended = true;
            continue;
        }
        std::shared_ptr<CopyTask> task = prepareCopy(item);
        if (task->done || item.size >= CopyEngine::largeFileBytes || workers == 1) {
            // In order with the copies before it; a large file reports its bytes from this thread, never
            // alongside another report.
            drain();
            if (ended)
                break;
            if (!task->done && reread(*task)) {
                progress_.currentFileSize = task->size;
                CopyEngine::ByteProgress bytes;
                if (task->size >= CopyEngine::largeFileBytes && progressFn_) {
                    bytes = [snapshot = progress_, this](qint64 done) {
                        TransferProgress value = snapshot;
                        value.currentFileDone = done;
                        value.bytesDone = snapshot.bytesDone + done;
                        progressFn_(value);
                    };
                }
                copy(*task, bytes ? &bytes : nullptr);
            }
            if (!finishCopy(*task, true))
                ended = true;
            continue;
        }
        if (!pool)
            pool.emplace(workers, false);
        inFlight.push_back(task);
        pool->submit([task, &lock, &doneSignal, this] {
            if (reread(*task))
                copy(*task, nullptr);
            std::lock_guard guard(lock);
            task->done = true;
            doneSignal.notify_all();
        });
        while (inFlight.size() >= window && !ended) {
            std::shared_ptr<CopyTask> done = waitFront();
            if (!finishCopy(*done, true))
                ended = true;
        }
    }
    drain();
    pool.reset();
    group_.reset();
}

CopySummary SourceRun::run() {
    if (!checksBeforeWalk())
        return summary_;

    const qint64 nowNs = CopyEngine::toNs(rules_.now);
    ageCutoffNs_ = cutoffBefore(nowNs, rules_.minAgeMinutes * 60.0);
    if (rules_.deleteAfterDays)
        deleteCutoffNs_ = cutoffBefore(nowNs, static_cast<double>(*rules_.deleteAfterDays) * 86'400.0);

    report(true);
    const bool walked = walk();
    walkFolders_.clear();
    if (!walked) {
        if (sourceWentAway_)
            summary_.failure =
                QStringLiteral("source went away during the run (%1 copied before that; the next run "
                               "picks up the rest)")
                    .arg(summary_.copied);
        return summary_;
    }

    compare();

    progress_.phase = TransferProgress::Phase::copying;
    for (const PlanEntry &entry : plan_) {
        if (entry.needsCopy) {
            progress_.filesTotal += 1;
            progress_.bytesTotal += items_[entry.item].size;
        }
    }
    progress_.copyStarted = QDateTime::currentDateTimeUtc();
    report(true);

    if (collector_) {
        dryRunVerdicts();
        progress_.phase = TransferProgress::Phase::finishing;
        report(true);
        return summary_;
    }

    realRun();
    progress_.currentFile.reset();
    if (sourceWentAway_)
        summary_.failure =
            QStringLiteral("source went away during the run (%1 copied before that; the next run picks "
                           "up the rest)")
                .arg(summary_.copied);
    if (summary_.cancelled || summary_.failure)
        return summary_;
    progress_.phase = TransferProgress::Phase::finishing;
    report(true);
    if (!deletedIn_.empty()) {
        const std::vector<std::string> folders(deletedIn_.begin(), deletedIn_.end());
        summary_.foldersRemoved = CopyEngine::removeEmptyFolders(folders, sourceRoot_, job_.name);
    }
    return summary_;
}

} // namespace

CopySummary CopyEngine::run(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
                            const Progress &progress, DryRunCollector *collector) {
    SourceRun run(job, rules, cancel, progress, collector);
    return run.run();
}

std::optional<CopyEngine::SizeAndDate> CopyEngine::sizeAndDate(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return SizeAndDate{static_cast<qint64>(st.st_size), nsOf(st.st_mtim)};
}

std::optional<CopyError> CopyEngine::copyFile(const QString &from, const QString &to, qint64 size,
                                              qint64 modifiedNs, const ByteProgress &progress, bool durable) {
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
    const std::string targetDir = parentOf(target);
    Fd targetDirFd;
    Fd root(::open(targetDir.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return CopyError::posix(errno, true);
    if (auto error = openFolderCreating(root.get(), targetDir, targetDirFd))
        return error;
    Fd sourceDir(::open(parentOf(source).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceDir.valid())
        return CopyError::posix(errno, false);
    const std::string sourceName = baseOf(source);
    const std::string targetName = baseOf(target);
    struct stat sourceStat {};
    if (::fstatat(sourceDir.get(), sourceName.c_str(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
        return CopyError::posix(errno, false);
    if (!S_ISREG(sourceStat.st_mode))
        return CopyError::posix(EINVAL, false);
    struct timespec omit {};
    omit.tv_nsec = UTIME_OMIT;
    return copyAt(CopyAtArgs{sourceDir.get(), sourceName.c_str(), targetDirFd.get(), targetName.c_str(), size,
                             timespecOf(modifiedNs), omit, sourceStat.st_mode,
                             &folderLockFor(targetDirFd.get()), progress ? &progress : nullptr, durable,
                             true});
}

QString CopyEngine::partialName(const QString &fileName) {
    return QLatin1Char('.') + fileName + QLatin1String(partialSuffix);
}

bool CopyEngine::isDiskFull(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && (error.code == ENOSPC || error.code == EDQUOT))
        return true;
    return error.underlying && isDiskFull(*error.underlying);
}

bool CopyEngine::isNotWritable(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && error.atDestination &&
        (error.code == EROFS || error.code == EACCES || error.code == EPERM))
        return true;
    return error.underlying && isNotWritable(*error.underlying);
}

bool CopyEngine::sourceRootGone(const QString &sourceRoot) {
    DIR *dir = ::opendir(QFile::encodeName(sourceRoot).constData());
    if (!dir)
        return true;
    errno = 0;
    const bool listed = ::readdir(dir) != nullptr || errno == 0;
    ::closedir(dir);
    return !listed;
}

int CopyEngine::removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                                   const QString &name) {
    const QString label = name + QStringLiteral(": ");
    const std::string root = realPathOr(sourceRoot);
    auto depth = [](const std::string &path) { return std::count(path.begin(), path.end(), '/'); };
    auto deepestFirst = [&](const std::string &a, const std::string &b) { return depth(a) > depth(b); };

    std::vector<std::string> queue;
    for (const std::string &folder : folders)
        queue.push_back(realPathOr(folder));
    std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    std::set<std::string> seen;
    int removed = 0;
    while (!queue.empty()) {
        const std::string folder = realPathOr(queue.front());
        queue.erase(queue.begin());
        // Only folders strictly below the source folder.
        if (folder == root || !within(folder, root))
            continue;
        if (!seen.insert(folder).second)
            continue;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        bool empty = true;
        bool hasStore = false;
        while (struct dirent *entry = ::readdir(dir)) {
            const char *n = entry->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
                continue;
            if (std::strcmp(n, ".DS_Store") == 0) {
                hasStore = true;
                continue;
            }
            empty = false;
            break;
        }
        ::closedir(dir);
        if (!empty)
            continue;
        if (hasStore && ::unlink(joined(folder, ".DS_Store").c_str()) != 0) {
            Log::shared().error(category, label + QStringLiteral("could not remove empty folder %1: %2")
                                                      .arg(shown(folder), errnoText(errno)));
            continue;
        }
        // Never a recursive removal: a file that arrived in the meantime keeps its folder.
        if (::rmdir(folder.c_str()) != 0) {
            Log::shared().error(category, label + QStringLiteral("could not remove empty folder %1: %2")
                                                      .arg(shown(folder), errnoText(errno)));
            continue;
        }
        removed += 1;
        if (debugEnabled())
            Log::shared().debug(category, label + QStringLiteral("removed empty folder ") + shown(folder));
        queue.push_back(parentOf(folder));
        std::stable_sort(queue.begin(), queue.end(), deepestFirst);
    }
    return removed;
}

std::optional<QString> CopyEngine::folderNameProblem(const QString &folderName) {
    if (folderName.isEmpty() || folderName == QLatin1String(".") || folderName == QLatin1String("..") ||
        folderName.contains(QLatin1Char('/')) || folderName.contains(QChar(0)))
        return QStringLiteral("archive folder name not usable (\"%1\")").arg(LogEscape::escaped(folderName));
    return std::nullopt;
}

qint64 CopyEngine::toNs(const QDateTime &date) {
    return date.toMSecsSinceEpoch() * 1'000'000;
}

QDateTime CopyEngine::fromNs(qint64 ns) {
    qint64 ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0)
        ms -= 1;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
