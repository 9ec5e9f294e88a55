// The transfer queue against a real OpenSSH server on 127.0.0.1: several files at once both ways,
// a large file read in pieces over several connections, names that end in a blank, cancel and
// shutdown.
#include "EventLoopWait.h"
#include "KeyLoginSite.h"
#include "LogCapture.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/TransferConcurrency.h"
#include "TrevantaKit/TransferQueue.h"
#include "TrevantaKit/TransferSpeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TrevantaKit;
using Case = TransferQueueItem::State::Case;

namespace {

// The same size and seed give the same bytes on each run. fillRange writes whole 32-bit words, so
// the loop adds the bytes left over: for a size of 10, two words fill bytes 0 to 7 and the loop
// sets 8 and 9. Without it they would stay uninitialized.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qsizetype i = size - size % 4; i < size; ++i)
        data[i] = static_cast<char>(generator.generate());
    return data;
}

// Stands in for a row of a remote listing. The server's folder lies on this machine, so the size
// is read from disk; the file has to be written before this is called, or the size is 0.
RemoteFile remoteFile(const QString &folder, const QString &name) {
    RemoteFile f;
    f.name = name;
    f.path = folder + QLatin1Char('/') + name;
    f.size = QFileInfo(f.path).size();
    return f;
}

class TransferQueueRunTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The server comes first because the client key and the recorded host keys are both taken
        // from it.
        START_SSH_SERVER_OR_SKIP(server);
        keyPath = server.makeClientKey(QStringLiteral("ed25519"), QStringLiteral("ed25519"));
        ASSERT_FALSE(keyPath.isEmpty()) << server.reason().toStdString();
        ASSERT_TRUE(recordHostKeysOf(server));
        ASSERT_TRUE(local.isValid());
    }
    // Runs also when SetUp skipped or failed, so there may be no queue. The wait lets cancelled
    // transfers come to an end before the members, among them the local folder and the server, are
    // destroyed.
    void TearDown() override {
        if (queue) {
            queue->cancelAll();
            EventLoopWait::until([&] { return queue->runningIds().isEmpty(); }, 30000);
        }
    }

    // Stores both settings before the queue is built on the same defaults. The fixture owns the
    // queue: the reference is good until the next call, which replaces it.
    TransferQueue &makeQueue(TransferConcurrency filesAtOnce, TransferSpeed speed = TransferSpeed::faster) {
        TransferConcurrencies::setCurrent(*defaults, filesAtOnce);
        TransferSpeeds::setCurrent(*defaults, speed);
        queue = std::make_unique<TransferQueue>(keyLoginSite(server, keyPath), defaults,
                                                TransferQueue::SessionMaker(),
                                                [](const TransferSite &) { return std::nullopt; });
        return *queue;
    }
    // Waits until no item is active and no transfer is running any more. Gives false when the time
    // is up, so callers assert on it before they look at files or states.
    bool allDone(int ms = 60000) {
        return EventLoopWait::until(
            [&] { return queue->activeCount() == 0 && queue->runningIds().isEmpty(); }, ms);
    }
    // The path of a file in the server's folder, or the folder itself without a name. Tests write
    // and read there directly, without going through a connection.
    QString data(const QString &name = QString()) const {
        return name.isEmpty() ? server.dataFolder() : server.dataFolder() + QLatin1Char('/') + name;
    }
    // Asks the queue anew on each call and returns a copy, so a condition that is polled sees the
    // present byte count, while a kept result would not change.
    std::optional<TransferQueueItem> item(const QUuid &id) const { return queue->item(id); }

    SshServer server;
    QString keyPath;
    QTemporaryDir local;
    // Shared with the queue, so a test can change a setting while the queue lives.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(
        QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>());
    // Declared last and so destroyed first, while the defaults, the local folder and the server it
    // works with still exist.
    std::unique_ptr<TransferQueue> queue;
};

