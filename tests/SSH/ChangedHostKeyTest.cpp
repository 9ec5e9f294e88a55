#include "StationFixture.h"

#include "ChildTestRun.h"

#include "EventLoopWait.h"
#include "NewKeyLine.h"

#include "Copy/CancelFlag.h"
#include "Copy/CopyRules.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/RSyncSendEngine.h"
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// How the known-hosts file is made unreadable: in its place a folder, a pipe or a link (its record kept
// beside it), or the file itself shut to this account.
enum class Unreadable { folder, pipe, link, mode };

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

    // Puts the kind of unreadable record in place of the known-hosts file.
    void makeUnreadable(Unreadable kind) {
        const QString path = SSHKey::knownHostsURL();
        const QByteArray name = QFile::encodeName(path);
        const QString kept = path + QStringLiteral(".kept");
        if (kind != Unreadable::mode) {
            ASSERT_TRUE(QFile::rename(path, kept));
        }
        switch (kind) {
        case Unreadable::folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Unreadable::pipe:
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            break;
        case Unreadable::link:
            ASSERT_TRUE(QFile::link(kept, path));
            break;
        case Unreadable::mode:
            ASSERT_EQ(::chmod(name.constData(), 0), 0);
            ASSERT_FALSE(QFile(path).open(QIODevice::ReadOnly))
                << "this process still reads a file of mode 000";
            break;
        }
    }

    // The SSH source sheet's login to the station: its message, and whether it asked about a key.
    struct SheetOutcome {
        QString message;
        std::optional<SFTPSession::HostKeyPrompt> prompt;
    };
    SheetOutcome sheetLogin() {
        FakeServiceBrowser browser;
        auto probe = std::make_shared<FakePortProbe>();
        TrevantaKit::ServerDiscovery discovery(browser, probe, resolver);
        auto defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        resolver->script("Studio B", ResolvedService{"Studio-B.local.", "127.0.0.1", server.port()});
        SSHStationSheetModel sheet(
            "Studio", FolderSlot(), [](const FolderSlot &) {}, discovery, defaults);
        sheet.shown();
        browser.publish("_ssh._tcp", {{"Studio B", "_ssh._tcp", "local."}});
        SheetOutcome outcome;
        if (!waitUntil([&] {
                return !discovery.servers().isEmpty() && discovery.servers().first().hostname.has_value();
            })) {
            outcome.message = QStringLiteral("(not discovered)");
            return outcome;
        }
        sheet.activate("Studio B");
        sheet.setUser(server.userName());
        sheet.connect();
        waitUntil([&] { return sheet.pendingHostKey().has_value() || !sheet.isBusy(); });
        outcome.prompt = sheet.pendingHostKey();
        if (outcome.prompt)
            sheet.answerHostKey(false);
        waitUntil([&] { return !sheet.isBusy(); });
        outcome.message = sheet.message().value_or(QString());
        sheet.closed();
        return outcome;
    }

    // The Remote Station's link to this station as its Backup Station: its ping, and a send of one
    // file into a folder there, which must stay empty.
    void expectLinkRefused(const QString &problem) {
        const QString inbox = server.dataFolder() + QStringLiteral("/Inbox");
        ASSERT_TRUE(QDir().mkpath(inbox));
        const BackupStationTarget backup{
            server.userName(), "Studio-B.local", qint64(server.port()), "Backup B", inbox, "Cam"};
        SSHBackupStationLink link(backup, SSHKey::masterKeyURL(), SSHKey::knownHostsURL());
        const auto ping = link.ping();
        ASSERT_TRUE(ping);
        EXPECT_EQ(*ping, SSHStation::LoginResult::other(problem)) << ping->message().toStdString();
        const QString outbox = home.filePath(QStringLiteral("Outbox"));
        TestFiles::writeFile(outbox + QStringLiteral("/b.JPG"), QByteArray(10, 'q'));
        const QString list = home.filePath(QStringLiteral("send-list"));
        TestFiles::writeFile(list, QByteArray("b.JPG"));
        CancelFlag noStop;
        const auto sent = link.send(outbox, list, QString(), &noStop);
        EXPECT_NE(sent.status, 0);
        EXPECT_TRUE(QDir(inbox).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "a send went through";
    }

    // Every login of every kind is refused with words that name the file; nothing is fetched, deleted
    // or sent, and no ssh was started for any of it.
    void expectEveryLoginRefused() {
        const QString path = SSHKey::knownHostsURL();
        const std::optional<QString> problem = TrevantaKit::KnownHostsFile::problem(path);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(path)) << problem->toStdString();
        EXPECT_FALSE(problem->contains("symbolic links")) << "its own words, not the system's";
        EXPECT_FALSE(problem->contains("ermission denied")) << "never read as a refused login";
        runner->clear();

        EXPECT_EQ(SSHStation::check(named()), SSHStation::LoginResult::other(*problem));
        const CopySummary run = runSource();
        ASSERT_TRUE(run.failure);
        EXPECT_TRUE(run.failure->contains(path)) << run.failure->toStdString();
        EXPECT_TRUE(QFileInfo::exists(onStation("a.JPG"))) << "a source file was deleted";
        EXPECT_FALSE(QFileInfo::exists(inArchive("a.JPG"))) << "a file was collected";
        try {
            SFTPStationFiles files(named());
            ADD_FAILURE() << "the SFTP session logged in";
        } catch (...) {
            EXPECT_TRUE(SSHError::describe(std::current_exception()).contains(path));
        }
        expectLinkRefused(*problem);
        const SheetOutcome sheet = sheetLogin();
        EXPECT_FALSE(sheet.prompt) << "the sheet asked about a key it can't check";
        EXPECT_TRUE(sheet.message.contains(path)) << sheet.message.toStdString();
        EXPECT_FALSE(runner->programs().contains(QStringLiteral("/usr/bin/ssh")));
        EXPECT_FALSE(runner->programs().contains(QStringLiteral("/usr/bin/rsync")));
    }

    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
};

