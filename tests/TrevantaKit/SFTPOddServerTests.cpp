// SFTPSession against an SFTP server that misbehaves on purpose (FakeSftpServer.cpp), run by a real sshd.
#include "ErrorOf.h"
#include "KeyLoginSite.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/Backends/SFTPPipeline.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

// Each byte depends on its offset, so a block written at the wrong place shows. The i / 7 term
// breaks the period of 256: byte 256 is 0 + 36, not 0 again. The sequence repeats after 896 bytes,
// which the 1,000-byte reads don't line up with.
QByteArray pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return data;
}

using TestFiles::readFile;

// Runs a real sshd whose SFTP service is the fake server program, started with the name of its
// misbehaviour and the path of the marker file. start() must succeed before session() is called,
// since it makes the key that session() logs in with.
class OddServer {
public:
    explicit OddServer(const char *mode) {
        SshServer::Options options;
        options.sftpServerCommand = {QStringLiteral(TREVANTA_FAKE_SFTP_SERVER), QString::fromLatin1(mode),
                                     marker()};
        server = std::make_unique<SshServer>(options);
    }

    // The file the server writes when it falls silent, or its count of reads.
    QString marker() const { return markers.filePath(QStringLiteral("marker")); }
    QByteArray markerText() const { return readFile(marker()); }

    // False for any of three causes: the server didn't start, no client key could be made, or its
    // host keys weren't recorded. The tests are then skipped, not failed.
    bool start() {
        if (!server->start())
            return false;
        key = server->makeClientKey(QStringLiteral("k"), QStringLiteral("ed25519"));
        return !key.isEmpty() && recordHostKeysOf(*server);
    }

    // The caller owns the session. The tests declare it after the OddServer, so it is destroyed
    // while the server still runs.
    std::unique_ptr<SFTPSession> session() {
        auto s = std::make_unique<SFTPSession>(keyLoginSite(*server, key));
        s->connect(std::nullopt);
        return s;
    }

    QString data(const QString &name) const { return server->dataFolder() + QLatin1Char('/') + name; }

    // Declared before the server so that it is destroyed after it: the folder of the marker file
    // outlasts the server object.
    QTemporaryDir markers;
    std::unique_ptr<SshServer> server;
    QString key;
};

// Cancels the token once the server has fallen silent (it leaves its marker file then).
class CancelWhenSilent {
public:
    // The thread holds its own copies of the path and the token, so it doesn't refer back to the
    // OddServer. Cancelling the copy has to reach the transfer through the token the test passed
    // to it.
    CancelWhenSilent(const OddServer &odd, CancelToken token)
        : thread_([path = odd.marker(), token] {
              // Waits at most 3000 times 10 ms, about 30 s, and then cancels anyway, so a server
              // that never falls silent can't hang the test.
              for (int i = 0; i < 3000 && !QFileInfo::exists(path); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              token.cancel();
          }) {}
    // Destroying a thread that is still joinable ends the program, so the end of the object's
    // scope waits for the cancel to be done.
    ~CancelWhenSilent() { thread_.join(); }

private:
    std::thread thread_;
};

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in, and
// that must be the test itself. The do-while makes it a single statement.
#define START_ODD_SERVER_OR_SKIP(odd)                                                                        \
    do {                                                                                                     \
        if (!(odd).start())                                                                                  \
            GTEST_SKIP() << "no test SSH server: " << (odd).server->reason().toStdString();                  \
    } while (0)

class SFTPOddServerTest : public TempHomeTest {};

TEST_F(SFTPOddServerTest, ShortReadsWithAKnownSizeAreCompleted) {
    OddServer odd("short-reads");
    START_ODD_SERVER_OR_SKIP(odd);
    // An odd length, so the file doesn't divide evenly into blocks and its end needs a shorter
    // read than the others.
    const QByteArray content = pattern(100001);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("f.bin")), content));
    auto session = odd.session();
    session->setRequestsInFlight(4);
    QList<TransferProgress> reports;
    session->download(odd.data(QStringLiteral("f.bin")), home.filePath(QStringLiteral("f.bin")),
                      [&](const TransferProgress &p) { reports.append(p); });
    EXPECT_TRUE(readFile(home.filePath(QStringLiteral("f.bin"))) == content);
    ASSERT_FALSE(reports.isEmpty());
    // Reports during the transfer carry the number of parallel requests; the final one carries
    // none, as the last check shows.
    EXPECT_EQ(reports.first().parallelRequests, 4);
    EXPECT_EQ(reports.first().totalBytes, content.size());
    EXPECT_EQ(reports.last(),
              (TransferProgress{QStringLiteral("f.bin"), content.size(), content.size(), std::nullopt}));
}

