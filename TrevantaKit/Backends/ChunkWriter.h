#pragma once

#include "TrevantaKit/CancelToken.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace TrevantaKit {

// Writes the received pieces of a download into its file at their offsets. On a thread of its own
// (onThread), the thread that reads the network hands each piece over and goes back to reading
// while the disk takes the last ones; the pieces waiting are bounded (queueLimit bytes), so a disk
// slower than the network holds the reader back instead of filling memory. Without a thread, every
// write happens at once on the caller's thread.
//
// A failed write stops the writer: what is still queued is dropped, and the next call on the writer
// throws the failure as a TransferError. Used from one thread; the file descriptor stays the
// caller's and must stay open until finish() or abandon() has returned.
class ChunkWriter {
public:
    static constexpr qsizetype queueLimit = 4 * 1024 * 1024;
    // How long a writer may go without finishing a single write before the download gives up on it.
    static constexpr int defaultStallLimitMs = 30000;

    // filePath names the file in errors; pieces are at most pieceCapacity bytes.
    ChunkWriter(int fd, QString filePath, qsizetype pieceCapacity, bool onThread,
                int stallLimitMs = defaultStallLimitMs);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    // Takes a copy of the bytes, to be written at offset. Waits for room when the queue is full: a
    // cancelled token throws SFTPCancelled, a writer stalled for the limit throws.
    void write(quint64 offset, QByteArrayView bytes, const CancelToken &cancel);
    // Waits until every piece is written and stops the thread; throws the first failure.
    void finish(const CancelToken &cancel);
    // Drops what is queued and stops the thread, once the write under way has returned.
    void abandon() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace TrevantaKit
