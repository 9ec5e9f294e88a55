#include "StationEndToEndFixture.h"

#include "SSH/SSHTimeLimits.h"

#include "ProcessTree.h"

#include <algorithm>
#include <csignal>

namespace {

// This test's processes with `word` as a word of their command line, looked up through the process
// tree: a look at every process on a busy machine can take longer than the whole transfer.
QList<pid_t> ownProcessesWith(const QByteArray &word) {
    QList<pid_t> found;
    for (const pid_t pid : ProcessTree::descendants()) {
        if (ProcessTree::commandLine(pid).contains(word))
            found << pid;
    }
    return found;
}

class FrozenMasterSeen : public StationEndToEnd {
protected:
    void SetUp() override {
        StationEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = SSHTimeLimits::current();
        // Far beyond the time a dead connection may take to be seen: what ends the send is never the
        // transfer's idle limit.
        SSHTimeLimits slow = saved;
        slow.sendIdleSeconds = 120;
        SSHTimeLimits::set(slow);
    }
    void TearDown() override {
        quit = true;
        if (watcher.joinable())
            watcher.join();
        for (const pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        if (account)
            QFile::remove(holdPath());
        SSHTimeLimits::set(saved);
        StationEndToEnd::TearDown();
    }
    // Every listing of named files takes the Backup Station `seconds`; while the test holds them back
    // (holdReceives()), the Backup Station's receives wait before they start.
    void slowDownListings(int seconds) {
        const QString helperPath =
            account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
        QByteArray helper = TestFiles::readFile(helperPath);
        const qsizetype at = helper.indexOf("\nreceive_tool='");
        ASSERT_GE(at, 0);
        const qsizetype end = helper.indexOf('\n', at + 1);
        const QByteArray tool = helper.mid(at + 15, end - at - 16);
        const QString slowTool = account->home() + QStringLiteral("/slower-receive-tool");
        // The wait for the test's word is bounded (two minutes), as every wait of a test is.
        TestFiles::writeFile(slowTool,
                             "#!/bin/sh\ncase $1 in\nlist-named) sleep " + QByteArray::number(seconds) +
                                 " ;;\nreceive)\n    if [ -e '" + QFile::encodeName(holdPath()) +
                                 "' ]; then\n        : >'" + QFile::encodeName(heldPath()) +
                                 "'\n        n=0\n        while [ -e '" + QFile::encodeName(holdPath()) +
                                 "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done\n"
                                 "    fi\n    ;;\nesac\nexec '" +
                                 tool + "' \"$@\"\n");
        ASSERT_TRUE(QFile::setPermissions(slowTool, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                        QFileDevice::ReadOther | QFileDevice::ExeOther));
        helper.replace(at, end - at, "\nreceive_tool='" + QFile::encodeName(slowTool) + "'");
        TestFiles::writeFile(helperPath, helper);
        ASSERT_TRUE(account->giveHomeToAccount());
    }
    // While this file is there, a receive waits before it starts; it says so by the file heldPath().
    QString holdPath() const { return account->home() + QStringLiteral("/hold-receives"); }
    QString heldPath() const { return account->home() + QStringLiteral("/receive-held"); }
    void holdReceives() { TestFiles::writeFile(holdPath(), QByteArray()); }
    // Stops the send's master once its rsync runs at both ends (the receive held back, so that nothing
    // has moved yet: a busy machine's late look can no longer come after the whole transfer), notes
    // when, and lets the receive go on.
    void freezeTheMasterOnceRsyncRuns() {
        watcher = std::thread([this] {
            for (int look = 0; look < 60000 && !quit; ++look) {
                if (QFileInfo::exists(heldPath()) &&
                    !ownProcessesWith(QByteArrayLiteral("--ignore-times")).isEmpty()) {
                    const QList<pid_t> masters = ownProcessesWith(QByteArrayLiteral("ControlMaster=yes"));
                    for (const pid_t master : masters)
                        ::kill(master, SIGSTOP);
                    {
                        std::lock_guard guard(lock);
                        frozenAt = QDateTime::currentDateTimeUtc();
                        stopped = masters;
                    }
                    QFile::remove(holdPath());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void sendAndWait() {
        model->send(QStringLiteral("manual"));
        EXPECT_TRUE(waitUntil(
            [this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; }, 300000));
    }
    void addPhotos() {
        for (int i = 0; i < 4; ++i) {
            const QString path = local.filePath(QStringLiteral("Captures/IMG_%1.JPG").arg(i));
            TestFiles::writeFile(path, QByteArray(300000, char('a' + i)));
            setModified(path, QDateTime::currentDateTimeUtc().addDays(-30));
        }
        model->updateSettings([&](RemoteStationSettings &s) {
            SendFolder folder;
            folder.id = QUuid::createUuid();
            folder.path = local.filePath(QStringLiteral("Captures"));
            s.folders << folder;
            s.deleteEnabled = true;
            s.deleteAfterDays = 1;
        });
    }

    SSHTimeLimits saved;
    std::thread watcher;
    std::atomic<bool> quit{false};
    std::mutex lock;
    QList<pid_t> stopped;
    QDateTime frozenAt;
};

// The send's connection is asked whether it answers while the send runs, and its answer decides: a
// master stopped in the middle of the send ends it within seconds, in words that say the connection
// gave no answer, long before any step's own limit; a Backup Station that takes longer over a step than
// the question's period and limit together, through a master that answers, is waited for.
TEST_F(FrozenMasterSeen, AFrozenMasterIsSeenWithinSeconds) {
    ASSERT_FALSE(pair());
    addPhotos();
    slowDownListings(12);

    {
        LogCapture log;
        sendAndWait();
        EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::idle)
            << model->phase().text.toStdString() << log.allText().toStdString();
        EXPECT_FALSE(log.allText().contains(QStringLiteral("no longer answers")))
            << log.allText().toStdString();
    }

    for (int i = 4; i < 8; ++i) {
        const QString path = local.filePath(QStringLiteral("Captures/IMG_%1.JPG").arg(i));
        TestFiles::writeFile(path, QByteArray(300000, char('a' + i)));
        setModified(path, QDateTime::currentDateTimeUtc().addDays(-30));
    }
    LogCapture log;
    holdReceives();
    freezeTheMasterOnceRsyncRuns();
    sendAndWait();
    quit = true;
    watcher.join();
    ASSERT_FALSE(stopped.isEmpty()) << "no master was stopped";

    const RemoteStationModel::Phase phase = model->phase();
    EXPECT_EQ(phase.kind, RemoteStationModel::Phase::Kind::failed);
    EXPECT_TRUE(phase.text.contains(
        QStringLiteral("Backup Mac stopped answering: the connection to it gave no answer for 8 s")))
        << phase.text.toStdString();
    // Timed by the log's own clock: from the freeze to the line that ends the send.
    const QList<LogEntry> entries = log.entries();
    const auto ended = std::find_if(entries.cbegin(), entries.cend(), [](const LogEntry &entry) {
        return entry.message.startsWith(QStringLiteral("check-in NOT written: "));
    });
    ASSERT_NE(ended, entries.cend()) << log.allText().toStdString();
    EXPECT_TRUE(ended->message.contains(QStringLiteral("Backup Mac stopped answering")))
        << ended->message.toStdString();
    EXPECT_LT(frozenAt.msecsTo(ended->timestamp), 20000)
        << frozenAt.msecsTo(ended->timestamp) << " ms " << log.allText().toStdString();
    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(QFileInfo::exists(local.filePath(QStringLiteral("Captures/IMG_%1.JPG").arg(i)))) << i;
}

} // namespace