TEST_F(SFTPOddServerTest, ShortReadsWithoutASizeReadOnUntilTheEnd) {
    OddServer odd("short-no-size");
    START_ODD_SERVER_OR_SKIP(odd);
    const QByteArray content = pattern(70000);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("g.bin")), content));
    auto session = odd.session();
    QList<TransferProgress> reports;
    session->download(odd.data(QStringLiteral("g.bin")), home.filePath(QStringLiteral("g.bin")),
                      [&](const TransferProgress &p) { reports.append(p); });
    EXPECT_TRUE(readFile(home.filePath(QStringLiteral("g.bin"))) == content);
    ASSERT_EQ(reports.size(), 71); // seventy reads of 1,000 bytes, then the final report
    // A total of 0 stands for an unknown size, and the reads go one at a time, since where the
    // file ends isn't known. The final report gives the number of bytes received as the total.
    EXPECT_EQ(reports.first(), (TransferProgress{QStringLiteral("g.bin"), 1000, 0, 1}));
    EXPECT_EQ(reports.last(), (TransferProgress{QStringLiteral("g.bin"), 70000, 70000, std::nullopt}));
}

TEST_F(SFTPOddServerTest, WithoutPosixRenameTheOldFileMovesAsideAndIsRemoved) {
    OddServer odd("plain");
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("t.txt")), "old"));
    ASSERT_TRUE(TestFiles::tryWriteFile(home.filePath(QStringLiteral("t.txt")), "new"));
    auto session = odd.session();
    // Confirms that this mode takes the path meant here: a plain SFTP rename isn't expected to
    // replace an existing target, so the old file has to be moved out of the way first.
    EXPECT_FALSE(session->serverSupportsPosixRename());
    session->upload(home.filePath(QStringLiteral("t.txt")), odd.data(QStringLiteral("t.txt")));
    EXPECT_EQ(readFile(odd.data(QStringLiteral("t.txt"))), QByteArray("new"));
    // With hidden files listed too, a single name shows that neither the temporary upload nor the
    // old file moved aside was left behind.
    EXPECT_EQ(QDir(odd.server->dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.txt"});
}

TEST_F(SFTPOddServerTest, AFailedReplacementPutsTheOldFileBack) {
    OddServer odd("temp-rename-fails");
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("t.txt")), "old"));
    ASSERT_TRUE(TestFiles::tryWriteFile(home.filePath(QStringLiteral("t.txt")), "new"));
    auto session = odd.session();
    try {
        session->upload(home.filePath(QStringLiteral("t.txt")), odd.data(QStringLiteral("t.txt")));
        ADD_FAILURE() << "the upload succeeded";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("SSH_FX_PERMISSION_DENIED"));
        // The error names the file the user asked for, not the temporary one whose rename was
        // refused.
        EXPECT_EQ(e.path(), odd.data(QStringLiteral("t.txt")));
    }
    // The target still holds the old file; only the finished temporary file is left beside it.
    EXPECT_EQ(readFile(odd.data(QStringLiteral("t.txt"))), QByteArray("old"));
    EXPECT_EQ(QDir(odd.server->dataFolder()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"t.txt", "t.txt.temp"}));
}

