/*
 * Checks that a copy run over ssh gives rsync a master connection of its own and leaves neither
 * folder nor ssh process behind, whether it succeeds, fails or is stopped. The SharedLogin tests
 * drive SSHSourceRun::collect against the fixture's server and, where they must see or disturb a
 * run midway, do so from an SSHPauses hook set beforehand. Afterwards the recording runner tells
 * which control socket rsync was given, and /proc tells whether a master still lives. The
 * ControlMaster tests use SSHControlMaster directly with a port where nothing listens, so they
 * need no server.
 */
#include "StationFixture.h"

#include "Copy/CancelFlag.h"
#include "LogCapture.h"
#include "Platform/PrivateTempFiles.h"
#include "QtPrinters.h"
#include "SSH/SSHControlMaster.h"
#include "SSH/SSHPauses.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The processes whose command line holds the text, by id.
QList<pid_t> processesMentioning(const QString &text) {
    QList<pid_t> found;
    const QByteArray needle = text.toUtf8();
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        bool number = false;
        const int pid = id.toInt(&number);
        // Entries such as "self" are not numbers and drop out here. The test process is left out
        // so that it can never count as a match for its own search.
        if (!number || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(id));
        // A process may end between the listing and this open; it is then simply passed over.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates arguments with NUL bytes, so the text is found only if it lies
        // within a single argument, as "ControlPath=..." does.
        if (cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// Waits, bounded, until no process mentions the text any more.
bool noProcessMentions(const QString &text) {
    QDeadlineTimer deadline(60000);
    while (!processesMentioning(text).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The id of the master listening on the socket, as the master itself gives it ("ssh -O check"); none
// once nothing answers there. /proc can show another pid namespace's numbers, the master cannot.
std::optional<pid_t> masterAnsweringOn(const QString &socket) {
    QProcess ssh;
    // "-O check" asks over the control socket and opens no connection to a host. "station" is
    // there because ssh demands a host name, and "-F /dev/null" keeps the account's own ssh
    // configuration from changing the outcome.
    ssh.start(QStringLiteral("ssh"), {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-O"),
                                      QStringLiteral("check"), QStringLiteral("-o"),
                                      QStringLiteral("ControlPath=") + socket, QStringLiteral("station")});
    // Also false when ssh could not be started. Either way the answer is "no master", so callers
    // that poll cannot hang on one call.
    if (!ssh.waitForFinished(10000)) {
        ssh.kill();
        ssh.waitForFinished(2000);
        return std::nullopt;
    }
    // ssh writes this line to standard error, not standard output: "Master running (pid=4321)"
    // yields 4321.
    static const QRegularExpression running(QStringLiteral("Master running \\(pid=(\\d+)\\)"));
    const QRegularExpressionMatch match = running.match(QString::fromUtf8(ssh.readAllStandardError()));
    if (ssh.exitStatus() != QProcess::NormalExit || ssh.exitCode() != 0 || !match.hasMatch())
        return std::nullopt;
    return pid_t(match.captured(1).toInt());
}

// The control socket paths that rsync's ssh was told to use, in the order rsync ran.
QStringList controlPathsOfRsync(const RecordingRunner &runner) {
    // Gives one entry for each rsync run, an empty string where no control path was passed. A list
    // holding one empty string therefore means "rsync ran once without a master", while an empty
    // list means "rsync never ran"; the tests rely on that difference.
    QStringList paths;
    const QStringList programs = runner.programs();
    const QList<QStringList> arguments = runner.arguments();
    // The ssh command sits inside an rsync argument, so the path ends at the next space or single
    // quote: "-o ControlPath=/run/x/master -o ..." gives "/run/x/master". A path containing a
    // space would be cut short.
    static const QRegularExpression controlPath(QStringLiteral("ControlPath=([^ ']+)"));
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (!programs.at(i).endsWith(QLatin1String("/rsync")))
            continue;
        const QRegularExpressionMatch match = controlPath.match(arguments.at(i).join(QLatin1Char(' ')));
        paths << (match.hasMatch() ? match.captured(1) : QString());
    }
    return paths;
}

class SharedLogin : public StationFixture {
protected:
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now.
        // Clearing the hook here covers tests that return early from a failed ASSERT too.
        SSHPauses::setHook({});
        StationFixture::TearDown();
    }
    QString runtime() const { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
    // The run folders the masters made, as they are now.
    QStringList masterFolders() const {
        // QDir::System adds sockets and broken links to the listing, so a stray entry of that name
        // counts as a leftover even when it is not a folder.
        return QDir(runtime()).entryList({QStringLiteral("kestrune-ssh-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    // Nothing of any master left: no folder, no ssh process pointing at one.
    void expectNothingLeft() {
        // The folder has to be gone at once, when the run has returned. The processes are given
        // time, since an ssh that was told to end may take a moment to leave /proc.
        EXPECT_TRUE(masterFolders().isEmpty()) << masterFolders().join(", ").toStdString();
        EXPECT_TRUE(noProcessMentions(QStringLiteral("ControlPath=") + runtime()))
            << "a master outlived its run";
    }
    CopyRules rules() const { return CopyRules{0, std::nullopt, now}; }
    // What the master looked like while the run stood before its transfer.
    struct Seen {
        QString folder;
        mode_t mode = 0;
        // True only if "master" inside the folder is itself a socket; a link to one does not
        // count, as it is looked at with lstat.
        bool socket = false;
        QList<pid_t> masters;
    };
    Seen lookAtMaster() {
        // Meant for a moment when exactly one master folder exists. With none or several it
        // returns an empty Seen, so callers check the folder or the socket flag before they use
        // the rest.
        Seen seen;
        const QStringList folders = masterFolders();
        if (folders.size() != 1)
            return seen;
        seen.folder = runtime() + QLatin1Char('/') + folders.first();
        struct stat info {};
        // Keeps the permission bits and drops the file type, so that the result compares directly
        // with 0700.
        if (::lstat(QFile::encodeName(seen.folder).constData(), &info) == 0)
            seen.mode = info.st_mode & 07777;
        if (::lstat(QFile::encodeName(seen.folder + QStringLiteral("/master")).constData(), &info) == 0)
            seen.socket = S_ISSOCK(info.st_mode);
        seen.masters = processesMentioning(QStringLiteral("ControlPath=") + seen.folder);
        return seen;
    }
};

TEST_F(SharedLogin, RsyncGoesThroughTheRunsOwnMasterWhichEndsWithTheRun) {
    stationFile("a.jpg", 5, 40);
    std::optional<Seen> seen;
    SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
        if (point == SSHPauses::Pause::beforeTransfer)
            seen = lookAtMaster();
    });
    CancelFlag noStop;
    const CopySummary first =
        SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
    EXPECT_EQ(first.failure, std::nullopt);
    EXPECT_EQ(first.copied, 1);
    // Without this stop, a run that failed before its transfer would leave the optional empty and
    // the lines below would read through it.
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->folder.isEmpty());
    EXPECT_EQ(seen->mode, mode_t(0700)) << "the socket's folder is the user's alone";
    EXPECT_TRUE(seen->socket);
    EXPECT_EQ(seen->masters.size(), 1);
    const QStringList used = controlPathsOfRsync(*runner);
    ASSERT_EQ(used.size(), 1);
    EXPECT_EQ(used.first(), seen->folder + QStringLiteral("/master"));
    const QStringList rsyncArguments = runner->arguments().last();
    const auto list = std::find_if(rsyncArguments.begin(), rsyncArguments.end(),
                                   [](const QString &a) { return a.startsWith("--files-from="); });
    ASSERT_NE(list, rsyncArguments.end());
    // The closing slash matters: without it a neighbouring folder whose name merely begins the
    // same would pass.
    EXPECT_TRUE(list->startsWith("--files-from=" + seen->folder + "/"))
        << "the file list shares the run's folder";
    expectNothingLeft();

    // The next run, the host key now on record, makes a master of its own.
    stationFile("b.jpg", 5, 40);
    // Drops the first run's commands, so that the list below holds the second run's rsync alone.
    runner->clear();
    const CopySummary second =
        SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
    // Still one, though the station now holds two photos: a.jpg is already in the archive.
    EXPECT_EQ(second.copied, 1);
    const QStringList usedNext = controlPathsOfRsync(*runner);
    ASSERT_EQ(usedNext.size(), 1);
    // An empty path would also differ from the first one, so the inequality below proves nothing
    // without this check.
    EXPECT_FALSE(usedNext.first().isEmpty());
    EXPECT_NE(usedNext.first(), used.first()) << "a master is never reused";
    expectNothingLeft();
}

TEST_F(SharedLogin, NothingIsLeftAfterAFailedRun) {
    stationFile("a.jpg", 5, 40);
    CancelFlag noStop;
    struct Case {
        const char *what;
        SSHTarget target;
        QString archive;
    };
    SSHTarget stranger = target();
    stranger.user = "nobody-here";
    SSHTarget closed = target();
    // Nothing listens on port 1, so the connection is refused before any login.
    closed.port = 1;
    const Case cases[] = {
        {"no archive", target(), home.filePath("missing")},
        {"login refused", stranger, archive},
        {"unreachable", closed, archive},
    };
    // Twice: once before the host key is on record and once after.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const CopySummary summary =
                SSHSourceRun::collect("Studio", c.target, "Cam", c.archive, rules(), noStop, {}, nullptr);
            EXPECT_TRUE(summary.failure.has_value());
            EXPECT_EQ(summary.copied, 0);
            expectNothingLeft();
        }
    }
}

TEST_F(SharedLogin, NothingIsLeftAfterAStop) {
    stationFile("a.jpg", 5, 40);
    for (const SSHPauses::Pause stopAt : {SSHPauses::Pause::afterListing, SSHPauses::Pause::beforeTransfer}) {
        // A fresh flag for each round, since a cancelled one would stop the next run from its
        // start. The hook is replaced in the same round because the old one refers to the old
        // flag.
        CancelFlag stop;
        SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
            if (point == stopAt)
                stop.cancel();
        });
        const CopySummary summary =
            SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), stop, {}, nullptr);
        EXPECT_TRUE(summary.cancelled);
        EXPECT_EQ(summary.copied, 0);
        expectNothingLeft();
    }
}

