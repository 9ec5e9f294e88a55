// A Remote Station's daily send in the running application: the daily job installed at start, a copy
// started by the job, and the job's run URL handed to the running copy, which sends to a Backup
// Station behind a real sshd.
#include "AppLaunchFixture.h"

#include "../RemoteStation/BackupStationAccount.h"

#include "App/AppModel.h"
#include "App/LaunchReason.h"
#include "App/RunURL.h"
#include "App/Scheduler.h"
#include "App/SingleInstanceGuard.h"
#include "Platform/PropertyList.h"
#include "QuorCore/AppBundle.h"
#include "QuorLog/Log.h"
#include "QuorLog/RotatingFileLogSink.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/DailySend.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationModel.h"
#include "SSH/SSHKey.h"
#include "UI/App/WindowShell.h"

#include "SshServer.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

namespace {

using Phase = RemoteStationModel::Phase;

QVariantMap remoteStationValues(const RemoteStationSettings &settings) {
    QVariantMap values;
    values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
    values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    values.insert(RemoteStationSettings::defaultsKey, settings.toJsonBytes());
    return values;
}

class DailySendLaunch : public AppLaunchFixture {
protected:
    void SetUp() override {
        // This process may have launched before; the daily job's copy starts fresh.
        LaunchReason::record() = LaunchReason::URLRecord{};
    }
};

// The copy the daily job starts: it installs the job at the stored time, shows no window and hands
// the URL to the send engine (which finds no Backup Station here).
TEST_F(DailySendLaunch, DailySendCopyStartedByTheJobInstallsTheJobAndSends) {
    RemoteStationSettings settings;
    settings.scheduleEnabled = true;
    settings.scheduleHour = 6;
    settings.scheduleMinute = 45;
    writeSettings(remoteStationValues(settings));
    launch(RunURL::scheduleURL);

    const std::optional<ScheduledJob> job = jobs->installed(Scheduler::label);
    ASSERT_TRUE(job) << "starting as a Remote Station with the daily send on installs the job";
    EXPECT_EQ(job->hour, 6);
    EXPECT_EQ(job->minute, 45);
    EXPECT_EQ(job->program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(job->arguments, QStringList{RunURL::scheduleURL});
    const auto file = PropertyList::parse(TestFiles::readFile(Scheduler::jobFilePath()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value("StartCalendarInterval").toMap(),
              (QVariantMap{{"Hour", qint64(6)}, {"Minute", qint64(45)}}));

    EXPECT_FALSE(visibleWindows().contains(QStringLiteral("main"))) << "a scheduled start shows no window";
    EXPECT_EQ(app->remoteStation()->phase(), Phase::failed(QStringLiteral("No Backup Station chosen yet")))
        << "the URL reached the send engine";

    // The start line names the schedule that started it and the daily send's time.
    sweep.reset();
    logs.reset();
    const auto fileSink = Log::shared().fileSink();
    ASSERT_TRUE(fileSink);
    fileSink->flush();
    const QString log = QString::fromUtf8(TestFiles::readFile(fileSink->folder() + QLatin1Char('/') +
                                                              fileSink->baseName() + QStringLiteral(".log")));
    EXPECT_TRUE(log.contains(QStringLiteral("started by the daily schedule (systemd timer → ") +
                             RunURL::scheduleURL + QStringLiteral(") · daily schedule ON at 06:45 · from ")))
        << log.toStdString();
}

// A Remote Station whose daily send is off removes a job left by the Backup Station role, so that it
// never starts a send nobody asked for.
TEST_F(DailySendLaunch, DailySendOffRemovesAJobLeftByTheOtherRole) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Scheduler::jobFilePath()).absolutePath()));
    TestFiles::writeFile(Scheduler::jobFilePath(),
                         PropertyList::toXml(Scheduler::plist(3, 0, QStringLiteral("/opt/kestrune"))));
    writeSettings(remoteStationValues(RemoteStationSettings{}));
    launch();
    EXPECT_FALSE(QFileInfo::exists(Scheduler::jobFilePath()));
    EXPECT_FALSE(jobs->installed(Scheduler::label));
}

// The Backup Station is a test account served by a real sshd on 127.0.0.1; this process is the
// Remote Station, started through its launch sequence, paired with it through its own model.
class DailySendRunURL : public DailySendLaunch {
protected:
    void SetUp() override {
        DailySendLaunch::SetUp();
        if (const auto why = BackupStationAccount::stationUnavailableReason())
            GTEST_SKIP() << why->toStdString();
        account = std::make_unique<BackupStationAccount>();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        SshServer::Options options;
        account->admitTo(options);
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);

