/*
 * Drives the model that holds a remote station's send settings and state, first alone and then
 * joined to the rsync send engine and a loopback station. The model tests count signals and saves
 * and read back what was stored. The engine tests start a send, a link test or a pairing through
 * the model; its outcome comes later, so they handle main-thread events until the phase, the link
 * or the callback shows it, and then compare state, settings and log. Sends need a stored station
 * and an enabled folder first, which the fixture's pairing step supplies without a login. The
 * closing test compares the texts for login results without building an engine.
 */
#include "LogCapture.h"
#include "LoopbackStation.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Platform/FakeClock.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/TcpPortProbe.h"
#include "Platform/UserDefaults.h"
#include "Records/ByteCountText.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/RemoteStationModel.h"
#include "Settings/HostIdentity.h"
#include "TrevantaKit/StationAddresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <netdb.h>

namespace {

// Runs the main thread's events until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 30000) {
    // The condition is asked before any event is handled, so one that already holds returns at
    // once and leaves the pending events for later.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        // This call handles what is pending for up to 20 ms but does not wait for new events, so
        // the short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asking once more lets a result count that came in with the last round of events, even though
    // the time ran out in that round.
    return condition();
}

// The storage comes from the caller, so a test can keep its own pointer to it and look at saves
// and contents behind the model's back.
std::shared_ptr<UserDefaults> memoryDefaults(std::shared_ptr<MemoryDefaultsStorage> storage) {
    return std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), std::move(storage));
}

// --- the model -----------------------------------------------------------------------------------

TEST(RemoteStationModelTest, StartsFromTheStoredSettings) {
    // Empty storage holds no Backup Station, and that alone makes the link "not paired" and not
    // "unknown".
    RemoteStationModel fresh(memoryDefaults(std::make_shared<MemoryDefaultsStorage>()));
    EXPECT_EQ(fresh.link(), RemoteStationModel::Link::notPaired());
    EXPECT_EQ(fresh.phase(), RemoteStationModel::Phase::idle());
    // The fraction is an optional, so this asks for no value at all. A fraction of 0.0 would fail
    // here; a send that has just started does report 0.0.
    EXPECT_FALSE(fresh.progressFraction());
    EXPECT_FALSE(fresh.progressLine());
    EXPECT_TRUE(fresh.folderResult().isEmpty());

    // A stored station makes the link start as unknown: the settings say who the station is, but
    // nothing has asked it yet.
    RemoteStationSettings paired;
    paired.backupStation = BackupStationTarget{"anna", "backup.local", std::nullopt, "Backup", "/srv/S", "S"};
    // The settings lie in the defaults as one block of JSON bytes under a single key, so this also
    // checks that they survive the way out to bytes and back.
    RemoteStationModel stored(memoryDefaults(std::make_shared<MemoryDefaultsStorage>(
        QVariantMap{{RemoteStationSettings::defaultsKey, QVariant::fromValue(paired.toJsonBytes())}})));
    EXPECT_EQ(stored.link(), RemoteStationModel::Link::unknown());
    EXPECT_EQ(stored.settings(), paired);
}

TEST(RemoteStationModelTest, StoresSettingsOnlyWhenTheyChange) {
    const auto storage = std::make_shared<MemoryDefaultsStorage>();
    RemoteStationModel model(memoryDefaults(storage));
    QSignalSpy changed(&model, &RemoteStationModel::settingsChanged);
    RemoteStationSettings settings;
    SendFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = QStringLiteral("/photos");
    settings.folders << folder;
    model.setSettings(settings);
    EXPECT_EQ(changed.count(), 1);
    // The number of saves so far is the baseline; the checks below compare against it and do not
    // depend on how many saves the first change took.
    const int saves = storage->saveCount();
    model.setSettings(settings);
    EXPECT_EQ(changed.count(), 1) << "the same value again changes nothing";
    EXPECT_EQ(storage->saveCount(), saves);

    // An edit in place must take the same path as a whole new value: one more signal and exactly
    // one more save.
    model.updateSettings([](RemoteStationSettings &s) { s.folders[0].enabled = false; });
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(storage->saveCount(), saves + 1);
    // Read from the storage and not from the model, so the edit is proved to have reached what a
    // next start would load.
    const QByteArray stored = storage->contents().value(RemoteStationSettings::defaultsKey).toByteArray();
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_FALSE(RemoteStationSettings::fromJsonBytes(stored)->folders.first().enabled);
}

