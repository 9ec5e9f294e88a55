// The transfer queue's items, limits and connection caps, against sessions that count instead of
// talking to a server.
#include "EventLoopWait.h"
#include "FakeTransferSession.h"
#include "LogCapture.h"
#include "Platform/FakePasswordStore.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/TransferConcurrency.h"
#include "TrevantaKit/TransferQueue.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TrevantaKit;
using Item = TransferQueueItem;
using Case = Item::State::Case;

namespace {

// Each test gets its own folder, settings, site and fake server from the members below. The queue
// is built later, by makeQueue, so that a test can first set the server's flags; whatever it sets
// there must be in place before an item is enqueued, because runs work on threads of their own.
class TransferQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        // Nothing a test held back may outlive it.
        fake.server->letConnectsGo();
        fake.server->letRefusalsGo();
        // A count far above the handful of items a test enqueues, so no held transfer is left
        // waiting.
        fake.server->release(1000);
        // The queue is null when a test never called makeQueue. Otherwise the runs get up to 15
        // seconds to end before the members they use are destroyed.
        if (queue)
            EventLoopWait::until([&] { return queue->runningIds().isEmpty(); }, 15000);
    }

    // Stores the limit before the queue is built, so the queue finds it from its first item on.
    // The reader lambda keeps its own copy of the secret and gives it for whatever site is asked.
    // The returned reference is good until the next makeQueue call or the end of the fixture.
    TransferQueue &makeQueue(TransferConcurrency filesAtOnce, std::optional<QString> secret = std::nullopt) {
        TransferConcurrencies::setCurrent(*defaults, filesAtOnce);
        queue = std::make_unique<TransferQueue>(site, defaults, fake.maker(),
                                                [secret](const TransferSite &) { return secret; });
        return *queue;
    }
    // Builds a listing entry under /srv, which is why the server's records read "down:/srv/a" for
    // a file named "a". The size becomes the item's total; 0 stands for an unknown size.
    RemoteFile remote(const QString &name, qint64 size = 100) const {
        RemoteFile f;
        f.name = name;
        f.path = QStringLiteral("/srv/") + name;
        f.size = size;
        return f;
    }
    QString local(const QString &name) const { return dir.filePath(name); }
    // Waits for two things: no item is queued or running, and no run is still listed. Returns
    // false when the time is up, so callers wrap it in ASSERT_TRUE and stop before reading
    // half-finished results.
    bool allDone(int timeoutMs = 15000) {
        return EventLoopWait::until(
            [&] { return queue->activeCount() == 0 && queue->runningIds().isEmpty(); }, timeoutMs);
    }
    // An unknown id gives a default item instead of an empty optional, so a comparison fails
    // rather than reading a missing value. Tests that ask whether an item still exists call the
    // queue's own item() instead.
    Item item(const QUuid &id) const { return queue->item(id).value_or(Item{}); }
    // Counts the transfers begun since the fake was made, including those already ended. It
    // doesn't go down, so tests compare it with a running total.
    int started() const { return fake.server->list(&FakeTransfer::Server::started).size(); }
    // Runs start on threads of their own: within one round their order is not fixed.
    QStringList sortedStarts() const {
        // A local copy, so sorting it leaves the server's record in the order of the starts.
        QStringList all = fake.server->list(&FakeTransfer::Server::started);
        all.sort();
        return all;
    }

    QTemporaryDir dir;
    // Settings held in memory and shared with the queue. A test can therefore change the limit
    // under a living queue, as the one that lowers files at once does.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(
        QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>());
    // The host name returns in the expected log lines, such as "Transfer connection 1 open to
    // files.example".
    TransferSite site{QUuid::createUuid(),
                      QStringLiteral("site"),
                      TransferProtocolKind::sftp,
                      QStringLiteral("files.example"),
                      22,
                      QStringLiteral("me"),
                      TransferSite::AuthMethod::password,
                      QString(),
                      QString()};
    FakeTransfer::Factory fake;
    // Declared last and so destroyed first, while the fake, the site and the settings it was built
    // from still exist.
    std::unique_ptr<TransferQueue> queue;
};

// ---- adding, cancelling, clearing ------------------------------------------------------------

