#pragma once

#include "TrevantaKit/Backends/PartialDownloadFile.h"
#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/TransferSession.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <optional>
#include <unordered_map>

namespace TrevantaKit {

// Reads [0, size) with up to `window` reads outstanding. The server's size is only believed as far
// as its answers bear it out. A read answered with the end of the file lowers the end, and nothing
// is asked for beyond it; the file's size is then asked for once more, and the download goes on only
// if the file has indeed shrunk. Bytes beyond a reported end, or a size still beyond it, mean the
// answers contradict each other, and the download fails rather than leave a hole or run on.
class SFTPWindowedRead {
public:
    // One read request: where it starts, how much it asks for, how much has come.
    struct Chunk {
        quint64 offset = 0;
        quint32 length = 0;
        quint32 received = 0;
    };

    SFTPWindowedRead(SFTPClient &client, const QByteArray &handle, PartialDownloadFile &file, quint64 size,
                     int window)
        : client_(client), handle_(handle), file_(file), end_(size), window_(static_cast<size_t>(window)) {}

    // Returns the end of the file: every byte before it has been written.
    template <class Progress> quint64 run(const CancelToken &cancel, Progress &&chunkDone) {
        request();
        while (!pending_.empty() || sizeCheck_) {
            const SFTPReply reply = client_.nextReply(&cancel);
            if (sizeCheck_ && reply.id == *sizeCheck_) {
                sizeCheck_.reset();
                checkSize(reply);
                checkSizeIfEnded();
                continue;
            }
            const auto it = pending_.find(reply.id);
            if (it == pending_.end())
                continue;
            Chunk chunk = it->second;
            pending_.erase(it);
            const bool done = take(reply, chunk);
            checkSizeIfEnded();
            if (!done) {
                // A short answer is not the end of the file: the rest of the chunk is asked for.
                pending_.emplace(
                    client_.queueRead(handle_, chunk.offset + chunk.received, chunk.length - chunk.received),
                    chunk);
                continue;
            }
            if (cancel.isCancelled())
                throw SFTPCancelled{};
            chunkDone(written_);
            request();
        }
        if (written_ != end_)
            throw SFTPProtocolError("not every byte of the file arrived");
        return end_;
    }

    // Requests still waiting for an answer.
    QList<quint32> pendingIds() const;

private:
    // Free places are filled once there are a few of them, so that the requests travel together
    // rather than one message each; a wide window stays nearly full all the same.
    void request();
    // Takes one answer for the chunk; true when the chunk is done.
    bool take(const SFTPReply &reply, Chunk &chunk);
    // The server says the file ends at `at`.
    void endsAt(quint64 at);
    // One question for the size at a time; a later, lower end asks again once it is answered.
    void checkSizeIfEnded();
    void checkSize(const SFTPReply &reply) const;

    SFTPClient &client_;
    const QByteArray &handle_;
    PartialDownloadFile &file_;
    quint64 end_;
    const size_t window_;
    quint64 nextOffset_ = 0;
    quint64 written_ = 0;
    quint64 dataEnd_ = 0;
    std::unordered_map<quint32, Chunk> pending_;
    bool endLowered_ = false;
    std::optional<quint32> sizeCheck_;
    quint64 checkedEnd_ = 0;
};

} // namespace TrevantaKit
