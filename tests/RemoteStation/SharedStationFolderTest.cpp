// Two Backup Station accounts of one group receive into one station folder (setgid, group-writable), each
// through its own forced command behind a real sshd on 127.0.0.1, in either order: every send is placed
// and nothing is lost. An account outside the group can neither hold the placing lock nor read the
// record of which station placed what.
#include "BackupStationAccount.h"
#include "Copy/ArchiveBookkeeping.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Platform/QtProcessRunner.h"
#include "ReceiveTool/WritersRecord.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SSHProcess.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared_station_folder {
namespace {

int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A local group made for the test (root only), removed again when it goes.
class TestGroup {
public:
    TestGroup()
        : name_(
              QStringLiteral("ksg%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))) {}
    ~TestGroup() {
        if (made_)
            runTool(QStringLiteral("/usr/sbin/groupdel"), {name_});
    }
    TestGroup(const TestGroup &) = delete;
    TestGroup &operator=(const TestGroup &) = delete;

    bool create(QString *why) {
        made_ = runTool(QStringLiteral("/usr/sbin/groupadd"), {name_}, why) == 0;
        return made_;
    }
    bool add(const QString &account, QString *why) const {
        return runTool(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-aG"), name_, account}, why) ==
               0;
    }
    QString name() const { return name_; }
    gid_t id() const {
        const group *found = ::getgrnam(name_.toUtf8().constData());
        return found ? found->gr_gid : gid_t(-1);
    }

private:
    QString name_;
    bool made_ = false;
};

// Runs a program as the account, with its own groups only and no override of file permissions.
int runAs(const QString &account, const QString &program, const QStringList &arguments, QString *output) {
    return runTool(QStringLiteral("/usr/bin/setpriv"),
                   QStringList{QStringLiteral("--reuid=") + account, QStringLiteral("--regid=") + account,
                               QStringLiteral("--init-groups"), QStringLiteral("--bounding-set=-all"),
                               QStringLiteral("--"), program} +
                       arguments,
                   output);
}

class TwoAccountsReceiveIntoOneStationFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = BackupStationAccount::stationUnavailableReason())
            GTEST_SKIP() << why->toStdString();
        for (const char *tool : {"/usr/sbin/groupadd", "/usr/sbin/groupdel", "/usr/sbin/usermod",
                                 "/usr/bin/setpriv", "/usr/bin/flock"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                GTEST_SKIP() << tool << " is missing";
        ASSERT_FALSE(BackupStationPairing::receiveToolPath().isEmpty()) << "the receive tool was not built";
        QString why;
        ASSERT_TRUE(group.create(&why)) << why.toStdString();
        for (auto *account : {&first, &second, &outsider})
            ASSERT_TRUE(account->create()) << account->reason().toStdString();
        ASSERT_TRUE(group.add(first.name(), &why)) << why.toStdString();
        ASSERT_TRUE(group.add(second.name(), &why)) << why.toStdString();

        // The archive where every account reaches it; the station folder is the group's to write and
        // every account's to read.
        ASSERT_TRUE(shared.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0711), 0);
        stationFolder = shared.filePath(QStringLiteral("Archive/Studio"));
        ASSERT_TRUE(QDir().mkpath(stationFolder));
        ASSERT_EQ(::chown(QFile::encodeName(stationFolder).constData(), 0, group.id()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(stationFolder).constData(), 02775), 0);
        // Marked by the first pairing; the second account's pairing took the mark it found.
        mark = StationFolderMark::newIdentifier();
        {
            Fd held(::open(QFile::encodeName(stationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(StationFolderMark::writeInto(held.get(), mark));
        }

        SshServer::Options options;
        first.admitTo(options);
        second.admitTo(options);
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        stationKey =
            server->makeClientKey(QStringLiteral("station"), QStringLiteral("ed25519"), QString(), false);
        ASSERT_FALSE(stationKey.isEmpty());
        const QByteArray publicKey = TestFiles::readFile(stationKey + QStringLiteral(".pub")).trimmed();
        for (auto *account : {&first, &second}) {
            const QString helper =
                account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
            TestFiles::writeFile(helper, BackupStationPairing::builtInHelperScript().toUtf8());
            const QStringList words = QString::fromUtf8(publicKey).split(QLatin1Char(' '));
            ASSERT_GE(words.size(), 2);
            TestFiles::writeFile(
                account->home() + QStringLiteral("/.ssh/authorized_keys"),
                BackupStationPairing::restrictedLine(helper, QStringLiteral("Studio"), stationFolder,
                                                     words.at(0) + QLatin1Char(' ') + words.at(1))
                        .toUtf8() +
                    '\n');
            ASSERT_EQ(::chmod(QFile::encodeName(account->home() + QStringLiteral("/.ssh")).constData(), 0700),
                      0);
            // As pairing leaves it in each account's home: the folder chosen, its disk recorded at the
            // first look.
            StationFolderDisk::Record chosen;
            chosen.folder = stationFolder.toStdString();
            chosen.mark = mark;
            TestFiles::writeFile(account->home() + QLatin1Char('/') + StationFolderDisk::recordFolder +
                                     QLatin1Char('/') +
                                     QString::fromStdString(StationFolderDisk::recordName(chosen.folder)),
                                 QByteArray::fromStdString(StationFolderDisk::encode(chosen)));
            ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();
        }
        knownHosts = shared.filePath(QStringLiteral("known_hosts"));
        const QByteArray hostKey =
            TestFiles::readFile(server->folder() + QStringLiteral("/ssh_host_ed25519_key.pub"));
        const QList<QByteArray> hostWords = hostKey.trimmed().split(' ');
        ASSERT_GE(hostWords.size(), 2);
        TestFiles::writeFile(knownHosts, QStringLiteral("[127.0.0.1]:%1 ").arg(server->port()).toUtf8() +
                                             hostWords.at(0) + ' ' + hostWords.at(1) + '\n');
        ASSERT_EQ(::chmod(QFile::encodeName(knownHosts).constData(), 0600), 0);
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
    }
    void TearDown() override {
        SSHProcess::setRunner(nullptr);
        if (server)
            server->stop();
    }

    // Sends the photos (path below the station folder, bytes) as the station does, logging in as the
    // account.
    BackupStationLink::SendOutcome send(const BackupStationAccount &account,
                                        const QList<std::pair<QString, QByteArray>> &photos) {
        QTemporaryDir local;
        QByteArray list;
        for (const auto &[path, bytes] : photos) {
            TestFiles::writeFile(local.filePath(path), bytes);
            list += "./" + path.toUtf8() + '\0';
        }
        const QString listPath = local.filePath(QStringLiteral(".list"));
        TestFiles::writeFile(listPath, list);
        return linkAs(account).send(local.path(), listPath, QString(), nullptr);
    }
    SSHBackupStationLink linkAs(const BackupStationAccount &account) const {
        return SSHBackupStationLink(BackupStationTarget{account.name(), server->host(), server->port(),
                                                        QStringLiteral("Backup Mac"), stationFolder,
                                                        QStringLiteral("Studio")},
                                    stationKey, knownHosts);
    }
    // Stores a check-in as the station does, logging in as the account; the error, or nothing.
    std::optional<std::string> checkIn(const BackupStationAccount &account, const QByteArray &record) const {
        try {
            linkAs(account).writeCheckIn(record);
        } catch (const LinkError &error) {
            return error.message().toStdString();
        }
        return std::nullopt;
    }

    QString receiving() const { return stationFolder + QStringLiteral("/.kestrune-receiving"); }
    QString record() const {
        return receiving() + QLatin1Char('/') + QString::fromLatin1(WritersRecord::fileName);
    }
    // The record is the group's to read and write, as the station folder is; no one else reaches it.
    void expectSharedWithTheGroupOnly(const QString &path) const {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path.toStdString();
        EXPECT_EQ(st.st_gid, group.id()) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP)) << path.toStdString();
        QString said;
        for (const BackupStationAccount *member : {&first, &second})
            EXPECT_EQ(
                runAs(member->name(), QStringLiteral("/usr/bin/test"), {QStringLiteral("-w"), path}, &said),
                0)
                << member->name().toStdString() << " can't write " << path.toStdString();
        for (const char *how : {"-r", "-w"})
            EXPECT_NE(runAs(outsider.name(), QStringLiteral("/usr/bin/test"),
                            {QString::fromLatin1(how), path}, &said),
                      0)
                << "an account outside the group may " << how << " " << path.toStdString();
    }

    // Every file's bytes below the station folder, kept copies included, the receiving folder left out.
    QMultiHash<QByteArray, QString> contents() const {
        QMultiHash<QByteArray, QString> found;
        QDirIterator it(stationFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("/.kestrune-receiving/")))
                found.insert(TestFiles::readFile(path), QDir(stationFolder).relativeFilePath(path));
        }
        return found;
    }

