// `kestrune --set-default` run as the built program over a fresh HOME, and then the application
// started through its launch sequence over the same settings: what the command says it stored is
// what the running role reads and shows.
#include "AppLaunchFixture.h"

#include "App/AppModel.h"
#include "Platform/PropertyList.h"
#include "RemoteStation/RemoteStationModel.h"
#include "Settings/ArchiveSettings.h"
#include "UI/App/WindowShell.h"

#include "TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class RoleCommand : public AppLaunchFixture {
protected:
    QString settingsPath() const {
        return home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist"));
    }
    QByteArray settingsBytes() const { return TestFiles::readFile(settingsPath()); }
    // Runs `kestrune --set-default <key> <value>` to its end, without a display; its exit status.
    int setDefault(const QString &key, const QString &value) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(KESTRUNE_BINARY), {QStringLiteral("--set-default"), key, value});
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            ADD_FAILURE() << "kestrune --set-default " << key.toStdString() << " did not end";
            return -1;
        }
        out = QString::fromUtf8(tool.readAllStandardOutput());
        err = QString::fromUtf8(tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    QString out;
    QString err;
};

// Every key a Remote Station has goes where it reads it (its rules into its own settings, beside its
// folders), each printed back as stored; a key only a Backup Station has is refused there and
// nothing is stored. The running Remote Station reads and shows every value set.
TEST_F(RoleCommand, TheRoleCommandOnARemoteStation) {
    RemoteStationSettings before;
    SendFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = makeFolder(QStringLiteral("Captures"));
    before.folders << folder;
    writeSettings({{QStringLiteral("stationRole"), QStringLiteral("remoteStation")},
                   {QStringLiteral("startWindow"), QStringLiteral("full")},
                   {RemoteStationSettings::defaultsKey, before.toJsonBytes()}});

    struct Case {
        QString key;
        QString value;
        QString stored;
    };
    const Case cases[] = {
        {QStringLiteral("backupAfterMinutes"), QStringLiteral("033"), QStringLiteral("33")},
        {QStringLiteral("deleteEnabled"), QStringLiteral("true"), QStringLiteral("true")},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("5"), QStringLiteral("5")},
        {QStringLiteral("logDays"), QStringLiteral("09"), QStringLiteral("9")},
        {QStringLiteral("saveLogs"), QStringLiteral("false"), QStringLiteral("false")},
        {QStringLiteral("stationRole"), QStringLiteral("remoteStation"), QStringLiteral("remoteStation")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.key + QLatin1Char(' ') + c.value).toStdString());
        ASSERT_EQ(setDefault(c.key, c.value), 0) << err.toStdString();
        EXPECT_TRUE(
            out.startsWith(c.key + QStringLiteral(" is now \"") + c.stored + QStringLiteral("\" in ")))
            << out.toStdString();
    }
    const QByteArray set = settingsBytes();
    for (const Case &c : {Case{QStringLiteral("repeatEnabled"), QStringLiteral("true"), {}},
                          Case{QStringLiteral("repeatMinutes"), QStringLiteral("30"), {}}}) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(setDefault(c.key, c.value), 2);
        EXPECT_TRUE(
            err.contains(c.key + QStringLiteral(" is a Backup Station's setting and this computer is a "
                                                "Remote Station, nothing was stored")))
            << err.toStdString();
        EXPECT_EQ(settingsBytes(), set);
    }
    // The rules went into the station's own settings, not beside them, and its folders stayed.
    const std::optional<QVariantMap> stored = PropertyList::parse(set);
    ASSERT_TRUE(stored);
    for (const char *backupStationKey : {"backupAfterMinutes", "deleteEnabled", "deleteAfterDays"})
        EXPECT_FALSE(stored->contains(QString::fromLatin1(backupStationKey))) << backupStationKey;

    launch();
    RemoteStationModel *station = app->remoteStation();
    ASSERT_NE(station, nullptr) << "the start is a Remote Station";
    EXPECT_EQ(station->settings().olderThanMinutes, 33);
    EXPECT_TRUE(station->settings().deleteEnabled);
    EXPECT_EQ(station->settings().deleteAfterDays, 5);
    EXPECT_EQ(station->settings().folders, before.folders);
    EXPECT_EQ(app->model()->settings().logDays(), 9);
    EXPECT_FALSE(app->model()->settings().saveLogs());

    // And its window shows them.
    QWidget *window = app->windows()->mainWindow(false);
    ASSERT_TRUE(window && window->isVisible()) << visibleWindows().join(QLatin1Char(',')).toStdString();
    auto *minutes = window->findChild<QLineEdit *>(QStringLiteral("olderThanMinutes"));
    auto *deletes = window->findChild<QCheckBox *>(QStringLiteral("deleteEnabled"));
    auto *days = window->findChild<QLineEdit *>(QStringLiteral("deleteAfterDays"));
    ASSERT_TRUE(minutes && deletes && days);
    EXPECT_EQ(minutes->text(), QStringLiteral("33"));
    EXPECT_TRUE(deletes->isChecked());
    EXPECT_EQ(days->text(), QStringLiteral("5"));
}

// What the station keeps that does not read as its settings is not written over: the command says
// so, and the file stays as it was.
TEST_F(RoleCommand, RemoteStationSettingsThatDoNotReadAreNotWrittenOver) {
    writeSettings({{QStringLiteral("stationRole"), QStringLiteral("remoteStation")},
                   {RemoteStationSettings::defaultsKey, QByteArray("{\"folders\":[{\"path\":")}});
    const QByteArray before = settingsBytes();
    EXPECT_EQ(setDefault(QStringLiteral("deleteEnabled"), QStringLiteral("true")), 1);
    EXPECT_TRUE(
        err.contains(QStringLiteral("the Remote Station's settings under \"remoteStation.settings\" "
                                    "can't be read, so they are not written over, nothing was stored")))
        << err.toStdString();
    EXPECT_EQ(settingsBytes(), before);
}

} // namespace
