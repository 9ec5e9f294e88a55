// Where a download's bytes go on the way to its final name: a failing disk, an older copy under the
// final name, and second names left behind by a process that died. Against the real OpenSSH server.
#include "KeyLoginSite.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/ChunkedDownload.h"
#include "TrevantaKit/LocalReplacement.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

using namespace TrevantaKit;
using TestFiles::readFile;

namespace {

// The fixed seed makes the bytes the same on each run, and callers use different seeds where two
// contents must differ. The array may start uninitialized because the loop writes all of it.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.generate() & 0xFF);
    return data;
}

// Entries of a folder other than the ones named.
QStringList othersIn(const QString &folder, const QStringList &expected) {
    // Hidden is needed to see names that begin with a dot, and System to see links whose target is
    // gone. An expected name that is missing goes unnoticed here, so a caller that needs it must
    // check for it separately.
    QStringList found =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : expected)
        found.removeAll(name);
    return found;
}

// Files larger than the limit can't be written by this process while it lasts: writes past it fail
// with EFBIG ("File too large"), as on a full disk, and the signal that would end the process is
// ignored.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not for one file or thread, so anything else that
    // writes large files must be done before this is constructed or after it is destroyed.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // SIGXFSZ ends the process by default. It is ignored before the limit drops, so that a
        // write past the limit returns EFBIG instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Just the soft limit is lowered. A process may raise that again up to its hard limit
        // without privileges, which the destructor relies on.
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undone in reverse: the limit is lifted first, so no write can meet the old signal handling
    // while the limit is still low.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy's destructor would lift the limit while the first object still counts on it.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

// SetUp() has to fill in the key, the host keys and the folder before connectedSession() or
// local() is used. data() names a file on the server's side, local() one in the folder that
// downloads go to.
class SFTPDownloadPlacementTest : public TempHomeTest {
protected:
    void SetUp() override {
        START_SSH_SERVER_OR_SKIP(server);
        keyPath = server.makeClientKey(QStringLiteral("ed25519"), QStringLiteral("ed25519"));
        ASSERT_FALSE(keyPath.isEmpty()) << server.reason().toStdString();
        ASSERT_TRUE(recordHostKeysOf(server));
        folder = home.filePath(QStringLiteral("downloads"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Each call opens a connection of its own under a new site id. The pointer is shared because
    // ChunkedDownload::run() takes its sessions that way.
    std::shared_ptr<SFTPSession> connectedSession() {
        auto session = std::make_shared<SFTPSession>(
            TransferSite(QUuid::createUuid(), QStringLiteral("test"), TransferProtocolKind::sftp,
                         server.host(), server.port(), server.userName(),
                         TransferSite::AuthMethod::privateKey, keyPath, QString(), kRoomyConnectSeconds));
        session->connect(std::nullopt);
        return session;
    }

    QString data(const QString &name) const { return server.dataFolder() + QLatin1Char('/') + name; }
    QString local(const QString &name) const { return folder + QLatin1Char('/') + name; }

    SshServer server;
    QString keyPath;
    QString folder;
};

// ---- a write that fails --------------------------------------------------------------------

struct WriteFailureCase {
    const char *label;
    qsizetype size;
    // Smaller than size in all the cases below, so the write is bound to fail partway: 700 KiB
    // against a limit of 64 KiB, for example.
    rlim_t limit;
    bool overOldCopy;
    bool inPieces; // over two connections at once
};

class SFTPWriteFailureTest : public SFTPDownloadPlacementTest,
                             public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(SFTPWriteFailureTest, StopsTheDownloadWithTheErrorAndLeavesNoFile) {
    const WriteFailureCase c = GetParam();
    // The source is itself larger than the limit, so this process has to write it before the limit
    // is set.
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("f.bin")), randomBytes(c.size, 7)));
    const QByteArray old("the copy from last time");
    const QString target = local(QStringLiteral("f.bin"));
    if (c.overOldCopy) {
        ASSERT_TRUE(TestFiles::tryWriteFile(target, old));
    }
    auto session = connectedSession();
    auto second = c.inPieces ? connectedSession() : nullptr;

