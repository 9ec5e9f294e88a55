// The real application on a real X server, its archive on a FUSE disk whose driver stops answering in
// the middle of a run: quitting takes the window off the screen at once, although a call the driver had
// taken up keeps the process until the disk answers; a later start meanwhile is told, in words, that the
// earlier copy is still ending on a disk that does not answer, and starts once the disk answers.
#include "Platform/PropertyList.h"
#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"

#include "../MenuBar/X11Server.h"
#include "FuseDiskImage.h"
#include "FuseRequests.h"
#include "LaunchedApp.h"
#include "PolledWait.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using PolledWait::waitFor;

class FrozenArchiveQuit : public TempHomeTest {
protected:
    void SetUp() override {
        disk = std::make_unique<FuseDiskImage>(
            FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, QString(), 160 * 1024 * 1024);
        if (!disk->unavailableReason().isEmpty())
            GTEST_SKIP() << disk->unavailableReason().toStdString();
        if (!x11.start(QSize(1280, 800)))
            GTEST_SKIP() << "no Xvfb";
        archive = disk->mountPoint() + QStringLiteral("/Archive");
        ASSERT_TRUE(QDir().mkpath(archive));
        source = home.filePath(QStringLiteral("Camera"));
        ASSERT_TRUE(QDir().mkpath(source));
        for (int i = 0; i < 100; ++i)
            oldFile(source + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                    QByteArray(512 * 1024, char('a' + i % 26)) + QByteArray::number(i));
        FolderSlot destination = FolderSlot::fresh(SlotID::destination());
        destination.path = archive;
        FolderSlot camera = FolderSlot::fresh(SlotID::source1());
        camera.path = source;
        QVariantMap values;
        values.insert(QStringLiteral("slots"), FolderSlot::encodeList({destination, camera}));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        values.insert(QStringLiteral("backupAfterMinutes"), qint64(1));
        QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
        TestFiles::writeFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")),
                             PropertyList::toXml(values));
    }

    void TearDown() override {
        if (disk)
            disk->thaw();
        app.end();
        later.end();
        disk.reset();
    }

    static void oldFile(const QString &path, const QByteArray &content) {
        TestFiles::writeFile(path, content);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const timespec when{::time(nullptr) - 2 * 86400, 0};
        const timespec times[2] = {when, when};
        ::futimens(fd, times);
        ::close(fd);
    }

    void start(LaunchedApp &process, const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), x11.display());
        // libxkbcommon-x11 calls strndup with an exact length on X replies that carry no final NUL: correct,
        // but it trips AddressSanitizer's strict string checks in the application it starts.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        ASSERT_TRUE(process.start(arguments, env)) << process.startError().toStdString();
    }

    // Whether a window titled "Kestrune" is on the screen.
    bool windowShown() const {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x11.display());
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Kestrune$")});
        if (!search.waitForFinished(5000)) {
            search.kill();
            search.waitForFinished(1000);
            return true;
        }
        return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
    }

    QString logText() const { return app.logText(); }
    int copied() const { return QDir(archive + QStringLiteral("/Camera")).entryList(QDir::Files).size(); }

    std::unique_ptr<FuseDiskImage> disk;
    X11Server x11;
    QString archive;
    QString source;
    // Nobody reads their output while the test waits: a pipe would fill with the log lines and hold them.
    LaunchedApp app{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("app-output.txt")};
    LaunchedApp later{QStringLiteral(KESTRUNE_BINARY), home.path(), QStringLiteral("later-output.txt")};
};

TEST_F(FrozenArchiveQuit, TheWindowGoesAtOnceAndALaterStartIsToldTheEarlierCopyIsStillEnding) {
    start(app, {});
    ASSERT_TRUE(waitFor([this] { return logText().contains(QStringLiteral("setup state: set up")); }, 30000))
        << logText().toStdString();
    ASSERT_TRUE(waitFor([this] { return windowShown(); }, 30000)) << "the full window never showed";

    // A run, and the disk stops while the driver has one of its calls.
    start(later, {QStringLiteral("kestrune://run?trigger=manual")});
    ASSERT_TRUE(later.waitForEnd(std::chrono::seconds(30)));
    ASSERT_EQ(later.exitCode(), 0) << later.output().toStdString();
    bool frozen = false;
    QElapsedTimer waited;
    waited.start();
    while (!frozen && waited.elapsed() < 60000 &&
           !logText().contains(QStringLiteral("manual run finished in "))) {
        if (copied() >= 9)
            frozen = disk->freezeWhileBusy(2000);
        else
            QThread::usleep(200);
    }
    ASSERT_TRUE(frozen) << "the run ended before the disk stopped in one of its calls: "
                        << logText().toStdString();
    // The driver stopped in the middle of one of the run's calls: the run waits for its answer.
    const pid_t running = pid_t(app.processId());
    ASSERT_TRUE(waitFor([running] { return FuseRequests::waitingThreads(running) > 0; }, 30000))
        << "no call of the application's waits on the stopped disk: " << logText().toStdString();

    // Quit: the window goes at once, though the process lives on while the disk is frozen.
    app.terminate();
    EXPECT_TRUE(waitFor([this] { return !windowShown(); }, 5000, 200))
        << "the window stayed on the screen while the disk was frozen";
    const bool stillEnding = !app.waitForEnd(std::chrono::seconds(1));
    EXPECT_TRUE(stillEnding) << "nothing waited on the frozen disk";

    // A later start is told why it does not start, and does not wait for an answer that cannot come.
    if (stillEnding) {
        QElapsedTimer took;
        took.start();
        start(later, {});
        ASSERT_TRUE(later.waitForEnd(std::chrono::seconds(30))) << "the later copy did not end";
        const QString said = later.output();
        EXPECT_EQ(later.exitCode(), 1) << said.toStdString();
        EXPECT_LT(took.elapsed(), 5000) << said.toStdString();
        EXPECT_TRUE(
            said.contains(QStringLiteral("is still ending: it waits for a disk that does not answer")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("did not answer"))) << said.toStdString();
        EXPECT_TRUE(
            logText().contains(QStringLiteral("Kestrune did not start — An earlier copy of Kestrune is "
                                              "still ending")))
            << logText().toStdString();
    }

    // The disk answers: the earlier copy ends, and the next start is the first again.
    ASSERT_TRUE(disk->thaw());
    ASSERT_TRUE(app.waitForEnd(std::chrono::seconds(30)));
    start(later, {});
    EXPECT_TRUE(waitFor([this] { return windowShown(); }, 30000)) << "the next start showed no window";
    EXPECT_TRUE(later.isRunning()) << later.output().toStdString();
}

} // namespace
