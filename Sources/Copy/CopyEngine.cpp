#include "Copy/CopyEngine.h"

#include "Copy/ArchiveDiskActivity.h"
#include "Copy/CopyLog.h"
#include "Copy/CopyPaths.h"
#include "Copy/CopyTime.h"
#include "Copy/Fd.h"
#include "Copy/FileCopy.h"
#include "Copy/FolderPruning.h"
#include "Copy/SourceRun.h"
#include "Copy/WorkerPool.h"
#include "QuorLog/LogEscape.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Runs that were let go of while a call on their source did not come back, and whose threads still wait.
std::atomic<int> &runsLetGo() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

CopySummary CopyEngine::run(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
                            const Progress &progress, DryRunCollector *collector) {
    // Threads still waiting on sources that stopped answering are kept to a bound: while that many
    // wait, no source starts more.
    if (WorkerPool::waitingThreads() + runsLetGo().load() >= WorkerPool::waitingThreadsLimit) {
        CopySummary summary;
        summary.failure = QStringLiteral("not started: earlier reads still wait on sources that stopped "
                                         "answering; the next run tries again");
        return summary;
    }
    // A dry run changes nothing and is waited for as it goes.
    if (collector) {
        SourceRun run(job, rules, cancel, progress, collector);
        return run.run();
    }

    // The run goes on a thread of its own, which this one can let go of while a call of the run's own
    // on the source does not come back (see SourceRun::OwnWatch). All that thread touches is its own:
    // the job, the rules, its stop flag and, while it is not let go of, the progress through a relay.
    struct Shared {
        CopyJob job;
        CopyRules rules;
        // Set together with the caller's flag, while the caller's run lasts.
        std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
        SourceRun::OwnWatch watch;
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        CopySummary summary;
        // A report of the run, handed to the caller on the caller's own thread; the run waits until it
        // is through, as it would for a report made on its own thread.
        std::optional<TransferProgress> report;
        Progress relay;
    };
    auto shared = std::make_shared<Shared>();
    shared->job = job;
    shared->rules = rules;
    if (progress)
        shared->relay = [state = shared.get()](const TransferProgress &value) {
            std::unique_lock guard(state->lock);
            state->report = value;
            state->ended.notify_all();
            while (state->report)
                state->ended.wait(guard);
        };
    cancel.addFollower(shared->cancel);
    std::thread thread([shared] {
        CopySummary summary;
        bool finished = false;
        try {
            SourceRun run(shared->job, shared->rules, *shared->cancel, shared->relay, nullptr,
                          &shared->watch);
            summary = run.run();
            finished = true;
        } catch (const SourceRun::LetGo &) {
        }
        std::lock_guard guard(shared->lock);
        if (finished)
            shared->summary = std::move(summary);
        else
            runsLetGo() -= 1;
        shared->done = true;
        shared->ended.notify_all();
    });

    const auto limit =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(rules.sourceSilenceLimit);
    // Long enough for any call that moves to come back, short enough for a stop to be felt at once.
    constexpr auto stopGrace = std::chrono::seconds(1);
    ArchiveDiskActivity activity;
    std::unique_lock guard(shared->lock);
    for (;;) {
        shared->ended.wait_for(guard, std::chrono::milliseconds(100),
                               [&] { return shared->done || shared->report.has_value(); });
        if (shared->report) {
            const TransferProgress value = *shared->report;
            guard.unlock();
            progress(value);
            guard.lock();
            shared->report.reset();
            shared->ended.notify_all();
            continue;
        }
        if (shared->done) {
            guard.unlock();
            thread.join();
            cancel.removeFollower(shared->cancel.get());
            return shared->summary;
        }
        // A flush waits as long as its disk writes.
        if (shared->watch.calls.waitingOn() == SourceWatch::Side::archiveFlush) {
            if (activity.device() != shared->watch.archiveDevice.load())
                activity = ArchiveDiskActivity(shared->watch.archiveDevice.load());
            if (activity.moved())
                shared->watch.calls.moved();
        }
        const bool stopping = cancel.isCancelled();
        if (shared->watch.calls.abandonIfWaited(stopping ? stopGrace : limit, true))
            break;
    }
    runsLetGo() += 1;
    // Its workers take nothing more up; one that waits on the archive ends its copy once the disk answers.
    shared->cancel->cancel();
    guard.unlock();
    thread.detach();
    cancel.removeFollower(shared->cancel.get());
    // Let go of: the run waits in a call on the source, and hands over its summary once the call returns.
    CopySummary summary;
    {
        std::lock_guard watchGuard(shared->watch.lock);
        if (shared->watch.summary)
            summary = *shared->watch.summary;
        shared->watch.summaryTaken = true;
    }
    shared->watch.handedOver.notify_all();
    const QString shownSource = job.expectedShare ? *job.expectedShare : LogEscape::escaped(job.source);
    if (cancel.isCancelled()) {
        summary.cancelled = true;
    } else if (shared->watch.calls.lostOn() != SourceWatch::Side::source) {
        const QString shownArchive = LogEscape::escaped(job.destinationRoot);
        Log::shared().error(CopyLog::category(),
                            job.name +
                                QStringLiteral(": the archive disk %1 stopped answering — nothing more "
                                               "is written to it in this run; the next run tries again")
                                    .arg(shownArchive));
        summary.errors += 1;
        summary.failure =
            QStringLiteral("the archive disk %1 stopped answering (%2 copied before that; what "
                           "was not copied stays at its source; the next run picks up the rest)")
                .arg(shownArchive)
                .arg(summary.copied);
    } else {
        Log::shared().error(CopyLog::category(),
                            job.name +
                                QStringLiteral(": %1 stopped answering — nothing more is asked of it in "
                                               "this run; the next run tries again")
                                    .arg(shownSource));
        summary.errors += 1;
        summary.failure = QStringLiteral("%1 stopped answering (%2 copied before that; the next run picks up "
                                         "the rest)")
                              .arg(shownSource)
                              .arg(summary.copied);
    }
    return summary;
}

