/*
 * Turns log entries into lines of a size-limited set of files. write() formats on the caller's
 * thread and queues a task under lock_; the worker takes tasks in order, and append() writes the
 * line, calling rotate() first when it would not fit. flush() and deleteAllFiles() go through the
 * same queue and wait, so they take effect after the lines queued before them. The file handle and
 * size need no lock because, while the worker lives, only its tasks touch them.
 */
#include "QuorLog/RotatingFileLogSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path) {
    return QFile::encodeName(path);
}

// Creates the folder and its parents; the folder itself is private to the user, because log
// lines can carry names of files and machines.
void makeFolder(const QString &folder) {
    // A folder that already exists keeps its mode; 0700 applies only to one created here.
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    QDir().mkpath(info.absolutePath());
    ::mkdir(encoded(folder).constData(), 0700);
}

bool isDecimalInteger(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace

RotatingFileLogSink::RotatingFileLogSink(const QString &folder, std::optional<QString> baseName,
                                         qint64 maxFileSize, qint64 maxFiles)
    : folder_(folder), baseName_(baseName ? *baseName : defaultBaseName()), maxFileSize_(maxFileSize),
      maxFiles_(maxFiles) {
    makeFolder(folder_);
    openCurrentFile();
    // Started last, so the worker finds the file already opened and its size known.
    worker_ = std::thread([this] { runQueue(); });
}

RotatingFileLogSink::~RotatingFileLogSink() {
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // wait condition and going to sleep.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Lines still queued are dropped with the sink; flush() first to keep them.
        queue_.clear();
    }
    wake_.notify_all();
    // The task in progress still finishes and may be using the file, so the handle is closed only
    // after the join.
    if (worker_.joinable())
        worker_.join();
    closeCurrentFile();
}

void RotatingFileLogSink::write(const LogEntry &entry) {
    QByteArray line = entry.formattedLine().toUtf8();
    line.append('\n');
    // Capturing the bare pointer holds because the destructor clears the queue and joins the
    // worker before the members go.
    enqueue([this, line = std::move(line)] { append(line); });
}

void RotatingFileLogSink::flush() {
    // An empty task is enough: by the time it runs, every task queued earlier has finished,
    // including its fsync.
    runAndWait([] {});
}

void RotatingFileLogSink::deleteAllFiles() {
    runAndWait([this] {
        closeCurrentFile();
        removeOwnFiles();
        // Reset by hand, since openCurrentFile() leaves the size alone when the open fails.
        currentSize_ = 0;
        openCurrentFile();
    });
}

void RotatingFileLogSink::enqueue(Task task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void RotatingFileLogSink::runQueue() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is used, so stopping wins over tasks that are still waiting.
            if (stopping_)
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the lock released; otherwise each write() call would wait for the disk behind
        // the current task.
        task();
    }
}

