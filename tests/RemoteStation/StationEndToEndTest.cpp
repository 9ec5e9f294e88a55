#include "StationEndToEndFixture.h"

#include "BackupStationAccount.h"
#include "ChildTestRun.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TestFiles.h"

#include "Copy/MountText.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendingStations.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "Settings/HostIdentity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(StationEndToEnd, PairingInstallsTheHelperAndTheRestrictedKey) {
    LogCapture log;
    const auto error = pair();
    ASSERT_FALSE(error) << error->toStdString() << "\n" << server->log().toStdString();
    EXPECT_TRUE(shownFingerprint.startsWith(QStringLiteral("SHA256:")))
        << "the new host's key was shown first";

    ASSERT_TRUE(model->settings().backupStation);
    EXPECT_EQ(model->settings().backupStation->remoteRoot, stationFolder()) << "taken from receive.json";
    EXPECT_EQ(model->link(), RemoteStationModel::Link::online());
    EXPECT_TRUE(QFileInfo(stationFolder()).isDir());

    const QString helper =
        account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
    EXPECT_EQ(TestFiles::readFile(helper), BackupStationPairing::builtInHelperScript().toUtf8());
    const QString keys =
        QString::fromUtf8(TestFiles::readFile(account->home() + QStringLiteral("/.ssh/authorized_keys")));
    EXPECT_EQ(keys, BackupStationPairing::restrictedLine(helper, QStringLiteral("Studio"), stationFolder(),
                                                         SSHKey::keyBody(SSHKey::stationPublicKey())) +
                        QLatin1Char('\n'));
    EXPECT_EQ(modeOf(account->home() + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(account->home() + QStringLiteral("/.ssh/authorized_keys")), 0600);
    EXPECT_TRUE(SSHKey::isKnownHost(server->host(), server->port()))
        << "the confirmed key is the one ssh uses";
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("pair Backup Mac: key login through receive-push works")));
    EXPECT_FALSE(log.allText().contains(account->password()));

    // Pairing again changes nothing on the Backup Station but the helper.
    log.clear();
    ASSERT_FALSE(pair());
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("pair %1@Backup Mac: station key already in authorized_keys")
                                  .arg(account->name())));
}