TEST_F(TransferQueueTest, ASecondDownloadToAClaimedFileGetsANumberedName) {
    // Held transfers keep all three downloads active, so their claims on local names are still in
    // force when the names are checked.
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    // This file exists on disk but belongs to no queue item, which separates "the file exists"
    // from "another download is writing it".
    TestFiles::writeFile(local(QStringLiteral("exists.jpg")), "old");
    const QUuid first = q.enqueueDownload(remote(QStringLiteral("a.jpg")), local(QStringLiteral("a.jpg")));
    const QUuid second = q.enqueueDownload(remote(QStringLiteral("a.jpg")), local(QStringLiteral("a.jpg")));
    const QUuid onDisk =
        q.enqueueDownload(remote(QStringLiteral("b.jpg")), local(QStringLiteral("exists.jpg")));
    EXPECT_EQ(item(first).localPath, local(QStringLiteral("a.jpg")));
    EXPECT_EQ(item(second).localPath, local(QStringLiteral("a 2.jpg")));
    EXPECT_EQ(item(onDisk).localPath, local(QStringLiteral("exists.jpg")))
        << "a file on disk alone claims nothing";
    // Numbers follow the order of the enqueue calls, one step each, and lastSequence gives the
    // newest one handed out.
    EXPECT_EQ(item(second).sequence, item(first).sequence + 1);
    EXPECT_EQ(TransferQueue::lastSequence(), item(onDisk).sequence);

    // One release for each of the three downloads. With one file at a time they run in turn, so
    // the later ones use up releases given before they began.
    fake.server->release(3);
    ASSERT_TRUE(allDone());
    // The same target as the first item, which is now finished. If ended items kept their claim,
    // the name would be numbered again.
    const QUuid third = q.enqueueDownload(remote(QStringLiteral("a.jpg")), local(QStringLiteral("a.jpg")));
    EXPECT_EQ(item(third).localPath, local(QStringLiteral("a.jpg"))) << "an ended download claims nothing";
}

TEST_F(TransferQueueTest, SequenceIsSharedByEveryQueueOfTheProcess) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    // A second queue local to this test, on the same site, settings and fake server. The fixture's
    // TearDown knows nothing of it, so the test has to wind it down itself.
    TransferQueue other(site, defaults, fake.maker(), [](const TransferSite &) { return std::nullopt; });
    const QUuid a = q.enqueueUpload(local(QStringLiteral("x")), QStringLiteral("/up"));
    const QUuid b = other.enqueueUpload(local(QStringLiteral("y")), QStringLiteral("/up"));
    // The two uploads went to different queues, yet their numbers are consecutive. A counter kept
    // in each queue would not give this.
    EXPECT_EQ(other.item(b)->sequence, item(a).sequence + 1);
    other.cancelAll();
    q.cancelAll();
    fake.server->release(10);
    // The other queue is destroyed at the end of this scope, before TearDown, so its runs must
    // have ended by here.
    EventLoopWait::until([&] { return other.runningIds().isEmpty(); });
}

TEST_F(TransferQueueTest, AnUploadWithoutAReadableSizeShowsBytesOnly) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    // The file was never written, so its size can't be read and the total stays 0. The trailing
    // slash of the folder must not be doubled: "/in/" and "missing.raw" give "/in/missing.raw".
    const QUuid id = q.enqueueUpload(local(QStringLiteral("missing.raw")), QStringLiteral("/in/"));
    EXPECT_EQ(item(id).remotePath, QStringLiteral("/in/missing.raw"));
    EXPECT_EQ(item(id).totalBytes, 0);
    // A total of 0 must give a fraction of 0, not a division by zero.
    EXPECT_EQ(item(id).fraction(), 0);
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 1; }));
    // With no total, the status of the started item must not read as "x of y".
    EXPECT_FALSE(item(id).statusText().contains(QStringLiteral(" of ")));
    TestFiles::writeFile(local(QStringLiteral("sized.raw")), QByteArray(1234, 'x'));
    // The size is read while enqueuing: 1234 is there at once, although the first upload is still
    // held and occupies the single place.
    EXPECT_EQ(item(q.enqueueUpload(local(QStringLiteral("sized.raw")), QStringLiteral("/in"))).totalBytes,
              1234);
}

