#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a store may find under its file's name instead of its own file, and a guard that ends a read
// that waits on a pipe, so that a store that still opens one fails its test instead of hanging it.
namespace OddFiles {

enum class Kind {
    // A named pipe: opening it to read waits for a writer.
    pipe,
    // A link to a pipe beside the name ("<name>.pipe").
    linkToPipe,
    // A link to the device that reads as zeros without end.
    linkToZeros,
    // A 4 GiB file that takes no room.
    sparse,
};

inline constexpr Kind allKinds[] = {Kind::pipe, Kind::linkToPipe, Kind::linkToZeros, Kind::sparse};

inline const char *name(Kind kind) {
    switch (kind) {
    case Kind::pipe:
        return "pipe";
    case Kind::linkToPipe:
        return "link to a pipe";
    case Kind::linkToZeros:
        return "link to /dev/zero";
    case Kind::sparse:
        return "4 GiB sparse file";
    }
    return "?";
}

// The pipe a link of that kind leads to.
inline QString pipeBeside(const QString &path) {
    return path + QStringLiteral(".pipe");
}

inline bool makePipe(const QString &path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline mode_t typeOf(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// Puts one at path, making its folder first.
inline void make(Kind kind, const QString &path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    switch (kind) {
    case Kind::pipe:
        ASSERT_TRUE(makePipe(path));
        break;
    case Kind::linkToPipe:
        ASSERT_TRUE(makePipe(pipeBeside(path)));
        ASSERT_TRUE(QFile::link(pipeBeside(path), path));
        break;
    case Kind::linkToZeros:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Kind::sparse: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(4) * 1024 * 1024 * 1024));
        break;
    }
    }
}

// Watches a test from its start until stop(): still running after the limit, it opens each pipe for
// writing and closes it again, every tenth of a second, so that a reader waiting on one sees its end.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QStringList pipes, std::chrono::seconds limit = std::chrono::seconds(20))
        : pipes_(std::move(pipes)), thread_([this, limit] { watch(limit); }) {}
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    // Whether the limit passed before stop().
    bool fired() const { return fired_; }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return stopped_; }))
            return;
        fired_ = true;
        // Bounded: a minute of releases at most.
        for (int round = 0; round < 600 && !stopped_; ++round) {
            for (const QString &pipe : pipes_) {
                const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; });
        }
    }

    QStringList pipes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::atomic<bool> fired_ = false;
    std::thread thread_;
};

} // namespace OddFiles