// Through the real SFTP server: ~/.ssh and authorized_keys are made with their private modes, so that
// no moment of the pairing shows either (or the keys' temporary file) to anyone else.
TEST_F(StationEndToEnd, TheKeysAreNeverReadableByOthers) {
    const QString sshFolder = account->home() + QStringLiteral("/.ssh");
    const QStringList watched{sshFolder, sshFolder + QStringLiteral("/authorized_keys"),
                              sshFolder + QStringLiteral("/authorized_keys.temp")};
    std::atomic<bool> paired{false};
    QStringList seenOpen;
    int looks = 0;
    std::thread watcher([&] {
        QElapsedTimer timer;
        timer.start();
        while (!paired && timer.elapsed() < 300000) {
            for (const QString &path : watched) {
                const int mode = modeOf(path);
                if (mode >= 0 && (mode & 077) != 0 && seenOpen.filter(path + QLatin1Char(' ')).isEmpty())
                    seenOpen << QStringLiteral("%1 %2").arg(path).arg(mode, 0, 8);
            }
            ++looks;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto error = pair();
    paired = true;
    watcher.join();
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_GT(looks, 10);
    EXPECT_TRUE(seenOpen.isEmpty()) << seenOpen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(modeOf(sshFolder), 0700);
    EXPECT_EQ(modeOf(sshFolder + QStringLiteral("/authorized_keys")), 0600);
}

TEST_F(StationEndToEnd, AnUnconfirmedHostKeyGetsNoPassword) {
    const auto error = pair(false);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("wasn't trusted"))) << error->toStdString();
    EXPECT_FALSE(model->settings().backupStation);
    EXPECT_FALSE(QFileInfo::exists(account->home() + QStringLiteral("/.ssh"))) << "nothing was written there";
    EXPECT_FALSE(SSHKey::isKnownHost(server->host(), server->port()));
}

TEST_F(StationEndToEnd, SendNowCopiesDeletesOnlyConfirmedFilesAndTheBackupStationSeesIt) {
    ASSERT_FALSE(pair());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime old = now.addDays(-30);

    const QString captures = local.filePath(QStringLiteral("Captures"));
    TestFiles::writeFile(captures + QStringLiteral("/Day 1/a.jpg"), "first photo");
    TestFiles::writeFile(captures + QStringLiteral("/it's b.jpg"), "second photo");
    TestFiles::writeFile(captures + QStringLiteral("/newer there.jpg"), "same");
    TestFiles::writeFile(captures + QStringLiteral("/blocked.jpg"), "cannot arrive");
    TestFiles::writeFile(captures + QStringLiteral("/fresh.jpg"), "too new");
    for (const char *name : {"Day 1/a.jpg", "it's b.jpg", "newer there.jpg", "blocked.jpg"})
        setModified(captures + QLatin1Char('/') + QString::fromUtf8(name), old);
    // On the Backup Station: a newer photo of one file's name and size, and a folder where another
    // should go.
    TestFiles::writeFile(stationFolder() + QStringLiteral("/newer there.jpg"), "SAME");
    setModified(stationFolder() + QStringLiteral("/newer there.jpg"), old.addSecs(3));
    ASSERT_TRUE(QDir().mkpath(stationFolder() + QStringLiteral("/blocked.jpg/inside")));
    ASSERT_TRUE(account->giveHomeToAccount());

    model->updateSettings([&](RemoteStationSettings &s) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = captures;
        s.folders << folder;
        s.deleteEnabled = true;
        s.deleteAfterDays = 14;
    });
    LogCapture log;
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                          120000));

    // Copied with their dates.
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/Day 1/a.jpg")),
              QByteArray("first photo"));
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/it's b.jpg")),
              QByteArray("second photo"));
    EXPECT_EQ(QFileInfo(stationFolder() + QStringLiteral("/Day 1/a.jpg")).lastModified().toSecsSinceEpoch(),
              old.toSecsSinceEpoch());
    EXPECT_FALSE(QFileInfo::exists(stationFolder() + QStringLiteral("/fresh.jpg")));
    // Deleted only what the Backup Station confirms.
    EXPECT_FALSE(QFileInfo::exists(captures + QStringLiteral("/Day 1/a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(captures + QStringLiteral("/Day 1"))) << "the emptied folder went too";
    EXPECT_FALSE(QFileInfo::exists(captures + QStringLiteral("/it's b.jpg")));
    // A newer one there is another photo: this one is archived beside it before it goes.
    EXPECT_FALSE(QFileInfo::exists(captures + QStringLiteral("/newer there.jpg")));
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/Studio/newer there.jpg")),
              QByteArray("same"));
    EXPECT_TRUE(QFileInfo::exists(captures + QStringLiteral("/blocked.jpg")));
    EXPECT_TRUE(QFileInfo::exists(captures + QStringLiteral("/fresh.jpg")));

    EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::failed) << "one file did not arrive";
    // The photo archived beside another is sent too.
    EXPECT_TRUE(model->phase().text.startsWith(QStringLiteral("Captures: sent 3 ")))
        << model->phase().text.toStdString();

    // The check-in, under the name from the authorized_keys line.
    const auto checkIn = PushCheckIn::decode(
        TestFiles::readFile(stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json")));
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->station, QStringLiteral("Studio"));
    EXPECT_EQ(checkIn->stationHost, QStringLiteral("Studio Mac"));
    EXPECT_EQ(checkIn->filesSent, 3);
    EXPECT_EQ(checkIn->failures, 1);
    EXPECT_FALSE(checkIn->ok);
    const QString receiveLog = QString::fromUtf8(
        TestFiles::readFile(account->home() + QStringLiteral("/Library/Logs/Quor/receive-push.log")));
    EXPECT_TRUE(receiveLog.contains(QStringLiteral(" Studio start\n")));
    EXPECT_TRUE(receiveLog.contains(QStringLiteral(" Studio finish exit=")));

    // The Backup Station lists the station, reads its check-in and marks it stale after 26 hours.
    const auto clock = std::make_shared<FakeClock>(QDateTime::currentDateTimeUtc());
    const auto notifier = std::make_shared<FakeUserNotifier>();
    const auto listed = account->sendingStations(destination, notifier);
    SendingStations &stations = *listed;
    stations.setClock(clock);
    QSignalSpy rescanned(&stations, &SendingStations::rescanned);
    stations.rescan();
    ASSERT_TRUE(waitUntil([&] { return rescanned.count() == 1; }));
    ASSERT_EQ(stations.stations().size(), 1);
    const SendingStations::Station station = stations.stations().first();
    EXPECT_EQ(station.key, QStringLiteral("Studio"));
    EXPECT_EQ(station.folder, stationFolder());
    EXPECT_EQ(station.checkIn, *checkIn);
    EXPECT_FALSE(station.sendingNow) << "its receive has finished";
    EXPECT_FALSE(station.stale);

    clock->set(checkIn->finished.addSecs(93601));
    stations.rescan();
    ASSERT_TRUE(waitUntil([&] { return rescanned.count() == 2; }));
    EXPECT_TRUE(stations.stations().first().stale);
    EXPECT_EQ(stations.staleWarnings(), QStringList{"Studio: no check-in for 26 hours"});
    EXPECT_TRUE(notifier->shown().contains(QStringLiteral("sending-Studio")));
}

// Runs every child for real, but holds the first listing until the test lets it go: the moment
// between the send's ping and its listing.
class ListingGate : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override {
        if (request.program == QLatin1String("/usr/bin/ssh") && !request.arguments.isEmpty() &&
            request.arguments.last().startsWith(QLatin1String("kestrune-list")) && !held.exchange(true)) {
            QElapsedTimer waited;
            waited.start();
            while (!open && waited.elapsed() < 120000)
                QThread::msleep(10);
        }
        return real.run(request);
    }
    std::atomic<bool> held{false};
    std::atomic<bool> open{false};

private:
    QtProcessRunner real;
};