TEST(RemoteStationModelTest, ObservedFieldsNotifyOnlyOnRealChanges) {
    RemoteStationModel model(memoryDefaults(std::make_shared<MemoryDefaultsStorage>()));
    QSignalSpy phase(&model, &RemoteStationModel::phaseChanged);
    QSignalSpy link(&model, &RemoteStationModel::linkChanged);
    model.setPhase(RemoteStationModel::Phase::failed("A"));
    // Phases are compared with their text. The second "A" equals the first and stays silent, while
    // "B" is a change although both are failures: the count goes 1, 1, 2.
    model.setPhase(RemoteStationModel::Phase::failed("A"));
    EXPECT_EQ(phase.count(), 1);
    model.setPhase(RemoteStationModel::Phase::failed("B"));
    EXPECT_EQ(phase.count(), 2);
    // The model starts as not paired, so unknown is the first real change and offline with a null
    // reason the second.
    model.setLink(RemoteStationModel::Link::unknown());
    model.setLink(RemoteStationModel::Link::offline(QString()));
    EXPECT_EQ(link.count(), 2) << "offline without a reason is not unknown";
}

TEST(RemoteStationModelTest, WithoutAnEngine) {
    LogCapture log;
    RemoteStationModel model(memoryDefaults(std::make_shared<MemoryDefaultsStorage>()));
    // With no engine set, a send ends in a logged error and must leave the phase alone, which the
    // last line of the test checks.
    model.send(QStringLiteral("manual"));
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Send Now: no send engine (not built yet)")));
    model.stop();
    model.testLink();
    // The outer optional tells whether the callback ran, the inner one whether it brought an
    // error. Nothing waits for events before the check, so without an engine the callback has to
    // run inside the call to pair.
    std::optional<std::optional<QString>> outcome;
    model.pair(BackupStationTarget{}, QStringLiteral("pw"),
               [&](const std::optional<QString> &error) { outcome = error; });
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->has_value());
    EXPECT_EQ(model.link(), RemoteStationModel::Link::notPaired());
    EXPECT_EQ(model.phase(), RemoteStationModel::Phase::idle());
}

// --- the engine ----------------------------------------------------------------------------------

class EngineTest : public ::testing::Test {
protected:
    // Leaves a model with its engine attached but no station in its settings; a test that needs
    // one calls pairWithLoopback. A fatal failure here keeps the test body from running, so the
    // bodies can rely on the engine and model being there.
    void SetUp() override {
        ASSERT_TRUE(station.isValid());
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        // The host identity is shared beyond this fixture, so TearDown has to take the fake out
        // again or later tests would see it.
        HostIdentity::setShared(hostNames);
        probe = std::make_shared<FakePortProbe>();
        RSyncSendEngine::Configuration configuration;
        configuration.keyPath = QStringLiteral("/nonexistent/key");
        configuration.knownHostsPath = station.knownHosts();
        // Key and script are handed over as functions. The fixed key text lets the engine be built
        // although the key path above names no real file.
        configuration.publicKey = [] { return QStringLiteral("ssh-ed25519 AAAAkey test"); };
        configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
        configuration.portProbe = probe;
        engine = std::make_shared<RSyncSendEngine>(configuration);
        model =
            std::make_unique<RemoteStationModel>(memoryDefaults(std::make_shared<MemoryDefaultsStorage>()));
        model->setEngine(engine);
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    // Pairs by storing the settings directly, with no login. Without the old file the method
    // creates no Captures folder either, which is enough for tests that send nothing.
    void pairWithLoopback(bool withOldFile = true) {
        RemoteStationSettings settings;
        settings.backupStation = station.target();
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = local.filePath(QStringLiteral("Captures"));
        settings.folders << folder;
        model->setSettings(settings);
        if (withOldFile) {
            // 4 << 20 is 4,194,304 bytes, the size the send's result texts are later compared
            // with.
            TestFiles::writeFile(folder.path + QStringLiteral("/a.jpg"), QByteArray(4 << 20, 'a'));
            QFile file(folder.path + QStringLiteral("/a.jpg"));
            file.open(QIODevice::ReadWrite);
            // The engine counts files that are too new apart from those it sends, so the file is
            // dated one day back. The date is set after the writing, which would renew it, and
            // through an open file, as setFileTime requires.
            file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        }
    }
    // Waits only for the phase to leave sending. A failed send also gives true here, so callers
    // still have to compare the phase itself.
    bool idleAgain() {
        return waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; });
    }

    // Members are destroyed in reverse order: the model and the engine go first, while the station
    // and the local folder they work with still exist. Keep the station at the top.
    LoopbackStation station;
    QTemporaryDir local;
    std::shared_ptr<FakeHostNames> hostNames;
    std::shared_ptr<FakePortProbe> probe;
    std::shared_ptr<RSyncSendEngine> engine;
    std::unique_ptr<RemoteStationModel> model;
};