TEST_F(SharedLogin, TwoStationsAtOnceNeverShareAMaster) {
    stationFile("a.jpg", 5, 40);
    // Host key on record first, so that both runs take the same path.
    ASSERT_EQ(SSHStation::check(target()), SSHStation::LoginResult::ok());
    // Atomic because the hook runs on both threads, once for each run.
    std::atomic<int> waiting{0};
    SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
        if (point != SSHPauses::Pause::beforeTransfer)
            return;
        // Both stand before their transfers at once (bounded), so both masters run side by side.
        ++waiting;
        // If one run fails before its transfer, the other goes on after the deadline, and the test
        // fails on the checks below instead of hanging.
        QDeadlineTimer deadline(60000);
        while (waiting.load() < 2 && !deadline.hasExpired())
            QThread::msleep(10);
    });
    CancelFlag noStop;
    CopySummary one;
    CopySummary two;
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a thread that is still joinable ends the whole program.
    std::thread other([&] {
        two = SSHSourceRun::collect("Other", target(), "Cam2", archive, rules(), noStop, {}, nullptr);
    });
    one = SSHSourceRun::collect("Studio", target(), "Cam1", archive, rules(), noStop, {}, nullptr);
    other.join();
    EXPECT_EQ(one.copied, 1);
    EXPECT_EQ(two.copied, 1);
    const QStringList used = controlPathsOfRsync(*runner);
    ASSERT_EQ(used.size(), 2);
    EXPECT_FALSE(used.at(0).isEmpty());
    EXPECT_FALSE(used.at(1).isEmpty());
    // Compares the folders, as the socket has the same file name, "master", in each of them.
    EXPECT_NE(QFileInfo(used.at(0)).path(), QFileInfo(used.at(1)).path());
    expectNothingLeft();
}