TEST_F(TransferQueueTest, CancelRemoveAndClearByState) {
    fake.server->holdTransfers = true;
    // Transfers of this path end in an error, but they are held like the others and need a release
    // first.
    fake.server->failingPaths = {QStringLiteral("/srv/fails")};
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    const QUuid done = q.enqueueDownload(remote(QStringLiteral("done")), local(QStringLiteral("done")));
    // One release per step, with a wait after it, so each item reaches its end state before the
    // next is added.
    fake.server->release(1);
    ASSERT_TRUE(EventLoopWait::until([&] { return item(done).state.kind == Case::finished; }));
    const QUuid fails = q.enqueueDownload(remote(QStringLiteral("fails")), local(QStringLiteral("fails")));
    fake.server->release(1);
    ASSERT_TRUE(EventLoopWait::until([&] { return item(fails).state.kind == Case::failed; }));
    // The expected text is built through TransferError, so the test pins which error reaches the
    // item and not a second copy of its wording.
    EXPECT_EQ(item(fails).state.failure,
              TransferError::remote(QStringLiteral("SSH_FX_PERMISSION_DENIED"),
                                    QStringLiteral("down:/srv/fails"), QStringLiteral("Permission denied"))
                  .errorDescription());
    const QUuid running =
        q.enqueueDownload(remote(QStringLiteral("running")), local(QStringLiteral("running")));
    const QUuid queued = q.enqueueDownload(remote(QStringLiteral("queued")), local(QStringLiteral("queued")));
    // Three starts in all: "done", "fails" and now "running". The fourth item has to wait, because
    // the limit is one.
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 3; }));
    EXPECT_EQ(item(running).state.kind, Case::running);
    EXPECT_EQ(item(queued).state.kind, Case::queued);

    q.cancel(done);
    EXPECT_EQ(item(done).state.kind, Case::finished) << "cancel leaves a finished item alone";
    q.remove(running);
    EXPECT_TRUE(q.item(running)) << "an active item is never removed";
    // One running and one queued item; the finished and failed ones don't count as active.
    EXPECT_EQ(q.activeCount(), 2);
    EXPECT_TRUE(q.hasFinished());
    EXPECT_FALSE(q.hasFinished(Item::Direction::upload));

    // Queued, finished, running, failed → queued and running stay, in order.
    q.clearFinished(Item::Direction::upload);
    // All four items are downloads, so clearing the uploads removes nothing.
    EXPECT_EQ(q.items().size(), 4);
    q.clearFinished();
    ASSERT_EQ(q.items().size(), 2);
    EXPECT_EQ(q.items()[0].id, running);
    EXPECT_EQ(q.items()[1].id, queued);

    q.cancel(queued);
    // A queued item has no run to stop, so the cancel shows at once. The running one below needs a
    // wait, since its run has to end first.
    EXPECT_EQ(item(queued).state.kind, Case::cancelled);
    EXPECT_EQ(item(queued).statusText(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(item(queued).finishedAt) << "a queued item never ran";
    q.cancel(running);
    ASSERT_TRUE(EventLoopWait::until([&] { return item(running).state.kind == Case::cancelled; }));
    EXPECT_TRUE(item(running).finishedAt);
    // The same call that was refused while the item was active now takes it out of the list.
    q.remove(running);
    EXPECT_FALSE(q.item(running));
    // An id the queue doesn't hold must be ignored. There is nothing to compare; the call just has
    // to return.
    q.cancel(QUuid::createUuid());
}

TEST_F(TransferQueueTest, OverallFractionCountsActiveItemsOnly) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    // An empty queue has a total of 0 and must report 0.
    EXPECT_EQ(q.overallFraction(), 0);
    const QUuid a = q.enqueueDownload(remote(QStringLiteral("a"), 0), local(QStringLiteral("a")));
    EXPECT_EQ(q.overallFraction(), 0) << "one active item of 0 bytes";
    // This single release is used up by the first item, so the two added later stay held at 0
    // bytes.
    fake.server->release(1);
    ASSERT_TRUE(EventLoopWait::until([&] { return item(a).state.isDone(); }));
    EXPECT_EQ(q.overallFraction(), 0) << "only finished items";
    q.enqueueDownload(remote(QStringLiteral("b"), 400), local(QStringLiteral("b")));
    q.enqueueDownload(remote(QStringLiteral("c"), 600), local(QStringLiteral("c")));
    // Both items are active with nothing transferred: 0 of 400 + 600 bytes.
    EXPECT_EQ(q.overallFraction(), 0);
}

// ---- limits and caps -------------------------------------------------------------------------

