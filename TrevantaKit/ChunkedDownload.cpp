/*
 * Downloads one file over several SFTP sessions at once. run() reuses or opens the extra sessions,
 * then starts one thread per reader; each thread draws ranges from a shared Pieces and adds the
 * bytes it got to a shared Tally. The calling thread meanwhile polls the caller's cancel and
 * passes it to an inner token, which a failing reader sets too. Only after all threads are joined
 * is the byte count checked against the size and the partial file moved over the target.
 */
#include "TrevantaKit/ChunkedDownload.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/LocalReplacement.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace TrevantaKit::ChunkedDownload {

namespace {

const QString kCategory = QStringLiteral("transmit");

// Hands out the pieces of the file; every connection must see the same size.
class Pieces {
public:
    // The first size given becomes the file's size; a different one later throws, as pieces of two
    // versions would be mixed. A 40 MiB file gives offsets 0, 16 and 32 MiB with lengths 16, 16
    // and 8 MiB, then nothing; an empty file gives nothing at once.
    std::optional<std::pair<qint64, qint64>> next(qint64 size) {
        std::lock_guard guard(lock_);
        if (!size_)
            size_ = size;
        else if (*size_ != size)
            throw TransferError::underlying(QStringLiteral("the file changed while it was read"));
        if (failed_ || next_ >= *size_)
            return std::nullopt;
        const qint64 offset = next_;
        const qint64 length = std::min(pieceSize, *size_ - offset);
        next_ += length;
        return std::make_pair(offset, length);
    }
    // After this, next() hands out no further piece, however much of the file is still unread.
    void stop() {
        std::lock_guard guard(lock_);
        failed_ = true;
    }
    std::optional<qint64> size() {
        std::lock_guard guard(lock_);
        return size_;
    }

private:
    std::mutex lock_;
    std::optional<qint64> size_;
    qint64 next_ = 0;
    bool failed_ = false;
};

// Progress of all connections together, told in order and never going back.
class Tally {
public:
    Tally(QString fileName, qint64 total, int parallel, const ProgressCallback &progress)
        : fileName_(std::move(fileName)), total_(total), parallel_(parallel), progress_(progress) {}
    // The callback runs with the lock held, so two threads can't report their totals in the wrong
    // order; a slow callback therefore holds up the other connections.
    void add(qint64 bytes) {
        std::lock_guard guard(lock_);
        done_ += bytes;
        if (progress_)
            progress_(TransferProgress{fileName_, done_, total_, parallel_});
    }
    qint64 done() {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    std::mutex lock_;
    const QString fileName_;
    const qint64 total_;
    const int parallel_;
    // Held by reference: the caller's callback must outlive the tally.
    const ProgressCallback &progress_;
    qint64 done_ = 0;
};

// An exception_ptr can't be inspected directly, so the failure is thrown again here and caught by
// type.
bool isCancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransferError &e) {
        return e.errorCase() == TransferError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

bool supports(const TransferSession &session) {
    return dynamic_cast<const SFTPSession *>(&session) != nullptr;
}

void run(const std::shared_ptr<TransferSession> &main,
         const QList<std::shared_ptr<TransferSession>> &existing,
         const std::function<std::shared_ptr<TransferSession>()> &connect, const QString &remotePath,
         const QString &localFile, int window, const ProgressCallback &progress, const CancelToken &cancel,
         QList<Helper> *helpers) {
    // The extra connections open side by side; a refused one is simply not used.
    QList<Helper> opened(existing.size());
    {
        std::vector<std::thread> threads;
        for (qsizetype i = 0; i < existing.size(); ++i) {
            threads.emplace_back([&, i] {
                // Each thread writes only its own slot of a list sized beforehand, so no lock is
                // needed.
                Helper &h = opened[i];
                try {
                    if (existing[i] && existing[i]->isConnected()) {
                        h.session = existing[i];
                        return;
                    }
                    h.session = connect();
                    h.isNew = true;
                } catch (...) {
                    // The failure is kept in the slot, because an exception leaving a std::thread
                    // would end the program.
                    h.session.reset();
                    h.error = std::current_exception();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
    }
    *helpers = opened;

    std::vector<std::shared_ptr<SFTPSession>> readers;
    if (auto first = std::dynamic_pointer_cast<SFTPSession>(main))
        readers.push_back(first);
    for (const Helper &h : opened)
        if (auto reader = std::dynamic_pointer_cast<SFTPSession>(h.session))
            readers.push_back(reader);
    // With no extra reader, or a main session that can't read ranges, the plain download does the
    // work. The helpers are already handed out by now, so the caller has them even if this throws.
    if (readers.size() < 2 || !std::dynamic_pointer_cast<SFTPSession>(main)) {
        main->download(remotePath, localFile, progress, cancel);
        return;
    }
    // Starts at 1: the main session comes first in the list and keeps its own setting.
    for (qsizetype i = 1; i < static_cast<qsizetype>(readers.size()); ++i)
        readers[static_cast<size_t>(i)]->setRequestsInFlight(window);

    const QString partial = localFile + QStringLiteral(".part");
    LocalReplacement::sweepLeftovers(localFile);
    QFile::remove(partial);
    {
        // O_EXCL makes this fail if something, even a symbolic link, has taken the name since the
        // removal above. The descriptor is closed at once, as the readers are given the path.
        const int fd =
            ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            throw TransferError::localWriteFailed(partial, QStringLiteral("couldn't create the file"));
        ::close(fd);
    }

    Pieces pieces;
    const int connections = static_cast<int>(readers.size());
    // Made late, since the total is unknown until a reader has asked for its first piece.
    std::optional<Tally> reported;
    std::mutex lock;
    std::condition_variable ended;
    int running = connections;
    std::exception_ptr firstFailure;
    std::optional<RemoteFile> described;
    // One token stops every connection: the caller's cancel, or the first failure.
    const CancelToken stop;

    std::vector<std::thread> threads;
    for (const std::shared_ptr<SFTPSession> &reader : readers) {
        // The session is captured by value, so each thread holds its own share of it; the rest is
        // by reference, which holds because the threads are joined before run() goes on.
        threads.emplace_back([&, reader] {
            try {
                const RemoteFile info = reader->readRanges(
                    remotePath, partial, [&](qint64 size) { return pieces.next(size); },
                    [&](qint64 bytes) {
                        // This lock also keeps two threads from both creating the tally.
                        std::lock_guard guard(lock);
                        if (!reported && pieces.size())
                            reported.emplace(RemotePath::lastComponent(remotePath), *pieces.size(),
                                             window * connections, progress);
                        if (reported)
                            reported->add(bytes);
                    },
                    stop);
                std::lock_guard guard(lock);
                described = info;
            } catch (...) {
                pieces.stop();
                stop.cancel();
                std::lock_guard guard(lock);
                const std::exception_ptr failure = std::current_exception();
                // A connection stopped because another failed reports the other's failure.
                if (!firstFailure || (isCancellation(firstFailure) && !isCancellation(failure)))
                    firstFailure = failure;
            }
            std::lock_guard guard(lock);
            --running;
            ended.notify_all();
        });
    }
    {
        // The caller's cancel reaches the connections through the shared token.
        std::unique_lock guard(lock);
        while (running > 0) {
            if (cancel.isCancelled())
                stop.cancel();
            // The caller's token can't wake this wait, so it is looked at again at least every 50
            // ms or so; the wait releases the lock, which the readers need to report and to
            // finish.
            ended.wait_for(guard, std::chrono::milliseconds(50));
        }
    }
    for (std::thread &t : threads)
        t.join();

    if (cancel.isCancelled() && !firstFailure)
        firstFailure = std::make_exception_ptr(TransferError::cancelled());
    const std::optional<qint64> size = pieces.size();
    // An empty file reports no bytes and so has no tally; size 0 passes without one. Otherwise an
    // unknown size, or 32 MiB counted of 40, becomes a failure here, before the target is touched.
    if (!firstFailure && (!size || !reported || reported->done() != *size) && !(size && *size == 0))
        firstFailure = std::make_exception_ptr(
            TransferError::underlying(QStringLiteral("not every byte of the file arrived")));
    if (firstFailure) {
        QFile::remove(partial);
        // Once the caller has cancelled, that is what is thrown, whatever error a reader hit on
        // the way.
        if (cancel.isCancelled())
            throw TransferError::cancelled();
        std::rethrow_exception(firstFailure);
    }

    LocalReplacement::putInPlace(partial, localFile);
    if (described && described->modified) {
        // UTIME_OMIT leaves the access time alone; only the modification time is taken from the
        // server, in whole seconds.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(described->modified->toSecsSinceEpoch()), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(localFile).constData(), times, 0);
    }
    // A closing report at the full size, which is also the one report an empty file gets. The size
    // is known here, as a missing one has thrown above.
    if (progress)
        progress(TransferProgress{RemotePath::lastComponent(remotePath), *size, *size, connections * window});
    Log::shared().info(kCategory, QStringLiteral("Downloaded ") + LogEscape::escaped(remotePath) +
                                      QStringLiteral(" \u2192 ") + LogEscape::escaped(localFile) +
                                      QStringLiteral(" (") + QString::number(*size) +
                                      QStringLiteral(" bytes over ") + QString::number(connections) +
                                      QStringLiteral(" connections)"));
}

} // namespace TrevantaKit::ChunkedDownload
