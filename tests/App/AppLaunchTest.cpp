// Starts the real executable, headless, with an empty HOME and checks what a person would see on disk.
#include "TempHome.h"

#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString logPath(const TempHome &home) {
    return home.filePath(QStringLiteral("Library/Logs/Quor/Kestrune.log"));
}

// Polls for at most `seconds` until the file holds text matching `pattern`.
QString waitForLogLine(const QString &path, const QRegularExpression &pattern, int seconds = 20) {
    for (int i = 0; i < seconds * 10; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            if (pattern.match(text).hasMatch())
                return text;
        }
        QThread::msleep(100);
    }
    return {};
}

class Launch : public TempHomeTest {
protected:
    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KESTRUNE_BINARY));
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QProcess process;
};

TEST_F(Launch, writesTheBannerToAPrivateRotatingLogFile) {
    start();
    const QRegularExpression banner(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[I\] \[app\] ═══  Kestrune )"),
        QRegularExpression::MultilineOption);
    const QString text = waitForLogLine(logPath(home), banner);
    ASSERT_FALSE(text.isEmpty()) << "no launch banner in " << logPath(home).toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the application quit on its own";

    const QFileInfo folder(home.filePath(QStringLiteral("Library/Logs/Quor")));
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QFileInfo file(logPath(home));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(Launch, logsWhyItStartedAndWhoAskedItToQuit) {
    start();
    const QRegularExpression started(QStringLiteral(R"(\[I\] \[app\] started normally )"));
    ASSERT_FALSE(waitForLogLine(logPath(home), started).isEmpty());

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "SIGTERM should end in an orderly quit";
    const QRegularExpression quit(QStringLiteral(R"(\[I\] \[app\] quit by \S+)"));
    EXPECT_FALSE(waitForLogLine(logPath(home), quit, 5).isEmpty());
}

TEST_F(Launch, writesNoLogFileWhenSaveLogsIsOff) {
    QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
    QFile prefs(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>saveLogs</key><false/></dict></plist>
)");
    prefs.close();

    start();
    process.setReadChannel(QProcess::StandardOutput);
    bool sawBanner = false;
    QByteArray out;
    for (int i = 0; i < 100 && !sawBanner; ++i) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
        sawBanner = out.contains("═══  Kestrune");
    }
    ASSERT_TRUE(sawBanner) << "no banner on standard output: " << out.toStdString();
    EXPECT_FALSE(QFile::exists(logPath(home)));
}

// The README's one command that makes a computer a Remote Station, run as it stands: with no settings
// file, with an empty one and with one the application wrote, it leaves "stationRole" at
// "remoteStation" and every other setting as it was. The README also says what pairing needs.
TEST(ReadmeRemoteStation, TheOneCommandStoresTheRoleAndKeepsTheRest) {
    QFile readme(QStringLiteral(KESTRUNE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QString marker = QStringLiteral("    f=~/Library/Preferences/com.orlenza.Kestrune.plist;");
    QString command;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(marker))
            command = line.mid(4);
    }
    ASSERT_FALSE(command.isEmpty()) << "the README gives the command";
    const QString unwrapped = text.simplified();
    EXPECT_TRUE(unwrapped.contains(QStringLiteral("the Avahi daemon must run on both computers")));
    EXPECT_TRUE(unwrapped.contains(QStringLiteral("`scripts/install-deps.sh` installs `avahi-daemon`")));

    const QVariantMap written{
        {QStringLiteral("stationRole"), QStringLiteral("backupStation")},
        {QStringLiteral("startWindow"), QStringLiteral("small")},
        {QStringLiteral("showWindowAtLaunch"), false},
        {QStringLiteral("slots"),
         QVariantList{QVariantMap{{QStringLiteral("path"), QStringLiteral("/srv/a")}}}},
        {QStringLiteral("remoteStation.settings"), QVariantMap()},
    };
    for (const std::optional<QVariantMap> &before :
         {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap()), std::optional(written)}) {
        SCOPED_TRACE(before ? PropertyList::toXml(*before).toStdString() : std::string("no file"));
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist"));
        if (before) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(PropertyList::toXml(*before));
        }
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<QVariantMap> after = PropertyList::parse(file.readAll());
        ASSERT_TRUE(after.has_value());
        QVariantMap expected = before.value_or(QVariantMap());
        expected.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        EXPECT_EQ(*after, expected);
    }
}

} // namespace