    TestGroup group;
    BackupStationAccount first;
    BackupStationAccount second;
    BackupStationAccount outsider;
    QTemporaryDir shared;
    QString stationFolder;
    std::string mark;
    std::unique_ptr<SshServer> server;
    QString stationKey;
    QString knownHosts;
};

TEST_F(TwoAccountsReceiveIntoOneStationFolder, InEitherOrderEverySendIsPlacedAndNothingLost) {
    QList<QByteArray> sentBytes;
    for (const auto &[label, one, other] : {std::tuple{"first then second", &first, &second},
                                            std::tuple{"second then first", &second, &first}}) {
        SCOPED_TRACE(label);
        const QString day = QString::fromLatin1(label).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QByteArray older = QByteArray("the station's first version, ") + label;
        const QByteArray own = QByteArray("the one account's photo, ") + label;
        const QByteArray newer = QByteArray("the station's second version, ") + label;
        const QByteArray others = QByteArray("the other account's photo, ") + label;
        sentBytes << older << own << newer << others;

        // The one account makes the day's folder and the receive's bookkeeping; the other adds to the
        // folder, and replaces a photo with the station's newer version, keeping the older.
        const auto made =
            send(*one, {{day + QStringLiteral("/a.jpg"), older}, {day + QStringLiteral("/b.jpg"), own}});
        EXPECT_EQ(made.status, 0) << made.error.toStdString();
        const auto added =
            send(*other, {{day + QStringLiteral("/a.jpg"), newer}, {day + QStringLiteral("/c.jpg"), others}});
        EXPECT_EQ(added.status, 0) << added.error.toStdString();
        EXPECT_EQ(TestFiles::readFile(stationFolder + QLatin1Char('/') + day + QStringLiteral("/a.jpg")),
                  newer);
        EXPECT_EQ(TestFiles::readFile(stationFolder + QLatin1Char('/') + day + QStringLiteral("/c.jpg")),
                  others);
        // Each one's check-in takes the place of the last, whoever stored that one.
        for (const BackupStationAccount *account : {one, other}) {
            const QByteArray record = "{\"from\":\"" + account->name().toUtf8() + "\"}";
            EXPECT_EQ(checkIn(*account, record), std::nullopt);
            EXPECT_EQ(TestFiles::readFile(stationFolder + QStringLiteral("/.kestrune-stations/Studio.json")),
                      record);
        }
    }
    const auto found = contents();
    for (const QByteArray &bytes : sentBytes)
        EXPECT_EQ(found.count(bytes), 1) << "lost or doubled: " << bytes.toStdString();

    // What the receives made stays open to the group, the setgid bit passing the group on.
    QDirIterator folders(stationFolder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, group.id()) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_ISGID | S_IRWXG), mode_t(S_ISGID | S_IRWXG)) << path.toStdString();
    }
}