bool CopyEngine::threadsStillWaiting() {
    return runsLetGo().load() + WorkerPool::waitingThreads() > 0;
}

std::optional<CopyEngine::SizeAndDate> CopyEngine::sizeAndDate(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return SizeAndDate{static_cast<qint64>(st.st_size), CopyTime::nsOf(st.st_mtim)};
}

std::optional<CopyError> CopyEngine::copyFile(const QString &from, const QString &to, qint64 size,
                                              qint64 modifiedNs, const ByteProgress &progress, bool durable) {
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
    const std::string targetDir = CopyPaths::parentOf(target);
    Fd targetDirFd;
    Fd root(::open(targetDir.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return CopyError::posix(errno, true);
    if (auto error = FileCopy::openFolderCreating(root.get(), targetDir, targetDirFd))
        return error;
    Fd sourceDir(::open(CopyPaths::parentOf(source).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceDir.valid())
        return CopyError::posix(errno, false);
    const std::string sourceName = CopyPaths::baseOf(source);
    const std::string targetName = CopyPaths::baseOf(target);
    struct stat sourceStat {};
    if (::fstatat(sourceDir.get(), sourceName.c_str(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
        return CopyError::posix(errno, false);
    if (!S_ISREG(sourceStat.st_mode))
        return CopyError::posix(EINVAL, false);
    struct timespec omit {};
    omit.tv_nsec = UTIME_OMIT;
    return FileCopy::copyAt(
        FileCopy::Args{sourceDir.get(), sourceName.c_str(), targetDirFd.get(), targetName.c_str(), size,
                       CopyTime::timespecOf(modifiedNs), omit, sourceStat.st_mode, &sourceStat, nullptr,
                       progress ? &progress : nullptr, durable, true, true, nullptr, nullptr, nullptr});
}

QString CopyEngine::partialName(const QString &fileName) {
    return QFile::decodeName(
        QByteArray::fromStdString(FileCopy::partialNameOf(QFile::encodeName(fileName).toStdString())));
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

bool CopyEngine::isReadOnlyFileSystem(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && error.atDestination && error.code == EROFS)
        return true;
    return error.underlying && isReadOnlyFileSystem(*error.underlying);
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
    return FolderPruning::removeEmptyFolders(folders, sourceRoot, name);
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