// Ends this process's own ssh master connections (the send's one login), as a Backup Station set up
// anew ends the connections of its old self; the number ended.
int endOwnMasterConnections() {
    int ended = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : processes) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = TestFiles::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2 || fields.at(1).toInt() != ::getpid())
            continue;
        const QByteArray command = TestFiles::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (command.startsWith("/usr/bin/ssh") && command.contains("ControlMaster=yes") &&
            ::kill(pid, SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

// The Backup Station's host key changes after the send's ping said "online", its old self gone with
// the send's connection: the listing and the check-in, logging in anew, read the refusal as the ping
// does — the program's words and the way on, never ssh's banner — and the link is no longer
// "online". Nothing is sent or deleted.
TEST_F(StationEndToEnd, AHostKeyChangedAfterThePingIsReadAsThePingReadsIt) {
    ASSERT_FALSE(pair());
    const QString captures = addFolderWithOldPhoto(QStringLiteral("Cam A"));
    const auto gate = std::make_shared<ListingGate>();
    SSHProcess::setRunner(gate);
    LogCapture log;
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([&] { return gate->held.load(); }, 120000)) << model->phase().text.toStdString();
    EXPECT_EQ(model->link(), RemoteStationModel::Link::online()) << "the ping found the recorded key";
    ASSERT_TRUE(server->regenerateHostKeys());
    ASSERT_TRUE(server->restart()) << server->reason().toStdString();
    EXPECT_EQ(endOwnMasterConnections(), 1) << "the send logged in once, for the ping and all after it";
    gate->open = true;
    ASSERT_TRUE(waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                          120000));

    const QString hostKeyWords = RemoteStationTexts::hostKeyChangedText(server->host());
    EXPECT_TRUE(hostKeyWords.contains(QStringLiteral("Replace the Recorded Key")));
    ASSERT_EQ(model->folderResult().size(), 1);
    const QString folderText = model->folderResult().cbegin().value();
    EXPECT_EQ(folderText, QStringLiteral("FAILED — can't list Cam A on Backup Mac: ") + hostKeyWords);
    EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::failed);
    const RemoteStationModel::Link refused =
        RSyncSendEngine::linkState(SSHStation::LoginResult::hostKeyChanged());
    EXPECT_EQ(model->link(), refused) << "Send To is no longer online";
    EXPECT_EQ(RemoteStationTexts::linkStatusText(model->link()).tint, RemoteStationTexts::Tint::red);
    const QString headline = RemoteStationTexts::remoteHeadline(*model).value_or(QString());
    EXPECT_TRUE(headline.contains(hostKeyWords)) << headline.toStdString();
    for (const QString &shown : {folderText, model->phase().text, headline,
                                 RemoteStationTexts::linkStatusText(model->link()).text}) {
        EXPECT_FALSE(shown.contains(QStringLiteral("IDENTIFICATION"), Qt::CaseInsensitive))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ssh-keygen"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char('\r'))) << shown.toStdString();
    }
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("check-in NOT written: ") + hostKeyWords))
        << log.allText().toStdString();
    EXPECT_FALSE(log.allText().contains(QStringLiteral("check-in not written")));
    EXPECT_FALSE(log.allText().contains(QStringLiteral("ssh-keygen -R")));
    EXPECT_TRUE(QFileInfo::exists(captures + QStringLiteral("/a.jpg"))) << "nothing deleted";
    EXPECT_FALSE(QFileInfo::exists(stationFolder() + QStringLiteral("/Cam A/a.jpg"))) << "nothing sent";
}

