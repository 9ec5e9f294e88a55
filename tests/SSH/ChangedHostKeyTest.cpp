#include "StationFixture.h"

#include "EventLoopWait.h"

#include "Copy/CancelFlag.h"
#include "Copy/CopyRules.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHError.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"
#include "SSH/SSHStationSheetModel.h"
#include "SSH/StationKeyInstaller.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationAddresses.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace {

using TrevantaKit::SFTPSession;

// Runs queued work until the condition holds (at most 30 seconds).
template <class F> bool waitUntil(F &&condition) {
    return EventLoopWait::until(condition, 30000);
}

QByteArray knownHostsBytes() {
    QFile file(SSHKey::knownHostsURL());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every ssh started since the runner was last cleared was told to record no host key.
bool everySSHWasStrict(const RecordingRunner &runner) {
    const QStringList programs = runner.programs();
    const QList<QStringList> arguments = runner.arguments();
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (programs.at(i) == QLatin1String("/usr/bin/ssh") &&
            !arguments.at(i).contains(QStringLiteral("StrictHostKeyChecking=yes")))
            return false;
    }
    return true;
}

} // namespace

// A station reached by a name only the (in-memory) discovery daemon resolves, whose key is recorded
// once and then changed: its sshd restarted with new host keys on the same port.
class ChangedHostKey : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (IsSkipped())
            return;
        TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
        resolver->scriptHost("studio-b.local", {"127.0.0.1"});
        QFile::remove(SSHKey::knownHostsURL());
    }
    void TearDown() override {
        TrevantaKit::StationAddresses::setShared(nullptr);
        StationFixture::TearDown();
    }

    SSHTarget named(const QString &host = QStringLiteral("Studio-B.local")) const {
        SSHTarget t = target();
        t.host = host;
        return t;
    }
    QList<TrevantaKit::KnownHostsFile::RecordedKey> recorded() const {
        return TrevantaKit::KnownHostsFile::recordedKeys(
            SSHKey::knownHostsURL(),
            TrevantaKit::StationAddresses::hostKeyAlias("studio-b.local", server.port()));
    }
    // The key recorded the way the sheet records it: shown, and trusted.
    void trustOnce() {
        StationKeyInstaller::confirmHostKey(named(), [](const SFTPSession::HostKeyPrompt &) { return true; });
        ASSERT_EQ(recorded().size(), 1);
    }
    void changeHostKey() {
        ASSERT_TRUE(server.regenerateHostKeys());
        ASSERT_TRUE(server.restart()) << server.reason().toStdString();
    }
    CopySummary runSource() {
        CancelFlag noStop;
        return SSHSourceRun::collect("Studio", named(), "Cam", archive, CopyRules{}, noStop, {}, nullptr);
    }

    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
};

// Nothing that runs without a person takes a changed key: the run's login, its SFTP session and a
// Remote Station's link all refuse it, ask nobody, and leave the record as it was.
TEST_F(ChangedHostKey, RunsAndSendsStayRefusedUnattended) {
    trustOnce();
    stationFile("a.JPG", 100, 3);
    ASSERT_FALSE(runSource().failure);
    const QString before = recorded().first().fingerprint;
    changeHostKey();

    EXPECT_EQ(SSHStation::check(named()), SSHStation::LoginResult::hostKeyChanged());
    const CopySummary refused = runSource();
    ASSERT_TRUE(refused.failure);
    EXPECT_TRUE(SSHStation::isHostKeyRefusal(*refused.failure)) << refused.failure->toStdString();
    EXPECT_TRUE(refused.failure->contains("choose it again")) << "the refusal says the way on";
    try {
        SFTPStationFiles files(named());
        ADD_FAILURE() << "the SFTP session took a changed key";
    } catch (...) {
        EXPECT_TRUE(SSHError::describe(std::current_exception()).contains("host key verification failed"));
    }
    const BackupStationTarget backup{server.userName(), "Studio-B.local", qint64(server.port()),
                                     "Backup B",        station,          "Cam"};
    const SSHBackupStationLink link(backup, SSHKey::masterKeyURL(), SSHKey::knownHostsURL());
    const auto ping = link.ping();
    ASSERT_TRUE(ping);
    EXPECT_EQ(*ping, SSHStation::LoginResult::hostKeyChanged());

    ASSERT_EQ(recorded().size(), 1);
    EXPECT_EQ(recorded().first().fingerprint, before) << "nothing unattended replaced the recorded key";
}