    std::optional<TransferError> failure;
    bool succeeded = false;
    {
        // The block ends the limit before the checks, since the second download at the end must be
        // able to write the whole file.
        FileSizeLimit limit(c.limit);
        ASSERT_TRUE(limit.ok());
        try {
            if (c.inPieces) {
                QList<ChunkedDownload::Helper> helpers;
                // Besides the two sessions there is no further connection to be had: the callback
                // returns an empty pointer.
                ChunkedDownload::run(
                    session, {second}, [] { return std::shared_ptr<TransferSession>(); },
                    data(QStringLiteral("f.bin")), target, 16, {}, CancelToken(), &helpers);
            } else {
                session->download(data(QStringLiteral("f.bin")), target);
            }
            // Reached only when nothing was thrown. An exception other than TransferError isn't
            // caught here and fails the test by itself.
            succeeded = true;
        } catch (const TransferError &e) {
            failure = e;
        }
    }
    ASSERT_FALSE(succeeded) << "a download whose file couldn't be written was reported done";
    ASSERT_TRUE(failure);
    // The user is to see the system's own reason for the failed write, not a general message about
    // the transfer.
    EXPECT_EQ(failure->errorDescription(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    if (c.overOldCopy)
        EXPECT_EQ(readFile(target), old);
    else
        EXPECT_FALSE(QFileInfo::exists(target));
    // Second names of an old copy may be removed after the download has returned, so the folder is
    // listed only after this wait of at most ten seconds.
    EXPECT_TRUE(LocalReplacement::waitUntilRetired(10000));
    EXPECT_EQ(othersIn(folder, c.overOldCopy ? QStringList{QStringLiteral("f.bin")} : QStringList{}),
              QStringList{});

    // The session is still good for the next download once the disk takes data again.
    session->download(data(QStringLiteral("f.bin")), target);
    EXPECT_EQ(QFileInfo(target).size(), c.size);
}

// The label becomes part of the test's name, so it must be unique in the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SFTPWriteFailureTest,
    ::testing::Values(WriteFailureCase{"largeFile", 6 * 1024 * 1024 + 123, 1024 * 1024, false, false},
                      WriteFailureCase{"overAnOldCopy", 6 * 1024 * 1024 + 123, 2 * 1024 * 1024, true, false},
                      WriteFailureCase{"smallFile", 700 * 1024, 64 * 1024, true, false},
                      WriteFailureCase{"inPiecesOverTwoConnections", 40 * 1024 * 1024, 20 * 1024 * 1024, true,
                                       true}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- over an older copy --------------------------------------------------------------------

struct ReplaceCase {
    const char *label;
    qsizetype oldSize;
    bool inPieces;
};

class SFTPReplaceTest : public SFTPDownloadPlacementTest,
                        public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(SFTPReplaceTest, KeepsTheOldCopyUntilTheNewOneIsCompleteAndLeavesNoExtraNames) {
    const ReplaceCase c = GetParam();
    // Both new sizes are larger than any old copy in the cases, and the seeds differ, so a partly
    // overwritten old copy can't pass for either of the two.
    const QByteArray fresh = randomBytes(c.inPieces ? 40 * 1024 * 1024 : 5 * 1024 * 1024 + 17, 11);
    const QByteArray old = randomBytes(c.oldSize, 12);
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("r.bin")), fresh));
    const QString target = local(QStringLiteral("r.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(target, old));
    // 0600 is narrower than what a new file usually gets, so finding it afterwards shows that the
    // mode was carried over.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &before), 0);

    // Every report before the last comes while bytes are still arriving: the old copy must be
    // whole under the final name then, and nothing else may stand there.
    int checked = 0;
    int wrong = 0;
    const ProgressCallback progress = [&](const TransferProgress &p) {
        // By this report the new copy may already stand under the final name, so comparing with
        // the old one would prove nothing.
        if (p.bytesTransferred >= fresh.size())
            return; // the last bytes and the report of the finished download
        // Reports 0, 16, 32 and so on are checked, because each check reads the whole old copy.
        // The counter goes up for the skipped ones too.
        if (checked++ % 16 != 0)
            return;
        if (readFile(target) != old)
            ++wrong;
    };
    auto session = connectedSession();
    if (c.inPieces) {
        auto second = connectedSession();
        QList<ChunkedDownload::Helper> helpers;
        ChunkedDownload::run(
            session, {second}, [] { return std::shared_ptr<TransferSession>(); },
            data(QStringLiteral("r.bin")), target, 16, progress, CancelToken(), &helpers);
    } else {
        session->download(data(QStringLiteral("r.bin")), target, progress);
    }
    // Guards against an empty pass: without reports during the transfer, wrong would be 0 although
    // nothing had been compared.
    EXPECT_GT(checked, 1);
    EXPECT_EQ(wrong, 0) << "the old copy changed before the new one was complete";
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(readFile(target) == fresh);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u) << "the new copy keeps the old one's permissions";
    // The old file still exists while the new one is written, so the two can't have the same inode
    // number. An equal number would mean that the old file was overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino) << "the new copy is a file of its own";

    ASSERT_TRUE(LocalReplacement::waitUntilRetired(10000));
    EXPECT_EQ(othersIn(folder, {QStringLiteral("r.bin")}), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SFTPReplaceTest,
                         ::testing::Values(ReplaceCase{"largeOldCopy", 3 * 1024 * 1024, false},
                                           ReplaceCase{"smallOldCopy", 100, false},
                                           ReplaceCase{"inPieces", 3 * 1024 * 1024, true}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(SFTPDownloadPlacementTest, AnOldCopyThatIsALinkIsReplacedNotFollowed) {
    const QByteArray fresh = randomBytes(2 * 1024 * 1024, 13);
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("l.bin")), fresh));
    const QString outside = home.filePath(QStringLiteral("outside.bin"));
    const QByteArray kept = randomBytes(2 * 1024 * 1024, 14);
    ASSERT_TRUE(TestFiles::tryWriteFile(outside, kept));
    const QString target = local(QStringLiteral("l.bin"));
    // Opening the target for writing would follow this link and change outside.bin, which is why
    // its content is checked below.
    ASSERT_TRUE(QFile::link(outside, target));

    connectedSession()->download(data(QStringLiteral("l.bin")), target);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(readFile(target) == fresh);
    EXPECT_TRUE(readFile(outside) == kept);
    ASSERT_TRUE(LocalReplacement::waitUntilRetired(10000));
    EXPECT_EQ(othersIn(folder, {QStringLiteral("l.bin")}), QStringList{});
}

// ---- second names left by a process that died ------------------------------------------------

TEST_F(SFTPDownloadPlacementTest, LeftoverSecondNamesAreRemovedAndNothingElse) {
    // Thirty-two lowercase hex digits: the form a second name has after its prefix. The
    // replacements below change two digits each and so give further valid names.
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString leftover = QLatin1String(LocalReplacement::retiredPrefix) + hex;
    const QString leftoverToo =
        QLatin1String(LocalReplacement::retiredPrefix) + QString(hex).replace('0', 'f');
    // A process that died between giving the old copy its second name and the rename leaves two
    // names of one file: only the second one goes.
    const QString stillNamed =
        QLatin1String(LocalReplacement::retiredPrefix) + QString(hex).replace('1', 'e');
    ASSERT_TRUE(TestFiles::tryWriteFile(local(leftover), "old copy of a killed download"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local(leftoverToo), randomBytes(2 * 1024 * 1024, 15)));
    ASSERT_TRUE(TestFiles::tryWriteFile(local(QStringLiteral("kept.bin")), "a file of the user's"));
    // A hard link, so both names lead to one inode. Removing the second name must leave the
    // content reachable as kept.bin.
    ASSERT_EQ(::link(QFile::encodeName(local(QStringLiteral("kept.bin"))).constData(),
                     QFile::encodeName(local(stillNamed)).constData()),
              0);

    // Names like it that aren't it, and things under its name that aren't regular files.
    const QString outside = home.filePath(QStringLiteral("outside.txt"));
    ASSERT_TRUE(TestFiles::tryWriteFile(outside, "not ours"));
    const QStringList untouched = {
        QLatin1String(LocalReplacement::retiredPrefix) + hex.left(31),              // too short
        QLatin1String(LocalReplacement::retiredPrefix) + hex + QStringLiteral("0"), // too long
        QLatin1String(LocalReplacement::retiredPrefix) + hex.toUpper(),             // other digits
        QStringLiteral("kestrune-old-") + hex,                                      // no dot
        QStringLiteral("x") + QLatin1String(LocalReplacement::retiredPrefix) + hex, // something before
    };
    for (const QString &name : untouched)
        ASSERT_TRUE(TestFiles::tryWriteFile(local(name), "keep"));
    // This name and the folder's below have the right form, so it is their type alone that must
    // spare them.
    const QString linkName = QLatin1String(LocalReplacement::retiredPrefix) + QString(hex).replace('2', 'd');
    ASSERT_TRUE(QFile::link(outside, local(linkName)));
    const QString folderName =
        QLatin1String(LocalReplacement::retiredPrefix) + QString(hex).replace('3', 'c');
    ASSERT_TRUE(QDir().mkdir(local(folderName)));
    ASSERT_TRUE(TestFiles::tryWriteFile(local(folderName + QStringLiteral("/inside")), "keep"));

    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("n.bin")), "new"));
    // An ordinary download into the same folder is what sets off the removal; the test doesn't
    // call it directly.
    connectedSession()->download(data(QStringLiteral("n.bin")), local(QStringLiteral("n.bin")));
    ASSERT_TRUE(LocalReplacement::waitUntilRetired(10000));

    QStringList expected = untouched;
    expected << QStringLiteral("n.bin") << QStringLiteral("kept.bin") << linkName << folderName;
    // Checks that nothing extra is left, which covers the three second names; the loop after it
    // checks that nothing expected is missing.
    EXPECT_EQ(othersIn(folder, expected), QStringList{});
    for (const QString &name : expected)
        EXPECT_TRUE(QFileInfo(local(name)).isSymLink() || QFileInfo::exists(local(name)))
            << name.toStdString();
    EXPECT_EQ(readFile(local(QStringLiteral("kept.bin"))), QByteArray("a file of the user's"));
    EXPECT_EQ(readFile(outside), QByteArray("not ours"));
    EXPECT_EQ(readFile(local(folderName + QStringLiteral("/inside"))), QByteArray("keep"));
    EXPECT_EQ(readFile(local(QStringLiteral("n.bin"))), QByteArray("new"));
}

} // namespace