// The Remote Station's record of host keys can't be written and holds no key for the Backup Station:
// the file belongs to another account (mode 0644) with only another computer's line, or the ssh folder
// is shut (0500) with no file in it. ssh would only warn that it can't record the key, and go on; the
// ping, the listing, the send and the check-in refuse instead, with the way on, and ssh records
// nothing. Pairing again can't record the key either, and says so.
TEST_F(StationEndToEnd, StationNeverTrustsAnUnrecordedKeyItCannotRecord) {
    if (ChildTestRun::ranWithoutFileOverride())
        return;
    ASSERT_FALSE(pair());
    const QString captures = addFolderWithOldPhoto();
    const QString knownHosts = SSHKey::knownHostsURL();
    const QString sshFolder = QFileInfo(knownHosts).absolutePath();
    const QByteArray otherLine =
        "other.local ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n";
    const auto reset = [&] {
        ::chmod(QFile::encodeName(sshFolder).constData(), 0700);
        QFile::remove(knownHosts);
    };
    struct Case {
        const char *label;
        std::function<void()> make;
        // What pairing again says of a record it can't write; nothing where pairing, which writes a new
        // file and renames it into place, records the key after all.
        const char *pairingWords;
    };
    const Case cases[] = {
        {"the file another account's, 0644, with another computer's line only",
         [&] {
             TestFiles::writeFile(knownHosts, otherLine);
             // Root's own file would be writable to root; where the tests run as someone else, a
             // file shut to its owner stands for it.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(knownHosts).constData(), 65534, 65534), 0);
             }
             ASSERT_EQ(::chmod(QFile::encodeName(knownHosts).constData(), ::geteuid() == 0 ? 0644 : 0444), 0);
         },
         nullptr},
        {"the ssh folder 0500 without a file",
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(sshFolder).constData(), 0500), 0); }, "can’t be written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        c.make();
        const QByteArray recordBefore = TestFiles::readFile(knownHosts);
        const SSHBackupStationLink link(*model->settings().backupStation, SSHKey::stationKeyURL(),
                                        knownHosts);
        const QString refusal = link.notRecordedText();
        EXPECT_TRUE(refusal.contains(QStringLiteral("press Change… and log in"))) << "it says the way on";

        model->send(QStringLiteral("manual"));
        ASSERT_TRUE(waitUntil(
            [this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; }, 120000));
        EXPECT_EQ(model->phase(),
                  RemoteStationModel::Phase::failed(QStringLiteral("Backup Mac: ") + refusal));
        EXPECT_EQ(model->link(), RemoteStationModel::Link::offline(refusal));

        const auto ping = link.ping();
        ASSERT_TRUE(ping);
        EXPECT_EQ(*ping, SSHStation::LoginResult::other(refusal));
        SSHBackupStationLink steps = link;
        TestFiles::writeFile(local.filePath(QStringLiteral("list")), QByteArray("a.jpg") + '\0');
        const BackupStationLink::SendOutcome sent =
            steps.send(captures, local.filePath(QStringLiteral("list")), QString(), nullptr);
        EXPECT_NE(sent.status, 0);
        EXPECT_EQ(sent.error, refusal);
        for (int step = 0; step < 2; ++step) {
            try {
                if (step == 0)
                    steps.listFiles(QString());
                else
                    steps.writeCheckIn(QByteArray("{}"));
                ADD_FAILURE() << "step " << step << " went on";
            } catch (const LinkError &error) {
                EXPECT_EQ(error.refusal(), LinkError::Refusal::hostKeyNotRecorded);
                EXPECT_EQ(error.reason(), refusal);
            }
        }

        EXPECT_TRUE(QFileInfo::exists(captures + QStringLiteral("/a.jpg"))) << "nothing deleted";
        EXPECT_FALSE(QFileInfo::exists(stationFolder() + QStringLiteral("/a.jpg"))) << "nothing sent";
        EXPECT_FALSE(QFileInfo::exists(stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json")))
            << "no check-in written";
        EXPECT_EQ(TestFiles::readFile(knownHosts), recordBefore);

        // Pairing again records the key where it can, and is no pairing where it can't, with words
        // that name the place.
        const auto again = pair();
        if (!c.pairingWords) {
            EXPECT_FALSE(again) << again->toStdString();
            EXPECT_TRUE(SSHKey::isKnownHost(server->host(), server->port()));
            continue;
        }
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->contains(QString::fromUtf8(c.pairingWords))) << again->toStdString();
        EXPECT_TRUE(again->contains(sshFolder)) << again->toStdString();
        EXPECT_EQ(TestFiles::readFile(knownHosts), recordBefore);
    }
    reset();
}