// The station's key changed while the known-hosts file can't be read: in its place a folder, a pipe
// or a link to the file itself. No login of any kind takes a key it can't check.
TEST_F(ChangedHostKey, UnreadableKnownHostsRefuseEveryLoginAndSheet) {
    for (const Unreadable kind : {Unreadable::folder, Unreadable::pipe, Unreadable::link}) {
        SCOPED_TRACE(int(kind));
        QFile::remove(SSHKey::knownHostsURL());
        ::rmdir(QFile::encodeName(SSHKey::knownHostsURL()).constData());
        QFile::remove(SSHKey::knownHostsURL() + QStringLiteral(".kept"));
        trustOnce();
        stationFile("a.JPG", 100, 3);
        changeHostKey();
        const QByteArray record = knownHostsBytes();
        makeUnreadable(kind);
        expectEveryLoginRefused();
        if (kind == Unreadable::link) {
            QFile kept(SSHKey::knownHostsURL() + QStringLiteral(".kept"));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), record) << "the file the link leads to was rewritten";
            EXPECT_TRUE(QFileInfo(SSHKey::knownHostsURL()).isSymLink());
        }
    }
}

// The file shut to this account (as after a start with sudo): the same, against the changed key.
TEST_F(ChangedHostKey, UnreadableKnownHostsByModeRefuseEveryLoginAndSheet) {
    if (ChildTestRun::ranWithoutFileOverride())
        return;
    trustOnce();
    stationFile("a.JPG", 100, 3);
    changeHostKey();
    makeUnreadable(Unreadable::mode);
    expectEveryLoginRefused();
}

// A key an "@revoked" line names for the station is never trusted: not asked about, not recorded, not
// taken by a run, even where no other key is on record.
TEST_F(ChangedHostKey, ARevokedKeyIsRefusedWithoutAsking) {
    trustOnce();
    stationFile("a.JPG", 100, 3);
    TestFiles::writeFile(SSHKey::knownHostsURL(), "@revoked " + knownHostsBytes());
    const QByteArray record = knownHostsBytes();
    int asked = 0;
    try {
        StationKeyInstaller::confirmHostKey(named(), [&](const SFTPSession::HostKeyPrompt &) {
            ++asked;
            return true;
        });
        ADD_FAILURE() << "a revoked key was taken";
    } catch (...) {
        const QString reason = SSHError::describe(std::current_exception());
        EXPECT_TRUE(reason.contains("revoked")) << reason.toStdString();
    }
    EXPECT_EQ(asked, 0);
    const CopySummary run = runSource();
    EXPECT_TRUE(run.failure);
    EXPECT_TRUE(QFileInfo::exists(onStation("a.JPG")));
    EXPECT_EQ(knownHostsBytes(), record);
}