TEST_F(SFTPOddServerTest, AnImpossiblePacketLengthFailsCleanly) {
    OddServer odd("huge-packet");
    START_ODD_SERVER_OR_SKIP(odd);
    auto session = odd.session();
    try {
        session->list(QStringLiteral("/"));
        ADD_FAILURE() << "the listing succeeded";
    } catch (const TransferError &e) {
        // The bad length must come out as a TransferError. Any other exception would pass this
        // handler and fail the test.
        EXPECT_EQ(e.errorCase(), TransferError::Case::underlying);
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("impossible length")));
    }
}

TEST_F(SFTPOddServerTest, AListingThatPromisesTooMuchFailsCleanly) {
    OddServer odd("bad-listing");
    START_ODD_SERVER_OR_SKIP(odd);
    auto session = odd.session();
    try {
        session->list(QStringLiteral("/"));
        ADD_FAILURE() << "the listing succeeded";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.errorCase(), TransferError::Case::underlying);
        // Here the packet arrives, but what it says it contains doesn't fit its content, so the
        // error speaks of a malformed answer and not of a bad length.
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("malformed")));
    }
    EXPECT_EQ(session->startDirectory(), QStringLiteral("/"));
}

// ---- a server whose size and end-of-file answers don't add up --------------------------------

TEST_F(SFTPOddServerTest, AFileThatShrankEndsWhereItsDataEndsButASizeThatStaysIsAnError) {
    // The same content serves both halves. The server first gives its size as 70000 + 50000 =
    // 120000 bytes; what it says when asked again decides between success and an error.
    const QByteArray content = pattern(70000);
    {
        OddServer odd("shrinking"); // the size drops to the real one when asked again
        START_ODD_SERVER_OR_SKIP(odd);
        ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("s.bin")), content));
        auto session = odd.session();
        QList<TransferProgress> reports;
        session->download(odd.data(QStringLiteral("s.bin")), home.filePath(QStringLiteral("s.bin")),
                          [&](const TransferProgress &p) { reports.append(p); });
        EXPECT_TRUE(readFile(home.filePath(QStringLiteral("s.bin"))) == content);
        ASSERT_FALSE(reports.isEmpty());
        // The transferred count is the true 70000, while the total stays at the 120000 announced
        // at the start, so a finished download may end below its total.
        EXPECT_EQ(reports.last(), (TransferProgress{QStringLiteral("s.bin"), content.size(),
                                                    content.size() + 50000, std::nullopt}));
    }
    {
        OddServer odd("size-too-large");
        START_ODD_SERVER_OR_SKIP(odd);
        ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("s.bin")), content));
        auto session = odd.session();
        const QString local = home.filePath(QStringLiteral("t.bin"));
        auto error = errorOf([&] { session->download(odd.data(QStringLiteral("s.bin")), local); });
        ASSERT_TRUE(error);
        // The size is still 120000 after the data ended at 70000, so the missing bytes count as
        // lost and no file is kept under either name.
        EXPECT_TRUE(error->errorDescription().endsWith(QStringLiteral("but gives its size as 120000 bytes")))
            << error->errorDescription().toStdString();
        EXPECT_FALSE(QFileInfo::exists(local));
        EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
    }
}

TEST_F(SFTPOddServerTest, AHugeSizeWithNoDataBehindItAsksNoFurther) {
    OddServer odd("lying-size");
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("h.bin")), "a few bytes"));
    auto session = odd.session();
    session->setRequestsInFlight(16);
    const QString local = home.filePath(QStringLiteral("h.bin"));
    auto error = errorOf([&] { session->download(odd.data(QStringLiteral("h.bin")), local); });
    ASSERT_TRUE(error);
    // The number is 2 to the power of 62, so going through the whole announced range read by read
    // would practically never end.
    EXPECT_EQ(error->errorDescription(), QStringLiteral("the server reported the end of the file at byte 0 "
                                                        "but gives its size as 4611686018427387904 bytes"));
    // One window of reads, no more.
    EXPECT_LE(odd.markerText().toInt(), 16);
    // The lower bound also catches a marker that is missing or unreadable, as toInt() gives 0 for
    // text that isn't a number.
    EXPECT_GE(odd.markerText().toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
}

