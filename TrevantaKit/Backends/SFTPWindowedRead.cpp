/*
 * Keeps several reads of one remote file in flight and writes data at its own offset, so answers
 * may come in any order. request() queues the chunks; run() matches replies to them by id and
 * hands them to take(), which writes the bytes or passes a reported end to endsAt(). A lowered
 * end_ makes checkSizeIfEnded() queue an fstat, whose answer checkSize() judges.
 */
#include "TrevantaKit/Backends/SFTPWindowedRead.h"

#include "TrevantaKit/Backends/SFTPOperations.h"

#include <QString>

#include <algorithm>

namespace TrevantaKit {

QList<quint32> SFTPWindowedRead::pendingIds() const {
    QList<quint32> ids;
    for (const auto &entry : pending_)
        ids.append(entry.first);
    if (sizeCheck_)
        ids.append(*sizeCheck_);
    return ids;
}

void SFTPWindowedRead::request() {
    const size_t batch = std::max<size_t>(1, window_ / 8);
    // With a window of 64 the batch is 8, so nothing is queued until at most 56 reads are pending.
    // An empty map passes regardless, or a small window could stall the loop in run().
    if (pending_.size() + batch > window_ && !pending_.empty())
        return;
    while (nextOffset_ < end_ && pending_.size() < window_) {
        const auto length =
            static_cast<quint32>(std::min<quint64>(SFTPOperations::chunkSize, end_ - nextOffset_));
        pending_.emplace(client_.queueRead(handle_, nextOffset_, length), Chunk{nextOffset_, length, 0});
        nextOffset_ += length;
    }
}

bool SFTPWindowedRead::take(const SFTPReply &reply, Chunk &chunk) {
    const quint64 at = chunk.offset + chunk.received;
    if (reply.isStatus()) {
        const SFTPStatusError status = reply.status();
        if (status.code != SFTPReply::StatusEof)
            throw status;
        endsAt(at);
        return true;
    }
    const QByteArrayView bytes = reply.data();
    if (static_cast<quint64>(bytes.size()) > chunk.length - chunk.received)
        throw SFTPProtocolError("the server sent more data than was asked for");
    if (bytes.isEmpty()) {
        endsAt(at);
        return true;
    }
    const quint64 after = at + static_cast<quint64>(bytes.size());
    // end_ may have been lowered by another chunk's answer while this one was on its way.
    if (after > end_)
        throw SFTPProtocolError(QStringLiteral("the server reported the end of the file at byte %1 but "
                                               "sent data beyond it")
                                    .arg(end_)
                                    .toStdString());
    file_.writeAt(at, bytes);
    written_ += static_cast<quint64>(bytes.size());
    dataEnd_ = std::max(dataEnd_, after);
    chunk.received += static_cast<quint32>(bytes.size());
    return chunk.received == chunk.length;
}

void SFTPWindowedRead::endsAt(quint64 at) {
    // Reads queued before the end was lowered can still report later ends; those leave end_ alone.
    if (at < end_) {
        end_ = at;
        endLowered_ = true;
    }
    if (dataEnd_ > end_)
        throw SFTPProtocolError(QStringLiteral("the server reported the end of the file at byte %1 but "
                                               "had sent data beyond it")
                                    .arg(end_)
                                    .toStdString());
}

void SFTPWindowedRead::checkSizeIfEnded() {
    if (!endLowered_ || sizeCheck_)
        return;
    endLowered_ = false;
    sizeCheck_ = client_.queueFstat(handle_);
    // end_ can drop again before the fstat is answered, so the answer is compared with the end it
    // was asked about.
    checkedEnd_ = end_;
}

void SFTPWindowedRead::checkSize(const SFTPReply &reply) const {
    SFTPAttributes attributes;
    try {
        attributes = reply.attributes();
    } catch (const SFTPStatusError &) {
        return; // a server that can't tell the size can't contradict the end either
    }
    // A missing size, or one at or below the end, passes.
    if (attributes.size && *attributes.size > checkedEnd_)
        throw SFTPProtocolError(QStringLiteral("the server reported the end of the file at byte %1 but "
                                               "gives its size as %2 bytes")
                                    .arg(checkedEnd_)
                                    .arg(*attributes.size)
                                    .toStdString());
}

} // namespace TrevantaKit