// A revoked key is called revoked wherever a login meets it: the run, the Remote Station's ping and
// send, the link's status and its text. None of them says "not the same computer" or sends the person
// to Change…, which can't replace it.
TEST_F(ChangedHostKey, ARevokedKeyIsCalledRevokedInTheRunTheSendAndTheStatus) {
    trustOnce();
    stationFile("a.JPG", 100, 3);
    TestFiles::writeFile(SSHKey::knownHostsURL(), "@revoked " + knownHostsBytes());
    const auto saysRevoked = [](const QString &text) {
        EXPECT_TRUE(text.contains(QStringLiteral("REVOKED HOST KEY"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("NOT THE SAME COMPUTER"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Change…"))) << text.toStdString();
    };
    saysRevoked(SSHStation::check(named()).message());
    const CopySummary run = runSource();
    ASSERT_TRUE(run.failure);
    saysRevoked(*run.failure);
    EXPECT_TRUE(SSHStation::isHostKeyRefusal(*run.failure)) << "the source shows it as a refusal";
    EXPECT_TRUE(QFileInfo::exists(onStation("a.JPG")));

    const BackupStationTarget backup{server.userName(), "Studio-B.local", qint64(server.port()),
                                     "Backup B",        station,          "Cam"};
    SSHBackupStationLink link(backup, SSHKey::masterKeyURL(), SSHKey::knownHostsURL());
    const auto ping = link.ping();
    ASSERT_TRUE(ping);
    saysRevoked(ping->message());
    saysRevoked(RSyncSendEngine::linkState(ping).text);
    saysRevoked(RSyncSendEngine::linkText(ping, backup));
    try {
        link.listFiles(QString());
        ADD_FAILURE() << "the listing got through";
    } catch (const LinkError &error) {
        saysRevoked(error.message());
        EXPECT_EQ(error.refusal(), LinkError::Refusal::hostKeyRevoked);
    }
}

// A file past the SSH library's size limit with the old record in it: the library sees no record,
// the program's reader does. Runs and sends refuse the changed key, nothing records a second key, and
// the sheet shows the recorded key beside the new one.
TEST_F(ChangedHostKey, OversizedKnownHostsStillHoldTheRecord) {
    trustOnce();
    stationFile("a.JPG", 100, 3);
    const QString before = recorded().first().fingerprint;
    // Others' records before it, past 16 MiB in all.
    QByteArray padding;
    const QByteArray other =
        " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n";
    for (int i = 0; padding.size() < 17 * 1000 * 1000; ++i)
        padding += "other-" + QByteArray::number(i) + ".local" + other;
    TestFiles::writeFile(SSHKey::knownHostsURL(), padding + knownHostsBytes());
    ASSERT_GT(QFileInfo(SSHKey::knownHostsURL()).size(), 16 * 1024 * 1024);
    changeHostKey();
    const QByteArray record = knownHostsBytes();

    EXPECT_EQ(SSHStation::check(named()), SSHStation::LoginResult::hostKeyChanged());
    const CopySummary run = runSource();
    ASSERT_TRUE(run.failure);
    EXPECT_TRUE(QFileInfo::exists(onStation("a.JPG"))) << "a source file was deleted";
    EXPECT_FALSE(QFileInfo::exists(inArchive("a.JPG"))) << "a file was collected";
    try {
        SFTPStationFiles files(named());
        ADD_FAILURE() << "the SFTP session took the changed key";
    } catch (...) {
        EXPECT_TRUE(SSHError::describe(std::current_exception()).contains("host key verification failed"));
    }
    const BackupStationTarget backup{server.userName(), "Studio-B.local", qint64(server.port()),
                                     "Backup B",        station,          "Cam"};
    const auto ping = SSHBackupStationLink(backup, SSHKey::masterKeyURL(), SSHKey::knownHostsURL()).ping();
    ASSERT_TRUE(ping);
    EXPECT_EQ(*ping, SSHStation::LoginResult::hostKeyChanged());
    const SheetOutcome sheet = sheetLogin();
    ASSERT_TRUE(sheet.prompt) << sheet.message.toStdString();
    EXPECT_TRUE(sheet.prompt->changed) << "the sheet called the changed key new";
    EXPECT_EQ(sheet.prompt->recordedFingerprint, before);
    EXPECT_EQ(knownHostsBytes(), record) << "something recorded a second key";
}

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

    QSignalSpy replaced(&sheet, &SSHStationSheetModel::hostKeyReplaced);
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
            EXPECT_EQ(replaced.count(), 0) << "a key not trusted replaced nothing";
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
        // Said at once, before any folder is chosen: a Cancel now still ends the old refusal.
        ASSERT_EQ(replaced.count(), 1);
        EXPECT_EQ(replaced.first().first().value<SSHTarget>().host, QStringLiteral("Studio-B.local"));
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
        // The computer came from a list: no form to configure, no address field to type into.
        EXPECT_FALSE(reason.contains("configured yet")) << reason.toStdString();
        EXPECT_FALSE(reason.contains("address")) << reason.toStdString();
        EXPECT_TRUE(reason.contains("choose it again")) << reason.toStdString();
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
    const QByteArray oldKey = newKeyLine(dir.path(), QStringLiteral("old"));
    const QByteArray otherKey = newKeyLine(dir.path(), QStringLiteral("other"));
    const QByteArray newKey = newKeyLine(dir.path(), QStringLiteral("new"));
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
    // Another host's record as Debian's ssh writes it (HashKnownHosts yes).
    const QString otherFile = dir.filePath(QStringLiteral("other_hosts"));
    TestFiles::writeFile(otherFile, "nas.local " + otherKey + "\n");
    QProcess hashOther;
    hashOther.start(QStringLiteral("/usr/bin/ssh-keygen"), {"-H", "-f", otherFile});
    ASSERT_TRUE(hashOther.waitForFinished(20000));
    QFile otherHashed(otherFile);
    ASSERT_TRUE(otherHashed.open(QIODevice::ReadOnly));
    const QByteArray otherHashedLine = otherHashed.readAll().trimmed();
    ASSERT_TRUE(otherHashedLine.startsWith("|1|"));
    // A revocation a person wrote for the name stays as deliberately as it was written.
    const QByteArray revoked = "@revoked [studio-b.local]:2222 " + otherKey + "\n";
    const QByteArray others = "# kept\nnas.local " + otherKey + "\n" + otherHashedLine + "\n" + revoked;
    TestFiles::writeFile(knownHosts, others + hashedLine + "\n10.78.0.1,[studio-b.local]:2222,studio.local " +
                                         oldKey + "\n");

    const TrevantaKit::KnownHostsFile::Lookup lookup = TrevantaKit::KnownHostsFile::lookUp(knownHosts, name);
    ASSERT_EQ(lookup.revoked.size(), 1) << "the revoked key is seen";
    const auto recorded = TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name);
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded.at(0).fingerprint, recorded.at(1).fingerprint);
    EXPECT_TRUE(lookup.isRevoked(lookup.revoked.first().fingerprint));
    EXPECT_FALSE(lookup.isRevoked(recorded.first().fingerprint));
    QString error;
    ASSERT_TRUE(
        TrevantaKit::KnownHostsFile::replaceKeys(knownHosts, name, name.toUtf8() + ' ' + newKey, &error))
        << error.toStdString();
    QFile after(knownHosts);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The line that named two other hosts beside it keeps them and their key.
    EXPECT_EQ(after.readAll(),
              others + "10.78.0.1,studio.local " + oldKey + "\n" + name.toUtf8() + ' ' + newKey + '\n');
    EXPECT_EQ(TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, QStringLiteral("studio.local")).size(),
              1);
    EXPECT_EQ(QFileInfo(knownHosts).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const auto now = TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name);
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now.first().fingerprint, recorded.first().fingerprint);
}

