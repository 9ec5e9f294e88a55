// The single-instance guard: one copy takes the lock and listens; a later copy hands a run URL over
// the private socket, or learns that a plain start has nothing to do.
#include "App/SingleInstanceGuard.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

class SingleInstanceGuardTest : public TempHomeTest {
protected:
    QString runtime() {
        const QString path = home.filePath("runtime");
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    }
    // A later copy's claim, made on a thread of its own while the first copy answers here.
    SingleInstanceGuard::Claim
    claimFromAnotherCopy(const QString &folder, const QString &request,
                         std::optional<SingleInstanceGuard::Other> *other = nullptr) {
        auto result = std::async(std::launch::async, [&] {
            SingleInstanceGuard later(folder);
            const SingleInstanceGuard::Claim claim = later.claim(request, {});
            if (other)
                *other = later.other();
            return claim;
        });
        QElapsedTimer timer;
        timer.start();
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               timer.elapsed() < 30000)
            QCoreApplication::processEvents();
        return result.get();
    }
};

TEST_F(SingleInstanceGuardTest, TheFirstCopyListensAndALaterOneHandsItsURLOver) {
    const QString folder = runtime();
    SingleInstanceGuard first(folder);
    first.setFacts([] {
        return QJsonObject{
            {"activationPolicy", "accessory"}, {"isFinishedLaunching", true}, {"bundlePath", "/opt/k"}};
    });
    QSignalSpy urls(&first, &SingleInstanceGuard::urlReceived);
    QSignalSpy activations(&first, &SingleInstanceGuard::activateReceived);
    ASSERT_EQ(first.claim("activate", {}), SingleInstanceGuard::Claim::first);
    EXPECT_FALSE(first.isListening()) << "a claim alone needs no event loop";
    ASSERT_TRUE(first.listen({}));
    ASSERT_TRUE(first.isListening());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";

    std::optional<SingleInstanceGuard::Other> other;
    EXPECT_EQ(claimFromAnotherCopy(folder, "kestrune://run?trigger=manual", &other),
              SingleInstanceGuard::Claim::handedOver);
    QCoreApplication::processEvents();
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toString(), "kestrune://run?trigger=manual");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(other->activationPolicy, "accessory");
    EXPECT_TRUE(other->isFinishedLaunching);
    EXPECT_EQ(other->bundlePath, std::optional<QString>("/opt/k"));
    EXPECT_TRUE(other->launchDate.has_value());

    EXPECT_EQ(claimFromAnotherCopy(folder, "activate"), SingleInstanceGuard::Claim::handedOver);
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 1);

    // Nothing but run URLs and "activate" is taken.
    for (const char *refused :
         {"kestrune://settings?x=1", "KESTRUNE://run", "file:///etc/passwd", "quit", ""}) {
        EXPECT_EQ(claimFromAnotherCopy(folder, QString::fromUtf8(refused)),
                  SingleInstanceGuard::Claim::refused)
            << refused;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(urls.count(), 1);
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceGuardTest, TheDuplicateLinesNameTheRunningCopy) {
    SingleInstanceGuard::Other other;
    other.pid = 4242;
    other.launchDate = QDateTime(QDate(2026, 5, 1), QTime(8, 0, 1, 250), QTimeZone::utc());
    other.activationPolicy = "accessory";
    other.isFinishedLaunching = true;
    const QStringList lines = SingleInstanceGuard::duplicateLines(17, other);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0),
              "[SingleInstanceGuard] duplicate launch detected — our pid=17; found 1 other instance(s):");
    EXPECT_EQ(lines.at(1),
              "[SingleInstanceGuard]   pid=4242 launchDate=2026-05-01T08:00:01.250Z "
              "activationPolicy=accessory isHidden=false isFinishedLaunching=true isActive=false "
              "ownsMenuBar=false bundleURL=?");
    EXPECT_EQ(lines.at(2), "[SingleInstanceGuard] terminating self");
}

TEST_F(SingleInstanceGuardTest, ALockLeftByAKilledCopyIsTakenOver) {
    const QString folder = runtime();
    // A copy that ended without cleaning up (killed): its lock names a process that is gone, and its
    // socket file is still there.
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile held(folder + "/kestrune.lock");
        ::_exit(held.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(folder + "/kestrune.lock"));
    QFile stale(folder + "/kestrune.sock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstanceGuard guard(folder);
    EXPECT_EQ(guard.claim("activate", {}), SingleInstanceGuard::Claim::first);
    EXPECT_TRUE(guard.listen({}));
}

TEST_F(SingleInstanceGuardTest, ARuntimeFolderOthersCanEnterIsNotUsed) {
    const QString open = home.filePath("open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    EXPECT_FALSE(SingleInstanceGuard::preparePrivateFolder(open));
    QStringList lines;
    SingleInstanceGuard guard(open);
    EXPECT_EQ(guard.claim("activate", [&](const QString &line) { lines << line; }),
              SingleInstanceGuard::Claim::failed);
    EXPECT_FALSE(guard.isListening());
    EXPECT_FALSE(lines.isEmpty());

    const QString link = home.filePath("link");
    QFile::link(runtime(), link);
    EXPECT_FALSE(SingleInstanceGuard::preparePrivateFolder(link)) << "a link is not our folder";
    const QString fresh = home.filePath("fresh");
    EXPECT_TRUE(SingleInstanceGuard::preparePrivateFolder(fresh));
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

} // namespace
