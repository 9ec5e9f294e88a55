#include "TrevantaKit/Backends/SFTPOperations.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/PartialDownloadFile.h"
#include "TrevantaKit/Backends/SFTPWindowedRead.h"
#include "TrevantaKit/LocalReplacement.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace TrevantaKit::SFTPOperations {

namespace {

const QString kCategory = QStringLiteral("transmit");

using LogEscape::esc;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// How a failure met during a transfer reaches the caller.
[[noreturn]] void rethrowForTransfer(std::exception_ptr failure, const QString &remotePath) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        throw TransferError::remote(TransferError::statusCodeName(status.code), remotePath, status.message);
    } catch (const TransferError &) {
        throw;
    } catch (const SFTPCancelled &) {
        throw TransferError::cancelled();
    } catch (const std::exception &e) {
        throw TransferError::underlying(QString::fromUtf8(e.what()));
    }
}

// Clean-up waits for the server only briefly: the transfer has already failed, and the caller is
// owed its answer.
class CleanupWaits {
public:
    explicit CleanupWaits(SFTPClient &client) : client_(client), saved_(client.replyTimeout()) {
        client_.setReplyTimeout(std::min(saved_, cleanupTimeoutMs));
    }
    ~CleanupWaits() { client_.setReplyTimeout(saved_); }
    CleanupWaits(const CleanupWaits &) = delete;
    CleanupWaits &operator=(const CleanupWaits &) = delete;

private:
    SFTPClient &client_;
    int saved_;
};

template <class F> void ignoringFailure(F &&step) {
    try {
        step();
    } catch (...) {
    }
}

// For a step whose failure the transfer can do without, unless the failure took the channel with it.
template <class F> void ignoringFailureOf(SFTPClient &c, F &&step) {
    try {
        step();
    } catch (...) {
        if (!c.isOpen())
            throw;
    }
}

bool setModificationTime(const QString &path, qint64 seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

using Chunk = SFTPWindowedRead::Chunk;

} // namespace

// ---- download ------------------------------------------------------------------------------

void download(SFTPClient &c, const QString &remotePath, const QString &localFile, int window,
              const ProgressCallback &progress, const CancelToken &cancel) {
    window = std::max(1, window);
    const QString fileName = RemotePath::lastComponent(remotePath);
    QByteArray handle;
    SFTPAttributes attributes;
    try {
        handle = c.openFile(remotePath, SFTPClient::Read);
        // Without attributes the file is read one request at a time to its end.
        ignoringFailureOf(c, [&] { attributes = c.fstat(handle); });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!handle.isEmpty() && c.isOpen()) {
            CleanupWaits brief(c);
            ignoringFailure([&] { c.closeHandle(handle); });
        }
        rethrowForTransfer(failure, remotePath);
    }
    const qint64 total =
        attributes.size
            ? static_cast<qint64>(std::min<quint64>(*attributes.size, std::numeric_limits<qint64>::max()))
            : 0;

    const QString partial = localFile + QStringLiteral(".part");
    LocalReplacement::sweepLeftovers(localFile);
    PartialDownloadFile out(partial);
    if (!out.create()) {
        CleanupWaits brief(c);
        ignoringFailure([&] { c.closeHandle(handle); });
        throw TransferError::localWriteFailed(partial, QStringLiteral("couldn't create the file"));
    }

    qint64 written = 0;
    QList<quint32> pending;
    try {
        if (total > 0) {
            SFTPWindowedRead read(c, handle, out, static_cast<quint64>(total), window);
            try {
                written = static_cast<qint64>(read.run(cancel, [&](quint64 soFar) {
                    if (progress)
                        progress(TransferProgress{fileName, static_cast<qint64>(soFar), total, window});
                }));
            } catch (...) {
                pending = read.pendingIds();
                throw;
            }
        } else {
            // The size is unknown: one request at a time, until the server says the file has ended.
            for (;;) {
                if (cancel.isCancelled())
                    throw SFTPCancelled{};
                const quint32 id = c.queueRead(handle, static_cast<quint64>(written), chunkSize);
                pending = {id};
                const SFTPReply reply = c.nextReply(&cancel);
                pending.clear();
                if (reply.isEndOfFile())
                    break;
                const QByteArrayView bytes = reply.data();
                if (bytes.size() > static_cast<qsizetype>(chunkSize))
                    throw SFTPProtocolError("the server sent more data than was asked for");
                if (bytes.isEmpty())
                    break;
                out.writeAt(static_cast<quint64>(written), bytes);
                written += bytes.size();
                if (progress)
                    progress(TransferProgress{fileName, written, 0, 1});
            }
        }
        out.finish();
        c.closeHandle(handle);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The partial file goes first: whatever the server does next, no trace of it stays.
        out.discard();
        if (c.isOpen()) {
            for (const quint32 id : pending)
                c.abandon(id);
            CleanupWaits brief(c);
            ignoringFailure([&] { c.closeHandle(handle); });
        }
        rethrowForTransfer(failure, remotePath);
    }

    LocalReplacement::putInPlace(partial, localFile);
    if (attributes.accessTime && attributes.modificationTime)
        setModificationTime(localFile, *attributes.modificationTime);
    if (progress)
        progress(TransferProgress{fileName, written, total > 0 ? total : written, std::nullopt});
    Log::shared().info(kCategory, QStringLiteral("Downloaded ") + esc(remotePath) +
                                      QStringLiteral(" \u2192 ") + esc(localFile) + QStringLiteral(" (") +
                                      QString::number(written) + QStringLiteral(" bytes)"));
}

