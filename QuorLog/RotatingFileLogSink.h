#pragma once

#include "QuorLog/LogSink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Appends every entry's line to <folder>/<base>.log and, when the next line would push that
// file past maxFileSize, shifts <base>-1.log … upwards first, so that at most maxFiles files
// exist. All file work runs in order on the sink's own worker thread; write() never waits for
// the disk.
class RotatingFileLogSink : public LogSink {
public:
    RotatingFileLogSink(const QString &folder, std::optional<QString> baseName, qint64 maxFileSize,
                        qint64 maxFiles);
    ~RotatingFileLogSink() override;

    RotatingFileLogSink(const RotatingFileLogSink &) = delete;
    RotatingFileLogSink &operator=(const RotatingFileLogSink &) = delete;

    void write(const LogEntry &entry) override;

    // Waits until every line queued before the call is on disk. Not from the sink's own thread.
    void flush();

    // The sink's files: the current file, then <base>-1.log, -2.log … in numeric order, then
    // other "<base>-….log" names in listing order. Reads the folder on the caller's thread.
    QStringList logFiles() const;
    // The summed size of logFiles().
    qint64 totalSize() const;
    // Removes the current file and the numbered ones after every earlier line was written, then
    // starts an empty current file. Not from the sink's own thread.
    void deleteAllFiles();

    QString folder() const { return folder_; }
    QString baseName() const { return baseName_; }
    qint64 maxFileSize() const { return maxFileSize_; }
    qint64 maxFiles() const { return maxFiles_; }
    // The path of <base>-<index>.log in the folder.
    QString fileURL(qint64 index) const;
    // The listing's sort key of a file name: -1 for the current file, the number after
    // "<base>-" otherwise, and the largest value when there is none.
    qint64 fileIndex(const QString &fileName) const;

    // $HOME/Library/Logs/<name>, created (0700) when missing.
    static QString logsFolder(const QString &name);
    // The application name (else the executable's name) with everything but letters, marks,
    // digits, "-" and "_" removed; "app" when nothing is left.
    static QString defaultBaseName();
    // The filtering step of defaultBaseName(), for a given name.
    static QString filteredBaseName(const QString &name);

private:
    using Task = std::function<void()>;

    void enqueue(Task task);
    void runQueue();
    void runAndWait(Task task);

    // Worker-thread only.
    void openCurrentFile();
    void closeCurrentFile();
    void append(const QByteArray &line);
    void rotate();
    void removeOwnFiles();

    QString currentFilePath() const;

    const QString folder_;
    const QString baseName_;
    const qint64 maxFileSize_;
    const qint64 maxFiles_;

    // Touched by the constructor and then only on the worker thread.
    int currentHandle_ = -1;
    qint64 currentSize_ = 0;

    // The one lock: guards the queue and the stop flag.
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::thread worker_;
};