TEST_F(SFTPOddServerTest, AnEndOfFileFollowedByDataIsAnErrorNotAHole) {
    OddServer odd("eof-then-data");
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("e.bin")), pattern(100000)));
    const QString local = home.filePath(QStringLiteral("e.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "previous"));
    auto session = odd.session();
    // With a window of 1 no other read is under way when the end is reported. With 64, later reads
    // are already sent and their data arrives after it. Both rounds use one session, so the second
    // also needs the first failure to have left it usable.
    for (const int window : {1, 64}) {
        session->setRequestsInFlight(window);
        auto error = errorOf([&] { session->download(odd.data(QStringLiteral("e.bin")), local); });
        ASSERT_TRUE(error) << window;
        EXPECT_EQ(error->errorCase(), TransferError::Case::underlying) << window;
        EXPECT_TRUE(error->errorDescription().contains(QStringLiteral("end of the file at byte 0")))
            << error->errorDescription().toStdString();
        // The file from before keeps its content, because a failed download never takes over the
        // final name.
        EXPECT_EQ(readFile(local), QByteArray("previous"));
        EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
    }
    // The stream stayed in step: the session goes on working.
    EXPECT_EQ(session->startDirectory(), QStringLiteral("/"));
}

// ---- a server that stops answering -----------------------------------------------------------

TEST_F(SFTPOddServerTest, ASilentServerFailsTheConnectWithinItsTimeLimit) {
    OddServer odd("silent");
    START_ODD_SERVER_OR_SKIP(odd);
    // The limit covers the whole connect, the wait for the SFTP service included. It leaves room for
    // the login itself on a loaded machine (several seconds there), so that only the silent service
    // can use it up; the reply limit, which a wait without the connect limit would take, is far longer.
    constexpr qint64 kLimitSeconds = 20;
    TransferSite site = keyLoginSite(*odd.server, odd.key);
    site.connectionTimeout = kLimitSeconds;
    // Built by hand because odd.session() connects at once, and here the failing connect is what
    // is measured.
    SFTPSession session(site);
    // Ten minutes, in milliseconds. If this limit applied to the connect instead of the site's,
    // the wait would go far past the bound checked below.
    session.setReplyTimeout(600000);
    QElapsedTimer elapsed;
    elapsed.start();
    auto error = errorOf([&] { session.connect(std::nullopt); });
    // The bound is (20 + 60) * 1000 = 80000 ms: a minute of slack for a slow machine, yet well
    // under the ten-minute reply limit.
    EXPECT_LT(elapsed.elapsed(), (kLimitSeconds + 60) * 1000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TransferError::Case::sessionFailed);
    EXPECT_EQ(
        error->errorDescription(),
        QStringLiteral("SFTP session failed \u2014 the server's SFTP service didn't answer within 20 s"))
        << error->errorDescription().toStdString();
    EXPECT_FALSE(session.isConnected());
}

TEST_F(SFTPOddServerTest, AListingFromASilentServerGivesUpAndClosesTheChannel) {
    OddServer odd("silent-after-0");
    START_ODD_SERVER_OR_SKIP(odd);
    auto session = odd.session();
    // One second, in milliseconds, which the error text repeats as "1 s".
    session->setReplyTimeout(1000);
    auto error = errorOf([&] { session->list(QStringLiteral("/")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TransferError::Case::underlying);
    EXPECT_EQ(error->errorDescription(),
              QStringLiteral("the server stopped answering (no reply within 1 s)"));
    // The channel is gone: the next request fails at once instead of waiting again.
    auto next = errorOf([&] { session->list(QStringLiteral("/")); });
    ASSERT_TRUE(next);
    // The different text shows that the second request didn't wait for a reply: after a timeout a
    // late answer could be taken for that of a newer request, so the channel isn't used again.
    EXPECT_EQ(next->errorDescription(), QStringLiteral("the SFTP channel is closed"));
    // startDirectory() still gives "/" after the channel is closed, and doesn't throw.
    EXPECT_EQ(session->startDirectory(), QStringLiteral("/"));
}

TEST_F(SFTPOddServerTest, ADownloadFromAServerThatFallsSilentTimesOut) {
    OddServer odd("silent-after-2"); // the open and the attributes are answered, no read is
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("d.bin")), pattern(300000)));
    const QString local = home.filePath(QStringLiteral("d.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "previous"));
    auto session = odd.session();
    session->setReplyTimeout(1000);
    auto error = errorOf([&] { session->download(odd.data(QStringLiteral("d.bin")), local); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TransferError::Case::underlying);
    // Only the start of the text is compared, so the stated time may be worded differently here
    // than for a listing.
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("the server stopped answering")));
    EXPECT_EQ(readFile(local), QByteArray("previous"));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
}

TEST_F(SFTPOddServerTest, CancellingTransfersWhileTheServerIsSilentReturns) {
    const QByteArray content = pattern(4 * 1024 * 1024);
    {
        OddServer odd("silent-after-2");
        START_ODD_SERVER_OR_SKIP(odd);
        ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("d.bin")), content));
        const QString local = home.filePath(QStringLiteral("d.bin"));
        ASSERT_TRUE(TestFiles::tryWriteFile(local, "previous"));
        auto session = odd.session();
        CancelToken cancel;
        // Declared outside the block, so that it can be checked after the block's end has joined
        // the cancelling thread.
        std::optional<TransferError> error;
        {
            CancelWhenSilent canceller(odd, cancel);
            // No short reply limit is set in this test, so it is the cancel that should end the
            // wait; the check for the case cancelled tells the two apart.
            error = errorOf([&] { session->download(odd.data(QStringLiteral("d.bin")), local, {}, cancel); });
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TransferError::Case::cancelled);
        EXPECT_EQ(readFile(local), QByteArray("previous"));
        EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
    }
    {
        OddServer odd("silent-after-1"); // the temporary file is opened, no write is acknowledged
        START_ODD_SERVER_OR_SKIP(odd);
        const QString source = home.filePath(QStringLiteral("u.bin"));
        ASSERT_TRUE(TestFiles::tryWriteFile(source, content));
        ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("u.bin")), "keep me"));
        auto session = odd.session();
        CancelToken cancel;
        std::optional<TransferError> error;
        {
            CancelWhenSilent canceller(odd, cancel);
            error = errorOf([&] { session->upload(source, odd.data(QStringLiteral("u.bin")), {}, cancel); });
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TransferError::Case::cancelled);
        // The upload goes to a temporary name first, so cancelling it halfway leaves the file
        // under the final name as it was.
        EXPECT_EQ(readFile(odd.data(QStringLiteral("u.bin"))), QByteArray("keep me"));
    }
}