// ---- upload --------------------------------------------------------------------------------

namespace {

// The target is replaced so that the remote path never stands without a file: atomically where the
// server offers posix-rename, else by moving the old file aside and back if the new one can't go in.
void putInPlace(SFTPClient &c, const QString &temporary, const QString &remotePath) {
    if (c.supportsPosixRename()) {
        c.posixRename(temporary, remotePath);
        return;
    }
    try {
        c.rename(temporary, remotePath);
        return;
    } catch (const SFTPStatusError &) {
        bool targetExists = true;
        try {
            c.stat(remotePath);
        } catch (const SFTPStatusError &) {
            targetExists = false;
        }
        if (!targetExists)
            throw;
    }
    const QString aside =
        remotePath + QStringLiteral(".old-") + QString::number(QRandomGenerator::global()->generate(), 16);
    c.rename(remotePath, aside);
    try {
        c.rename(temporary, remotePath);
    } catch (const SFTPStatusError &) {
        try {
            c.rename(aside, remotePath);
        } catch (...) {
            Log::shared().error(kCategory, QStringLiteral("couldn't put the old ") + esc(remotePath) +
                                               QStringLiteral(" back from ") + esc(aside));
        }
        throw;
    }
    ignoringFailure([&] { c.removeFile(aside); });
}

} // namespace