TEST_F(StationEndToEnd, TheStationKeyCanDoNothingElse) {
    ASSERT_FALSE(pair());
    struct Case {
        const char *label;
        QStringList extra;
        QString command;
    };
    const QString root = stationFolder();
    const QList<Case> cases{
        {"a login shell", {QStringLiteral("-tt")}, QString()},
        {"a shell command", {}, QStringLiteral("id")},
        {"a command list", {}, QStringLiteral("kestrune-ping; id")},
        {"reading a file", {}, QStringLiteral("cat .ssh/authorized_keys")},
        {"listing elsewhere", {}, QStringLiteral("kestrune-list ../../..")},
        {"rsync sending files back",
         {},
         QStringLiteral("rsync --server --sender -vlogDtpre.iLsfxCIvu . /etc/")},
        {"rsync into another folder", {}, QStringLiteral("rsync --server -tRe.LsfxCIvu . /tmp/")},
        {"the sftp subsystem", {QStringLiteral("-s")}, QStringLiteral("sftp")},
    };
    for (const Case &c : cases) {
        int status = 0;
        const QString output = sshRun(c.extra, c.command, &status);
        EXPECT_NE(status, 0) << c.label << ": " << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("uid="))) << c.label;
        EXPECT_FALSE(output.contains(QStringLiteral("restrict"))) << c.label;
    }
    int status = 0;
    const QString forwarded =
        sshRun({QStringLiteral("-N"), QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
                QStringLiteral("-R"), QStringLiteral("127.0.0.1:0:127.0.0.1:%1").arg(server->port())},
               QString(), &status);
    EXPECT_NE(status, 0) << "port forwarding is refused: " << forwarded.toStdString();

    // Through the real login, the link's own commands work.
    SSHBackupStationLink link(*model->settings().backupStation, SSHKey::stationKeyURL(),
                              SSHKey::knownHostsURL());
    EXPECT_EQ(link.ping(), SSHStation::LoginResult::ok());
    EXPECT_NO_THROW(link.listFiles(QString()));
}

// Through the real login: a folder planted at the record's name makes the check-in fail with the
// helper's message, and a link planted there is replaced by the record, never written through.
TEST_F(StationEndToEnd, ACheckInIsStoredOnlyAsARegularFile) {
    ASSERT_FALSE(pair());
    const QString record = stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json");
    const QString elsewhere = account->home() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(record));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(account->giveHomeToAccount());
    SSHBackupStationLink link(*model->settings().backupStation, SSHKey::stationKeyURL(),
                              SSHKey::knownHostsURL());
    try {
        link.writeCheckIn("{\"a\":1}");
        ADD_FAILURE() << "a check-in into a folder was reported as stored";
    } catch (const LinkError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("the check-in could not be stored")))
            << error.message().toStdString();
    }
    EXPECT_TRUE(QDir(record).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    ASSERT_TRUE(QDir(record).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(record).constData()), 0);
    EXPECT_NO_THROW(link.writeCheckIn("{\"b\":2}"));
    EXPECT_TRUE(QFileInfo(record).isFile() && !QFileInfo(record).isSymLink());
    EXPECT_EQ(TestFiles::readFile(record), QByteArray("{\"b\":2}"));
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// sshd closes every new connection before login while another one is still logging in. Pairing
// comes first under sshd's usual limit: its own connections, and any of the fixture's that sshd still
// counts as logging in, would meet the very drop the test is about. sshd then takes up the one-place
// limit on SIGHUP, starting afresh with no connection counted.
class BusyBackupStation : public StationEndToEnd {
protected:
    bool allowOneLoginAtATime() {
        SshServer::Options options = serverOptions;
        options.maxStartups = QStringLiteral("1:100:1");
        return server->reconfigure(options);
    }
    // Connects a socket that never logs in and waits for sshd's greeting, the sign that it holds the
    // only start-up place; a connection sshd closes instead is tried again.
    bool holdTheOnlyStartUpPlace(QTcpSocket &holder) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            holder.abort();
            holder.connectToHost(server->host(), server->port());
            if (holder.waitForConnected(30000) && holder.waitForReadyRead(30000) &&
                holder.peek(4) == QByteArrayLiteral("SSH-"))
                return true;
            QThread::msleep(200);
        }
        return false;
    }
};

