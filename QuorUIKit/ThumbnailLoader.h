#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

// Makes photo thumbnails for an owner of the photo grid: decoded off the main thread, scaled while
// decoding and turned upright, kept in a cache bounded in bytes. Requests are served newest first,
// so the tiles the user looks at now come before those scrolled past; a backlog beyond its limit
// drops its oldest requests (they are asked again when their tiles come back into view).
// Used from the main thread; the workers share only the request queue, under one lock.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int maxPixelSize = 256;
        qint64 cacheBytes = 96ll * 1024 * 1024;
        int threads = 0; // 0: one per processor
        int backlog = 1024;
    };
    explicit ThumbnailLoader(Settings settings, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    // The cached thumbnail of `key`, when there is one.
    std::optional<QImage> thumbnail(const QString &key);
    // Decodes the file for `key` unless it is cached, queued or being decoded.
    void request(const QString &key, const QString &filePath);
    // Waits (at most `msecs`) until no request is queued or being decoded; false on time-out.
    bool waitForIdle(int msecs);
    qint64 cachedBytes() const;
    int cachedCount() const;

signals:
    void thumbnailReady(const QString &key);
    void thumbnailFailed(const QString &key);

private:
    struct Job {
        QString key;
        QString path;
    };
    struct Queue;
    void work();
    void finished(const QString &key, const QImage &image, bool ok);

    Settings settings_;
    QCache<QString, QImage> cache_;
    QSet<QString> failed_;
    // Keys asked for whose answer has not reached the main thread yet: a decode that has just ended
    // still counts, so that asking again in that moment decodes nothing twice. Main thread only.
    QSet<QString> asked_;
    std::shared_ptr<Queue> queue_;
    QThreadPool pool_;
};
