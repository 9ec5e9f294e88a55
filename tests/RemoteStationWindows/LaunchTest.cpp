// Starts the real program as a Remote Station, headless, and checks that its own windows come up in
// place of the placeholders and that it keeps running.
#include "Platform/PropertyList.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class RemoteLaunch : public TempHomeTest {
protected:
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QString logText() const {
        return QString::fromUtf8(TestFiles::readFile(home.filePath("Library/Logs/Quor/Kestrune.log")));
    }
    void writeSettings(const QString &startWindow) {
        RemoteStationSettings settings;
        settings.backupStation =
            BackupStationTarget{"ann", "127.0.0.1", 1, "Backup Mac", "/srv/backups/Studio", "Studio"};
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = home.filePath("Pictures");
        settings.folders = {folder};
        QVariantMap values;
        values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        values.insert(QStringLiteral("startWindow"), startWindow);
        values.insert(RemoteStationSettings::defaultsKey, settings.toJsonBytes());
        QDir().mkpath(home.filePath("Library/Preferences"));
        TestFiles::writeFile(home.filePath("Library/Preferences/com.orlenza.Kestrune.plist"),
                             PropertyList::toXml(values));
    }
    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A single-instance socket of its own, apart from any other copy a test runs.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KESTRUNE_BINARY));
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    bool waitForLog(const QString &part, int ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!logText().contains(part)) {
            if (timer.elapsed() > ms || process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Still running a moment after the windows came up.
    void expectStillRunning() {
        QThread::msleep(1500);
        EXPECT_EQ(process.state(), QProcess::Running)
            << "the program ended: " << process.readAllStandardError().toStdString();
    }

    QTemporaryDir runtime;
    QProcess process;
};

// Without a keyring that answers, the admin lock starts closed and the full window gives way to the
// panel-size window; either way the program must come up and stay.
TEST_F(RemoteLaunch, AFullWindowStartKeepsRunning) {
    writeSettings(QStringLiteral("full"));
    start();
    ASSERT_TRUE(waitForLog("start shows: full-size window")) << logText().toStdString();
    expectStillRunning();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
}

TEST_F(RemoteLaunch, ThePanelSizeWindowComesUp) {
    writeSettings(QStringLiteral("small"));
    start();
    ASSERT_TRUE(waitForLog("start shows: panel-size window")) << logText().toStdString();
    expectStillRunning();
}

} // namespace