// Also where an earlier version left the receiving folder and the lock open to every account.
TEST_F(TwoAccountsReceiveIntoOneStationFolder,
       AnAccountOutsideTheGroupCanNeitherHoldTheLockNorReadTheRecord) {
    const QString receiving = stationFolder + QStringLiteral("/.kestrune-receiving");
    const QString lock = receiving + QStringLiteral("/placing.lock");
    const QString record = receiving + QLatin1Char('/') + QString::fromLatin1(WritersRecord::fileName);
    const passwd *owner = ::getpwnam(first.name().toUtf8().constData());
    ASSERT_NE(owner, nullptr);
    const uid_t firstId = owner->pw_uid;
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen ? "left open by an earlier version" : "a fresh station folder");
        ASSERT_TRUE(QDir(receiving).removeRecursively());
        if (leftOpen) {
            ASSERT_TRUE(QDir().mkpath(receiving));
            TestFiles::writeFile(lock, QByteArray());
            for (const auto &[path, mode] : {std::pair{receiving, 02775}, std::pair{lock, 0644}}) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), firstId, group.id()), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
            }
        }
        const QString photo =
            leftOpen ? QStringLiteral("Day/left-open.jpg") : QStringLiteral("Day/fresh.jpg");
        const auto sent = send(first, {{photo, photo.toUtf8()}});
        ASSERT_EQ(sent.status, 0) << sent.error.toStdString();
        ASSERT_TRUE(QFileInfo(lock).isFile());
        ASSERT_TRUE(QFileInfo(record).isFile());

        QString said;
        // The other account of the group can, which shows that these commands can.
        EXPECT_EQ(runAs(second.name(), QStringLiteral("/usr/bin/flock"),
                        {QStringLiteral("-n"), lock, QStringLiteral("/bin/true")}, &said),
                  0)
            << said.toStdString();
        EXPECT_EQ(runAs(second.name(), QStringLiteral("/bin/cat"), {record}, &said), 0) << said.toStdString();

        EXPECT_NE(runAs(outsider.name(), QStringLiteral("/usr/bin/flock"),
                        {QStringLiteral("-n"), QStringLiteral("-s"), lock, QStringLiteral("/bin/true")},
                        &said),
                  0)
            << "an account outside the group held the placing lock";
        EXPECT_NE(runAs(outsider.name(), QStringLiteral("/bin/cat"), {record}, &said), 0)
            << "an account outside the group read the record: " << said.toStdString();
    }

    // The next send is not held up by anything the outsider tried.
    const auto again = send(second, {{QStringLiteral("Day/b.jpg"), "another photo"}});
    EXPECT_EQ(again.status, 0) << again.error.toStdString();
}