// Choosing the computer again: the sheet shows the recorded and the new fingerprint side by side,
// keeps the record on "Don't Trust", replaces it on "Trust", and then a run gets through.
TEST_F(ChangedHostKey, TheSheetShowsBothKeysAndReplacesOnlyOnConfirmation) {
    FakeServiceBrowser browser;
    auto probe = std::make_shared<FakePortProbe>();
    TrevantaKit::ServerDiscovery discovery(browser, probe, resolver);
    auto defaults =
        std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
    resolver->script("Studio B", ResolvedService{"Studio-B.local.", "127.0.0.1", server.port()});
    trustOnce();
    const QString before = recorded().first().fingerprint;
    changeHostKey();
    const QByteArray recordBefore = knownHostsBytes();

    SSHStationSheetModel sheet(
        "Studio", FolderSlot(), [](const FolderSlot &) {}, discovery, defaults);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Studio B", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil(
        [&] { return !discovery.servers().isEmpty() && discovery.servers().first().hostname.has_value(); }));
    sheet.activate("Studio B");
    sheet.setUser(server.userName());

    for (const bool trust : {false, true}) {
        SCOPED_TRACE(trust ? "trusted" : "not trusted");
        sheet.connect();
        ASSERT_TRUE(waitUntil([&] { return sheet.pendingHostKey().has_value() || !sheet.isBusy(); }));
        ASSERT_TRUE(sheet.pendingHostKey().has_value()) << sheet.message().value_or("").toStdString();
        const SFTPSession::HostKeyPrompt prompt = *sheet.pendingHostKey();
        EXPECT_TRUE(prompt.changed);
        EXPECT_EQ(prompt.recordedFingerprint, before);
        EXPECT_TRUE(prompt.fingerprint.startsWith("SHA256:"));
        EXPECT_NE(prompt.fingerprint, before);
        EXPECT_EQ(knownHostsBytes(), recordBefore) << "nothing changes before the answer";
        sheet.answerHostKey(trust);
        if (!trust) {
            ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
            const QString message = sheet.message().value_or("");
            EXPECT_TRUE(message.contains("wasn't trusted")) << message.toStdString();
            EXPECT_FALSE(message.startsWith("Couldn't reach")) << "it was reached; the person said no";
            EXPECT_EQ(knownHostsBytes(), recordBefore);
            EXPECT_TRUE(runSource().failure) << "a declined key lets no run through";
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return sheet.step() == SSHStationSheetModel::Step::browse; }))
            << sheet.message().value_or("").toStdString();
        ASSERT_EQ(recorded().size(), 1) << "the old key is gone, not kept beside the new one";
        EXPECT_EQ(recorded().first().fingerprint, prompt.fingerprint);
    }
    sheet.closed();
    const CopySummary after = runSource();
    EXPECT_FALSE(after.failure) << after.failure.value_or("").toStdString();
}

