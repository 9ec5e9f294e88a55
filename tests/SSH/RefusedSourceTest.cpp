#include "../App/AppModelFixture.h"

#include "App/DiagnosticsTexts.h"
#include "ChildTestRun.h"
#include "LogCapture.h"
#include "NewKeyLine.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHStation.h"
#include "SSH/StationKeyInstaller.h"
#include "SshServer.h"
#include "TestFiles.h"
#include "TrevantaKit/StationAddresses.h"

#include "Platform/QtProcessRunner.h"

#include <QDirIterator>

#include <sys/stat.h>

// A Backup Station whose SSH source's computer changed its host key: the station still answers its
// knock, but every run is refused. The real model, monitor and runs against a real sshd.
class RefusedSource : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        START_SSH_SERVER_OR_SKIP(server);
        server.authorize(SSHKey::masterPublicKey().toUtf8());
        station = server.dataFolder() + QStringLiteral("/Station Photos");
        QDir().mkpath(station);
        oldFile(station + QStringLiteral("/a.JPG"), QByteArray(100, 'p'), 3 * 86400);
        target = SSHTarget{server.userName(), server.host(), qint64(server.port()), QStringLiteral("Studio"),
                           station};
        // The source's sheet showed the computer's key and it was trusted.
        StationKeyInstaller::confirmHostKey(
            target, [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
    }

    // A destination here and the station's folder as the first source.
    void makeModelWithSource() {
        makeModel();
        setFolder(SlotID::destination(), folder(QStringLiteral("archive")));
        FolderSlot source = FolderSlot::fresh(SlotID::source1());
        source.kind = FolderSlot::Kind::ssh;
        source.ssh = target;
        model->settings().setSlot(source, SlotID::source1());
    }
    // A run gets through and the source is available; then the station's computer changes its host
    // key.
    void changeHostKeyAfterARun() {
        makeModelWithSource();
        model->monitor().checkAll();
        deliver();
        ASSERT_TRUE(runOnce());
        ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }));
        ASSERT_TRUE(server.regenerateHostKeys());
        ASSERT_TRUE(server.restart()) << server.reason().toStdString();
    }
    // The station's photos found anywhere in the archive.
    QStringList archived() {
        QStringList found;
        QDirIterator it(folder(QStringLiteral("archive")), {QStringLiteral("*.JPG")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    FolderMonitor::Status sourceStatus() const { return model->monitor().statusOf(SlotID::source1()); }
    bool runOnce() {
        model->startRun(RunTrigger::manual);
        const bool ended = runToEnd();
        deliver();
        return ended;
    }

    SshServer server;
    QString station;
    SSHTarget target;
};

TEST_F(RefusedSource, ChangedHostKeyLightAndNoticeAfterARefusedRunUntilARunGetsThrough) {
    ASSERT_NO_FATAL_FAILURE(changeHostKeyAfterARun());

    ASSERT_TRUE(runOnce());
    const QString refusal = SSHStation::LoginResult::hostKeyChanged().message();
    const QString noticeID = Notifier::folderNoticeID(SlotID::source1());
    // Light, tooltip and the diagnostics' word all read the monitor's status; the notice says why.
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::unavailable(refusal); }))
        << sourceStatus().reason.toStdString();
    EXPECT_NE(DiagnosticsTexts::statusWord(sourceStatus()), QStringLiteral("available"));
    ASSERT_TRUE(notifier->shown().contains(noticeID));
    EXPECT_TRUE(notifier->shown().value(noticeID).title.endsWith(QStringLiteral("is not available")));
    EXPECT_TRUE(notifier->shown().value(noticeID).body.startsWith(QStringLiteral("NOT THE SAME COMPUTER")))
        << notifier->shown().value(noticeID).body.toStdString();

    // The station's port still answers every minute's knock; the refusal stays.
    model->monitor().checkAll();
    deliver();
    EXPECT_EQ(sourceStatus(), FolderMonitor::Status::unavailable(refusal));
    // A second refused run changes nothing and posts nothing more.
    const qsizetype posted = notifier->posts().size();
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(sourceStatus(), FolderMonitor::Status::unavailable(refusal));
    EXPECT_EQ(notifier->posts().size(), posted);

    // A person checked the fingerprint and confirmed the new key (the sheet's step): the next run
    // gets through, and the source is back.
    StationKeyInstaller::confirmHostKey(
        target, [](const TrevantaKit::SFTPSession::HostKeyPrompt &prompt) { return prompt.changed; });
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }))
        << sourceStatus().reason.toStdString();
    EXPECT_TRUE(notifier->shown().value(noticeID).title.endsWith(QStringLiteral("is back")));
}

