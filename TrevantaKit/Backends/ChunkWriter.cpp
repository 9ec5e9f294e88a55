#include "TrevantaKit/Backends/ChunkWriter.h"

#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/TransferError.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace TrevantaKit {

namespace {

// Waits are made of short slices so that a cancellation is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(100);
// Pieces that follow each other in the file go to the disk in one call, up to this many.
constexpr qsizetype kPiecesPerCall = 64;
// The writer is woken once this many pieces wait (or at the end): one wake-up and one call per
// megabyte or so, rather than one per piece.
constexpr qsizetype kWakeAt = 32;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes the whole of the buffers at offset; returns 0 or the error.
int writeAll(int fd, iovec *parts, int count, quint64 offset) {
    while (count > 0) {
        const ssize_t n = ::pwritev(fd, parts, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        offset += static_cast<quint64>(n);
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char *>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return 0;
}

} // namespace

struct ChunkWriter::State {
    struct Piece {
        quint64 offset = 0;
        qsizetype size = 0;
        std::unique_ptr<char[]> bytes;
    };

    int fd = -1;
    QString filePath;
    qsizetype capacity = 0;
    int stallLimitMs = 0;
    qsizetype mostPieces = 1;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> queued;
    std::vector<std::unique_ptr<char[]>> spare;
    qsizetype made = 0;
    // Pieces the thread has taken and not yet written.
    qsizetype writing = 0;
    // Counts finished writes, so that a waiting caller can tell a slow disk from a stalled one.
    quint64 writesDone = 0;
    int error = 0;
    bool stopping = false;
    // Every piece is to be written now, however few there are.
    bool draining = false;
    bool writerWaiting = false;
    bool callerWaiting = false;
    qsizetype wakeAt = 1;
    std::thread thread;

    [[noreturn]] void fail(int code) const { throw TransferError::underlying(systemError(code)); }

    void run() {
        std::vector<Piece> batch;
        std::vector<iovec> parts;
        for (;;) {
            {
                std::unique_lock guard(lock);
                writerWaiting = true;
                changed.wait(guard, [&] {
                    return stopping || draining || static_cast<qsizetype>(queued.size()) >= wakeAt;
                });
                writerWaiting = false;
                if (queued.empty() || error)
                    return;
                const qsizetype take =
                    std::min<qsizetype>(static_cast<qsizetype>(queued.size()), kPiecesPerCall);
                for (qsizetype i = 0; i < take; ++i) {
                    batch.push_back(std::move(queued.front()));
                    queued.pop_front();
                }
                writing = take;
            }
            int failure = 0;
            for (size_t start = 0; start < batch.size() && !failure;) {
                // A run of pieces that follow each other in the file.
                size_t end = start + 1;
                while (end < batch.size() &&
                       batch[end].offset == batch[end - 1].offset + static_cast<quint64>(batch[end - 1].size))
                    ++end;
                parts.clear();
                for (size_t i = start; i < end; ++i)
                    parts.push_back(iovec{batch[i].bytes.get(), static_cast<size_t>(batch[i].size)});
                failure = writeAll(fd, parts.data(), static_cast<int>(parts.size()), batch[start].offset);
                start = end;
            }
            std::lock_guard guard(lock);
            for (Piece &piece : batch)
                spare.push_back(std::move(piece.bytes));
            batch.clear();
            writing = 0;
            ++writesDone;
            if (failure) {
                error = failure;
                queued.clear();
            }
            if (callerWaiting)
                changed.notify_all();
            if (failure)
                return;
        }
    }

    // Waits until ready() holds, in slices; throws on cancellation, on a failed write and when no
    // write finished within the stall limit.
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex> &guard, const CancelToken &cancel, Ready ready) {
        using Clock = std::chrono::steady_clock;
        quint64 seen = writesDone;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stallLimitMs);
        while (!error && !ready()) {
            // A writer still waiting for a full batch must not keep the caller waiting.
            if (writerWaiting && !queued.empty())
                changed.notify_all();
            callerWaiting = true;
            changed.wait_for(guard, kSlice);
            callerWaiting = false;
            if (error || ready())
                break;
            if (cancel.isCancelled())
                throw SFTPCancelled{};
            if (writesDone != seen) {
                seen = writesDone;
                deadline = Clock::now() + std::chrono::milliseconds(stallLimitMs);
            } else if (Clock::now() >= deadline) {
                throw TransferError::localWriteFailed(
                    filePath,
                    QStringLiteral("the disk took nothing for %1 s").arg(stallLimitMs / 1000.0, 0, 'g', 3));
            }
        }
        if (error)
            fail(error);
    }

    void stop() noexcept {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

ChunkWriter::ChunkWriter(int fd, QString filePath, qsizetype pieceCapacity, bool onThread, int stallLimitMs)
    : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.fd = fd;
    s.filePath = std::move(filePath);
    s.capacity = std::max<qsizetype>(1, pieceCapacity);
    s.stallLimitMs = std::max(1, stallLimitMs);
    s.mostPieces = std::max<qsizetype>(2, queueLimit / s.capacity);
    s.wakeAt = std::min(kWakeAt, s.mostPieces / 2);
    if (onThread)
        s.thread = std::thread([&s] { s.run(); });
}

ChunkWriter::~ChunkWriter() {
    abandon();
}

void ChunkWriter::write(quint64 offset, QByteArrayView bytes, const CancelToken &cancel) {
    State &s = *state_;
    if (!s.thread.joinable()) {
        if (s.error)
            s.fail(s.error);
        iovec part{const_cast<char *>(bytes.data()), static_cast<size_t>(bytes.size())};
        if (const int failure = bytes.isEmpty() ? 0 : writeAll(s.fd, &part, 1, offset)) {
            s.error = failure;
            s.fail(failure);
        }
        return;
    }
    for (qsizetype at = 0; at < bytes.size(); at += s.capacity) {
        const qsizetype size = std::min(s.capacity, bytes.size() - at);
        std::unique_ptr<char[]> buffer;
        {
            std::unique_lock guard(s.lock);
            s.waitUntil(guard, cancel, [&] { return !s.spare.empty() || s.made < s.mostPieces; });
            if (!s.spare.empty()) {
                buffer = std::move(s.spare.back());
                s.spare.pop_back();
            } else {
                ++s.made;
            }
        }
        if (!buffer)
            buffer.reset(new char[static_cast<size_t>(s.capacity)]);
        std::memcpy(buffer.get(), bytes.data() + at, static_cast<size_t>(size));
        std::lock_guard guard(s.lock);
        s.queued.push_back(State::Piece{offset + static_cast<quint64>(at), size, std::move(buffer)});
        if (s.writerWaiting && static_cast<qsizetype>(s.queued.size()) >= s.wakeAt)
            s.changed.notify_all();
    }
}

void ChunkWriter::finish(const CancelToken &cancel) {
    State &s = *state_;
    if (s.thread.joinable()) {
        std::unique_lock guard(s.lock);
        s.draining = true;
        s.changed.notify_all();
        s.waitUntil(guard, cancel, [&] { return s.queued.empty() && s.writing == 0; });
    }
    s.stop();
    if (s.error)
        s.fail(s.error);
}

void ChunkWriter::abandon() noexcept {
    State &s = *state_;
    {
        std::lock_guard guard(s.lock);
        s.queued.clear();
    }
    s.stop();
}

} // namespace TrevantaKit
