// What a station is told of its Backup Station's receive, with the real receive program behind a real
// sshd on 127.0.0.1, two accounts of one group receiving into one station folder: a placing lock held by
// another account or another program is named as such, never blamed on another receive of this one; a
// receive that ends once it has placed everything leaves a send that went well, with no error line.
#include "BackupStationAccount.h"
#include "LogCapture.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/FakeHostNames.h"
#include "Platform/QtProcessRunner.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRecords.h"
#include "RemoteStation/SendRun.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTimeLimits.h"
#include "Settings/HostIdentity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station_words {
namespace {

// Gives the tool's exit code, or -1 when it did not start within 10 s, ran past 60 s and was
// killed, or died of a signal. Callers compare with 0, so each of these counts as a failure like
// any other.
int runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    // With its input closed, a tool that reads standard input sees the end of it at once instead
    // of waiting out the 60 s.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A local group made for the test (root only), removed again when it goes.
class TestGroup {
public:
    // Eight hex digits padded with zeros, so 0x1a2b gives "ksw00001a2b". The random part keeps
    // runs side by side, or a group left by a run that was cut off, from clashing.
    TestGroup()
        : name_(
              QStringLiteral("ksw%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))) {}
    ~TestGroup() {
        if (made_)
            runTool(QStringLiteral("/usr/sbin/groupdel"), {name_});
    }
    TestGroup(const TestGroup &) = delete;
    TestGroup &operator=(const TestGroup &) = delete;
    // Keeps whether groupadd went well, so that the destructor removes a group only when this
    // object made it.
    bool create() { return made_ = runTool(QStringLiteral("/usr/sbin/groupadd"), {name_}) == 0; }
    // With -a the group is added to those the account already has; -G alone would replace them. It
    // has to happen before the account logs in, as a session takes its groups at login.
    bool add(const QString &account) const {
        return runTool(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-aG"), name_, account}) == 0;
    }
    // Gives gid_t(-1) when there is no such group. chown takes that value as "leave the group as
    // it is", so call this only after create() has succeeded.
    gid_t id() const {
        const group *found = ::getgrnam(name_.toUtf8().constData());
        return found ? found->gr_gid : gid_t(-1);
    }

private:
    QString name_;
    bool made_ = false;
};

// An unknown account gives uid_t(-1), which matches no process in stoppedReceives, so a wait for
// it runs to its end and gives 0.
uid_t uidOf(const QString &account) {
    const passwd *found = ::getpwnam(account.toUtf8().constData());
    return found ? found->pw_uid : uid_t(-1);
}

// The receive programs of that station folder that stand stopped, of that account.
QList<pid_t> stoppedReceives(const QByteArray &root, uid_t uid) {
    // Reads /proc afresh at each call. A process has to pass four tests: owned by the account, run
    // from the receive program, given the station folder as a whole argument, and stopped. The
    // owner tells apart the two accounts, which receive into the same folder.
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        struct stat st {};
        // Entries that are not numbers are no processes, and a process may end between the listing
        // and this stat; both are passed over.
        if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 ||
            st.st_uid != uid)
            continue;
        // The arguments are parted by NUL bytes. The program is matched here and not by the name
        // in the stat file, which Linux cuts to 15 characters: "kestrune-receive" has 16.
        const QByteArray words =
            TestFiles::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        const QByteArray state =
            TestFiles::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // The name in parentheses may itself hold spaces or a ")", so the state is looked for
        // after the last one: in "812 (kestrune-receiv) T 1" it stands two characters on. "T" is
        // stopped by a signal. A process already gone reads as empty, and close is then -1.
        const qsizetype close = state.lastIndexOf(')');
        if (words.split('\0').value(0).endsWith("kestrune-receive") && words.contains(root) && close > 0 &&
            state.mid(close + 2, 1) == "T")
            found << pid;
    }
    return found;
}

// Waits, bounded, for a receive of the account to stand stopped; 0 when none did within 60 s.
pid_t awaitStoppedReceive(const QByteArray &root, uid_t uid) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        const QList<pid_t> stopped = stoppedReceives(root, uid);
        if (!stopped.isEmpty())
            return stopped.first();
        QThread::msleep(5);
    }
    return 0;
}