// The computer's system-wide known_hosts (here a private copy of /etc/ssh, seen by this test alone)
// holds the station's new key while the program's record holds the old one: ssh reads the program's
// record only, so the login check, the run's ssh and its SFTP session all refuse, and the source shows
// the refusal, not "available".
TEST_F(RefusedSource, SystemKnownHostsKeyIsRefusedByEveryLoginAndShownOnTheSource) {
    if (const auto why = ChildTestRun::privateSystemSSHUnavailable())
        GTEST_SKIP() << why->toStdString();
    if (ChildTestRun::ranWithPrivateSystemSSH())
        return;
    ASSERT_TRUE(ChildTestRun::inPrivateSystemSSH());
    ASSERT_NO_FATAL_FAILURE(changeHostKeyAfterARun());
    ASSERT_TRUE(ChildTestRun::writeSystemKnownHosts(ChildTestRun::knownHostsLines(
        TrevantaKit::StationAddresses::hostKeyAlias(target.host, target.port), server.folder())));
    oldFile(station + QStringLiteral("/b.JPG"), QByteArray(10, 'q'), 3 * 86400);

    EXPECT_EQ(SSHStation::check(target), SSHStation::LoginResult::hostKeyChanged());
    ASSERT_TRUE(runOnce());
    const QString refusal = SSHStation::LoginResult::hostKeyChanged().message();
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::unavailable(refusal); }))
        << sourceStatus().reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("archive")) + QStringLiteral("/b.JPG")))
        << "a file was collected";
    model->monitor().checkAll();
    deliver();
    EXPECT_EQ(sourceStatus(), FolderMonitor::Status::unavailable(refusal)) << "the knock keeps the refusal";
}

// The station's key can't be recorded (the program's ssh folder shut, 0500, with no record in it): the
// sheet's step fails, the run is refused without recording it, and the source shows that refusal, with
// the way on, not "available".
TEST_F(RefusedSource, AKeyThatCantBeRecordedIsARefusalShownOnTheSource) {
    if (ChildTestRun::ranWithoutFileOverride())
        return;
    makeModelWithSource();
    const QString sshFolder = QFileInfo(SSHKey::knownHostsURL()).absolutePath();
    QFile::remove(SSHKey::knownHostsURL());
    ASSERT_EQ(::chmod(QFile::encodeName(sshFolder).constData(), 0500), 0);
    EXPECT_ANY_THROW(StationKeyInstaller::confirmHostKey(
        target, [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; }));
    model->monitor().checkAll();
    deliver();
    ASSERT_TRUE(runOnce());
    const QString refusal = SSHStation::notOnRecordText(target, SSHKey::knownHostsURL());
    EXPECT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::unavailable(refusal); }))
        << sourceStatus().reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("archive")) + QStringLiteral("/a.JPG")))
        << "a file was collected";
    ::chmod(QFile::encodeName(sshFolder).constData(), 0700);
}

// A login tested by hand meets the refusal too: the source shows it, never "available"; a test
// that gets in ends it.
TEST_F(RefusedSource, ChangedHostKeyMetByATestLoginShowsOnTheSource) {
    makeModelWithSource();
    ASSERT_EQ(SSHStation::check(target), SSHStation::LoginResult::ok());
    model->monitor().checkAll();
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }));
    ASSERT_TRUE(server.regenerateHostKeys());
    ASSERT_TRUE(server.restart()) << server.reason().toStdString();

    const SSHStation::LoginResult tested = SSHStation::check(target);
    ASSERT_EQ(tested, SSHStation::LoginResult::hostKeyChanged());
    model->noteLoginTest(SlotID::source1(), target, true, false, tested.message());
    EXPECT_EQ(sourceStatus(), FolderMonitor::Status::unavailable(tested.message()));
    model->noteLoginTest(SlotID::source1(), target, false, true, QString());
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }));
}