void upload(SFTPClient &c, const QString &localFile, const QString &remotePath, int window,
            const ProgressCallback &progress, const CancelToken &cancel, std::optional<quint32> permissions) {
    window = std::max(1, window);
    const QString fileName = RemotePath::lastComponent(remotePath);
    const QFileInfo info(localFile);
    if (!info.exists())
        throw TransferError::localFileNotFound(localFile);
    const qint64 localSize = info.size();
    const QDateTime localModified = info.lastModified().toUTC();

    QFile in(localFile);
    if (!in.open(QIODevice::ReadOnly))
        throw TransferError::underlying(QStringLiteral("Couldn't read ") + info.fileName() +
                                        QStringLiteral(": ") + in.errorString());

    const QString temporary = remotePath + QStringLiteral(".temp");
    QByteArray handle;
    try {
        if (permissions) {
            // An existing file keeps its own bits when it is opened: only a new one takes these.
            ignoringFailureOf(c, [&] { c.removeFile(temporary); });
            SFTPAttributes attributes;
            attributes.permissions = *permissions;
            handle = c.openFile(temporary, SFTPClient::Write | SFTPClient::Create | SFTPClient::Exclusive,
                                attributes);
        } else {
            handle = c.openFile(temporary, SFTPClient::Write | SFTPClient::Create | SFTPClient::Truncate);
        }
    } catch (...) {
        in.close();
        rethrowForTransfer(std::current_exception(), remotePath);
    }

    // Writes waiting for their acknowledgement: request id -> byte count.
    std::unordered_map<quint32, qsizetype> outstanding;
    qint64 sent = 0;
    quint64 nextOffset = 0;

    auto collectOne = [&] {
        for (;;) {
            const SFTPReply reply = c.nextReply(&cancel);
            const auto it = outstanding.find(reply.id);
            if (it == outstanding.end())
                continue;
            const qsizetype count = it->second;
            outstanding.erase(it);
            reply.expectOk();
            sent += count;
            if (progress)
                progress(TransferProgress{fileName, sent, localSize, window});
            return;
        }
    };

    try {
        if (cancel.isCancelled())
            throw SFTPCancelled{};
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), chunkSize);
            if (n < 0)
                throw TransferError::underlying(in.errorString());
            if (n == 0)
                break;
            outstanding.emplace(c.queueWrite(handle, nextOffset, buffer.constData(), n), n);
            nextOffset += static_cast<quint64>(n);
            if (static_cast<int>(outstanding.size()) >= window)
                collectOne();
            if (cancel.isCancelled())
                throw SFTPCancelled{};
        }
        while (!outstanding.empty())
            collectOne();
        c.closeHandle(handle);
        handle.clear();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (c.isOpen()) {
            for (const auto &entry : outstanding)
                c.abandon(entry.first);
            CleanupWaits brief(c);
            if (!handle.isEmpty())
                ignoringFailure([&] { c.closeHandle(handle); });
            ignoringFailure([&] { c.removeFile(temporary); });
        }
        in.close();
        rethrowForTransfer(failure, remotePath);
    }

    if (localModified.isValid()) {
        SFTPAttributes times;
        const qint64 seconds = std::clamp<qint64>(localModified.toSecsSinceEpoch(), 0, 0xFFFFFFFFLL);
        times.accessTime = static_cast<quint32>(seconds);
        times.modificationTime = static_cast<quint32>(seconds);
        try {
            ignoringFailureOf(c, [&] { c.setAttributes(temporary, times); });
        } catch (...) {
            in.close();
            rethrowForTransfer(std::current_exception(), remotePath);
        }
    }
    try {
        putInPlace(c, temporary, remotePath);
    } catch (...) {
        in.close();
        rethrowForTransfer(std::current_exception(), remotePath);
    }
    Log::shared().info(kCategory, QStringLiteral("Uploaded ") + esc(info.fileName()) +
                                      QStringLiteral(" \u2192 ") + esc(remotePath) + QStringLiteral(" (") +
                                      QString::number(localSize) + QStringLiteral(" bytes)"));
    in.close();
}

// ---- ranges and listings -------------------------------------------------------------------

namespace {

qint64 sizeAsInt64(quint64 value) {
    return value > static_cast<quint64>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : static_cast<qint64>(value);
}

// The local file of a ranged read, written at given offsets; it must exist already.
class RangeTarget {
public:
    explicit RangeTarget(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)) {}
    ~RangeTarget() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RangeTarget(const RangeTarget &) = delete;
    RangeTarget &operator=(const RangeTarget &) = delete;
    bool isOpen() const { return fd_ >= 0; }
    void writeAt(quint64 offset, QByteArrayView bytes) {
        PartialDownloadFile::writeAllAt(fd_, offset, bytes);
    }
    void finish() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw TransferError::underlying(systemError(errno));
    }

private:
    int fd_ = -1;
};

} // namespace