TEST_F(TransferQueueTest, OneFileAtATimeRunsInListOrderOverOneConnection) {
    // The capture is set up before the queue, so the line about the opened connection can't be
    // missed.
    LogCapture log;
    TransferQueue &q = makeQueue(TransferConcurrency::one, QStringLiteral("pw"));
    for (const char *name : {"1", "2", "3", "4"})
        q.enqueueDownload(remote(QLatin1String(name)), local(QLatin1String(name)));
    ASSERT_TRUE(allDone());
    // With one file at a time the starts can't overlap, so the exact order is checked here without
    // sorting.
    EXPECT_EQ(fake.server->list(&FakeTransfer::Server::started),
              (QStringList{"down:/srv/1", "down:/srv/2", "down:/srv/3", "down:/srv/4"}));
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::mostTransfersAtOnce), 1);
    // One session serves all four items. The secret therefore shows up once in the next check, for
    // the one connect.
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::made), 1);
    EXPECT_EQ(fake.server->list(&FakeTransfer::Server::secretsSeen), QStringList{QStringLiteral("pw")});
    EXPECT_EQ(log.messages(QStringLiteral("transmit")).filter(QStringLiteral("Transfer connection")),
              QStringList{QStringLiteral("Transfer connection 1 open to files.example")});
    for (const Item &i : q.items()) {
        EXPECT_EQ(i.state.kind, Case::finished);
        EXPECT_EQ(i.bytesTransferred, i.totalBytes);
        EXPECT_TRUE(i.startedAt && i.finishedAt);
        EXPECT_EQ(i.parallelRequests, 64);
    }
}

TEST_F(TransferQueueTest, ASiteThatTakesTwoOfFourConnectionsCapsTheQueueAtTwo) {
    LogCapture log;
    fake.server->acceptedConnections = 2;
    // Refusals are held back until both accepted connections are open. The cap comes from the
    // number of open connections, so an early refusal could count one and cap the queue at one.
    fake.server->holdRefusals = true;
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    // Six items against a limit of four: four try to connect, two of them are refused, and the
    // last two are still queued.
    for (int n = 1; n <= 6; ++n)
        q.enqueueDownload(remote(QString::number(n)), local(QString::number(n)));
    // The refusals come once both accepted connections are open.
    ASSERT_TRUE(EventLoopWait::until([&] {
        // A slot may exist before its connection does, so only slots that hold a session are
        // counted.
        int open = 0;
        for (const TransferQueue::Slot &s : q.connectionSlots())
            open += s.session ? 1 : 0;
        return open == 2;
    }));
    fake.server->letRefusalsGo();
    // The cap alone isn't enough to wait for: both refused runs must also have left the running
    // list, going from four to two.
    ASSERT_TRUE(
        EventLoopWait::until([&] { return q.connectionCap().has_value() && q.runningIds().size() == 2; }));
    EXPECT_EQ(q.connectionCap(), 2);
    fake.server->release(1000);
    ASSERT_TRUE(allDone());

    const QStringList lines = log.messages(QStringLiteral("transmit"));
    EXPECT_EQ(lines.filter(QStringLiteral("Transfer connection")),
              (QStringList{"Transfer connection 1 open to files.example",
                           "Transfer connection 2 open to files.example"}));
    const QStringList refusals = lines.filter(QStringLiteral("Extra transfer connection"));
    // One line for each refused connection, and both name the same cap of 2.
    ASSERT_EQ(refusals.size(), 2);
    for (const QString &line : refusals)
        EXPECT_TRUE(line.startsWith(QStringLiteral("Extra transfer connection to files.example refused (")) &&
                    line.endsWith(QStringLiteral("); continuing with 2 at once")))
            << line.toStdString();
    EXPECT_LE(fake.server->value(&FakeTransfer::Server::mostTransfersAtOnce), 2);
    // Two accepted and two refused sessions make four. A fifth would mean that the queue tried for
    // another connection after the cap was set.
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::made), 4) << "later items reuse the two connections";
    for (const Item &i : q.items())
        EXPECT_EQ(i.state.kind, Case::finished) << "refused items wait, they do not fail";
}

TEST_F(TransferQueueTest, ARefusalWhileOneConnectionIsOpenCapsAtOne) {
    fake.server->acceptedConnections = 1;
    // Keeps the refusal back until a transfer has started, so exactly one connection is open when
    // it arrives.
    fake.server->holdRefusals = true;
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::two);
    q.enqueueDownload(remote(QStringLiteral("a")), local(QStringLiteral("a")));
    q.enqueueDownload(remote(QStringLiteral("b")), local(QStringLiteral("b")));
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 1; }));
    fake.server->letRefusalsGo();
    ASSERT_TRUE(EventLoopWait::until([&] { return q.connectionCap().has_value(); }));
    // The cap equals the connections open at the refusal, here one, although the setting allows
    // two.
    EXPECT_EQ(q.connectionCap(), 1);
    fake.server->release(10);
    ASSERT_TRUE(allDone());
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::mostTransfersAtOnce), 1);
}