// A refusal belongs to the computer it was met with: a slot given another target starts afresh, and
// a person's replacement of a computer's recorded key ends that computer's refusals (however its name
// is spelled) and no other's, whether or not a folder was chosen after it.
TEST_F(RefusedSource, ARefusalEndsWithAnotherTargetOrTheReplacedKey) {
    makeModelWithSource();
    FolderSlot second = FolderSlot::fresh(SlotID::source2());
    second.kind = FolderSlot::Kind::ssh;
    second.ssh = target;
    second.ssh->host = QStringLiteral("other-computer.invalid");
    model->settings().setSlot(second, SlotID::source2());
    const QString refusal = SSHStation::LoginResult::hostKeyChanged().message();
    FolderMonitor &monitor = model->monitor();
    const auto refuseBoth = [&] {
        monitor.setSSHRefusal(SlotID::source1(), target, refusal);
        monitor.setSSHRefusal(SlotID::source2(), *second.ssh, refusal);
        ASSERT_EQ(sourceStatus(), FolderMonitor::Status::unavailable(refusal));
    };

    refuseBoth();
    monitor.hostKeyReplaced(target.host.toUpper() + QLatin1Char('.'), target.port);
    EXPECT_FALSE(monitor.sshRefusal(SlotID::source1()));
    EXPECT_EQ(monitor.sshRefusal(SlotID::source2()), refusal) << "another computer's refusal stays";
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }))
        << sourceStatus().reason.toStdString();
    monitor.hostKeyReplaced(target.host, qint64(1));
    EXPECT_EQ(monitor.sshRefusal(SlotID::source2()), refusal) << "another port is another computer";

    refuseBoth();
    FolderSlot moved = model->settings().slot(SlotID::source1());
    moved.ssh->remotePath = server.dataFolder();
    model->settings().setSlot(moved, SlotID::source1());
    // As every change of a slot in the application is followed by.
    model->monitor().checkAll();
    deliver();
    EXPECT_FALSE(monitor.sshRefusal(SlotID::source1()));
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }))
        << sourceStatus().reason.toStdString();
    // Given its first target again, the slot shows nothing met before the change.
    moved.ssh = target;
    model->settings().setSlot(moved, SlotID::source1());
    model->monitor().checkAll();
    deliver();
    EXPECT_FALSE(monitor.sshRefusal(SlotID::source1()));
}

// The record of host keys shut to this account: the source shows why (not "available"), and a run
// collects and deletes nothing.
TEST_F(RefusedSource, UnreadableKnownHostsShowOnTheSourceAndRunsTakeNothing) {
    makeModelWithSource();
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::ok(); }));
    ASSERT_TRUE(server.regenerateHostKeys());
    ASSERT_TRUE(server.restart()) << server.reason().toStdString();
    oldFile(station + QStringLiteral("/b.JPG"), QByteArray(100, 'q'), 3 * 86400);
    const QString path = SSHKey::knownHostsURL();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(waitFor([&] { return sourceStatus().isUnavailable(); }));
    EXPECT_TRUE(sourceStatus().reason.contains(path)) << sourceStatus().reason.toStdString();
    model->monitor().checkAll();
    deliver();
    EXPECT_TRUE(sourceStatus().reason.contains(path)) << "the knock says so too";
    EXPECT_TRUE(QFileInfo::exists(station + QStringLiteral("/b.JPG"))) << "a source file was deleted";
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("archive")) + QStringLiteral("/Studio/b.JPG")));
}