RemoteFile readRanges(SFTPClient &c, const QString &remotePath, const QString &localFile, int window,
                      const std::function<std::optional<std::pair<qint64, qint64>>(qint64)> &nextRange,
                      const std::function<void(qint64)> &received, const CancelToken &cancel) {
    const size_t most = static_cast<size_t>(std::max(1, window));
    RangeTarget out(localFile);
    if (!out.isOpen())
        throw TransferError::localWriteFailed(localFile, systemError(errno));

    QByteArray handle;
    std::unordered_map<quint32, Chunk> pending;
    RemoteFile info;
    info.path = remotePath;
    info.name = RemotePath::lastComponent(remotePath);
    try {
        handle = c.openFile(remotePath, SFTPClient::Read);
        const SFTPAttributes attributes = c.fstat(handle);
        if (!attributes.size)
            throw SFTPProtocolError("the server didn't give the file's size");
        info.size = sizeAsInt64(*attributes.size);
        if (attributes.modificationTime)
            info.modified = QDateTime::fromSecsSinceEpoch(*attributes.modificationTime, Qt::UTC);

        while (const std::optional<std::pair<qint64, qint64>> range = nextRange(info.size)) {
            if (range->first < 0 || range->second < 0 || range->first > info.size ||
                range->second > info.size - range->first)
                throw SFTPProtocolError("the file became shorter while it was read");
            quint64 next = static_cast<quint64>(range->first);
            const quint64 end = next + static_cast<quint64>(range->second);
            auto fill = [&] {
                while (next < end && pending.size() < most) {
                    const auto length = static_cast<quint32>(std::min<quint64>(chunkSize, end - next));
                    pending.emplace(c.queueRead(handle, next, length), Chunk{next, length, 0});
                    next += length;
                }
            };
            fill();
            while (!pending.empty()) {
                const SFTPReply reply = c.nextReply(&cancel);
                const auto it = pending.find(reply.id);
                if (it == pending.end())
                    continue;
                Chunk chunk = it->second;
                pending.erase(it);
                if (reply.isStatus()) {
                    const SFTPStatusError status = reply.status();
                    if (status.code == SFTPReply::StatusEof)
                        throw SFTPProtocolError("the file became shorter while it was read");
                    throw status;
                }
                const QByteArrayView bytes = reply.data();
                if (bytes.isEmpty())
                    throw SFTPProtocolError("the file became shorter while it was read");
                if (static_cast<quint64>(bytes.size()) > chunk.length - chunk.received)
                    throw SFTPProtocolError("the server sent more data than was asked for");
                out.writeAt(chunk.offset + chunk.received, bytes);
                chunk.received += static_cast<quint32>(bytes.size());
                if (received)
                    received(bytes.size());
                if (chunk.received < chunk.length)
                    pending.emplace(
                        c.queueRead(handle, chunk.offset + chunk.received, chunk.length - chunk.received),
                        chunk);
                if (cancel.isCancelled())
                    throw SFTPCancelled{};
                fill();
            }
        }
        c.closeHandle(handle);
        handle.clear();
        out.finish();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (c.isOpen()) {
            for (const auto &entry : pending)
                c.abandon(entry.first);
            CleanupWaits brief(c);
            if (!handle.isEmpty())
                ignoringFailure([&] { c.closeHandle(handle); });
        }
        rethrowForTransfer(failure, remotePath);
    }
    return info;
}

QList<RemoteFile> listFolder(SFTPClient &c, const QString &folder) {
    QList<RemoteFile> entries;
    QByteArray handle;
    try {
        handle = c.openDirectory(folder);
        for (;;) {
            const QList<SFTPName> batch = c.readDirectory(handle);
            if (batch.isEmpty())
                break;
            for (const SFTPName &n : batch) {
                if (n.fileName == QLatin1String(".") || n.fileName == QLatin1String(".."))
                    continue;
                entries.append(entryFor(n.fileName, RemotePath::join(folder, n.fileName), n.attributes));
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!handle.isEmpty() && c.isOpen()) {
            CleanupWaits brief(c);
            ignoringFailure([&] { c.closeHandle(handle); });
        }
        try {
            std::rethrow_exception(failure);
        } catch (const SFTPStatusError &status) {
            if (status.code == SFTPReply::StatusEof)
                return entries;
            throw TransferError::remote(TransferError::statusCodeName(status.code), folder, status.message);
        } catch (const TransferError &) {
            throw;
        } catch (const std::exception &e) {
            throw TransferError::underlying(QString::fromUtf8(e.what()));
        }
    }
    ignoringFailure([&] { c.closeHandle(handle); });
    return entries;
}

RemoteFile entryFor(const QString &name, const QString &path, const SFTPAttributes &attributes) {
    RemoteFile f;
    f.name = name;
    f.path = path;
    f.permissions = attributes.permissions;
    f.kind = RemoteFile::kindForMode(attributes.permissions);
    f.size = attributes.size ? sizeAsInt64(*attributes.size) : 0;
    if (attributes.modificationTime)
        f.modified = QDateTime::fromSecsSinceEpoch(*attributes.modificationTime, Qt::UTC);
    return f;
}

} // namespace TrevantaKit::SFTPOperations