TEST_F(TransferQueueTest, AWrongPasswordFailsEveryItemAndSetsNoCap) {
    LogCapture log;
    // A rejected login says nothing about how many connections the site takes. It must fail the
    // items instead of sending them back to wait, as a refused extra connection does.
    fake.server->wrongPassword = true;
    TransferQueue &q = makeQueue(TransferConcurrency::two, QStringLiteral("nope"));
    // One item more than the limit, so the third starts after an earlier failure and must fail in
    // the same way.
    for (const char *name : {"a", "b", "c"})
        q.enqueueDownload(remote(QLatin1String(name)), local(QLatin1String(name)));
    ASSERT_TRUE(allDone());
    const QString text =
        TransferError::authenticationFailed(QStringLiteral("wrong password")).errorDescription();
    for (const Item &i : q.items()) {
        EXPECT_EQ(i.state, Item::State::failed(text));
        EXPECT_TRUE(i.finishedAt);
    }
    EXPECT_FALSE(q.connectionCap());
    // No connection came about, so no slot may be left behind.
    EXPECT_TRUE(q.connectionSlots().isEmpty());
    // Exactly one error line for item "a": its failure is logged once.
    EXPECT_EQ(log.messages(LogLevel::error).filter(QStringLiteral("Transfer failed: a \u2014 ")).size(), 1);
}

TEST_F(TransferQueueTest, ItemsOnOneFileWaitForEachOtherWithoutHoldingBackOthers) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    TestFiles::writeFile(local(QStringLiteral("shared")), "x");
    q.enqueueUpload(local(QStringLiteral("one")), QStringLiteral("/r"));
    // Once cleaned, this path is the same local file as "one". It goes to another remote folder,
    // so the local file is the only thing the two uploads share.
    q.enqueueUpload(dir.filePath(QStringLiteral("sub/../one")), QStringLiteral("/elsewhere"));
    q.enqueueUpload(local(QStringLiteral("two")), QStringLiteral("/r/")); // same remote path as a third item
    q.enqueueUpload(local(QStringLiteral("three")), QStringLiteral("/r"));
    q.enqueueUpload(local(QStringLiteral("shared")), QStringLiteral("/s"));
    // Its local target is free, but the four places are taken by "one", "two", "three" and
    // "shared", so the limit makes it wait.
    q.enqueueDownload(remote(QStringLiteral("shared")), local(QStringLiteral("shared2")));
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 4; }));
    // Gives the event loop more time after the fourth start, so that a wrong fifth one would show
    // up before the check.
    EventLoopWait::settle();
    // "one" and "sub/../one" are one local file; "/r/two" is free; "shared" and "shared2" differ.
    EXPECT_EQ(sortedStarts(), (QStringList{"up:/r/one", "up:/r/three", "up:/r/two", "up:/s/shared"}));
    fake.server->release(1000);
    ASSERT_TRUE(allDone());
    // Skips the four starts already checked. The two left may begin in either order, hence the
    // sort.
    QStringList later = fake.server->list(&FakeTransfer::Server::started).mid(4);
    later.sort();
    EXPECT_EQ(later, (QStringList{"down:/srv/shared", "up:/elsewhere/one"}));
}

TEST_F(TransferQueueTest, TwoUploadsToOneRemotePathAndADownloadOverAnUploadedFileNeverOverlap) {
    fake.server->holdTransfers = true;
    // Eight places for four items, so a waiting item can only be held back by a shared file, not
    // by the limit.
    TransferQueue &q = makeQueue(TransferConcurrency::eight);
    q.enqueueUpload(local(QStringLiteral("a")), QStringLiteral("/r"));
    // Another local file with the same name, so both uploads aim at "/r/a".
    q.enqueueUpload(dir.filePath(QStringLiteral("b/a")), QStringLiteral("/r"));
    // Writes the local file that the first upload is reading, so it has to wait for that upload.
    q.enqueueDownload(remote(QStringLiteral("a")), local(QStringLiteral("a")));
    q.enqueueUpload(local(QStringLiteral("c")), QStringLiteral("/r"));
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 2; }));
    EventLoopWait::settle();
    EXPECT_EQ(sortedStarts(), (QStringList{"up:/r/a", "up:/r/c"}));
    fake.server->release(1000);
    ASSERT_TRUE(allDone());
    // The two that waited do run after the release: 2 + 2 starts.
    EXPECT_EQ(fake.server->list(&FakeTransfer::Server::started).size(), 4);
}

