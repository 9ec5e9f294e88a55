#include "StationEndToEndFixture.h"

#include "SSH/SSHTimeLimits.h"

#include <QDirIterator>

#include <algorithm>
#include <csignal>

namespace {

// The children of this process with a word of their command line that begins with `word`. Read from the
// kernel's lists of each thread's children, not from a look at every process: on a busy machine that look
// takes longer than a short transfer's whole life.
QList<pid_t> childrenWith(const QByteArray &word) {
    QList<pid_t> found;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &entry : children.read(65536).split(' ')) {
            bool number = false;
            const pid_t pid = pid_t(entry.trimmed().toInt(&number));
            if (!number || found.contains(pid))
                continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!commandLine.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> words = commandLine.read(65536).split('\0');
            if (std::any_of(words.cbegin(), words.cend(),
                            [&](const QByteArray &w) { return w.startsWith(word); }))
                found << pid;
        }
    }
    return found;
}

class FrozenMaster : public StationEndToEnd {
protected:
    void SetUp() override {
        StationEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = SSHTimeLimits::current();
        SSHTimeLimits quick = saved;
        quick.sendIdleSeconds = kIdleSeconds;
        SSHTimeLimits::set(quick);
    }
    void TearDown() override {
        stopWatching();
        for (const pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        SSHTimeLimits::set(saved);
        StationEndToEnd::TearDown();
    }
    // Stops the send's ssh master the moment a child with the word starts, and notes when.
    void freezeTheMasterOnce(const QByteArray &moment) {
        watcher = std::thread([this, moment] {
            for (int look = 0; look < 60000 && !quit; ++look) {
                if (!childrenWith(moment).isEmpty()) {
                    std::lock_guard guard(lock);
                    frozenAt = QDateTime::currentDateTimeUtc();
                    for (const pid_t master : childrenWith(QByteArrayLiteral("ControlMaster=yes"))) {
                        ::kill(master, SIGSTOP);
                        stopped << master;
                    }
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stopWatching() {
        quit = true;
        if (watcher.joinable())
            watcher.join();
    }
    void sendAndWait() {
        model->send(QStringLiteral("manual"));
        EXPECT_TRUE(waitUntil(
            [this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; }, 300000));
    }

    // Sends with the folders Captures and More, the master stopped as a child with `moment` in its
    // command line starts; `firstFailure` is what Captures fails with before the words that say why.
    // With `slowListings` every listing takes the Backup Station two seconds.
    void expectTheSendToEndOnce(const QByteArray &moment, const QString &firstFailure,
                                bool slowListings = false);

    static constexpr double kIdleSeconds = 4;
    SSHTimeLimits saved;
    std::thread watcher;
    std::atomic<bool> quit{false};
    std::mutex lock;
    QList<pid_t> stopped;
    QDateTime frozenAt;
};

void FrozenMaster::expectTheSendToEndOnce(const QByteArray &moment, const QString &firstFailure,
                                          bool slowListings) {
    ASSERT_FALSE(pair());
    if (slowListings) {
        // The Backup Station takes a moment over each listing, long enough for the master to be stopped
        // while one is under way.
        const QString helperPath =
            account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
        QByteArray helper = TestFiles::readFile(helperPath);
        const qsizetype at = helper.indexOf("\nreceive_tool='");
        ASSERT_GE(at, 0);
        const qsizetype end = helper.indexOf('\n', at + 1);
        const QByteArray tool = helper.mid(at + 15, end - at - 16);
        const QString slowTool = account->home() + QStringLiteral("/slow-receive-tool");
        TestFiles::writeFile(slowTool, "#!/bin/sh\ncase $1 in list-named) sleep 2 ;; esac\nexec '" + tool +
                                           "' \"$@\"\n");
        ASSERT_TRUE(QFile::setPermissions(slowTool, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                        QFileDevice::ReadOther | QFileDevice::ExeOther));
        helper.replace(at, end - at, "\nreceive_tool='" + QFile::encodeName(slowTool) + "'");
        TestFiles::writeFile(helperPath, helper);
        ASSERT_TRUE(account->giveHomeToAccount());
    }
    const QString captures = local.filePath(QStringLiteral("Captures"));
    QHash<QString, QByteArray> photos;
    for (int i = 0; i < 6; ++i)
        photos.insert(QStringLiteral("Day %1/IMG_%2.JPG").arg(i % 2).arg(i),
                      QByteArray(200000, char('a' + i)));
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        TestFiles::writeFile(captures + QLatin1Char('/') + photo.key(), photo.value());
        setModified(captures + QLatin1Char('/') + photo.key(), QDateTime::currentDateTimeUtc().addDays(-30));
    }
    model->updateSettings([&](RemoteStationSettings &s) {
        for (const QString &name : {QStringLiteral("Captures"), QStringLiteral("More")}) {
            SendFolder folder;
            folder.id = QUuid::createUuid();
            folder.path = local.filePath(name);
            folder.arrivesAs = name;
            s.folders << folder;
        }
        s.deleteEnabled = true;
        s.deleteAfterDays = 1;
    });
    TestFiles::writeFile(local.filePath(QStringLiteral("More/b.jpg")), "another folder");
    setModified(local.filePath(QStringLiteral("More/b.jpg")), QDateTime::currentDateTimeUtc().addDays(-30));

    LogCapture log;
    freezeTheMasterOnce(moment);
    sendAndWait();
    stopWatching();
    ASSERT_FALSE(stopped.isEmpty()) << "no master was stopped";

    // Whichever limit fired first, the master is what froze, and every step ends in its words: the
    // connection gave no answer.
    const QString silent = QStringLiteral("Backup Mac stopped answering: the connection to it gave no answer "
                                          "for 8 s");
    const RemoteStationModel::Phase phase = model->phase();
    EXPECT_EQ(phase.kind, RemoteStationModel::Phase::Kind::failed);
    EXPECT_TRUE(phase.text.startsWith(QStringLiteral("Captures: FAILED — ") + firstFailure + silent))
        << phase.text.toStdString() << "\n"
        << log.allText().toStdString();
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("check-in NOT written: ") + silent))
        << log.allText().toStdString();
    // The folder after it ended at once, in the same words, without asking.
    EXPECT_TRUE(
        log.contains(LogLevel::info,
                     QStringLiteral("More → Backup Mac: FAILED — can't list More on Backup Mac: ") + silent))
        << log.allText().toStdString();
    // Within the idle limit, the master's own answer and the end of the connection, with room for a slow
    // machine; waiting out the listing's and the check-in's limits as well took minutes. Timed by the
    // log's own clock, from the freeze to the line that ends the send.
    const QList<LogEntry> entries = log.entries();
    const auto ended = std::find_if(entries.cbegin(), entries.cend(), [](const LogEntry &entry) {
        return entry.message.startsWith(QStringLiteral("check-in NOT written: "));
    });
    ASSERT_NE(ended, entries.cend()) << log.allText().toStdString();
    EXPECT_LT(frozenAt.msecsTo(ended->timestamp), qint64(kIdleSeconds + 40) * 1000)
        << frozenAt.msecsTo(ended->timestamp) << " ms " << log.allText().toStdString();
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo)
        EXPECT_EQ(TestFiles::readFile(captures + QLatin1Char('/') + photo.key()), photo.value())
            << photo.key().toStdString();
    QDirIterator there(stationFolder(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (there.hasNext()) {
        const QString path = there.next();
        const QString rel = QDir(stationFolder() + QStringLiteral("/Captures")).relativeFilePath(path);
        if (photos.contains(rel)) {
            EXPECT_EQ(TestFiles::readFile(path), photos.value(rel)) << rel.toStdString();
        }
    }

    // Resumed, the old master has been ended with its send; the next send logs in afresh and is green.
    for (const pid_t pid : stopped)
        ::kill(pid, SIGCONT);
    sendAndWait();
    EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::idle)
        << model->phase().text.toStdString();
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        EXPECT_FALSE(QFileInfo::exists(captures + QLatin1Char('/') + photo.key()))
            << photo.key().toStdString();
        EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/Captures/") + photo.key()),
                  photo.value())
            << photo.key().toStdString();
    }
}

// A master that still takes connections but answers none (stopped, as a connection whose far end went
// silent): the step it holds is ended once nothing has moved for the idle limit, and every step after it
// ends at once in those words, rather than each waiting out its own limit on the same connection. Nothing
// here is deleted, nothing there is damaged, and the next send, on a new connection, is green.
TEST_F(FrozenMaster, AFrozenMasterEndsTheSendOnce) {
    expectTheSendToEndOnce(
        QByteArrayLiteral("--ignore-times"),
        QStringLiteral("sent, but can't check what arrived: can't list Captures on Backup Mac: "));
}

// The same while the Backup Station is asked what it holds, before anything is sent: that question's own
// limit is two minutes.
TEST_F(FrozenMaster, AMasterFrozenDuringAListingEndsTheSendOnce) {
    expectTheSendToEndOnce(QByteArrayLiteral("kestrune-list-named Captures"),
                           QStringLiteral("can't list Captures on Backup Mac: "), true);
}

} // namespace