// A name written with the root's trailing dot: trusting it through the sheet's steps records the key
// under the name every tool reads, so the sheet's own check (which records nothing) finds it.
TEST_F(ChangedHostKey, TrailingDotTrustThenCheckThroughTheSheetsSteps) {
    const SSHTarget dotted = named(QStringLiteral("Studio-B.local."));
    const SSHStationSheetModel::LoginSteps steps = SSHStationSheetModel::realSteps();
    ASSERT_FALSE(steps.isKnownHost(dotted.host, dotted.port));
    int asked = 0;
    steps.confirmHostKey(dotted, [&](const SFTPSession::HostKeyPrompt &prompt) {
        ++asked;
        return !prompt.changed;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(steps.isKnownHost(dotted.host, dotted.port));
    const QByteArray trusted = knownHostsBytes();

    runner->clear();
    const SSHStation::LoginResult checked = steps.check(dotted);
    EXPECT_EQ(checked, SSHStation::LoginResult::ok()) << checked.message().toStdString();
    EXPECT_TRUE(everySSHWasStrict(*runner)) << "the sheet's check may record no key of its own";
    EXPECT_EQ(knownHostsBytes(), trusted) << "only the person's Trust wrote the record";
    EXPECT_EQ(recorded().size(), 1);

    // Runs and the SFTP session read the same one record.
    stationFile("a.JPG", 100, 3);
    CancelFlag noStop;
    const CopySummary run =
        SSHSourceRun::collect("Studio", dotted, "Cam", archive, CopyRules{}, noStop, {}, nullptr);
    EXPECT_FALSE(run.failure) << run.failure.value_or("").toStdString();
    EXPECT_EQ(recorded().size(), 1) << "no second record under another spelling";
}

// A name the SSH library can't take is refused before anything starts, with a reason.
TEST_F(ChangedHostKey, ANameWithUnderscoreIsRefusedWithAReason) {
    const SSHTarget underscored = named(QStringLiteral("my_nas"));
    const SSHStation::LoginResult checked = SSHStation::check(underscored);
    EXPECT_EQ(checked.kind(), SSHStation::LoginResult::Kind::other);
    EXPECT_TRUE(checked.message().contains("“_”")) << checked.message().toStdString();
    try {
        StationKeyInstaller::confirmHostKey(underscored,
                                            [](const SFTPSession::HostKeyPrompt &) { return true; });
        ADD_FAILURE() << "the session went on with a name the library refuses";
    } catch (...) {
        const QString reason = SSHError::describe(std::current_exception());
        EXPECT_TRUE(reason.contains("“_”")) << reason.toStdString();
        EXPECT_FALSE(reason.trimmed().endsWith(QStringLiteral("—"))) << "never an empty reason";
    }
    CancelFlag noStop;
    const CopySummary collected =
        SSHSourceRun::collect("Studio", underscored, "Cam", archive, CopyRules{}, noStop, {}, nullptr);
    ASSERT_TRUE(collected.failure);
    EXPECT_TRUE(collected.failure->contains("“_”")) << collected.failure->toStdString();
    EXPECT_TRUE(runner->programs().isEmpty()) << "nothing was started for it";
}

// The question's words: where to compare a fingerprint (the command first, Kestrune only if that
// computer runs it, and how to open its Diagnostics tab), and for a changed key a plain warning with
// the recorded and the new key side by side.
TEST(HostKeyQuestionWords, ChangedHostKeyShowsBothKeysAndAPlainWarning) {
    SFTPSession::HostKeyPrompt prompt{QStringLiteral("studio"),
                                      22,
                                      QStringLiteral("ssh-ed25519"),
                                      QStringLiteral("SHA256:new"),
                                      false,
                                      QString(),
                                      QString()};
    const QString fresh =
        HostKeyQuestion::questionText(QStringLiteral("studio"), prompt, HostKeyQuestion::KeyOwner::station);
    const qsizetype command =
        fresh.indexOf(QStringLiteral("ssh-keygen -l -f /etc/ssh/ssh_host_ed25519_key.pub"));
    ASSERT_GE(command, 0) << fresh.toStdString();
    EXPECT_GT(fresh.indexOf(QStringLiteral("if it runs Kestrune")), command);
    EXPECT_TRUE(fresh.contains(QStringLiteral("five quick clicks on the version line")));

    prompt.changed = true;
    prompt.recordedKeyType = QStringLiteral("ssh-ed25519");
    prompt.recordedFingerprint = QStringLiteral("SHA256:old");
    const QString changed =
        HostKeyQuestion::questionText(QStringLiteral("studio"), prompt, HostKeyQuestion::KeyOwner::station);
    EXPECT_TRUE(changed.startsWith(QStringLiteral("WARNING: studio now shows another SSH host key")))
        << changed.toStdString();

    HostKeyBox box(HostKeyQuestion::KeyOwner::station);
    box.showPrompt(prompt, QStringLiteral("studio"));
    EXPECT_FALSE(box.isHidden());
    EXPECT_TRUE(box.recordedKey()->isVisibleTo(&box));
    EXPECT_EQ(box.recordedKey()->text(), QStringLiteral("ssh-ed25519 SHA256:old"));
    EXPECT_EQ(box.newKey()->text(), QStringLiteral("ssh-ed25519 SHA256:new"));
    EXPECT_EQ(box.trustButton()->text(), QStringLiteral("Replace the Recorded Key"));
    prompt.changed = false;
    box.showPrompt(prompt, QStringLiteral("studio"));
    EXPECT_FALSE(box.recordedKey()->isVisibleTo(&box));
    EXPECT_EQ(box.trustButton()->text(), QStringLiteral("Trust This Computer"));
    box.showPrompt(std::nullopt, QStringLiteral("studio"));
    EXPECT_TRUE(box.isHidden());
}

// The replacement takes out every record of the name however ssh wrote it (hashed, in a list of
// names) and keeps every other line as it was.
TEST(KnownHostsReplacement, ChangedHostKeyRecordsOfTheNameGoHashedOrPlainOthersStay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto keyLine = [&](const QString &name) {
        const QString path = dir.filePath(name);
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                     {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path});
        EXPECT_TRUE(keygen.waitForFinished(20000));
        QFile file(path + QStringLiteral(".pub"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().trimmed();
    };
    const QByteArray oldKey = keyLine(QStringLiteral("old"));
    const QByteArray otherKey = keyLine(QStringLiteral("other"));
    const QByteArray newKey = keyLine(QStringLiteral("new"));
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    const QString name = QStringLiteral("[studio-b.local]:2222");
    TestFiles::writeFile(knownHosts, "[studio-b.local]:2222 " + oldKey + "\n");
    QProcess hash;
    hash.start(QStringLiteral("/usr/bin/ssh-keygen"), {"-H", "-f", knownHosts});
    ASSERT_TRUE(hash.waitForFinished(20000));
    ASSERT_EQ(hash.exitCode(), 0);
    QFile::remove(knownHosts + QStringLiteral(".old"));
    QFile hashed(knownHosts);
    ASSERT_TRUE(hashed.open(QIODevice::ReadOnly));
    const QByteArray hashedLine = hashed.readAll().trimmed();
    hashed.close();
    ASSERT_TRUE(hashedLine.startsWith("|1|"));
    const QByteArray others = "# kept\nnas.local " + otherKey + "\n";
    TestFiles::writeFile(knownHosts,
                         others + hashedLine + "\nstudio.local,[studio-b.local]:2222 " + oldKey + "\n");

    const auto recorded = TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name);
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded.at(0).fingerprint, recorded.at(1).fingerprint);
    QString error;
    ASSERT_TRUE(
        TrevantaKit::KnownHostsFile::replaceKeys(knownHosts, name, name.toUtf8() + ' ' + newKey, &error))
        << error.toStdString();
    QFile after(knownHosts);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), others + name.toUtf8() + ' ' + newKey + '\n');
    EXPECT_EQ(QFileInfo(knownHosts).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const auto now = TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name);
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now.first().fingerprint, recorded.first().fingerprint);
}