void RotatingFileLogSink::runAndWait(Task task) {
    // From the worker itself waiting would never end; there everything earlier has run anyway.
    if (std::this_thread::get_id() == worker_.get_id()) {
        task();
        return;
    }
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        queue_.push_back([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    wake_.notify_one();
    finished.wait();
}

QString RotatingFileLogSink::currentFilePath() const {
    return folder_ + QLatin1Char('/') + baseName_ + QStringLiteral(".log");
}

QString RotatingFileLogSink::fileURL(qint64 index) const {
    return folder_ + QLatin1Char('/') + baseName_ + QLatin1Char('-') + QString::number(index) +
           QStringLiteral(".log");
}

// Appends to an existing file and takes over its size, so a restart goes on counting towards the
// limit. On failure the handle is -1 and append() skips the writing.
void RotatingFileLogSink::openCurrentFile() {
    const int handle =
        ::open(encoded(currentFilePath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (handle < 0) {
        currentHandle_ = -1;
        return;
    }
    currentHandle_ = handle;
    // An existing file may predate the private mode.
    ::fchmod(handle, 0600);
    struct stat status;
    if (::fstat(handle, &status) == 0)
        currentSize_ = static_cast<qint64>(status.st_size);
}

void RotatingFileLogSink::closeCurrentFile() {
    if (currentHandle_ >= 0)
        ::close(currentHandle_);
    currentHandle_ = -1;
}

void RotatingFileLogSink::append(const QByteArray &line) {
    // The size is in UTF-8 bytes with the line feed. With a limit of 1000 and 990 bytes in the
    // file, a line of 10 still fits, while one of 11 rotates first.
    const qint64 n = line.size();
    // A file may reach the limit exactly; the line that does not fit starts the next file.
    if (currentSize_ + n > maxFileSize_)
        rotate();
    if (currentHandle_ >= 0) {
        const char *data = line.constData();
        qint64 left = n;
        int failure = 0;
        // One call may take only part of the line: if 80 of 120 bytes are written, the next pass
        // sends the remaining 40. EINTR means nothing was written, so the same bytes are tried
        // again.
        while (left > 0) {
            const ssize_t written = ::write(currentHandle_, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failure = errno;
                break;
            }
            data += written;
            left -= written;
        }
        if (failure == 0 && ::fsync(currentHandle_) != 0)
            failure = errno;
        if (failure != 0) {
            const QByteArray text = QByteArrayLiteral("⚠️ RotatingFileLogSink write failed: ") +
                                    std::strerror(failure) + '\n';
            (void)::write(STDOUT_FILENO, text.constData(), static_cast<size_t>(text.size()));
        }
    }
    // Counted even when dropped, so that a sink without a file tries to open one again after a
    // rotation's worth of lines.
    currentSize_ += n;
}

void RotatingFileLogSink::rotate() {
    closeCurrentFile();
    if (maxFiles_ > 1) {
        // Runs from the highest number down so that each name is free before its predecessor moves
        // there. With maxFiles_ at 3, -2 is deleted, -1 becomes -2 and the current file becomes
        // -1; counting up would push the current file's content over the older ones.
        for (qint64 i = maxFiles_ - 1; i >= 1; --i) {
            const QByteArray target = encoded(fileURL(i));
            ::unlink(target.constData());
            const QByteArray source = encoded(i == 1 ? currentFilePath() : fileURL(i - 1));
            ::rename(source.constData(), target.constData());
        }
    } else {
        ::unlink(encoded(currentFilePath()).constData());
    }
    currentSize_ = 0;
    openCurrentFile();
}

void RotatingFileLogSink::removeOwnFiles() {
    // Only names this sink makes itself: the folder is shared with the family's other
    // applications, and "<base>-<word>.log" can be another application's current file.
    const QRegularExpression numbered(QStringLiteral("\\A") + QRegularExpression::escape(baseName_) +
                                      QStringLiteral("-[0-9]+\\.log\\z"));
    const QString current = baseName_ + QStringLiteral(".log");
    const QStringList names =
        QDir(folder_).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        // With the base name "app" this removes app.log and app-3.log but leaves app-helper.log,
        // which logFiles() does list.
        if (name == current || numbered.match(name).hasMatch())
            ::unlink(encoded(folder_ + QLatin1Char('/') + name).constData());
    }
}

// Expects a name that logFiles() has accepted. For the base name "app", "app-12.log" has the stem
// "app-12", and skipping four characters leaves 12. A number too large for 64 bits sorts last,
// like a word.
qint64 RotatingFileLogSink::fileIndex(const QString &fileName) const {
    if (fileName == baseName_ + QStringLiteral(".log"))
        return -1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString rest = stem.mid(baseName_.size() + 1);
    if (!isDecimalInteger(rest))
        return std::numeric_limits<qint64>::max();
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok, 10);
    return ok ? value : std::numeric_limits<qint64>::max();
}

QStringList RotatingFileLogSink::logFiles() const {
    const QDir dir(folder_);
    if (!dir.exists())
        return {};
    const QString current = baseName_ + QStringLiteral(".log");
    const QString prefix = baseName_ + QLatin1Char('-');
    QStringList names;
    const QStringList listing =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : listing) {
        if (QFileInfo(name).suffix() != QLatin1String("log"))
            continue;
        if (name == current || name.startsWith(prefix))
            names.append(name);
    }
    // Sorting by number puts -10 after -9, where text order would put it before -2. Stability
    // keeps names with equal keys in listing order.
    std::stable_sort(names.begin(), names.end(),
                     [this](const QString &a, const QString &b) { return fileIndex(a) < fileIndex(b); });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths.append(folder_ + QLatin1Char('/') + name);
    return paths;
}

qint64 RotatingFileLogSink::totalSize() const {
    qint64 total = 0;
    for (const QString &path : logFiles()) {
        const QFileInfo info(path);
        // The worker may rotate or delete files between the listing and this check, so a path can
        // be gone by now.
        if (info.exists())
            total += info.size();
    }
    return total;
}

QString RotatingFileLogSink::logsFolder(const QString &name) {
    const QString folder = QDir::homePath() + QStringLiteral("/Library/Logs/") + name;
    makeFolder(folder);
    return folder;
}

QString RotatingFileLogSink::filteredBaseName(const QString &name) {
    QString kept;
    // Goes by whole code points, so a letter stored as a surrogate pair is classified as one
    // character. "My App 2.0" becomes "MyApp20"; a "/" is dropped too, so the result cannot add a
    // folder level.
    for (const char32_t scalar : name.toUcs4()) {
        bool keep = scalar == U'-' || scalar == U'_';
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            keep = true;
            break;
        default:
            break;
        }
        if (keep)
            kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept.isEmpty() ? QStringLiteral("app") : kept;
}

QString RotatingFileLogSink::defaultBaseName() {
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) {
        // applicationFilePath() needs an application object; before one exists, the process's own
        // /proc link gives the path. An executable "tool.v2.bin" yields "tool.v2", which the
        // filter turns into "toolv2".
        const QString executable = QCoreApplication::instance()
                                       ? QCoreApplication::applicationFilePath()
                                       : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        name = executable.isEmpty() ? QStringLiteral("app") : QFileInfo(executable).completeBaseName();
    }
    return filteredBaseName(name);
}