TEST_F(EngineTest, SendNowRunsASendAndRecordsItsOutcome) {
    LogCapture log;
    pairWithLoopback();
    model->send(QStringLiteral("manual"));
    // Phase, fraction and line are set inside send itself, before any event is handled, so the
    // user sees the start at once.
    EXPECT_EQ(model->phase(), RemoteStationModel::Phase::sending());
    EXPECT_EQ(model->progressFraction(), 0.0);
    EXPECT_EQ(model->progressLine(), QStringLiteral("Connecting to Backup Mac…"));
    // A second send while one runs is dropped with a log line; it is neither queued nor reported
    // as a failure.
    model->send(QStringLiteral("manual"));
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("send (manual) skipped: a send is already running")));

    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(model->phase(), RemoteStationModel::Phase::idle());
    EXPECT_EQ(model->link(), RemoteStationModel::Link::online());
    EXPECT_FALSE(model->progressFraction());
    EXPECT_FALSE(model->progressLine());
    // Taken from the model again, because the engine writes the outcome of the send into the same
    // settings.
    const SendFolder folder = model->settings().folders.first();
    // The expected size goes through the formatter the app uses, so the texts below do not depend
    // on how it writes 4 MB.
    const QString size = ByteCountText::fileSize(4 << 20);
    // Results are kept by the folder's id, not by its path or its place in the list.
    EXPECT_EQ(model->folderResult().value(folder.id),
              QStringLiteral("sent 1 (%1), already there 0, too new 0, deleted 0, errors 0").arg(size));
    EXPECT_EQ(model->settings().lastSendSummary, QStringLiteral("sent 1 file (%1)").arg(size));
    EXPECT_TRUE(model->settings().lastSent);
    EXPECT_FALSE(engine->isSending());
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("send finished (manual): sent 1 file (%1)").arg(size)));
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("send started (manual) to Backup Mac (anna@127.0.0.1:") +
                              station.root() + QLatin1Char(')')));
}

TEST_F(EngineTest, SendsThatCannotStart) {
    LogCapture log;
    // An earlier failure is planted to show which refusals replace it: a missing station does,
    // while a paired station with no folder switched on, further down, leaves it standing.
    model->setPhase(RemoteStationModel::Phase::failed(QStringLiteral("earlier")));
    model->send(QStringLiteral("manual"));
    EXPECT_TRUE(log.contains(LogLevel::error,
                             QStringLiteral("send (manual) skipped: not paired with a Backup Station")));
    EXPECT_EQ(model->link(), RemoteStationModel::Link::notPaired());
    EXPECT_EQ(model->phase(),
              RemoteStationModel::Phase::failed(QStringLiteral("No Backup Station chosen yet")));

    pairWithLoopback(false);
    model->updateSettings([](RemoteStationSettings &s) { s.folders[0].enabled = false; });
    // Set anew because the first part replaced the text; the same words before and after prove
    // that this refusal does not touch the phase.
    model->setPhase(RemoteStationModel::Phase::failed(QStringLiteral("earlier")));
    model->send(QStringLiteral("manual"));
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("send (manual) skipped: no folder to send is switched on")));
    EXPECT_EQ(model->phase(), RemoteStationModel::Phase::failed(QStringLiteral("earlier")));
}