// A known_hosts that is a link, even one that leads nowhere, is refused: nothing is read through it, and
// neither the file it leads to nor its place is ever written.
TEST(KnownHostsReplacement, ALinkIsRefusedAndWhatItLeadsToNeverRewritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    const QString real = dir.filePath(QStringLiteral("elsewhere"));
    const QByteArray line = "[studio-b.local]:2222 ssh-ed25519 "
                            "AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov";
    TestFiles::writeFile(
        real, "nas.local ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n");
    const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
    for (const QString &leadsTo : {real, nowhere}) {
        SCOPED_TRACE(leadsTo.toStdString());
        QFile::remove(knownHosts);
        ASSERT_TRUE(QFile::link(leadsTo, knownHosts));
        const auto problem = TrevantaKit::KnownHostsFile::problem(knownHosts);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains("it is a link")) << problem->toStdString();
        EXPECT_FALSE(problem->contains("symbolic links")) << problem->toStdString();
        EXPECT_TRUE(TrevantaKit::KnownHostsFile::lookUp(knownHosts, QStringLiteral("nas.local")).problem);
        QString error;
        EXPECT_FALSE(TrevantaKit::KnownHostsFile::replaceKeys(
            knownHosts, QStringLiteral("[studio-b.local]:2222"), line, &error));
        EXPECT_EQ(error, *problem);
        EXPECT_TRUE(QFileInfo(knownHosts).isSymLink());
    }
    QFile kept(real);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_FALSE(kept.readAll().contains("studio-b")) << "the file the link leads to was rewritten";
    EXPECT_FALSE(QFileInfo::exists(nowhere)) << "a file was made where the link leads";
}