TEST_F(TransferQueueRunTest, UploadsAndDownloadsSeveralFilesAtOnce) {
    LogCapture log;
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    QDir().mkpath(data(QStringLiteral("up")));
    QHash<QString, QByteArray> contents;
    for (int n = 0; n < 10; ++n) {
        const QString name = QStringLiteral("file%1.bin").arg(n);
        // Each file has its own length, 150,000 to 159,000 bytes, and its own seed, so contents
        // that ended up under another name would be noticed.
        contents.insert(name, randomBytes(150'000 + n * 1000, 27 + n));
        TestFiles::writeFile(local.filePath(name), contents.value(name));
        q.enqueueUpload(local.filePath(name), data(QStringLiteral("up")));
    }
    ASSERT_TRUE(allDone());
    for (const TransferQueueItem &i : q.items())
        EXPECT_EQ(i.state.kind, Case::finished)
            << i.name.toStdString() << ": " << i.state.failure.toStdString();
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        EXPECT_EQ(TestFiles::readFile(data(QStringLiteral("up/")) + it.key()), it.value())
            << it.key().toStdString();
    // Ten files, but at most as many connections as the setting allows at once.
    EXPECT_LE(q.connectionSlots().size(), 4);
    EXPECT_GE(
        log.messages(QStringLiteral("transmit")).filter(QStringLiteral("Transfer connection 2 open")).size(),
        1)
        << "more than one connection carried the files";

    // The uploads are all finished, so clearing them leaves the list to the downloads, which the
    // last loop checks one by one.
    q.clearFinished();
    QDir().mkpath(local.filePath(QStringLiteral("down")));
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        q.enqueueDownload(remoteFile(data(QStringLiteral("up")), it.key()),
                          local.filePath(QStringLiteral("down/")) + it.key());
    ASSERT_TRUE(allDone());
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("down/")) + it.key()), it.value());
    EXPECT_LE(q.connectionSlots().size(), 4) << "connections are reused, never more than the limit";
    for (const TransferQueueItem &i : q.items()) {
        EXPECT_EQ(i.state.kind, Case::finished);
        EXPECT_EQ(i.bytesTransferred, i.totalBytes);
        // One connection at the speed makeQueue sets by default has 64 requests under way; these
        // files are too small to be split over several.
        EXPECT_EQ(i.parallelRequests, 64);
    }
}

// Three names that differ only in a blank or a tab, each with its own content. If a name were
// trimmed anywhere on the way, on the remote or the local side, the wrong file would be fetched or
// one download would overwrite another.
TEST_F(TransferQueueRunTest, NamesEndingInABlankAreTheirOwnFiles) {
    TransferQueue &q = makeQueue(TransferConcurrency::two);
    TestFiles::writeFile(data(QStringLiteral("x.jpg")), "plain");
    TestFiles::writeFile(data(QStringLiteral("x.jpg ")), "with a blank");
    TestFiles::writeFile(data(QStringLiteral("\tx.jpg")), "with a tab");
    for (const QString &name : {QStringLiteral("x.jpg "), QStringLiteral("\tx.jpg"), QStringLiteral("x.jpg")})
        q.enqueueDownload(remoteFile(data(), name), local.filePath(name));
    ASSERT_TRUE(allDone());
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("x.jpg"))), "plain");
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("x.jpg "))), "with a blank");
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("\tx.jpg"))), "with a tab");
}

TEST_F(TransferQueueRunTest, ALargeFileIsReadInPiecesOverIdleConnections) {
    LogCapture log;
    // Past the size from which a download is split. The odd 123 bytes keep the length from being a
    // round number, so a last piece of uneven length is likely to be covered.
    const QByteArray big = randomBytes(TransferQueue::parallelPiecesFrom + 5'000'123, 2026);
    // Written before remoteFile() is called below, which takes the size from disk.
    TestFiles::writeFile(data(QStringLiteral("big.bin")), big);
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    const QUuid id = q.enqueueDownload(remoteFile(data(), QStringLiteral("big.bin")),
                                       local.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(allDone(120000));
    ASSERT_EQ(item(id)->state.kind, Case::finished) << item(id)->state.failure.toStdString();
    const QByteArray got = TestFiles::readFile(local.filePath(QStringLiteral("big.bin")));
    EXPECT_EQ(got.size(), big.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both arrays, many megabytes each,
    // on a mismatch.
    EXPECT_TRUE(got == big) << "the pieces make up the file, byte for byte";
    // The data is collected under the name with ".part"; after success only the final name may be
    // left.
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("big.bin.part"))));
    EXPECT_EQ(
        log.messages(QStringLiteral("transmit")).filter(QStringLiteral("bytes over 4 connections)")).size(),
        1);
    // The figure is the sum over the connections: four with 64 requests each, 256 in all.
    EXPECT_EQ(item(id)->parallelRequests, 4 * 64);
    EXPECT_EQ(q.connectionSlots().size(), 4) << "the borrowed connections stay for later items";
    // A slot still marked as in use after the download would be lost to later items.
    for (const TransferQueue::Slot &slot : q.connectionSlots())
        EXPECT_FALSE(slot.inUse);

    // With other items waiting, nothing is left to borrow: the big file goes over one connection.
    q.clearFinished();
    // The queue is not built again: it shares these defaults, and the new limit counts for the
    // next item. Although four connections were open a moment ago, the same file now goes with 64
    // requests and not 256.
    TransferConcurrencies::setCurrent(*defaults, TransferConcurrency::one);
    const QUuid alone = q.enqueueDownload(remoteFile(data(), QStringLiteral("big.bin")),
                                          local.filePath(QStringLiteral("again.bin")));
    ASSERT_TRUE(allDone(120000));
    EXPECT_EQ(item(alone)->parallelRequests, 64);
    EXPECT_TRUE(TestFiles::readFile(local.filePath(QStringLiteral("again.bin"))) == big);
}

