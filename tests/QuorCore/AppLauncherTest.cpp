#include "TestFiles.h"

#include "Platform/DesktopEntry.h"
#include "QuorCore/QuorCaptureHelper.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A private XDG data folder holding desktop entries, for the length of one test.
class AppLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome = qgetenv("XDG_DATA_HOME");
        savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", dir.filePath("home-data").toUtf8());
        qputenv("XDG_DATA_DIRS", dir.filePath("system-data").toUtf8());
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", savedHome);
        qputenv("XDG_DATA_DIRS", savedDirs);
    }
    void writeEntry(const QString &id, const QString &body) {
        TestFiles::writeFile(dir.filePath("system-data/applications/" + id + ".desktop"),
                             ("[Desktop Entry]\nType=Application\nName=Test\n" + body).toUtf8());
    }
    static bool waitForFile(const QString &path) {
        const QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(path) && !deadline.hasExpired())
            QThread::msleep(20);
        return QFileInfo::exists(path);
    }
    static std::optional<qint64> nobodyOwns(const QString &) { return std::nullopt; }

    QTemporaryDir dir;
    QByteArray savedHome, savedDirs;
};

TEST_F(AppLauncherTest, StartsTheEntrysProgramWithItsWordsAndTheGivenArguments) {
    const QString first = dir.filePath("made by entry");
    const QString second = dir.filePath("made; by $argument");
    writeEntry("com.example.Toucher",
               "Exec=" + DesktopEntry::execValue("/usr/bin/touch", {first}, {"%U"}) + "\n");
    const LaunchResult result =
        AppLauncher::launchApplication("com.example.Toucher", true, {second}, &AppLauncherTest::nobodyOwns);
    ASSERT_TRUE(std::holds_alternative<LaunchOutcome>(result));
    const auto &outcome = std::get<LaunchOutcome>(result);
    EXPECT_FALSE(outcome.wasAlreadyRunning);
    EXPECT_EQ(outcome.application.bundleIdentifier, "com.example.Toucher");
    EXPECT_TRUE(outcome.application.processIdentifier.has_value());
    EXPECT_TRUE(waitForFile(first));
    EXPECT_TRUE(waitForFile(second));
}

TEST_F(AppLauncherTest, ARunningApplicationIsReturnedAndNothingIsStarted) {
    const QString marker = dir.filePath("should not exist");
    writeEntry("com.example.Running", "Exec=" + DesktopEntry::execValue("/usr/bin/touch", {marker}) + "\n");
    QStringList asked;
    const auto owner = [&asked](const QString &name) -> std::optional<qint64> {
        asked << name;
        return 4242;
    };
    const LaunchResult result = AppLauncher::launchApplication("com.example.Running", true, {}, owner);
    ASSERT_TRUE(std::holds_alternative<LaunchOutcome>(result));
    EXPECT_TRUE(std::get<LaunchOutcome>(result).wasAlreadyRunning);
    EXPECT_EQ(std::get<LaunchOutcome>(result).application,
              (RunningApplication{"com.example.Running", qint64(4242)}));
    EXPECT_EQ(asked, QStringList{"com.example.Running"});
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(AppLauncher::runningApplication("com.example.Running", &AppLauncherTest::nobodyOwns));
}

TEST_F(AppLauncherTest, MissingOrBrokenEntriesAreReportedReadably) {
    struct Case {
        QString id;
        QString entryBody; // empty: no entry at all
        AppLaunchError::Kind kind;
    };
    const Case cases[] = {
        {"com.example.Absent", {}, AppLaunchError::Kind::NotInstalled},
        {"com.example.Hidden", "Hidden=true\nExec=/usr/bin/true\n", AppLaunchError::Kind::NotInstalled},
        {"com.example.TryExec", "TryExec=/nonexistent/program\nExec=/usr/bin/true\n",
         AppLaunchError::Kind::NotInstalled},
        {"com.example.NoExec", "Comment=nothing to run\n", AppLaunchError::Kind::LaunchFailed},
        {"com.example.BadQuote", "Exec=\"/usr/bin/true\n", AppLaunchError::Kind::LaunchFailed},
        {"com.example.NoProgram", "Exec=/nonexistent/program --flag\n", AppLaunchError::Kind::LaunchFailed},
        {"../system-data/applications/com.example.Sneaky", {}, AppLaunchError::Kind::NotInstalled},
    };
    writeEntry("com.example.Sneaky", "Exec=/usr/bin/true\n");
    for (const Case &c : cases) {
        if (!c.entryBody.isEmpty())
            writeEntry(c.id, c.entryBody);
        const LaunchResult result =
            AppLauncher::launchApplication(c.id, false, {}, &AppLauncherTest::nobodyOwns);
        ASSERT_TRUE(std::holds_alternative<AppLaunchError>(result)) << c.id.toStdString();
        EXPECT_EQ(std::get<AppLaunchError>(result).kind, c.kind) << c.id.toStdString();
        EXPECT_FALSE(std::get<AppLaunchError>(result).errorDescription().isEmpty());
    }
}

TEST(AppLaunchErrorTest, NotInstalledNamesTheLastPieceOfTheIdentifier) {
    EXPECT_EQ(AppLaunchError::notInstalled("com.orlenza.QuorCanon").errorDescription(),
              "QuorCanon is not installed (no application found for \"com.orlenza.QuorCanon\")");
    EXPECT_EQ(AppLaunchError::notInstalled("Standalone").errorDescription(),
              "Standalone is not installed (no application found for \"Standalone\")");
}

TEST(QuorCaptureHelperTest, RawValuesMapBothWays) {
    EXPECT_EQ(QuorCaptureHelpers::allCases(),
              (QList<QuorCaptureHelper>{QuorCaptureHelper::canon, QuorCaptureHelper::nikon}));
    for (QuorCaptureHelper helper : QuorCaptureHelpers::allCases())
        EXPECT_EQ(QuorCaptureHelpers::fromRawValue(QuorCaptureHelpers::rawValue(helper)), helper);
    EXPECT_FALSE(QuorCaptureHelpers::fromRawValue("Canon"));
    EXPECT_FALSE(QuorCaptureHelpers::fromRawValue(""));
    EXPECT_EQ(QuorCaptureHelpers::sharedFolder(QuorCaptureHelper::canon), "/Users/Shared/QuorCanon/");
    EXPECT_EQ(QuorCaptureHelpers::sharedFolder(QuorCaptureHelper::nikon), "/Users/Shared/QuorNikon/");
    EXPECT_NE(QuorCaptureHelpers::bundleIdentifier(QuorCaptureHelper::canon),
              QuorCaptureHelpers::bundleIdentifier(QuorCaptureHelper::nikon));
    // Not installed here: the helper's own identifier is in the message.
    const LaunchResult result = QuorCaptureHelpers::launch(QuorCaptureHelper::nikon, true,
                                                           [](const QString &) { return std::nullopt; });
    ASSERT_TRUE(std::holds_alternative<AppLaunchError>(result));
    EXPECT_TRUE(std::get<AppLaunchError>(result).errorDescription().startsWith("QuorNikon is not installed"));
}

} // namespace