TEST_F(SharedLogin, AMasterGoneBeforeTheTransferLetsRsyncLogInByItself) {
    stationFile("a.jpg", 5, 40);
    bool killed = false;
    SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
        if (point != SSHPauses::Pause::beforeTransfer)
            return;
        const Seen seen = lookAtMaster();
        // An ASSERT inside the hook leaves only the hook, not the test. "killed" then stays false,
        // and the check after the run stops the test.
        ASSERT_FALSE(seen.folder.isEmpty());
        const QString socket = seen.folder + QStringLiteral("/master");
        const std::optional<pid_t> master = masterAnsweringOn(socket);
        ASSERT_TRUE(master.has_value());
        ASSERT_EQ(::kill(*master, SIGKILL), 0);
        // Killed outright, it leaves its socket behind.
        QDeadlineTimer deadline(60000);
        while (masterAnsweringOn(socket) && !deadline.hasExpired())
            QThread::msleep(20);
        // Both halves are needed: the file still exists but nobody answers, so a test for the
        // socket's mere existence would wrongly find a master.
        killed = !masterAnsweringOn(socket) && QFileInfo::exists(socket);
    });
    LogCapture log;
    CancelFlag noStop;
    const CopySummary summary =
        SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
    ASSERT_TRUE(killed) << "the master still answered after SIGKILL, or took its socket with it";
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(controlPathsOfRsync(*runner), QStringList{QString()})
        << "rsync was not pointed at a dead master";
    EXPECT_TRUE(log.messages("ssh").contains(
        "Studio: the shared ssh connection has ended; rsync logs in by itself with the same options"))
        << log.lines().join('\n').toStdString();
    expectNothingLeft();
}