TEST_F(EngineTest, AnUnreachableBackupStationEndsTheSendBeforeAnything) {
    LogCapture log;
    pairWithLoopback();
    station.setUnreachable(true);
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(idleAgain());
    // The one reason must turn up unchanged in three places: inside the phase's sentence, as the
    // link's reason and in the log line.
    const QString reason = QStringLiteral("ssh: connect to host h port 22: Connection refused");
    EXPECT_EQ(model->phase(),
              RemoteStationModel::Phase::failed(QStringLiteral("Backup Mac not reachable (") + reason + ")"));
    EXPECT_EQ(model->link(), RemoteStationModel::Link::offline(reason));
    // A failed start keeps the 0.0 it began with and drops only the line, whereas a finished send
    // clears both.
    EXPECT_EQ(model->progressFraction(), 0.0);
    EXPECT_FALSE(model->progressLine());
    // No rsync run means that the station was found unreachable before any transfer was tried.
    EXPECT_EQ(station.rsyncRuns(), 0);
    EXPECT_TRUE(
        log.contains(LogLevel::error,
                     QStringLiteral("send (manual) not started: Backup Mac not reachable (") + reason + ")"));
}

TEST_F(EngineTest, AKeyWithoutTheRestrictionIsNamed) {
    pairWithLoopback();
    const auto scripted = std::make_shared<FakeProcessRunner>();
    ProcessResult notFound;
    notFound.started = true;
    // A shell exits with 127 when it finds no such command. Here the other side's shell tried to
    // run the ping as a program, so the login worked but the key was not tied to the helper; the
    // engine has to tell this from a station that is offline.
    notFound.exitCode = 127;
    notFound.standardError = "sh: 1: kestrune-ping: not found\n";
    scripted->script(QStringLiteral("/usr/bin/ssh"), notFound);
    // Set after the pairing and before the send, so that the send's ssh call meets the scripted
    // answer.
    SSHProcess::setRunner(scripted);
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(model->phase(),
              RemoteStationModel::Phase::failed(QStringLiteral(
                  "Backup Mac accepts this key without the Kestrune restriction — press Change… and "
                  "log in again")));
    // The link's reason leaves out the station's name, which the phase's sentence above has to
    // carry.
    EXPECT_EQ(model->link(),
              RemoteStationModel::Link::offline(QStringLiteral(
                  "the key is accepted without the Kestrune restriction — press Change… and log in again")));
}

TEST_F(EngineTest, StopEndsTheSendAfterItsCurrentStep) {
    LogCapture log;
    pairWithLoopback();
    model->stop();
    EXPECT_TRUE(log.messages(QStringLiteral("send")).isEmpty()) << "no send: nothing happens";

    // Both flags are atomic because the hook cannot run on the main thread: it blocks until go is
    // set, and the main thread sets go only after it has seen rsyncStarting.
    std::atomic<bool> rsyncStarting{false};
    std::atomic<bool> go{false};
    // Holds the send inside its rsync step, so that the stop falls in the middle of a step and not
    // before or after it. The 60 seconds bound the wait if go is not set.
    station.onRsync([&] {
        rsyncStarting = true;
        QElapsedTimer timer;
        timer.start();
        while (!go && timer.elapsed() < 60000)
            QThread::msleep(5);
    });
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([&] { return rsyncStarting.load(); }));
    model->stop();
    // The line changes as soon as stop is called, while the step is still held.
    EXPECT_EQ(model->progressLine(), QStringLiteral("Stopping…"));
    // Released only after the stop, so the request is already there when the step ends.
    go = true;
    ASSERT_TRUE(idleAgain());
    // A stop the user asked for ends in idle and not in a failure; only the summary's ending tells
    // that the send was cut short.
    EXPECT_EQ(model->phase(), RemoteStationModel::Phase::idle());
    EXPECT_TRUE(model->settings().lastSendSummary->endsWith(QStringLiteral(" — stopped")));
    EXPECT_TRUE(log.messages(QStringLiteral("send"))
                    .contains(QStringLiteral("Stop clicked — stopping after the current step")));
    // The middle of this line depends on how far the send came, so only its beginning and its end
    // are compared.
    bool stoppedLine = false;
    for (const QString &line : log.messages(QStringLiteral("send")))
        stoppedLine =
            stoppedLine || (line.startsWith(QStringLiteral("send stopped: ")) && line.endsWith(" — stopped"));
    EXPECT_TRUE(stoppedLine);
    // The source file must still be in the local folder after a stopped send.
    EXPECT_TRUE(QFileInfo::exists(model->settings().folders.first().path + QStringLiteral("/a.jpg")));
}