TEST_F(TransferQueueTest, CancellingWhileConnectingOrTransferringEndsCancelledAndStartsTheNext) {
    fake.server->holdConnects = true;
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    const QUuid connecting = q.enqueueDownload(remote(QStringLiteral("a")), local(QStringLiteral("a")));
    const QUuid transferring = q.enqueueDownload(remote(QStringLiteral("b")), local(QStringLiteral("b")));
    const QUuid last = q.enqueueDownload(remote(QStringLiteral("c")), local(QStringLiteral("c")));
    // The fake has seen one secret, so the first item is inside its connect and held there. The
    // cancel below hits it in that phase.
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return fake.server->list(&FakeTransfer::Server::secretsSeen).size() == 1; }));
    q.cancel(connecting);
    fake.server->letConnectsGo();
    ASSERT_TRUE(EventLoopWait::until([&] { return item(connecting).state.isDone(); }));
    EXPECT_EQ(item(connecting).state.kind, Case::cancelled);
    EXPECT_TRUE(item(connecting).finishedAt);

    // One start in all: it belongs to the second item, because the cancelled one didn't get as far
    // as a transfer.
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 1; }));
    EXPECT_EQ(item(transferring).state.kind, Case::running);
    // No release comes before the wait, so the cancel itself has to end the held transfer.
    q.cancel(transferring);
    ASSERT_TRUE(EventLoopWait::until([&] { return item(transferring).state.isDone(); }));
    EXPECT_EQ(item(transferring).state.kind, Case::cancelled);
    EXPECT_TRUE(item(transferring).finishedAt);
    // A single release, for the third item, which takes the place the cancelled one gave up.
    fake.server->release(1);
    ASSERT_TRUE(allDone());
    EXPECT_EQ(item(last).state.kind, Case::finished);
}

TEST_F(TransferQueueTest, ShutdownClearsTheCapAndANewItemReopensTheQueue) {
    fake.server->holdTransfers = true;
    // One connection against a limit of two: the second is refused and the queue gets a cap, which
    // shutdown then has to clear.
    fake.server->acceptedConnections = 1;
    TransferQueue &q = makeQueue(TransferConcurrency::two);
    QList<QUuid> ids;
    for (int n = 1; n <= 5; ++n)
        ids.append(q.enqueueDownload(remote(QString::number(n)), local(QString::number(n))));
    ASSERT_TRUE(EventLoopWait::until([&] { return q.connectionCap().has_value() && started() == 1; }));
    ASSERT_EQ(q.runningIds().size(), 1);
    // Either of the first two items may have won the only connection, so the test asks the queue
    // which one runs.
    const QUuid wasRunning = q.runningIds().constFirst();
    // The server's record and the item's start time are set apart from each other, so the time is
    // waited for as well before shutting down.
    ASSERT_TRUE(EventLoopWait::until([&] { return item(wasRunning).startedAt.has_value(); }));
    // Raised before the shutdown, so the reopened queue is no longer refused and a leftover cap
    // would be the queue's own.
    fake.server->acceptedConnections = 100;
    // The spy has to exist before shutdown is called, or the signal could be missed.
    QSignalSpy finished(&q, &TransferQueue::shutdownFinished);
    q.shutdown();
    // Flag, slots and cap change within the call itself. The runs end later, which is what the
    // signal and the wait below are for.
    EXPECT_TRUE(q.isShutDown());
    EXPECT_TRUE(q.connectionSlots().isEmpty());
    EXPECT_FALSE(q.connectionCap());
    ASSERT_TRUE(EventLoopWait::until([&] { return finished.size() == 1 && q.runningIds().isEmpty(); }));
    for (const QUuid &id : ids) {
        // Shutdown cancels just the item that ran. The other four stay queued with no end time,
        // ready for a later start.
        EXPECT_EQ(item(id).state.kind, id == wasRunning ? Case::cancelled : Case::queued);
        EXPECT_EQ(item(id).finishedAt.has_value(), id == wasRunning);
    }
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::open), 0);

    // A new item reopens the queue and the old queued ones start with it, two at once again.
    fake.server->release(1000);
    // Enqueuing is what reopens the queue; no separate call is made for it.
    q.enqueueDownload(remote(QStringLiteral("new")), local(QStringLiteral("new")));
    EXPECT_FALSE(q.isShutDown());
    ASSERT_TRUE(allDone());
    for (const QUuid &id : ids) {
        if (id != wasRunning) {
            EXPECT_EQ(item(id).state.kind, Case::finished);
        }
    }
    // An upper bound rather than an exact 2, because released transfers may be over before they
    // overlap.
    EXPECT_LE(fake.server->value(&FakeTransfer::Server::mostTransfersAtOnce), 2);
}