TEST_F(SharedLogin, ARunRefusesAStationWhoseHostKeyChanged) {
    stationFile("a.jpg", 5, 40);
    CancelFlag noStop;
    // This run puts the host key on record; only then can the new key count as a changed one.
    ASSERT_EQ(SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr).copied,
              1);
    ASSERT_TRUE(server.regenerateHostKeys());
    // sshd reads its host keys when it starts, so the new ones are not served before the restart.
    ASSERT_TRUE(server.restart());
    stationFile("b.jpg", 5, 40);
    runner->clear();
    const CopySummary summary =
        SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
    EXPECT_EQ(summary.failure, SSHStation::LoginResult::hostKeyChanged().message());
    EXPECT_EQ(summary.copied, 0);
    EXPECT_FALSE(QFileInfo::exists(inArchive("b.jpg")));
    // Empty means that rsync was never started, not just that it ran without a master.
    EXPECT_TRUE(controlPathsOfRsync(*runner).isEmpty());
    expectNothingLeft();
}

// The account every test file of another owner is given: nobody's.
std::optional<std::pair<uid_t, gid_t>> nobody() {
    const passwd *found = ::getpwnam("nobody");
    // Running as "nobody" itself gives none as well, because handing a file to that account would
    // then change nothing.
    if (!found || found->pw_uid == ::getuid())
        return std::nullopt;
    return std::pair{found->pw_uid, found->pw_gid};
}