TEST_F(EngineTest, TheLinkTestProbesThePortFirst) {
    LogCapture log;
    // Without a station there is nothing to probe. The count of exactly one probe call further
    // down also covers this call, which must have made none.
    model->testLink();
    EXPECT_EQ(model->link(), RemoteStationModel::Link::notPaired());

    pairWithLoopback(false);
    model->testLink();
    EXPECT_EQ(model->link(), RemoteStationModel::Link::checking());
    ASSERT_TRUE(waitUntil([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }));
    // The fake probe refuses each port that was not declared reachable, so the first test ends
    // with the reason for port 22.
    EXPECT_EQ(model->link(), RemoteStationModel::Link::offline(QStringLiteral("port 22 refused")));
    EXPECT_EQ(log.messages(QStringLiteral("send")),
              QStringList{"Backup Mac: Backup Mac not reachable (port 22 refused)"});
    ASSERT_EQ(probe->calls().size(), 1);
    EXPECT_EQ(probe->calls().first().port, 22);

    model->testLink();
    ASSERT_TRUE(waitUntil([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }));
    EXPECT_EQ(log.messages(QStringLiteral("send")).size(), 1) << "logged only when the state changes";

    // Port and reachability change together while the engine stays the same, so the engine has to
    // take the port from the current settings at each link test.
    model->updateSettings([](RemoteStationSettings &s) { s.backupStation->port = 2222; });
    probe->setReachable(QStringLiteral("127.0.0.1"), 2222, true);
    model->testLink();
    ASSERT_TRUE(waitUntil([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }));
    EXPECT_EQ(probe->calls().last().port, 2222);
    EXPECT_EQ(model->link(), RemoteStationModel::Link::online());
    EXPECT_EQ(log.messages(QStringLiteral("send")).last(), QStringLiteral("Backup Mac: Backup Mac online"));
}

// The link test tells a name that has no address and a port that refuses apart from one that gives no
// answer: a real knock on the loopback address, and a name the resolver does not know.
TEST_F(EngineTest, TheLinkTestSaysWhyThePortGaveNoAnswer) {
    RSyncSendEngine::Configuration configuration;
    configuration.keyPath = QStringLiteral("/nonexistent/key");
    configuration.knownHostsPath = QStringLiteral("/nonexistent/known_hosts");
    configuration.publicKey = [] { return QStringLiteral("ssh-ed25519 AAAAkey test"); };
    configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
    configuration.portProbe = std::make_shared<TcpPortProbe>();
    // Replaces the engine from SetUp, whose probe is a fake and could not tell these reasons
    // apart.
    model->setEngine(std::make_shared<RSyncSendEngine>(configuration));
    // The resolver runs on a thread of its own, which may outlive a lookup given up on.
    auto asked = std::make_shared<std::pair<std::mutex, QStringList>>();
    // A guard and not a last line, because a failed ASSERT returns early and the replaced resolver
    // would otherwise stay in place for later tests.
    struct SharedAddressesBack {
        ~SharedAddressesBack() { TrevantaKit::StationAddresses::setShared(nullptr); }
    } back;
    // Answers each name with EAI_NONAME and notes it, so the outcome does not depend on the
    // network the test runs in.
    TrevantaKit::StationAddresses::setShared(
        std::make_shared<TrevantaKit::StationAddresses>(nullptr, [asked](const QString &name) {
            // The lookup may run on another thread while the test reads the list, so both sides
            // take the same mutex.
            const std::lock_guard<std::mutex> locked(asked->first);
            asked->second << name;
            return TrevantaKit::StationAddresses::SystemAnswer{EAI_NONAME, {}};
        }));
    // Listening without a port number lets the system pick a free one. Once closed again, that
    // number belongs to nobody, and a connection to it on the loopback address is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    closed.close();
    // Each call stores a new target, tests it and waits for the verdict, so the two cases below
    // differ only in host and port.
    const auto testedLink = [this](const QString &host, quint16 port) {
        RemoteStationSettings settings;
        settings.backupStation = BackupStationTarget{"ann", host, port, "Backup Mac", "/srv/b", "Studio"};
        model->setSettings(settings);
        model->testLink();
        EXPECT_TRUE(
            waitUntil([this] { return model->link().kind != RemoteStationModel::Link::Kind::checking; }));
        return model->link();
    };

    EXPECT_EQ(testedLink(QStringLiteral("127.0.0.1"), refusing),
              RemoteStationModel::Link::offline(QStringLiteral("port %1 refused").arg(refusing)));
    EXPECT_EQ(testedLink(QStringLiteral("backup-mac.lan"), 2222),
              RemoteStationModel::Link::offline(QStringLiteral("name not found")));
    {
        const std::lock_guard<std::mutex> locked(asked->first);
        // Just the one name is in the list: the numeric address of the first case must not have
        // gone through the resolver.
        EXPECT_EQ(asked->second, QStringList{QStringLiteral("backup-mac.lan")})
            << "the resolver was asked for the name";
    }
}