TEST_F(TransferQueueTest, ShutdownWithTwoRunningAndThreeQueued) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::two);
    QList<QUuid> ids;
    for (int n = 1; n <= 5; ++n)
        ids.append(q.enqueueDownload(remote(QString::number(n)), local(QString::number(n))));
    // Both connections are in their slots once their items have started.
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return started() == 2 && item(ids[0]).startedAt && item(ids[1]).startedAt; }));
    QSignalSpy finished(&q, &TransferQueue::shutdownFinished);
    q.shutdown();
    ASSERT_TRUE(EventLoopWait::until([&] { return finished.size() == 1 && q.runningIds().isEmpty(); }));
    EXPECT_EQ(item(ids[0]).state.kind, Case::cancelled);
    EXPECT_EQ(item(ids[1]).state.kind, Case::cancelled);
    for (int n = 2; n < 5; ++n)
        EXPECT_EQ(item(ids[n]).state.kind, Case::queued);
    // Each of the two connections is closed once, and none is left open.
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::disconnects), 2);
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::open), 0);
    EXPECT_TRUE(q.connectionSlots().isEmpty());
    // Three items are still queued and two places are free, so this extra time is when a wrong
    // start would happen.
    EventLoopWait::settle();
    EXPECT_EQ(started(), 2) << "a shut-down queue starts nothing";
}

TEST_F(TransferQueueTest, ProgressAfterTheItemEndedChangesNothing) {
    // The listing below says 0 bytes while the session reports 500, so the item's total has to
    // come from the session.
    fake.server->reportedTotal = 500;
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    const QUuid id = q.enqueueDownload(remote(QStringLiteral("a"), 0), local(QStringLiteral("a")));
    ASSERT_TRUE(allDone());
    const Item ended = item(id);
    EXPECT_EQ(ended.totalBytes, 500) << "a positive total from the session replaces the unknown one";
    EXPECT_EQ(ended.bytesTransferred, 500);
    // A copy of the callbacks the queue passed to its session. The test can thus call one after
    // the run has ended, as a slow session might.
    const QList<ProgressCallback> callbacks = fake.server->progressCallbacks;
    ASSERT_EQ(callbacks.size(), 1);
    // Both 7 and 9 differ from the item's 500 and 500, so an update that got through would change
    // it.
    callbacks[0](TransferProgress{QStringLiteral("a"), 7, 9, 1});
    // Progress may be delivered through the event loop, so any pending delivery must run before
    // the comparison.
    EventLoopWait::settle();
    EXPECT_EQ(item(id), ended);
}

TEST_F(TransferQueueTest, ADroppedConnectionIsReplacedWhenItsSlotIsNextUsed) {
    LogCapture log;
    // The session now reports no number of parallel requests, which is what makes the log line end
    // in "method unknown".
    fake.server->reportParallel.reset();
    TransferQueue &q = makeQueue(TransferConcurrency::one);
    q.enqueueDownload(remote(QStringLiteral("a")), local(QStringLiteral("a")));
    ASSERT_TRUE(allDone());
    // Drops the first session while the queue is idle. Nothing is reconnected until the next item
    // needs the slot.
    fake.all().constFirst()->drop();
    q.enqueueDownload(remote(QStringLiteral("b")), local(QStringLiteral("b")));
    ASSERT_TRUE(allDone());
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::made), 2);
    // Both lines say connection 1: the number belongs to the slot, and the new session takes the
    // old one's place.
    EXPECT_EQ(log.messages(QStringLiteral("transmit")).filter(QStringLiteral("Transfer connection")),
              (QStringList{"Transfer connection 1 open to files.example",
                           "Transfer connection 1 open to files.example"}));
    const QStringList finishedLines =
        log.messages(QStringLiteral("transmit")).filter(QStringLiteral("Transfer finished: "));
    ASSERT_EQ(finishedLines.size(), 2);
    // Start and end of the line are checked; the part between them is left open.
    EXPECT_TRUE(finishedLines[0].startsWith(QStringLiteral("Transfer finished: a (")));
    EXPECT_TRUE(finishedLines[0].endsWith(QStringLiteral(", method unknown)")))
        << finishedLines[0].toStdString();
}

