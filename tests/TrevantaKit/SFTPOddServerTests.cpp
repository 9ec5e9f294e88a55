// SFTPSession against an SFTP server that misbehaves on purpose (FakeSftpServer.cpp), run by a real sshd.
#include "KeyLoginSite.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

QByteArray pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return data;
}

using TestFiles::readFile;

class OddServer {
public:
    explicit OddServer(const char *mode) {
        SshServer::Options options;
        options.sftpServerCommand = {QStringLiteral(TREVANTA_FAKE_SFTP_SERVER), QString::fromLatin1(mode)};
        server = std::make_unique<SshServer>(options);
    }

    bool start() {
        if (!server->start())
            return false;
        key = server->makeClientKey(QStringLiteral("k"), QStringLiteral("ed25519"));
        return !key.isEmpty();
    }

    std::unique_ptr<SFTPSession> session() {
        auto s = std::make_unique<SFTPSession>(keyLoginSite(*server, key));
        s->connect(std::nullopt);
        return s;
    }

    QString data(const QString &name) const { return server->dataFolder() + QLatin1Char('/') + name; }

    std::unique_ptr<SshServer> server;
    QString key;
};

#define START_ODD_SERVER_OR_SKIP(odd)                                                                        \
    do {                                                                                                     \
        if (!(odd).start())                                                                                  \
            GTEST_SKIP() << "no test SSH server: " << (odd).server->reason().toStdString();                  \
    } while (0)

class SFTPOddServerTest : public TempHomeTest {};

TEST_F(SFTPOddServerTest, ShortReadsWithAKnownSizeAreCompleted) {
    OddServer odd("short-reads");
    START_ODD_SERVER_OR_SKIP(odd);
    const QByteArray content = pattern(100001);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("f.bin")), content));
    auto session = odd.session();
    session->setRequestsInFlight(4);
    QList<TransferProgress> reports;
    session->download(odd.data(QStringLiteral("f.bin")), home.filePath(QStringLiteral("f.bin")),
                      [&](const TransferProgress &p) { reports.append(p); });
    EXPECT_TRUE(readFile(home.filePath(QStringLiteral("f.bin"))) == content);
    ASSERT_FALSE(reports.isEmpty());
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
    EXPECT_EQ(reports.first(), (TransferProgress{QStringLiteral("g.bin"), 1000, 0, 1}));
    EXPECT_EQ(reports.last(), (TransferProgress{QStringLiteral("g.bin"), 70000, 70000, std::nullopt}));
}

TEST_F(SFTPOddServerTest, WithoutPosixRenameTheOldFileMovesAsideAndIsRemoved) {
    OddServer odd("plain");
    START_ODD_SERVER_OR_SKIP(odd);
    ASSERT_TRUE(TestFiles::tryWriteFile(odd.data(QStringLiteral("t.txt")), "old"));
    ASSERT_TRUE(TestFiles::tryWriteFile(home.filePath(QStringLiteral("t.txt")), "new"));
    auto session = odd.session();
    EXPECT_FALSE(session->serverSupportsPosixRename());
    session->upload(home.filePath(QStringLiteral("t.txt")), odd.data(QStringLiteral("t.txt")));
    EXPECT_EQ(readFile(odd.data(QStringLiteral("t.txt"))), QByteArray("new"));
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
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("malformed")));
    }
    EXPECT_EQ(session->startDirectory(), QStringLiteral("/"));
}

} // namespace