TEST_F(BusyBackupStation, ASendStillSucceedsWhenTheServerDropsConnectionsBeforeLogin) {
    ASSERT_FALSE(pair());
    ASSERT_TRUE(allowOneLoginAtATime()) << server->reason().toStdString();
    const QString captures = local.filePath(QStringLiteral("Captures"));
    TestFiles::writeFile(captures + QStringLiteral("/a.jpg"), "first photo");
    TestFiles::writeFile(captures + QStringLiteral("/Day 2/b.jpg"), "second photo");
    for (const char *name : {"a.jpg", "Day 2/b.jpg"})
        setModified(captures + QLatin1Char('/') + QString::fromUtf8(name),
                    QDateTime::currentDateTimeUtc().addDays(-3));
    model->updateSettings([&](RemoteStationSettings &s) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = captures;
        s.folders << folder;
    });

    // A connection that never logs in holds sshd's only start-up place; it is let go once sshd has
    // dropped a connection of the send, so that a later try gets in.
    QTcpSocket holder;
    ASSERT_TRUE(holdTheOnlyStartUpPlace(holder)) << server->log().toStdString();
    const qsizetype logBeforeSend = server->log().size();
    const auto droppedSinceSend = [&] {
        return server->log().indexOf(QStringLiteral("past MaxStartups"), logBeforeSend) >= 0;
    };
    LogCapture log;
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (holder.state() != QAbstractSocket::UnconnectedState && droppedSinceSend())
                holder.abort();
            return model->phase().kind != RemoteStationModel::Phase::Kind::sending;
        },
        120000));

    EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::idle)
        << model->phase().text.toStdString();
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/a.jpg")), QByteArray("first photo"));
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/Day 2/b.jpg")),
              QByteArray("second photo"));
    EXPECT_TRUE(QFileInfo::exists(stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json")));
    EXPECT_TRUE(droppedSinceSend()) << "a connection was dropped";
    const QStringList retries = log.messages(QStringLiteral("send")).filter(QStringLiteral("before login"));
    EXPECT_EQ(retries, QStringList{"Backup Mac closed the connection before login (it is busy with other "
                                   "logins) — trying again after a short pause"})
        << "said once";
}

// Over the real SFTP server, pairing reads where the Backup Station's disks belong (an fstab-like file of
// the test's) and what is mounted now (its mount table): a destination where a disk belongs with nothing
// mounted there is refused before anything is made in it, and paired into once the disk is there.
TEST_F(StationEndToEnd, PairingReadsWhereTheBackupStationsDisksBelong) {
    const QString fstab = account->home() + QStringLiteral("/fstab");
    TestFiles::writeFile(fstab, QByteArray("LABEL=Archive ") +
                                    QByteArray::fromStdString(MountText::escaped(destination.toStdString())) +
                                    " exfat noauto 0 0\n");
    ASSERT_EQ(::chmod(QFile::encodeName(fstab).constData(), 0644), 0);
    RSyncSendEngine::Configuration configuration;
    configuration.keyPath = SSHKey::stationKeyURL();
    configuration.knownHostsPath = SSHKey::knownHostsURL();
    configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
    configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
    configuration.portProbe = std::make_shared<TcpPortProbe>();
    configuration.pairingConnectSeconds = 180;
    configuration.backupStationMounts.fstabPath = fstab.toStdString();
    engine = std::make_shared<RSyncSendEngine>(configuration);
    model->setEngine(engine);

    const std::optional<QString> refused = pair();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(
        refused->contains(QStringLiteral("is on the disk \"Archive\", which is not connected to Backup Mac "
                                         "(nothing is mounted at ") +
                          destination + QStringLiteral(") — connect it to Backup Mac, then pair again")))
        << refused->toStdString();
    EXPECT_FALSE(QFileInfo::exists(stationFolder())) << "nothing made where the disk belongs";
    EXPECT_FALSE(model->settings().backupStation);

    // The disk there: a file system of its own, the account's, mounted at the destination.
    const passwd *owner = ::getpwnam(account->name().toUtf8().constData());
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=16m,uid=%1,gid=%2").arg(owner->pw_uid).arg(owner->pw_gid),
                           QStringLiteral("tmpfs"), destination}),
        0);
    const auto unmount =
        qScopeGuard([&] { QProcess::execute(QStringLiteral("/usr/bin/umount"), {destination}); });
    const std::optional<QString> error = pair();
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Studio/.kestrune-station-id")).isFile())
        << "marked on the disk";
}

} // namespace