TEST_F(TransferQueueRunTest, CancelStopsARunningDownloadAndLeavesNoPartialFile) {
    // Large, and fetched at the slow setting, so that the transfer is still going on when the
    // cancel arrives.
    TestFiles::writeFile(data(QStringLiteral("slow.bin")), randomBytes(48'000'000, 5));
    TestFiles::writeFile(data(QStringLiteral("next.bin")), "next");
    TransferQueue &q = makeQueue(TransferConcurrency::one, TransferSpeed::slow);
    const QUuid id = q.enqueueDownload(remoteFile(data(), QStringLiteral("slow.bin")),
                                       local.filePath(QStringLiteral("slow.bin")));
    // With one file at a time this one has to wait, and can start only once the cancelled download
    // has given up its place.
    const QUuid next = q.enqueueDownload(remoteFile(data(), QStringLiteral("next.bin")),
                                         local.filePath(QStringLiteral("next.bin")));
    // Waits for the first bytes, so the cancel meets a transfer that is really running and not an
    // item still in the queue.
    ASSERT_TRUE(EventLoopWait::until([&] { return item(id)->bytesTransferred > 0; }));
    q.cancel(id);
    ASSERT_TRUE(allDone());
    EXPECT_EQ(item(id)->state.kind, Case::cancelled);
    EXPECT_TRUE(item(id)->finishedAt);
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("slow.bin"))));
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("slow.bin.part"))));
    EXPECT_EQ(item(next)->state.kind, Case::finished) << "the next item runs over the same connection";
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("next.bin"))), "next");
    // Cancelling did not cost the connection or add a second one.
    EXPECT_EQ(q.connectionSlots().size(), 1);
}

// Two large downloads take both places and the small third one waits, so the shutdown meets
// running and queued items at the same time.
TEST_F(TransferQueueRunTest, ShutdownCancelsRunningTransfersAndClosesTheConnections) {
    for (const char *name : {"a.bin", "b.bin"})
        TestFiles::writeFile(data(QLatin1String(name)), randomBytes(40'000'000, 9));
    TestFiles::writeFile(data(QStringLiteral("c.bin")), "c");
    TransferQueue &q = makeQueue(TransferConcurrency::two, TransferSpeed::slow);
    const QUuid a = q.enqueueDownload(remoteFile(data(), QStringLiteral("a.bin")),
                                      local.filePath(QStringLiteral("a.bin")));
    const QUuid b = q.enqueueDownload(remoteFile(data(), QStringLiteral("b.bin")),
                                      local.filePath(QStringLiteral("b.bin")));
    const QUuid c = q.enqueueDownload(remoteFile(data(), QStringLiteral("c.bin")),
                                      local.filePath(QStringLiteral("c.bin")));
    ASSERT_TRUE(
        EventLoopWait::until([&] { return item(a)->bytesTransferred > 0 && item(b)->bytesTransferred > 0; }));
    // The test keeps its own shared pointers to the sessions, so it can still ask them after the
    // shutdown whether they are connected, whatever the queue does with its slots.
    QList<std::shared_ptr<TransferSession>> sessions;
    for (const TransferQueue::Slot &slot : q.connectionSlots())
        sessions.append(slot.session);
    ASSERT_EQ(sessions.size(), 2);
    // Set up before shutdown() is called, so that a signal sent during the call itself is counted
    // too.
    QSignalSpy finished(&q, &TransferQueue::shutdownFinished);
    q.shutdown();
    ASSERT_TRUE(
        EventLoopWait::until([&] { return finished.size() == 1 && q.runningIds().isEmpty(); }, 60000));
    EXPECT_EQ(item(a)->state.kind, Case::cancelled);
    EXPECT_EQ(item(b)->state.kind, Case::cancelled);
    // It had not started, so the shutdown leaves it queued and does not mark it as cancelled; the
    // steps below depend on that.
    EXPECT_EQ(item(c)->state.kind, Case::queued);
    for (const std::shared_ptr<TransferSession> &session : sessions)
        EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("a.bin.part"))));
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("b.bin.part"))));

    // A queue that was shut down can be used again: a new item sets it going, and allDone() then
    // waits for the older queued one as well. The faster speed applies from here on.
    TransferSpeeds::setCurrent(*defaults, TransferSpeed::faster);
    TestFiles::writeFile(data(QStringLiteral("d.bin")), "d");
    q.enqueueDownload(remoteFile(data(), QStringLiteral("d.bin")), local.filePath(QStringLiteral("d.bin")));
    ASSERT_TRUE(allDone());
    EXPECT_EQ(item(c)->state.kind, Case::finished) << "the queued item starts again with the new one";
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("c.bin"))), "c");
}

} // namespace