// ---- a server that answers a window of requests out of order -----------------------------------

// SFTP answers carry the id of their request, and a server may answer in any order: every look and
// every deletion is matched to its own path by that id, whatever order the answers come in.
TEST_F(SFTPOddServerTest, LooksAndDeletionsOutOfOrderEachAnswerTheirOwnPath) {
    OddServer odd("out-of-order");
    START_ODD_SERVER_OR_SKIP(odd);
    // Files of sizes all different, names with nothing there, a folder and a link between them.
    QStringList paths;
    // Runs parallel to paths: the expected size of a regular file, or nullopt for a missing name,
    // the folder and the link.
    QList<std::optional<qint64>> sizes;
    for (int i = 0; i < 29; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        paths << odd.data(name);
        // Leaves out 3, 8, 13, 18, 23 and 28, so six of the 29 names have nothing behind them and
        // 23 have a file.
        if (i % 5 == 3) {
            sizes << std::nullopt;
            continue;
        }
        ASSERT_TRUE(TestFiles::tryWriteFile(paths.last(), pattern(100 + i * 7)));
        // Sizes go 100, 107, 114 and so on up to 289, all different, so an answer given to the
        // wrong path shows as a wrong size.
        sizes << 100 + i * 7;
    }
    const QString folder = odd.data(QStringLiteral("folder"));
    const QString link = odd.data(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(paths.first(), link));
    // Both lists get the insertion at the same index, which keeps them in step. With the folder
    // and the link there are 31 paths.
    paths.insert(11, folder);
    sizes.insert(11, std::nullopt);
    paths.insert(20, link);
    sizes.insert(20, std::nullopt);

    auto session = odd.session();
    // One request at a time, then a few, then a window larger than the 31 paths, so that all of
    // them can be under way together.
    for (const int window : {1, 5, 64}) {
        SCOPED_TRACE(window);
        session->setRequestsInFlight(window);
        const QList<SFTPPipeline::LinkStatus> looks = session->linkStatuses(paths);
        ASSERT_EQ(looks.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths.at(i).toStdString());
            // A name with nothing there isn't a failure: it comes back with neither a failure nor
            // an entry.
            EXPECT_FALSE(looks.at(i).failure);
            if (paths.at(i) == folder || paths.at(i) == link) {
                // Reading the kind of an empty entry would be undefined, so the loop records the
                // failure and goes on to the next path.
                if (!looks.at(i).entry) {
                    ADD_FAILURE() << "told there is nothing";
                    continue;
                }
                // The link points at f00.bin, a regular file, so the kind symlink shows that the
                // look doesn't follow links.
                EXPECT_EQ(looks.at(i).entry->kind,
                          paths.at(i) == folder ? RemoteFile::Kind::directory : RemoteFile::Kind::symlink);
                continue;
            }
            EXPECT_EQ(looks.at(i).entry.has_value(), sizes.at(i).has_value());
            if (sizes.at(i) && looks.at(i).entry) {
                EXPECT_EQ(looks.at(i).entry->size, *sizes.at(i));
                EXPECT_EQ(looks.at(i).entry->kind, RemoteFile::Kind::file);
                EXPECT_EQ(looks.at(i).entry->path, paths.at(i));
            }
        }
    }

    // Each deletion's answer is its own: what was there went, and each refusal names its own path.
    session->setRequestsInFlight(64);
    // One slot for each path, in the order given, empty where the deletion worked. A refused path
    // neither throws here nor stops the others.
    const QList<std::exception_ptr> failures = session->deleteFilesExactly(paths);
    ASSERT_EQ(failures.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        SCOPED_TRACE(path.toStdString());
        // The 23 files and the link can go; the folder and the six missing names are refused.
        const bool removable = sizes.at(i).has_value() || path == link;
        EXPECT_EQ(!failures.at(i), removable);
        // exists() follows links, and the link's target f00.bin is deleted in the same batch.
        // Without isSymLink() a link that was left behind would count as gone.
        EXPECT_EQ(QFileInfo(path).isSymLink() || QFileInfo::exists(path), path == folder);
        if (!failures.at(i))
            continue;
        try {
            std::rethrow_exception(failures.at(i));
        } catch (const TransferError &e) {
            EXPECT_EQ(e.path(), path);
            // The two refusals differ: the folder is there but can't be removed as a file, while
            // the other names don't exist at all.
            EXPECT_EQ(e.code(), path == folder ? QStringLiteral("SSH_FX_FAILURE")
                                               : QStringLiteral("SSH_FX_NO_SUCH_FILE"));
        } catch (...) {
            ADD_FAILURE() << "not a TransferError";
        }
    }
}

} // namespace
