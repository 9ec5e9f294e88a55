// A start by the daily job or the login entry that was refused (the program itself, with a lock's
// folder a shared group can enter) leaves its words in the run history, and the window of the copy that
// starts next says them: a Remote Station's as the status of its last send, a Backup Station's among
// its recent runs. A send that runs afterwards has its own words.
#include "AppLaunchFixture.h"

#include "App/AppModel.h"
#include "App/BackupHealth.h"
#include "App/LaunchReason.h"
#include "App/RunURL.h"
#include "Platform/DesktopEntry.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "Records/RefusedStart.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "UI/App/KestruneApp.h"

#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kBinary = QStringLiteral(KESTRUNE_BINARY);
const QString kInstance = QStringLiteral("Library/Application Support/Kestrune/instance");
const QString kHistory = QStringLiteral("Library/Application Support/Kestrune/history.json");
const QString kRefusal = QStringLiteral("It can't tell whether another copy of it is running: ");

// Whether a visible window holds a label with the text that its own state shows (the window's sections
// may not be laid out on this platform yet).
bool labelShows(const QString &text) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isHidden() && label->text().contains(text))
                return true;
        }
    }
    return false;
}

class RefusedStartLaunch : public AppLaunchFixture {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give the lock's folder to a shared group";
        LaunchReason::record() = LaunchReason::URLRecord{};
        // The lock's folder open to a shared group ("users"): no copy can start here.
        const QString instance = makeFolder(kInstance);
        ASSERT_EQ(::chown(QFile::encodeName(instance).constData(), 0, 100), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(instance).constData(), 0750), 0);
    }

    // Runs the program as the entry's or the job's command line has it, until its refusal is in the
    // history; the copy a person's display keeps open is ended then.
    void startRefused(const QStringList &commandLine) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(commandLine.first(), commandLine.mid(1));
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(waitUntil(
            [&] {
                return QString::fromUtf8(TestFiles::readFile(home.filePath(kHistory))).contains(kRefusal);
            },
            30000))
            << "no history line: " << process.readAll().toStdString();
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        // Put right, so that the next copy starts.
        const QString instance = home.filePath(kInstance);
        ASSERT_EQ(::chown(QFile::encodeName(instance).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(instance).constData(), 0700), 0);
    }

    QVariantMap remoteStation(const std::optional<QDateTime> &lastSent) const {
        RemoteStationSettings settings;
        BackupStationTarget target;
        target.user = QStringLiteral("ann");
        target.host = QStringLiteral("127.0.0.1");
        target.port = 1;
        target.displayName = QStringLiteral("Studio Backup");
        target.stationName = QStringLiteral("Desk");
        settings.backupStation = target;
        settings.lastSent = lastSent;
        QVariantMap values;
        values.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        values.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
        values.insert(RemoteStationSettings::defaultsKey, settings.toJsonBytes());
        return values;
    }
};

TEST_F(RefusedStartLaunch, ARefusedDailySendIsTheRemoteStationsLastSend) {
    writeSettings(remoteStation(std::nullopt));
    const QByteArray settingsBefore =
        TestFiles::readFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")));
    startRefused({kBinary, RunURL::scheduleURL});
    EXPECT_EQ(
        TestFiles::readFile(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist"))),
        settingsBefore)
        << "a refused copy wrote the settings";

    launch();
    ASSERT_TRUE(app->remoteStation());
    const RemoteStationModel::Phase phase = app->remoteStation()->phase();
    EXPECT_EQ(phase.kind, RemoteStationModel::Phase::Kind::failed);
    EXPECT_TRUE(phase.text.startsWith(RefusedStart::failurePrefix + kRefusal)) << phase.text.toStdString();
    EXPECT_TRUE(waitUntil([] {
        return labelShows(QStringLiteral("Last send failed: did not start — ") + kRefusal);
    })) << visibleWindows().join(QLatin1Char(' ')).toStdString();
}

TEST_F(RefusedStartLaunch, ASendThatRanSinceHasItsOwnWords) {
    // The last send ran after the refusal (its time is a day ahead).
    writeSettings(remoteStation(QDateTime::currentDateTimeUtc().addDays(1)));
    startRefused({kBinary, RunURL::scheduleURL});
    launch();
    ASSERT_TRUE(app->remoteStation());
    EXPECT_NE(app->remoteStation()->phase().kind, RemoteStationModel::Phase::Kind::failed);
    settle();
    EXPECT_FALSE(labelShows(QStringLiteral("did not start")));
}

TEST_F(RefusedStartLaunch, ARefusedLoginEntryStartIsTheLastRunOfTheNextWindow) {
    // The very command line the login entry runs.
    const std::optional<QStringList> commandLine = DesktopEntry::splitExec(
        *DesktopEntry::value(XdgAutostartLoginItem::entryText(kBinary), QStringLiteral("Exec")));
    ASSERT_TRUE(commandLine);
    QVariantMap settings =
        backupStationSettings(makeFolder(QStringLiteral("archive")), makeFolder(QStringLiteral("card")));
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("small"));
    writeSettings(settings);
    startRefused(*commandLine);

    launch();
    const QList<RunRecord> &records = app->model()->health().history().records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.first().trigger, RefusedStart::loginTrigger);
    EXPECT_TRUE(records.first().sources.value(0).failure.value_or(QString()).startsWith(
        RefusedStart::failurePrefix + kRefusal));
    // The panel-size window says the last run failed.
    EXPECT_TRUE(waitUntil([] { return labelShows(QStringLiteral("1 failed")); }))
        << visibleWindows().join(QLatin1Char(' ')).toStdString();
}

} // namespace