// The record loses the computer's key after its sheet recorded it: emptied, left with only a line for
// other names ("@cert-authority *.local"), or with only a hashed line that can't be read. The run logs
// in nowhere, lists and copies nothing, leaves the record as it is and shows the refusal on the source,
// with the way back to the fingerprint.
TEST_F(RefusedSource, SSHSourceNeverTrustsAnUnrecordedKey) {
    makeModelWithSource();
    model->monitor().checkAll();
    deliver();
    const QString path = SSHKey::knownHostsURL();
    const QByteArray serverKeys = ChildTestRun::knownHostsLines(QStringLiteral("*.local"), server.folder());
    ASSERT_FALSE(serverKeys.isEmpty());
    const QByteArray records[] = {
        QByteArray(),
        "@cert-authority " + serverKeys.left(serverKeys.indexOf('\n') + 1),
        "|1|bm90IGEgc2FsdA|" +
            serverKeys.mid(serverKeys.indexOf(' ') + 1, serverKeys.indexOf('\n') - serverKeys.indexOf(' ')),
    };
    const QString refusal = SSHStation::notOnRecordText(target, path);
    for (const QByteArray &record : records) {
        SCOPED_TRACE(record.toStdString());
        TestFiles::writeFile(path, record);
        LogCapture log;
        const qsizetype loginsBefore = server.log().count(QStringLiteral("Accepted "));
        ASSERT_TRUE(runOnce());
        ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::unavailable(refusal); }))
            << sourceStatus().reason.toStdString();
        EXPECT_TRUE(SSHStation::isRefusal(sourceStatus().reason));
        EXPECT_EQ(server.log().count(QStringLiteral("Accepted ")), loginsBefore) << "something logged in";
        EXPECT_TRUE(
            log.messages(QStringLiteral("transmit")).filter(QStringLiteral("SFTP subsystem open")).isEmpty())
            << "something was listed";
        EXPECT_EQ(archived(), QStringList()) << "a file was collected";
        EXPECT_TRUE(QFileInfo::exists(station + QStringLiteral("/a.JPG"))) << "a source file was deleted";
        EXPECT_EQ(TestFiles::readFile(path), record) << "the record changed";
    }
}

// The account's own ~/.ssh/known_hosts (here a private home folder, seen by this test alone) holds the
// computer's key while the program's record holds another: neither ssh nor the SFTP library takes the
// account's word, so the session and the run are refused and nothing is listed or copied.
TEST_F(RefusedSource, SSHSourceNeverTrustsAnUnrecordedKeyFromTheAccountsOwnRecord) {
    if (const auto why = ChildTestRun::privateSystemSSHUnavailable())
        GTEST_SKIP() << why->toStdString();
    if (ChildTestRun::ranWithPrivateAccountHome())
        return;
    ASSERT_TRUE(ChildTestRun::inPrivateAccountHome());
    makeModelWithSource();
    const QString alias = TrevantaKit::StationAddresses::hostKeyAlias(target.host, target.port);
    const QByteArray accountRecord = ChildTestRun::knownHostsLines(alias, server.folder());
    ASSERT_FALSE(accountRecord.isEmpty());
    // Wherever a library looks for the account's record: the password database's home, or HOME.
    for (const QString &home : {ChildTestRun::accountHome(), QDir::homePath()}) {
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
        TestFiles::writeFile(home + QStringLiteral("/.ssh/known_hosts"), accountRecord);
    }
    QTemporaryDir keys;
    const QByteArray another = alias.toUtf8() + ' ' + newKeyLine(keys.path(), QStringLiteral("other")) + '\n';
    const QString path = SSHKey::knownHostsURL();
    TestFiles::writeFile(path, another);

    LogCapture log;
    EXPECT_ANY_THROW(SFTPStationFiles files(target)) << "the SFTP session took the account's record";
    ASSERT_TRUE(runOnce());
    const QString refusal = SSHStation::LoginResult::hostKeyChanged().message();
    ASSERT_TRUE(waitFor([&] { return sourceStatus() == FolderMonitor::Status::unavailable(refusal); }))
        << sourceStatus().reason.toStdString();
    EXPECT_TRUE(
        log.messages(QStringLiteral("transmit")).filter(QStringLiteral("SFTP subsystem open")).isEmpty())
        << "something was listed";
    EXPECT_EQ(archived(), QStringList()) << "a file was collected";
    EXPECT_EQ(TestFiles::readFile(path), another) << "the record changed";
}
