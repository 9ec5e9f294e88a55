/*
 * Decodes thumbnails on a thread pool and keeps them in a cost-bounded cache. A request queues a
 * job and starts one pool task; the task takes the newest job, decodes it and posts the result to
 * the loader's thread, where finished fills the cache or notes the failure and emits a signal. The
 * workers leave cache_, failed_ and asked_ alone, so those need no lock.
 */
#include "QuorUIKit/ThumbnailLoader.h"

#include "QuorCore/ImageFiles.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <deque>

struct ThumbnailLoader::Queue {
    QMutex lock;
    std::deque<Job> jobs;  // newest at the back
    QSet<QString> waiting; // keys queued or being decoded
    bool stopping = false;
};

namespace {

// Cost is in KiB, at least 1: a 256 by 256 image at 4 bytes a pixel costs 256, so the default 96
// MiB holds 384 of them.
qint64 costOf(const QImage &image) {
    return std::max<qint64>(1, image.sizeInBytes() / 1024);
}

} // namespace

ThumbnailLoader::ThumbnailLoader(Settings settings, QObject *parent)
    : QObject(parent), settings_(settings), queue_(std::make_shared<Queue>()) {
    settings_.maxPixelSize = std::max(1, settings_.maxPixelSize);
    settings_.backlog = std::max(1, settings_.backlog);
    cache_.setMaxCost(std::max<qint64>(1, settings_.cacheBytes / 1024));
    pool_.setMaxThreadCount(settings_.threads > 0 ? settings_.threads
                                                  : std::max(1, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        QMutexLocker locker(&queue_->lock);
        queue_->stopping = true;
        queue_->jobs.clear();
    }
    // Tasks use this object, so they must end before its members go. The lock is released first,
    // since a task still decoding needs it to finish.
    pool_.waitForDone();
}

std::optional<QImage> ThumbnailLoader::thumbnail(const QString &key) {
    if (const QImage *image = cache_.object(key))
        return *image;
    return std::nullopt;
}

void ThumbnailLoader::request(const QString &key, const QString &filePath) {
    if (cache_.contains(key) || failed_.contains(key) || asked_.contains(key))
        return;
    asked_.insert(key);
    {
        QMutexLocker locker(&queue_->lock);
        queue_->waiting.insert(key);
        queue_->jobs.push_back({key, filePath});
        // With a backlog of 2 and jobs a and b, adding c drops a. Its key must leave asked_ too,
        // or later requests for it would be ignored.
        while (qsizetype(queue_->jobs.size()) > settings_.backlog) {
            queue_->waiting.remove(queue_->jobs.front().key);
            asked_.remove(queue_->jobs.front().key);
            queue_->jobs.pop_front();
        }
    }
    pool_.start([this] { work(); });
}

void ThumbnailLoader::work() {
    Job job;
    {
        QMutexLocker locker(&queue_->lock);
        // Each accepted request starts a task, so after drops some tasks find nothing left.
        if (queue_->stopping || queue_->jobs.empty())
            return;
        job = std::move(queue_->jobs.back());
        queue_->jobs.pop_back();
    }
    const std::optional<QImage> image = ImageFiles::thumbnail(job.path, settings_.maxPixelSize);
    {
        QMutexLocker locker(&queue_->lock);
        queue_->waiting.remove(job.key);
        if (queue_->stopping)
            return;
    }
    QPointer<ThumbnailLoader> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key = job.key, result = image.value_or(QImage()), ok = image.has_value()] {
            if (self)
                self->finished(key, result, ok);
        },
        Qt::QueuedConnection);
}

void ThumbnailLoader::finished(const QString &key, const QImage &image, bool ok) {
    asked_.remove(key);
    if (!ok) {
        // Kept so that a broken file is not decoded again on every scroll; bounded like the cache.
        if (failed_.size() > 100000)
            failed_.clear();
        failed_.insert(key);
        emit thumbnailFailed(key);
        return;
    }
    cache_.insert(key, new QImage(image), costOf(image));
    emit thumbnailReady(key);
}

// True means that decoding has ended, not that the results are cached: the posted calls to
// finished need the event loop, which this wait blocks on the loader's thread.
bool ThumbnailLoader::waitForIdle(int msecs) {
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        {
            QMutexLocker locker(&queue_->lock);
            if (queue_->waiting.isEmpty())
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

qint64 ThumbnailLoader::cachedBytes() const {
    // Each image's cost was rounded down to whole KiB, so this is approximate: 1500 bytes count as
    // 1024.
    return cache_.totalCost() * 1024;
}

int ThumbnailLoader::cachedCount() const {
    return int(cache_.count());
}