        destination = account->home() + QStringLiteral("/Backups");
        ASSERT_TRUE(QDir().mkpath(destination));
        ReceiveInfo::publish(destination, QStringLiteral("Kestrune v1.0 (1)"), account->home());
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();

        writeSettings(remoteStationValues(RemoteStationSettings{}));
        launch();
        ASSERT_NE(app->remoteStation(), nullptr);
        // The process's one engine was made with the HOME of the first test that needed it; this
        // test's HOME is its own, so the station gets an engine made the same way over it.
        RSyncSendEngine::Configuration configuration;
        configuration.keyPath = SSHKey::stationKeyURL();
        configuration.knownHostsPath = SSHKey::knownHostsURL();
        configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
        configuration.helperScript = [] { return BackupStationPairing::helperScript(AppBundle::main()); };
        configuration.portProbe = platform.portProbe;
        app->remoteStation()->setEngine(std::make_shared<RSyncSendEngine>(configuration));
    }
    void TearDown() override {
        AppLaunchFixture::TearDown();
        if (server)
            server->stop();
    }

    QString stationFolder() const { return destination + QStringLiteral("/Studio"); }
    QString runtimeFolder() {
        const QString path = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    }

    std::unique_ptr<BackupStationAccount> account;
    std::unique_ptr<SshServer> server;
    QString destination;
};

TEST_F(DailySendRunURL, DailySendURLHandedToTheRunningRemoteStationSendsAndChecksIn) {
    RemoteStationModel &station = *app->remoteStation();

    // Paired through the station's own model, the new host key trusted.
    std::optional<std::optional<QString>> paired;
    station.pair(
        BackupStationTarget{account->name(), server->host(), server->port(), QStringLiteral("Backup Mac"),
                            QString(), QStringLiteral("Studio")},
        account->password(), [&](const std::optional<QString> &error) { paired = error; },
        [](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
    ASSERT_TRUE(waitUntil([&] { return paired.has_value(); }, 120000)) << "pairing did not finish";
    ASSERT_FALSE(paired->has_value()) << paired->value().toStdString() << "\n" << server->log().toStdString();

    // One folder with two photos old enough to send; the daily send on.
    const QString captures = makeFolder(QStringLiteral("Captures"));
    writeFile(captures + QStringLiteral("/a.jpg"), "first photo", 1);
    writeFile(captures + QStringLiteral("/Day 2/b.jpg"), "second photo", 1);
    station.updateSettings([&](RemoteStationSettings &s) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = captures;
        s.folders << folder;
    });
    ASSERT_TRUE(DailySend::setOn(station, AppModel::Services::fromPlatform(platform).scheduler, true));
    ASSERT_TRUE(jobs->installed(Scheduler::label));

    // The running copy listens; the job's copy hands the URL over from a thread of its own.
    const QString runtime = runtimeFolder();
    SingleInstanceGuard running(runtime);
    ASSERT_EQ(running.claim(SingleInstanceGuard::activateRequest, {}), SingleInstanceGuard::Claim::first);
    ASSERT_TRUE(running.listen({}));
    app->serveLaterCopies(running);
    logs->clear();
    auto later = std::async(std::launch::async, [runtime] {
        SingleInstanceGuard job(runtime);
        return job.claim(RunURL::scheduleURL, {});
    });
    ASSERT_TRUE(waitUntil(
        [&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_EQ(later.get(), SingleInstanceGuard::Claim::handedOver);

    ASSERT_TRUE(waitUntil(
        [&] {
            return station.settings().lastSent.has_value() && station.phase().kind != Phase::Kind::sending;
        },
        120000))
        << logs->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(station.phase(), Phase::idle()) << station.phase().text.toStdString();
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/a.jpg")), QByteArray("first photo"));
    EXPECT_EQ(TestFiles::readFile(stationFolder() + QStringLiteral("/Day 2/b.jpg")),
              QByteArray("second photo"));

    const auto checkIn = PushCheckIn::decode(
        TestFiles::readFile(stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json")));
    ASSERT_TRUE(checkIn) << "the check-in is written";
    EXPECT_EQ(checkIn->station, QStringLiteral("Studio"));
    EXPECT_EQ(checkIn->filesSent, 2);
    EXPECT_TRUE(checkIn->ok);

    // Logged as the daily schedule's send.
    const QStringList received = logs->messages(QStringLiteral("backup"));
    EXPECT_TRUE(received.contains(QStringLiteral("received ") + RunURL::scheduleURL))
        << received.join('\n').toStdString();
    const QStringList sent = logs->messages(QStringLiteral("send"));
    EXPECT_TRUE(std::any_of(sent.cbegin(), sent.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("send started (schedule) to Backup Mac ("));
    })) << sent.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(sent.cbegin(), sent.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("send finished (schedule): "));
    })) << sent.join('\n').toStdString();
}

} // namespace
