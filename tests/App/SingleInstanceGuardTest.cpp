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
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The address of the guard's socket, for children that may only make system calls.
sockaddr_un socketAddress(const QString &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(std::min<qsizetype>(native.size(), 100)));
    return address;
}

// Runs the event loop until `done` holds or the time is up.
template <typename Done> bool processEventsUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// A soft limit on open descriptors for the length of a test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

int highestOpenDescriptor() {
    int highest = 0;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, name.toInt());
    return highest;
}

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
    // The copy still starts (the settings' lock says no other runs), but listens nowhere.
    QStringList lines;
    SingleInstanceGuard guard(open);
    EXPECT_EQ(guard.claim("activate", [&](const QString &line) { lines << line; }),
              SingleInstanceGuard::Claim::first);
    EXPECT_FALSE(guard.listen({}));
    EXPECT_FALSE(guard.isListening());
    EXPECT_FALSE(QFile::exists(guard.socketPath()));
    EXPECT_FALSE(QFile::exists(guard.lockPath()));
    EXPECT_TRUE(lines.join('\n').contains("no private runtime folder")) << lines.join('\n').toStdString();

    const QString link = home.filePath("link");
    QFile::link(runtime(), link);
    EXPECT_FALSE(SingleInstanceGuard::preparePrivateFolder(link)) << "a link is not our folder";
    const QString fresh = home.filePath("fresh");
    EXPECT_TRUE(SingleInstanceGuard::preparePrivateFolder(fresh));
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

// Another program of the same user opens far more connections than this copy has descriptors and
// leaves them open: the copy serves a few at a time, closes the rest at once and keeps listening, so
// a run handed over after the flood still arrives.
TEST_F(SingleInstanceGuardTest, AFloodOfConnectionsLeavesTheListenerServing) {
    const QString folder = runtime();
    SingleInstanceGuard first(folder);
    QSignalSpy urls(&first, &SingleInstanceGuard::urlReceived);
    ASSERT_EQ(first.claim("activate", {}), SingleInstanceGuard::Claim::first);
    ASSERT_TRUE(first.listen({}));

    constexpr int flood = 600;
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const sockaddr_un address = socketAddress(first.socketPath());
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here: the parent runs threads.
        int opened = 0;
        for (int attempt = 0; opened < flood && attempt < flood * 20; ++attempt) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
                ++opened;
                continue;
            }
            ::close(fd);
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
        const char count = opened >= flood ? 'y' : 'n';
        (void)::write(ready[1], &count, 1);
        char done = 0;
        (void)::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    {
        // Fewer descriptors than the flood, with room for what the test itself opens.
        const DescriptorLimit limit(rlim_t(highestOpenDescriptor() + 300));
        char flooded = 0;
        const bool finished = processEventsUntil(
            [&] {
                pollfd in{ready[0], POLLIN, 0};
                return ::poll(&in, 1, 0) > 0;
            },
            60000);
        ASSERT_TRUE(finished) << "the flood did not finish";
        ASSERT_EQ(::read(ready[0], &flooded, 1), 1);
        EXPECT_EQ(flooded, 'y') << "every connection of the flood was taken";
        QCoreApplication::processEvents();
        EXPECT_TRUE(first.isListening());
    }
    // The flood ends; the next scheduled run is handed over as usual.
    (void)::write(release[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(release[1]);
    EXPECT_EQ(claimFromAnotherCopy(folder, "kestrune://run?trigger=scheduled"),
              SingleInstanceGuard::Claim::handedOver);
    QCoreApplication::processEvents();
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toString(), "kestrune://run?trigger=scheduled");
}

// When an accept fails (here: no descriptor left), the server closes and removes its socket; the
// guard notices, says so in the log, and listens again.
TEST_F(SingleInstanceGuardTest, AListenerThatStopsListensAgain) {
    const QString folder = runtime();
    SingleInstanceGuard first(folder);
    QStringList lines;
    ASSERT_EQ(first.claim("activate", {}), SingleInstanceGuard::Claim::first);
    ASSERT_TRUE(first.listen([&](const QString &line) { lines << line; }));
    const sockaddr_un address = socketAddress(first.socketPath());

    std::vector<int> filler;
    {
        const int highest = highestOpenDescriptor();
        const DescriptorLimit limit(rlim_t(highest + 40));
        int openError = 0;
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                openError = errno;
                break;
            }
            filler.push_back(fd);
        }
        ASSERT_EQ(openError, EMFILE) << "highest " << highest << ", opened " << filler.size();
        const pid_t child = ::fork();
        if (child == 0) {
            for (const int fd : filler)
                ::close(fd);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool connected =
                fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
            const timespec pause{1, 0};
            ::nanosleep(&pause, nullptr);
            ::_exit(connected ? 0 : 1);
        }
        // The accept fails for want of a descriptor, and the server closes.
        processEventsUntil([&] { return !first.isListening(); }, 5000);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const int fd : filler)
            ::close(fd);
    }

    EXPECT_EQ(claimFromAnotherCopy(folder, "kestrune://run?trigger=scheduled"),
              SingleInstanceGuard::Claim::handedOver);
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(lines.filter("stopped listening on " + first.socketPath()).size() == 1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("listening again on " + first.socketPath()).size() >= 1)
        << lines.join('\n').toStdString();
}

// Only this user's copies are answered: a process of another user that reaches the socket (its
// folder and socket opened up here) gets no answer and causes nothing.
TEST_F(SingleInstanceGuardTest, AnotherUserGetsNoAnswer) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    const QString folder = runtime();
    SingleInstanceGuard first(folder);
    QSignalSpy urls(&first, &SingleInstanceGuard::urlReceived);
    QSignalSpy activations(&first, &SingleInstanceGuard::activateReceived);
    ASSERT_EQ(first.claim("activate", {}), SingleInstanceGuard::Claim::first);
    ASSERT_TRUE(first.listen({}));
    for (QString path = folder; path.startsWith(home.path()); path = QFileInfo(path).path())
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    ::chmod(QFile::encodeName(first.socketPath()).constData(), 0777);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const sockaddr_un address = socketAddress(first.socketPath());
    const pid_t child = ::fork();
    if (child == 0) {
        // 'u' when the uid could not be dropped, 'c' when the socket could not be reached, 'a' when
        // an answer came, '-' when none did.
        char outcome = 'u';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 && ::getuid() == 65534) {
            outcome = 'c';
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
                const char request[] = "kestrune://run?trigger=manual\nactivate\n";
                (void)::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
                pollfd in{fd, POLLIN, 0};
                char answer = 0;
                outcome = ::poll(&in, 1, 3000) > 0 && ::recv(fd, &answer, 1, 0) > 0 ? 'a' : '-';
            }
        }
        (void)::write(report[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char outcome = 0;
    processEventsUntil(
        [&] {
            pollfd in{report[0], POLLIN, 0};
            return ::poll(&in, 1, 0) > 0;
        },
        20000);
    ASSERT_EQ(::read(report[0], &outcome, 1), 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_NE(outcome, 'u') << "could not become another user";
    ASSERT_NE(outcome, 'c') << "the other user could not reach the socket";
    EXPECT_EQ(outcome, '-') << "the other user got an answer";
    QCoreApplication::processEvents();
    EXPECT_EQ(urls.count(), 0);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_TRUE(first.isListening());
}

} // namespace