// Over the real SFTP login: a folder named through a link in the account's home is matched where the
// link leads (a mount point fstab names, nothing mounted there), and a folder whose record holds it to a
// disk that is away is refused in that disk's name; either way nothing is made and the record stays.
TEST_F(StationEndToEnd, PairingMatchesTheFolderWhereLinksLeadAndKeepsTheRecordedDisk) {
    const QString fstab = account->home() + QStringLiteral("/fstab");
    TestFiles::writeFile(fstab, QByteArray("LABEL=Archive ") +
                                    QByteArray::fromStdString(MountText::escaped(destination.toStdString())) +
                                    " exfat noauto 0 0\n");
    ASSERT_EQ(::chmod(QFile::encodeName(fstab).constData(), 0644), 0);
    const QString link = account->home() + QStringLiteral("/BackupsLink");
    ASSERT_TRUE(QFile::link(destination, link));
    RSyncSendEngine::Configuration configuration;
    configuration.keyPath = SSHKey::stationKeyURL();
    configuration.knownHostsPath = SSHKey::knownHostsURL();
    configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
    configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
    configuration.portProbe = std::make_shared<TcpPortProbe>();
    configuration.pairingConnectSeconds = 180;
    configuration.backupStationMounts.fstabPath = fstab.toStdString();
    model->setEngine(std::make_shared<RSyncSendEngine>(configuration));
    const auto pairInto = [&](const QString &folder) {
        BackupStationTarget into = target();
        into.remoteRoot = folder;
        std::optional<std::optional<QString>> outcome;
        model->pair(
            into, account->password(), [&](const std::optional<QString> &error) { outcome = error; },
            [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
        if (!waitUntil([&] { return outcome.has_value(); }, 120000))
            return std::optional<QString>(QStringLiteral("pairing did not finish"));
        return *outcome;
    };

    const std::optional<QString> throughLink = pairInto(link + QStringLiteral("/Studio"));
    ASSERT_TRUE(throughLink);
    EXPECT_TRUE(
        throughLink->contains(QStringLiteral("(nothing is mounted at ") + destination + QLatin1Char(')')))
        << throughLink->toStdString();
    EXPECT_FALSE(QFileInfo::exists(stationFolder())) << "nothing made where the disk belongs";

    // Held to a disk of its own, away now, in a folder no fstab line names.
    const QString elsewhere = account->home() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    StationFolderDisk::Record held;
    held.state = StationFolderDisk::Record::State::recorded;
    held.folder = (elsewhere + QStringLiteral("/Studio")).toStdString();
    held.mark = StationFolderMark::newIdentifier();
    held.disk =
        StationFolderDisk::Identity{"0F0F-1234", "Archive", "exfat", "/dev/loop99", elsewhere.toStdString()};
    const QString records = account->home() + QLatin1Char('/') + StationFolderDisk::recordFolder;
    ASSERT_TRUE(QDir().mkpath(records));
    const QString recordPath =
        records + QLatin1Char('/') + QString::fromStdString(StationFolderDisk::recordName(held.folder));
    TestFiles::writeFile(recordPath, QByteArray::fromStdString(StationFolderDisk::encode(held)));
    ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();
    const std::optional<QString> away = pairInto(elsewhere + QStringLiteral("/Studio"));
    ASSERT_TRUE(away);
    EXPECT_TRUE(away->contains(QStringLiteral("connect the disk “Archive” first"))) << away->toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Studio")))
        << "nothing made on the system disk";
    EXPECT_EQ(StationFolderDisk::decode(TestFiles::readFile(recordPath).toStdString()),
              std::optional<StationFolderDisk::Record>(held));
    EXPECT_FALSE(model->settings().backupStation);
}