TEST_F(TransferQueueTest, SlotsLentToALargeDownloadComeBackWhetherItRanOrItsConnectionFailed) {
    fake.server->wrongPassword = true;
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    // A size right at the threshold from which a download may borrow further slots for its pieces.
    const QUuid big = q.enqueueDownload(remote(QStringLiteral("big"), TransferQueue::parallelPiecesFrom),
                                        local(QStringLiteral("big")));
    ASSERT_TRUE(allDone());
    EXPECT_EQ(item(big).state.kind, Case::failed);
    // The failed connect must also hand back the slots that were lent to the download.
    for (const TransferQueue::Slot &slot : q.connectionSlots())
        EXPECT_FALSE(slot.inUse);

    fake.server->wrongPassword = false;
    const QUuid again = q.enqueueDownload(remote(QStringLiteral("big"), TransferQueue::parallelPiecesFrom),
                                          local(QStringLiteral("again")));
    ASSERT_TRUE(allDone());
    EXPECT_EQ(item(again).state.kind, Case::finished) << "a session that can't read pieces downloads whole";
    for (const TransferQueue::Slot &slot : q.connectionSlots())
        EXPECT_FALSE(slot.inUse);
    for (int n = 1; n <= 4; ++n)
        q.enqueueDownload(remote(QString::number(n)), local(QString::number(n)));
    // Read straight after the enqueue calls, before the event loop can report an end. One slot
    // still lent out would leave at most three running.
    EXPECT_EQ(q.runningIds().size(), 4) << "no lent slot still counts against the limit";
    ASSERT_TRUE(allDone());
}

TEST_F(TransferQueueTest, LoweringFilesAtOnceStopsFurtherStartsButRemovesNoSlot) {
    fake.server->holdTransfers = true;
    TransferQueue &q = makeQueue(TransferConcurrency::four);
    for (int n = 1; n <= 6; ++n)
        q.enqueueDownload(remote(QString::number(n)), local(QString::number(n)));
    ASSERT_TRUE(EventLoopWait::until([&] { return started() == 4; }));
    // Changes the shared setting while four transfers run. They are not interrupted; the new limit
    // applies when the next start is considered.
    TransferConcurrencies::setCurrent(*defaults, TransferConcurrency::one);
    // Three of the four end and one stays held. That one fills the new limit of one, so items five
    // and six must keep waiting.
    fake.server->release(3);
    ASSERT_TRUE(EventLoopWait::until([&] { return q.runningIds().size() == 1; }));
    EventLoopWait::settle();
    EXPECT_EQ(started(), 4);
    // The idle slots stay, although just one may be used at a time now.
    EXPECT_EQ(q.connectionSlots().size(), 4);
    fake.server->release(1000);
    ASSERT_TRUE(allDone());
}

} // namespace

namespace {

// Without a reader of its own the queue connects with the secret the credential store holds for
// the site's login method.
TEST(TransferQueueSecretTest, TheStoredSecretOfTheSitesMethodIsUsed) {
    auto keyring = std::make_shared<FakePasswordStore>();
    // The password store is shared by the whole process, so it is set here and taken out again at
    // the end of the test.
    CredentialStore::setPasswordStore(keyring);
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    QTemporaryDir dir;
    for (const auto method : {TransferSite::AuthMethod::password, TransferSite::AuthMethod::privateKey}) {
        // A new fake for each method, so its list of secrets holds nothing from the round before.
        FakeTransfer::Factory fake;
        const TransferSite site(QUuid::createUuid(), QStringLiteral("s"), TransferProtocolKind::sftp,
                                QStringLiteral("h"), 22, QStringLiteral("u"), method, QString(), QString());
        // Both secrets are stored for the site in each round. The right one can then be found only
        // by the login method, not because it is the only one there.
        ASSERT_TRUE(
            CredentialStore::setSecret(QStringLiteral("pw"), site.id, CredentialStore::Purpose::password));
        ASSERT_TRUE(CredentialStore::setSecret(QStringLiteral("phrase"), site.id,
                                               CredentialStore::Purpose::keyPassphrase));
        // Built without the reader argument, unlike the fixture's queues, so the secret has to
        // come from the credential store.
        TransferQueue q(site, defaults, fake.maker());
        RemoteFile f;
        f.name = QStringLiteral("a");
        f.path = QStringLiteral("/a");
        q.enqueueDownload(f, dir.filePath(QStringLiteral("a")));
        // Queue and fake are local to the loop body, so the run must be over before the round
        // ends.
        ASSERT_TRUE(EventLoopWait::until([&] { return q.activeCount() == 0 && q.runningIds().isEmpty(); }));
        EXPECT_EQ(fake.server->list(&FakeTransfer::Server::secretsSeen),
                  QStringList{method == TransferSite::AuthMethod::password ? QStringLiteral("pw")
                                                                           : QStringLiteral("phrase")});
    }
    CredentialStore::setPasswordStore(nullptr);
}

} // namespace