// Two accounts of one group receive into one station folder through their own forced commands; the
// lines each account's Match block gets are the subclass's.
class StationWords : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, so a subclass's override is the one that runs.
    virtual QStringList firstAccountLines() const { return {}; }
    virtual QStringList secondAccountLines() const { return {}; }

    // The order matters: the accounts and their group come first, then the marked station folder,
    // then the server, whose port the known hosts need. The time limits are saved last, for
    // TearDown to put back.
    void SetUp() override {
        if (const auto why = BackupStationAccount::stationUnavailableReason())
            GTEST_SKIP() << why->toStdString();
        for (const char *tool : {"/usr/sbin/groupadd", "/usr/sbin/groupdel", "/usr/sbin/usermod",
                                 "/usr/bin/setpriv", "/usr/bin/flock", "/bin/sleep"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                GTEST_SKIP() << tool << " is missing";
        ASSERT_FALSE(BackupStationPairing::receiveToolPath().isEmpty()) << "the receive tool was not built";
        ASSERT_TRUE(group.create());
        for (auto *account : {&first, &second}) {
            ASSERT_TRUE(account->create()) << account->reason().toStdString();
            ASSERT_TRUE(group.add(account->name()));
        }
        ASSERT_TRUE(shared.isValid());
        // A temporary folder is open to its owner alone. 0711 lets both accounts pass through to
        // the station folder without listing what lies beside it.
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0711), 0);
        stationFolder = shared.filePath(QStringLiteral("Archive/Studio"));
        ASSERT_TRUE(QDir().mkpath(stationFolder));
        ASSERT_EQ(::chown(QFile::encodeName(stationFolder).constData(), 0, group.id()), 0);
        // The group may write, and the setgid bit gives whatever is made inside the folder's group
        // rather than the maker's own, so both accounts work on shared files. Set outright, since
        // the mode mkpath leaves depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(stationFolder).constData(), 02775), 0);
        // Marked as pairing marks it; both accounts' records name the same mark.
        mark = StationFolderMark::newIdentifier();
        {
            Fd held(::open(QFile::encodeName(stationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(StationFolderMark::writeInto(held.get(), mark));
        }

        SshServer::Options options;
        // Both accounts add to the options before the server is made from them. Lines given here
        // apply to one account alone, so a test can make one account's receives stop while the
        // other's run through.
        first.admitTo(options, firstAccountLines());
        second.admitTo(options, secondAccountLines());
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        stationKey =
            server->makeClientKey(QStringLiteral("station"), QStringLiteral("ed25519"), QString(), false);
        ASSERT_FALSE(stationKey.isEmpty());
        // A public key file reads "type key comment". Only the first two words go into the
        // account's authorized_keys line; the comment is dropped.
        const QStringList words =
            QString::fromUtf8(TestFiles::readFile(stationKey + QStringLiteral(".pub")).trimmed())
                .split(QLatin1Char(' '));
        ASSERT_GE(words.size(), 2);
        // Each account gets the helper script, a key line that forces it for this station folder,
        // and a record naming the folder's mark. All are written as root, so giveHomeToAccount
        // comes last: a file added after it would stay root's.
        for (auto *account : {&first, &second}) {
            const QString helper =
                account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
            TestFiles::writeFile(helper, BackupStationPairing::builtInHelperScript().toUtf8());
            TestFiles::writeFile(
                account->home() + QStringLiteral("/.ssh/authorized_keys"),
                BackupStationPairing::restrictedLine(helper, QStringLiteral("Studio"), stationFolder,
                                                     words.at(0) + QLatin1Char(' ') + words.at(1))
                        .toUtf8() +
                    '\n');
            ASSERT_EQ(::chmod(QFile::encodeName(account->home() + QStringLiteral("/.ssh")).constData(), 0700),
                      0);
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
        const QList<QByteArray> hostWords =
            TestFiles::readFile(server->folder() + QStringLiteral("/ssh_host_ed25519_key.pub"))
                .trimmed()
                .split(' ');
        ASSERT_GE(hostWords.size(), 2);
        // The form OpenSSH looks up for a port other than 22: the address in brackets, a colon and
        // the port, then the key's type and the key. The port is known only once the server runs.
        TestFiles::writeFile(knownHosts, QStringLiteral("[127.0.0.1]:%1 ").arg(server->port()).toUtf8() +
                                             hostWords.at(0) + ' ' + hostWords.at(1) + '\n');
        ASSERT_EQ(::chmod(QFile::encodeName(knownHosts).constData(), 0600), 0);
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        savedLimits = SSHTimeLimits::current();
    }
    void TearDown() override {
        SSHTimeLimits::set(savedLimits);
        SSHProcess::setRunner(nullptr);
        // TearDown also runs when SetUp skipped or failed early, and then there may be no server
        // yet.
        if (server)
            server->stop();
    }

    BackupStationTarget targetOf(const BackupStationAccount &account) const {
        return BackupStationTarget{account.name(), server->host(),
                                   server->port(), QStringLiteral("Backup Mac"),
                                   stationFolder,  QStringLiteral("Studio")};
    }
    SSHBackupStationLink linkAs(const BackupStationAccount &account) const {
        return SSHBackupStationLink(targetOf(account), stationKey, knownHosts);
    }
    // Sends one photo below the station folder as the station does, logging in as the account.
    BackupStationLink::SendOutcome send(const BackupStationAccount &account, const QString &path,
                                        const QByteArray &bytes) {
        QTemporaryDir local;
        TestFiles::writeFile(local.filePath(path), bytes);
        const QString list = local.filePath(QStringLiteral(".list"));
        // The list holds one name ended by a NUL byte, as "./Day/first.jpg" and then NUL, so a
        // space or line break in a name could not split it.
        TestFiles::writeFile(list, "./" + path.toUtf8() + '\0');
        return linkAs(account).send(local.path(), list, QString(), nullptr);
    }
    QByteArray lockPath() const {
        return QFile::encodeName(stationFolder + QStringLiteral("/.kestrune-receiving/placing.lock"));
    }

    // Members go in reverse order of declaration: the server before the accounts, and the accounts
    // before their group.
    TestGroup group;
    BackupStationAccount first;
    BackupStationAccount second;
    QTemporaryDir shared;
    QString stationFolder;
    std::string mark;
    std::unique_ptr<SshServer> server;
    QString stationKey;
    QString knownHosts;
    SSHTimeLimits savedLimits;
};

// The second account's receives stop while they hold the lock, before their first arrival is placed.
class StationWordsOfALockHeld : public StationWords {
protected:
    QStringList secondAccountLines() const override {
        return {QStringLiteral("SetEnv KESTRUNE_TEST_RECEIVE_STOP_BEFORE_PLACING=0")};
    }
};

// Three holders take the lock in turn while the first account sends. Each time the send has to
// give up by itself, name the holder in both its short refusal and its full error, and leave the
// photo unplaced.
TEST_F(StationWordsOfALockHeld, ASendHeldUpNamesWhatHoldsTheStationFoldersLock) {
    // The lock and its folder as a first send leaves them.
    ASSERT_EQ(send(first, QStringLiteral("Day/first.jpg"), "first").status, 0);
    ASSERT_TRUE(QFileInfo(QFile::decodeName(lockPath())).isFile());
    SSHTimeLimits quick = savedLimits;
    // Each holder is let go only after the held-up send has returned, so a short idle limit keeps
    // the three rounds quick. The limits are shared by the whole process; TearDown puts them back.
    quick.sendIdleSeconds = 8;
    SSHTimeLimits::set(quick);

    // A program holding the lock, started as the account (the lock is held by the process that runs).
    const auto programOf = [this](const BackupStationAccount &account) {
        return [this, name = account.name()](QProcess &holder) {
            // setpriv and flock --no-fork each replace themselves with the next program instead of
            // starting a child. The process id QProcess knows is therefore the one that holds the
            // lock, and by then it is named "sleep", as the expected words say.
            holder.start(QStringLiteral("/usr/bin/setpriv"),
                         {QStringLiteral("--reuid=") + name, QStringLiteral("--regid=") + name,
                          QStringLiteral("--init-groups"), QStringLiteral("--bounding-set=-all"),
                          QStringLiteral("--"), QStringLiteral("/usr/bin/flock"), QStringLiteral("--no-fork"),
                          QFile::decodeName(lockPath()), QStringLiteral("/bin/sleep"), QStringLiteral("60")});
            return holder.waitForStarted(10000) ? pid_t(holder.processId()) : pid_t(0);
        };
    };
    // An empty hold stands for the case where a stopped receive of the second account holds the
    // lock; words builds the expected name from the holder's process id.
    struct Case {
        const char *what;
        std::function<pid_t(QProcess &)> hold;
        std::function<QString(pid_t)> words;
    };
    const QString other = QStringLiteral("another account (“") + second.name() + QStringLiteral("”)");
    const Case cases[] = {
        {"a program of another account of the group", programOf(second),
         [&](pid_t pid) { return QStringLiteral("the program “sleep” (process %1) of ").arg(pid) + other; }},
        {"a program of this account", programOf(first),
         [](pid_t pid) {
             return QStringLiteral("the program “sleep” (process %1) of this account").arg(pid);
         }},
        {"a receive of another account of the group",
         {},
         [&](pid_t) { return QStringLiteral("a receive of ") + other; }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A name for each round, held-0 to held-2, so the check that nothing was placed cannot
        // meet a file of another round.
        const QString photo = QStringLiteral("Day/held-%1.jpg").arg(round++);
        QProcess holder;
        std::thread otherSend;
        pid_t holding = 0;
        if (c.hold) {
            holding = c.hold(holder);
            // Held once a try of its own fails.
            QElapsedTimer clock;
            clock.start();
            // waitForStarted tells only that setpriv runs, not that the lock is taken. flock -n
            // ends with 0 while the lock is still free, so the loop goes on until it fails. Should
            // such a try hold the lock for a moment, the holder simply waits for it.
            while (runTool(QStringLiteral("/usr/bin/flock"),
                           {QStringLiteral("-n"), QFile::decodeName(lockPath()),
                            QStringLiteral("/bin/true")}) == 0 &&
                   clock.elapsed() < 30000)
                QThread::msleep(10);
        } else {
            // This send cannot return while its receive stands stopped, so it runs on a thread of
            // its own until that receive is killed.
            otherSend = std::thread([&] { send(second, QStringLiteral("Day/other.jpg"), "the other's"); });
            holding = awaitStoppedReceive(QFile::encodeName(stationFolder), uidOf(second.name()));
        }
        ASSERT_GT(holding, 0);
        const auto heldUp = send(first, photo, "held up");
        if (c.hold) {
            // The holder ends before anything is checked, so a failed expectation does not carry
            // the lock into the next round.
            holder.kill();
            holder.waitForFinished(5000);
        } else {
            ::kill(holding, SIGKILL);
            // SIGKILL ends even a stopped process, without SIGCONT; only then can the other send
            // return and be joined.
            otherSend.join();
        }
        EXPECT_NE(heldUp.status, 0);
        const QString said = c.words(holding);
        // The short refusal speaks of "this station folder" and asks to send again. The full error
        // checked next has a line for the photo and says "the station folder". Both must carry the
        // same holder's name.
        EXPECT_EQ(SendRecords::helperRefusal(heldUp.error),
                  said + QStringLiteral(" kept this station folder busy too long — send again"))
            << heldUp.error.toStdString();
        EXPECT_TRUE(heldUp.error.contains(QStringLiteral("kestrune receive: \"") + photo +
                                          QStringLiteral("\" not placed: ") + said +
                                          QStringLiteral(" kept the station folder busy too long")))
            << heldUp.error.toStdString();
        EXPECT_FALSE(heldUp.error.contains(QStringLiteral("another receive"))) << heldUp.error.toStdString();
        EXPECT_FALSE(heldUp.error.contains(QStringLiteral("another transfer"))) << heldUp.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(stationFolder + QLatin1Char('/') + photo));
    }
    // Nothing held any more: the next send is placed.
    const auto again = send(first, QStringLiteral("Day/again.jpg"), "again");
    EXPECT_EQ(again.status, 0) << again.error.toStdString();
}

// Ends the account's receive of the station folder at the receive's stop of that number, letting it go
// on from the stops before; on a thread of its own, for at most 60 s.
class ReceiveEnder {
public:
    // With atStop 1 the first stop seen is killed. With atStop 2 the first is woken with SIGCONT
    // and the second killed. killed_ is set only when the kill was delivered, and the loop then
    // ends.
    ReceiveEnder(QByteArray root, uid_t uid, int atStop)
        : thread_([this, root = std::move(root), uid, atStop] {
              QElapsedTimer clock;
              clock.start();
              int stops = 0;
              while (!ended_ && !killed_ && clock.elapsed() < 60000) {
                  for (const pid_t pid : stoppedReceives(root, uid)) {
                      // Woken, a stopped process runs at once: a stop seen after this is its next one.
                      if (++stops < atStop)
                          ::kill(pid, SIGCONT);
                      else if (::kill(pid, SIGKILL) == 0)
                          killed_ = true;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~ReceiveEnder() { end(); }
    // Asks the loop to end and waits for it, so killed() no longer changes afterwards. It may be
    // called twice: the destructor calls it again, and joinable() is then false.
    void end() {
        ended_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool killed() const { return killed_; }

private:
    // Both flags have to stay declared above thread_: members are initialised in this order, and
    // the thread reads the flags as soon as it starts.
    std::atomic<bool> ended_{false};
    std::atomic<bool> killed_{false};
    std::thread thread_;
};

// The first account's receives stop once they have placed everything: before they tell so, and after.
class StationWordsOfAReceiveEnded : public StationWords {
protected:
    QStringList firstAccountLines() const override {
        return {QStringLiteral("SetEnv KESTRUNE_TEST_RECEIVE_STOP_AFTER_PLACING=1")};
    }
};

// Two rounds, one for each stop, each with its own local folder and arrival folder (Captures1 into
// Day1, Captures2 into Day2), so the second cannot pass on files the first placed.
TEST_F(StationWordsOfAReceiveEnded, AReceiveEndedOnceItPlacedEverythingLeavesAGoodSendWithoutAnErrorLine) {
    auto hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
    HostIdentity::setShared(hostNames);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QTemporaryDir local;
    for (const auto &[what, stop] : {std::pair{"ended before it told that placing was done", 1},
                                     std::pair{"ended after it told so", 2}}) {
        SCOPED_TRACE(what);
        RemoteStationSettings settings;
        settings.backupStation = targetOf(first);
        settings.olderThanMinutes = 10;
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(QStringLiteral("Captures%1").arg(stop));
        folder.arrivesAs = QStringLiteral("Day%1").arg(stop);
        settings.folders << folder;
        QStringList names;
        for (int i = 0; i < 6; ++i) {
            // Six photos of 1000 to 1005 bytes, each size once, so the size check at the end also
            // catches a photo placed under another's name.
            names << QStringLiteral("IMG_%1.CR3").arg(i);
            TestFiles::writeFile(folder.path + QLatin1Char('/') + names.last(),
                                 QByteArray(1000 + i, char('a' + i)));
            QFile file(folder.path + QLatin1Char('/') + names.last());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Set after the writing, which would make the time new again. Thirty days old is well
            // past the 10 minutes the settings ask for.
            ASSERT_TRUE(file.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime));
        }
        // Started before runSend, which blocks this thread while the receive stands stopped;
        // nobody else would wake or end it.
        ReceiveEnder ender(QFile::encodeName(stationFolder), uidOf(first.name()), stop);
        LogCapture log;
        SSHBackupStationLink link = linkAs(first);
        CancelFlag cancel;
        const SendRunResult result =
            SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, SendRun::Environment{});
        ender.end();
        // Without this check, a round in which the receive was never interrupted could pass and
        // prove nothing.
        ASSERT_TRUE(ender.killed()) << "the receive was never seen stopped once it had placed everything";
        ASSERT_EQ(result.folders.size(), 1);
        const SendFolderSummary &summary = result.folders.first().summary;
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(
                TestFiles::readFile(stationFolder + QStringLiteral("/Day%1/").arg(stop) + names.at(i)).size(),
                1000 + i)
                << names.at(i).toStdString();
        // The receive died by SIGKILL, yet the send counts all six photos as sent, reports no
        // ended receive and logs no error.
        EXPECT_FALSE(summary.hasProblem()) << summary.text().toStdString();
        EXPECT_EQ(summary.sent, names.size()) << summary.text().toStdString();
        EXPECT_EQ(summary.receiveEnded, std::nullopt) << summary.text().toStdString();
        EXPECT_TRUE(log.messages(LogLevel::error).isEmpty())
            << log.messages(LogLevel::error).join('\n').toStdString();
    }
    HostIdentity::setShared(nullptr);
}

} // namespace
} // namespace station_words