// A tab inside the host names is part of them for the SSH library, which ends them at the first space:
// the host named before the tab is taken out of the line, so the old key is no longer on record for it.
TEST(KnownHostsReplacement, ATabAmongTheNamesEndsNothingTheLibraryReadsOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    const QString name = QStringLiteral("[studio-b.local]:2222");
    const QByteArray oldKey =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov";
    const QByteArray newKey =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKvJm4xA8pFhW1dY6J2oSWMmK3j1HNXb5h9rBqX0gx3Z";
    TestFiles::writeFile(knownHosts, "10.78.0.1," + name.toUtf8() + ",nas\tother.local " + oldKey + "\n");
    ASSERT_EQ(TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name).size(), 1);
    QString error;
    ASSERT_TRUE(
        TrevantaKit::KnownHostsFile::replaceKeys(knownHosts, name, name.toUtf8() + ' ' + newKey, &error))
        << error.toStdString();
    const auto now = TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, name);
    ASSERT_EQ(now.size(), 1) << TestFiles::readFile(knownHosts).toStdString();
    EXPECT_EQ(TestFiles::readFile(knownHosts),
              "10.78.0.1,nas\tother.local " + oldKey + "\n" + name.toUtf8() + ' ' + newKey + '\n');
}

// Connections of one run log in side by side: while one records the first key (the file is made then),
// another's look-up never takes the file for one that can't be read, and no recorded line is lost.
TEST(KnownHostsReplacement, ConnectionsRecordingAtOnceLoseNoLineAndSeeNoUnreadableFile) {
    const QByteArray key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov";
    constexpr int rounds = 20;
    constexpr int writers = 4;
    constexpr int hostsEach = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString knownHosts = dir.filePath(QStringLiteral("ssh/known_hosts"));
        std::atomic<int> writing{writers};
        std::atomic<int> unreadable{0};
        std::atomic<int> failedWrites{0};
        QString firstProblem;
        std::mutex problemLock;
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                for (int h = 0; h < hostsEach; ++h) {
                    const QString host = QStringLiteral("host-%1-%2.local").arg(w).arg(h);
                    QString error;
                    if (!TrevantaKit::KnownHostsFile::replaceKeys(knownHosts, host, host.toUtf8() + ' ' + key,
                                                                  &error))
                        ++failedWrites;
                }
                --writing;
            });
        }
        for (int r = 0; r < 2; ++r) {
            threads.emplace_back([&] {
                for (int i = 0; i < 5000 && writing > 0; ++i) {
                    const auto lookup = TrevantaKit::KnownHostsFile::lookUp(knownHosts, "host-0-0.local");
                    if (lookup.problem) {
                        ++unreadable;
                        const std::lock_guard<std::mutex> lock(problemLock);
                        firstProblem = *lookup.problem;
                    }
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(unreadable, 0) << firstProblem.toStdString();
        EXPECT_EQ(failedWrites, 0);
        for (int w = 0; w < writers; ++w) {
            for (int h = 0; h < hostsEach; ++h) {
                const QString host = QStringLiteral("host-%1-%2.local").arg(w).arg(h);
                EXPECT_EQ(TrevantaKit::KnownHostsFile::recordedKeys(knownHosts, host).size(), 1)
                    << host.toStdString() << " lost its line";
            }
        }
        if (HasFailure())
            return;
    }
}

// A known_hosts larger than the program can check is refused like an unreadable one, and kept as it is.
TEST(KnownHostsReplacement, OversizedKnownHostsPastTheProgramsLimitAreRefusedUnread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    QFile file(knownHosts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(TrevantaKit::KnownHostsFile::largestFile + 1));
    file.close();
    const auto problem = TrevantaKit::KnownHostsFile::problem(knownHosts);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains("larger than 64 MiB")) << problem->toStdString();
    EXPECT_EQ(TrevantaKit::KnownHostsFile::lookUp(knownHosts, QStringLiteral("nas.local")).problem, problem);
    QString error;
    EXPECT_FALSE(TrevantaKit::KnownHostsFile::replaceKeys(knownHosts, QStringLiteral("nas.local"),
                                                          "nas.local ssh-ed25519 AAAA", &error));
    EXPECT_EQ(QFileInfo(knownHosts).size(), TrevantaKit::KnownHostsFile::largestFile + 1);
}