// An archive an earlier version received into with both accounts, its receiving folder (and lock) made
// without group write by whichever account received first: that account's first receive after the
// update gives the folder the station folder's group access, and from then on both accounts' sends are
// placed. Before it the other account is refused in words, and keeps its photos.
TEST_F(TwoAccountsReceiveIntoOneStationFolder, AFolderTwoAccountsSharedBeforeTheUpdate) {
    const QString receiving = stationFolder + QStringLiteral("/.kestrune-receiving");
    const QString lock = receiving + QStringLiteral("/placing.lock");
    for (const auto &[label, owner, other] : {std::tuple{"made by the first", &first, &second},
                                              std::tuple{"made by the second", &second, &first}}) {
        SCOPED_TRACE(label);
        const passwd *account = ::getpwnam(owner->name().toUtf8().constData());
        ASSERT_NE(account, nullptr);
        ASSERT_TRUE(QDir(receiving).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(receiving));
        TestFiles::writeFile(lock, QByteArray());
        for (const auto &[path, mode] : {std::pair{receiving, 0755}, std::pair{lock, 0644}}) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account->pw_uid, group.id()), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        }
        const QString day = QString::fromLatin1(label).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString early = day + QStringLiteral("/early.jpg");
        const auto refused = send(*other, {{early, "sent before the owner's first receive"}});
        EXPECT_NE(refused.status, 0);
        EXPECT_TRUE(
            refused.error.contains(QStringLiteral("the folder for files being received can't be made")))
            << refused.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(stationFolder + QLatin1Char('/') + early));

        const QString owners = day + QStringLiteral("/owner.jpg");
        const QString others = day + QStringLiteral("/other.jpg");
        const auto byOwner = send(*owner, {{owners, owners.toUtf8()}});
        EXPECT_EQ(byOwner.status, 0) << byOwner.error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(receiving).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_ISGID | S_IRWXG | S_IRWXO), mode_t(S_ISGID | S_IRWXG));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const QString again = day + QStringLiteral("/other-%1.jpg").arg(round);
            const auto byOther = send(*other, {{round == 0 ? others : again, "the other account's"}});
            EXPECT_EQ(byOther.status, 0) << byOther.error.toStdString();
            const auto byOwnerAgain =
                send(*owner, {{day + QStringLiteral("/owner-%1.jpg").arg(round), "own"}});
            EXPECT_EQ(byOwnerAgain.status, 0) << byOwnerAgain.error.toStdString();
        }
        EXPECT_EQ(TestFiles::readFile(stationFolder + QLatin1Char('/') + owners), owners.toUtf8());
        EXPECT_EQ(TestFiles::readFile(stationFolder + QLatin1Char('/') + others),
                  QByteArray("the other account's"));
        for (const BackupStationAccount *one : {owner, other})
            EXPECT_EQ(checkIn(*one, "{\"from\":\"" + one->name().toUtf8() + "\"}"), std::nullopt);
    }
}