// The master's folder opened to others, or handed to another account, after the master logged in, or
// its socket another account's: rsync never goes through that socket, and logs in by itself.
TEST_F(SharedLogin, AFolderNoLongerPrivateOrASocketNotOursIsNeverUsed) {
    if (::getuid() != 0 || !nobody())
        GTEST_SKIP() << "handing a file to another account takes root and an account \"nobody\"";
    const auto [otherUid, otherGid] = *nobody();
    struct Case {
        const char *what;
        // Returns 0 on success, like the system calls it wraps, and runs while the master is up,
        // just before the transfer.
        std::function<int(const QByteArray &folder, const QByteArray &socket)> spoil;
    };
    const Case cases[] = {
        {"the folder open to its group",
         [](const QByteArray &folder, const QByteArray &) { return ::chmod(folder.constData(), 0770); }},
        {"the folder open to every account",
         [](const QByteArray &folder, const QByteArray &) { return ::chmod(folder.constData(), 0707); }},
        {"the folder another account's",
         [&](const QByteArray &folder, const QByteArray &) {
             return ::chown(folder.constData(), otherUid, otherGid);
         }},
        {"the socket another account's",
         [&](const QByteArray &, const QByteArray &socket) {
             return ::lchown(socket.constData(), otherUid, otherGid);
         }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round needs a new photo, p0.jpg, p1.jpg and so on: those of earlier rounds are
        // already in the archive and would make the count 0.
        const QString photo = QStringLiteral("p%1.jpg").arg(round++);
        stationFile(photo, 5, 40);
        bool spoilt = false;
        SSHPauses::setHook([&](SSHPauses::Pause point, const QString &) {
            if (point != SSHPauses::Pause::beforeTransfer)
                return;
            const Seen seen = lookAtMaster();
            ASSERT_TRUE(seen.socket) << "no master socket stood before the transfer";
            const QByteArray folder = QFile::encodeName(seen.folder);
            spoilt = c.spoil(folder, folder + "/master") == 0;
        });
        runner->clear();
        CancelFlag noStop;
        const CopySummary summary =
            SSHSourceRun::collect("Studio", target(), "Cam", archive, rules(), noStop, {}, nullptr);
        // The hook refers to "spoilt", which ends with this round, so it is cleared before the
        // ASSERT can leave the test.
        SSHPauses::setHook({});
        ASSERT_TRUE(spoilt);
        EXPECT_EQ(summary.failure, std::nullopt);
        EXPECT_EQ(summary.copied, 1);
        EXPECT_EQ(controlPathsOfRsync(*runner), QStringList{QString()})
            << "rsync was sent through a socket that is not this account's alone";
        expectNothingLeft();
    }
}

// The runtime folder holds the master's folder only where it is this account's alone.
TEST(ControlMaster, MakesItsFolderOnlyUnderARuntimeFolderOfItsOwn) {
    TempHome home;
    SSHTarget nowhere{"someone", "127.0.0.1", qint64(1), "Test Mac", "/"};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QByteArray path = QFile::encodeName(runtime);
    // Only root can give the folder away, so without root the last case is skipped.
    const std::optional<std::pair<uid_t, gid_t>> other = ::getuid() == 0 ? nobody() : std::nullopt;
    struct Case {
        const char *what;
        mode_t mode;
        bool ours;
        bool used;
    };
    for (const Case &c :
         {Case{"private", 0700, true, true}, Case{"open to its group", 0770, true, false},
          Case{"open to every account", 0707, true, false}, Case{"another account's", 0700, false, false}}) {
        SCOPED_TRACE(c.what);
        if (!c.ours && !other)
            continue;
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        // Mode and owner are both set in every case, so nothing carries over from the one before.
        ASSERT_EQ(::chown(path.constData(), c.ours ? ::getuid() : other->first,
                          c.ours ? ::getgid() : other->second),
                  0);
        SSHControlMaster master;
        // Starting must succeed even where the runtime folder is refused. The master's folder then
        // lies somewhere else, but it has to be private there too.
        ASSERT_TRUE(master.start(nowhere));
        EXPECT_EQ(master.folder().startsWith(runtime + QStringLiteral("/kestrune-ssh-")), c.used)
            << master.folder().toStdString();
        EXPECT_TRUE(PrivateTempFiles::isPrivateFolder(QFile::encodeName(master.folder())));
        master.end();
    }
    // As root, the last case leaves the folder with the other account, so owner and mode are put
    // back before the test ends.
    ASSERT_EQ(::chown(path.constData(), ::getuid(), ::getgid()), 0);
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
}

TEST(ControlMaster, EndsItsMasterAndFolderWhenItGoes) {
    TempHome home;
    SSHTarget nowhere{"someone", "127.0.0.1", qint64(1), "Test Mac", "/"};
    // Declared outside the block so that the path is still known once the master has been
    // destroyed.
    QString folder;
    {
        SSHControlMaster master;
        ASSERT_TRUE(master.start(nowhere));
        folder = master.folder();
        EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/kestrune-ssh-"));
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Nothing listens on port 1: the login fails as a login check's would.
        EXPECT_EQ(master.check(nullptr).kind(), SSHStation::LoginResult::Kind::unreachable);
        EXPECT_FALSE(master.isRunning());
        // With no master running there is no socket to offer, so a client gets no extra options
        // and logs in by itself.
        EXPECT_TRUE(master.clientOptions().isEmpty());
    }
    // end() was never called here: the destructor alone has to remove the folder, even after a
    // failed login.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