TEST_F(EngineTest, AFailedPairingLeavesTheSettingsAsTheyWere) {
    LogCapture log;
    pairWithLoopback(false);
    // A copy from before the attempt, so the whole of the settings is compared and not just the
    // station.
    const RemoteStationSettings before = model->settings();
    // Nothing listens on this port of the loopback address.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    BackupStationTarget target{"anna", "127.0.0.1", port, "Other Mac", "/srv/Backups/Studio", "Studio"};
    std::optional<std::optional<QString>> outcome;
    model->pair(target, QStringLiteral("secret password"),
                [&](const std::optional<QString> &error) { outcome = error; });
    // First the callback has to have run, then its inner value has to be set, which means an error
    // and not a success.
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(model->settings(), before);
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("pairing with Other Mac failed: ")));
    EXPECT_FALSE(log.allText().contains(QStringLiteral("secret password"))) << "the password is never logged";
}

TEST(EngineTextsTest, LinkStatesAndTexts) {
    using LoginResult = SSHStation::LoginResult;
    const BackupStationTarget target{"anna", "backup.local", std::nullopt, "Backup", "/srv/S", "S"};
    EXPECT_EQ(RSyncSendEngine::linkText(LoginResult::ok(), target), QStringLiteral("Backup online"));
    // linkText is the sentence with the station's name, linkState the value for the model. A
    // refused key has a link state of its own and is not folded into offline.
    EXPECT_EQ(RSyncSendEngine::linkText(LoginResult::keyNotAccepted(), target),
              QStringLiteral("Backup doesn’t accept this station’s key — press Change… and log in again"));
    EXPECT_EQ(RSyncSendEngine::linkState(LoginResult::keyNotAccepted()),
              RemoteStationModel::Link::keyRefused());
    // This text names the address, backup.local, and not the display name, because another machine
    // now answers there. The state below is made without the target and can only say "that name".
    EXPECT_EQ(
        RSyncSendEngine::linkText(LoginResult::hostKeyChanged(), target),
        QStringLiteral("NOT THE SAME COMPUTER: a different machine answers to backup.local — if it was set "
                       "up anew, check its fingerprint, then press Change… and log in: the sheet shows "
                       "both keys, and Replace the Recorded Key takes the new one on your word"));
    EXPECT_EQ(RSyncSendEngine::linkState(LoginResult::hostKeyChanged()),
              RemoteStationModel::Link::offline(QStringLiteral(
                  "NOT THE SAME COMPUTER — a different machine answers to that name; if it was set "
                  "up anew, check its fingerprint, then press Change… and log in: Replace the Recorded Key "
                  "takes the new one")));
    // A result the engine has no words for passes its own text through, behind the station's name
    // here and as the bare reason in the state.
    EXPECT_EQ(RSyncSendEngine::linkText(LoginResult::other("odd"), target), QStringLiteral("Backup: odd"));
    EXPECT_EQ(RSyncSendEngine::linkState(LoginResult::other("odd")),
              RemoteStationModel::Link::offline("odd"));
}

} // namespace
