// A share whose server hangs, under the real application: a real smbd mounted through the real GVfs on a
// private session bus, the application started as a person starts it with a fresh HOME and that share as
// a source, the server stopped with SIGSTOP, and then a volume mounted elsewhere on the computer. The
// application still takes a later copy's run URL within moments and shows the share as not answering.
#include "Monitor/ShareMounter.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/GioShareMountService.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/PropertyList.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/ShareAddress.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include "GvfsSession.h"
#include "LaunchedApp.h"
#include "PolledWait.h"
#include "SambaServer.h"
#include "ShareServers.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Everything the tests of one process share: GIO keeps the first session bus it meets.
// A person who types the server's login when asked, without keeping it.
class AnsweringPrompt : public MountLoginPrompt {
public:
    AnsweringPrompt(QString user, QString password)
        : user_(std::move(user)), password_(std::move(password)) {}
    std::optional<MountLoginAnswer> ask(const MountLoginQuestion &) override {
        return MountLoginAnswer{user_, {}, password_, false};
    }

private:
    QString user_;
    QString password_;
};

using PolledWait::waitFor;

class FrozenShare : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ShareServers::shared().start(true); }
    static void TearDownTestSuite() { ShareServers::shared().stop(); }

    void SetUp() override {
        if (!ShareServers::shared().skipReason.isEmpty())
            GTEST_SKIP() << ShareServers::shared().skipReason.toStdString();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(volume.isValid());
    }
    void TearDown() override {
        if (!ShareServers::shared().samba)
            return;
        samba().thaw();
        app.end();
        later.end();
        if (volumeMounted)
            runTool(QStringLiteral("/usr/bin/umount"), {volume.path()});
        if (!mountPoint.isEmpty())
            service.unmount(mountPoint);
    }

    SambaServer &samba() { return *ShareServers::shared().samba; }

    static int runTool(const QString &program, const QStringList &arguments) {
        QProcess tool;
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            return -1;
        }
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // The share mounted through GVfs, as a person's "Connect" leaves it; its folder on this computer.
    QString mountShare() {
        AnsweringPrompt prompt(samba().userName(), samba().password());
        auto pending =
            std::async(std::launch::async, [&] { return service.mount(samba().shareURL(), &prompt); });
        const QDeadlineTimer deadline(240000);
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the share did not mount in time";
                pending.wait();
                return {};
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const MountResult result = pending.get();
        EXPECT_TRUE(result.ok()) << (result.error ? result.error->text.toStdString() : std::string());
        return result.ok() ? result.mountPoint : QString();
    }

    // A Backup Station whose only source is the mounted share, showing its full window.
    void writeSettings(const QString &shareFolder) {
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = home.filePath(QStringLiteral("Archive"));
        QDir().mkpath(*destination.path);
        FolderSlot source = FolderSlot::fresh(SlotID::source1());
        source.path = shareFolder;
        const std::optional<QString> share = ShareMounter::remountURL(shareFolder);
        ASSERT_TRUE(share.has_value()) << shareFolder.toStdString();
        source.shareURL = ShareAddress::withoutPassword(*share);
        QVariantMap values;
        values.insert(QStringLiteral("slots"), FolderSlot::encodeList({destination, source}));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        values.insert(QStringLiteral("showDiagnostics"), true);
        QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
        TestFiles::writeFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
                             PropertyList::toXml(values));
    }

    // The application's environment: its own HOME, GVfs's session bus and runtime folder.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromLocal8Bit(ShareServers::shared().runtime));
        return env;
    }
    void start(LaunchedApp &process, const QStringList &arguments) {
        ASSERT_TRUE(process.start(arguments, environment())) << process.startError().toStdString();
    }
    QString logText() const { return app.logText(); }
    // A later copy hands the run URL over; how long until it ended, or nothing when it did not end
    // within the limit.
    std::optional<qint64> handOver(int limitMs) {
        QElapsedTimer took;
        took.start();
        start(later, {QStringLiteral("kestrune://run?trigger=manual")});
        if (!later.waitForEnd(std::chrono::milliseconds(limitMs)))
            return std::nullopt;
        laterOutput = later.output();
        laterExit = later.exitCode();
        return took.elapsed();
    }

    QTemporaryDir home;
    QTemporaryDir volume;
    bool volumeMounted = false;
    QString mountPoint;
    // Their output goes to files: nobody reads a pipe while the test waits, and a full one holds the
    // application.
    LaunchedApp app{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("app-output.txt")};
    LaunchedApp later{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("later-output.txt")};
    QString laterOutput;
    int laterExit = -1;
    GioShareMountService service{std::make_shared<QtProcessRunner>(),
                                 std::make_shared<FakeServiceResolver>()};
};

TEST_F(FrozenShare, AFrozenShareNeverFreezesTheApplication) {
    mountPoint = mountShare();
    ASSERT_FALSE(mountPoint.isEmpty());
    ASSERT_TRUE(waitFor([this] { return QFileInfo::exists(mountPoint); }, 240000))
        << mountPoint.toStdString();
    writeSettings(mountPoint);
    start(app, {});
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("setup state: ")); }, 60000))
        << logText().toStdString();
    // Its first look at the share, while the server answers.
    QThread::msleep(3000);
    ASSERT_FALSE(logText().contains(QStringLiteral("unavailable"))) << logText().toStdString();

    ASSERT_TRUE(samba().freeze());
    // What the kernel and GVfs remember of the share's folder runs out.
    QThread::msleep(3000);
    // A volume comes, anywhere on the computer.
    if (runTool(QStringLiteral("/usr/bin/mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=1m"), QStringLiteral("kestrune-test"), volume.path()}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (the tests do not run as root)";
    volumeMounted = true;
    // The application reads the mount table at once.
    QThread::msleep(1500);

    const std::optional<qint64> took = handOver(30000);
    ASSERT_TRUE(took.has_value()) << "the later copy did not end";
    EXPECT_EQ(laterExit, 0) << laterOutput.toStdString();
    EXPECT_LT(*took, 5000) << laterOutput.toStdString();
    EXPECT_TRUE(laterOutput.contains(QStringLiteral("to the running copy"))) << laterOutput.toStdString();

    EXPECT_TRUE(waitFor(
        [this] { return logText().contains(QStringLiteral("DidMountNotification ") + volume.path()); }, 5000))
        << "the volume event was not handled: " << logText().toStdString();
    // The share's row says it does not answer.
    EXPECT_TRUE(
        waitFor([this] { return logText().contains(QStringLiteral("unavailable — not responding")); }, 30000))
        << logText().toStdString();
    // And the application still answers, the share still frozen.
    const std::optional<qint64> again = handOver(30000);
    ASSERT_TRUE(again.has_value()) << "the second later copy did not end";
    EXPECT_EQ(laterExit, 0) << laterOutput.toStdString();
    EXPECT_LT(*again, 5000) << laterOutput.toStdString();
    EXPECT_TRUE(app.isRunning());
}

} // namespace