// A link a group member plants under the name of the record's journal, to a file the receiving account
// may write: never followed, moved aside and said, and both accounts' sends go on writing the record.
TEST_F(TwoAccountsReceiveIntoOneStationFolder, LinksPlantedByAGroupMemberBlockNothing) {
    const auto made = send(first, {{QStringLiteral("Day/a.jpg"), "the station's first version"}});
    ASSERT_EQ(made.status, 0) << made.error.toStdString();
    expectSharedWithTheGroupOnly(record());

    // The first account's own file, which a receive following the link would write into.
    const QString target = first.home() + QStringLiteral("/notes.txt");
    TestFiles::writeFile(target, "the first account's notes");
    const passwd *owner = ::getpwnam(first.name().toUtf8().constData());
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), owner->pw_uid, owner->pw_gid), 0);
    const QString journal = record() + QStringLiteral("-journal");
    QString said;
    ASSERT_EQ(runAs(second.name(), QStringLiteral("/bin/ln"), {QStringLiteral("-s"), target, journal}, &said),
              0)
        << said.toStdString();

    const auto replaced = send(first, {{QStringLiteral("Day/a.jpg"), "the station's second version"}});
    EXPECT_EQ(replaced.status, 0) << replaced.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(stationFolder + QStringLiteral("/Day/a.jpg")),
              QByteArray("the station's second version"));
    EXPECT_TRUE(replaced.error.contains(QStringLiteral("had something beside it that it does not write")))
        << replaced.error.toStdString();
    EXPECT_FALSE(QFileInfo(journal).isSymLink()) << "the planted link is still there";
    EXPECT_EQ(TestFiles::readFile(target), QByteArray("the first account's notes"));

    // The group member's own send writes the record the other account made, and it stays the group's.
    const auto byOther = send(second, {{QStringLiteral("Day/b.jpg"), "the other account's photo"}});
    EXPECT_EQ(byOther.status, 0) << byOther.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(stationFolder + QStringLiteral("/Day/b.jpg")),
              QByteArray("the other account's photo"));
    expectSharedWithTheGroupOnly(record());
}

// The record made by one account, one page of it garbled: the other account's receive finds it, keeps it
// aside and says so, and the new record holds the claims that could be read, so that the station's own
// photos keep their names; the new one is the group's as the old was.
TEST_F(TwoAccountsReceiveIntoOneStationFolder, ADamagedDatabaseIsSaidAndMendedKeepingWhatCanBeRead) {
    QList<std::pair<QString, QByteArray>> photos;
    for (int i = 0; i < 800; ++i)
        photos.append({QStringLiteral("Day %1/IMG_%2.CR3").arg(i % 10).arg(i, 4, 10, QLatin1Char('0')),
                       "the station's photo " + QByteArray::number(i)});
    const auto made = send(first, photos);
    ASSERT_EQ(made.status, 0) << made.error.left(2000).toStdString();
    {
        QFile database(record());
        ASSERT_TRUE(database.open(QIODevice::ReadWrite));
        const qint64 pages = database.size() / 4096;
        ASSERT_GT(pages, 20);
        ASSERT_TRUE(database.seek((pages / 2) * 4096));
        ASSERT_EQ(database.write(QByteArray(4096, '\x55')), 4096);
    }

    QList<std::pair<QString, QByteArray>> again;
    for (const auto &[path, bytes] : photos)
        again.append({path, bytes + ", version 2"});
    const auto mended = send(second, again);
    EXPECT_TRUE(mended.error.contains(QStringLiteral("was damaged; it was moved to .kestrune-receiving/") +
                                      QString::fromLatin1(ArchiveBookkeeping::brokenRecordPrefix)))
        << mended.error.left(2000).toStdString();
    int ownTaken = 0;
    for (const auto &[path, bytes] : again)
        ownTaken += TestFiles::readFile(stationFolder + QLatin1Char('/') + path) == bytes ? 1 : 0;
    EXPECT_GT(ownTaken, int(photos.size()) * 3 / 4) << "the claims that could be read were not carried over";
    expectSharedWithTheGroupOnly(record());
    QStringList kept =
        QDir(receiving())
            .entryList({QString::fromLatin1(ArchiveBookkeeping::brokenRecordPrefix) + QLatin1Char('*')},
                       QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    QString said;
    EXPECT_NE(runAs(outsider.name(), QStringLiteral("/bin/cat"),
                    {receiving() + QLatin1Char('/') + kept.first() + QLatin1Char('/') +
                     QString::fromLatin1(WritersRecord::fileName)},
                    &said),
              0)
        << "an account outside the group read the record kept aside";

    // The account that made the damaged record writes the new one.
    const auto after =
        send(first, {{QStringLiteral("Day 0/IMG_0000.CR3"), "the station's photo 0, version 3"}});
    EXPECT_EQ(after.status, 0) << after.error.toStdString();
    EXPECT_FALSE(after.error.contains(QStringLiteral("damaged"))) << after.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(stationFolder + QStringLiteral("/Day 0/IMG_0000.CR3")),
              QByteArray("the station's photo 0, version 3"));
}

} // namespace
} // namespace shared_station_folder
