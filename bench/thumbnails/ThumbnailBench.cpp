// Thumbnails of camera-size JPEGs, made the way the photo grid's owner makes them (scaled while
// decoding, turned upright, several threads), and the grid's memory while scrolling a long list.
//
//   ThumbnailBench make DIR [COUNT]             COUNT (300) JPEGs of 6000 × 4000 pixels in DIR
//   ThumbnailBench thumbs DIR [THREADS] [OUT]   256-pixel thumbnails of every JPEG in DIR, written
//                                               to OUT as JPEG when given; prints the time
//   ThumbnailBench grid DIR [ENTRIES]           scrolls a grid of ENTRIES (10000) items over the
//                                               JPEGs in DIR from top to bottom, a page every 0.1 s;
//                                               prints peak memory
#include "QuorCore/ImageConversion.h"
#include "QuorCore/ImageFiles.h"
#include "QuorUIKit/PhotoGrid.h"
#include "QuorUIKit/ThumbnailLoader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

namespace {

QStringList jpegsIn(const QString &dir) {
    QStringList files;
    for (const QString &name : QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name))
        files << QDir(dir).filePath(name);
    return files;
}

// Something like a photograph for the encoder: soft gradients, shapes and sensor noise.
QImage cameraImage(int seed) {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 6000, 4000);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 140) % 360, 160, 90));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(quint32(seed) + 1);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(
            QColor::fromHsv(random.bounded(360), 100 + random.bounded(150), 60 + random.bounded(190)));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(6000), random.bounded(4000)), 50 + random.bounded(600),
                            50 + random.bounded(400));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(17)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255),
                           qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

int make(const QString &dir, int count) {
    QDir().mkpath(dir);
    std::atomic<int> next{0};
    QThreadPool pool;
    for (int t = 0; t < QThread::idealThreadCount(); ++t) {
        pool.start([&] {
            for (int i = next++; i < count; i = next++) {
                const QString path =
                    QDir(dir).filePath(QString("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
                if (!QFile::exists(path))
                    cameraImage(i).save(path, "JPEG", 90);
            }
        });
    }
    pool.waitForDone();
    std::printf("%d files in %s\n", count, qPrintable(dir));
    return 0;
}

int thumbs(const QString &dir, int threads, const QString &out) {
    const QStringList files = jpegsIn(dir);
    if (!out.isEmpty())
        QDir().mkpath(out);
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::atomic<int> next{0}, made{0};
    QElapsedTimer timer;
    timer.start();
    for (int t = 0; t < threads; ++t) {
        pool.start([&] {
            for (int i = next++; i < files.size(); i = next++) {
                const auto image = ImageFiles::thumbnail(files[i], 256);
                if (!image)
                    continue;
                if (!out.isEmpty())
                    image->save(QDir(out).filePath(QFileInfo(files[i]).fileName()), "JPEG", 75);
                ++made;
            }
        });
    }
    pool.waitForDone();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%d thumbnails of %lld files in %.3f s (%.1f per second), %d threads%s\n", made.load(),
                qlonglong(files.size()), seconds, made / seconds, threads, out.isEmpty() ? "" : ", written");
    return made == files.size() ? 0 : 1;
}

qint64 statusKiB(const char *key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int grid(const QString &dir, int entries) {
    const QStringList files = jpegsIn(dir);
    if (files.isEmpty())
        return 1;
    ThumbnailLoader loader({256, 96ll * 1024 * 1024, 0, 512});
    PhotoGrid::Options options;
    for (int i = 0; i < entries; ++i)
        options.items << QString("%1#%2").arg(files[i % files.size()]).arg(i);
    const auto pathOf = [](const QString &item) { return item.left(item.lastIndexOf('#')); };
    options.thumbnailFor = [&loader](const QString &item) { return loader.thumbnail(item); };
    options.requestThumbnail = [&loader, pathOf](const QString &item) { loader.request(item, pathOf(item)); };
    options.caption = [](const QString &item) -> std::optional<QString> { return item.section('/', -1); };
    PhotoGrid view(options);
    QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, &view, [&view] { view.refresh(); });
    view.resize(1200, 900);
    view.show();
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    const int step = view.scrollArea()->viewport()->height();
    int pages = 0;
    for (int value = 0; value <= bar->maximum(); value += step, ++pages) {
        bar->setValue(value);
        // A tenth of a second per page: faster than the decoders, so requests pile up and the
        // backlog's limit and the cache's bound are what keep memory in check.
        const QDeadlineTimer deadline(100);
        while (!deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The last page finishes loading.
    const QDeadlineTimer drain(60000);
    while (!loader.waitForIdle(0) && !drain.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    std::printf(
        "%d entries, %d pages in %.1f s; cache %d thumbnails, %.1f MiB; RSS now %.1f MiB, peak %.1f MiB\n",
        entries, pages, timer.elapsed() / 1000.0, loader.cachedCount(), loader.cachedBytes() / 1048576.0,
        statusKiB("VmRSS:") / 1024.0, statusKiB("VmHWM:") / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == "make")
        return make(args[1], args.value(2, "300").toInt());
    if (args.size() >= 2 && args[0] == "thumbs")
        return thumbs(args[1], qMax(1, args.value(2, QString::number(QThread::idealThreadCount())).toInt()),
                      args.value(3));
    if (args.size() >= 2 && args[0] == "grid")
        return grid(args[1], args.value(2, "10000").toInt());
    std::fprintf(
        stderr, "usage: ThumbnailBench make DIR [COUNT] | thumbs DIR [THREADS] [OUT] | grid DIR [ENTRIES]\n");
    return 2;
}
