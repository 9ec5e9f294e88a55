#pragma once

#include "ChildTestRun.h"
#include "Platform/QtProcessRunner.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTimeLimits.h"
#include "SSHPrinters.h"
#include "Settings/SSHTarget.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/StationAddresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

// Runs children for real and remembers which programs ran.
class RecordingRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override {
        {
            QMutexLocker lock(&mutex_);
            programs_ << request.program;
            arguments_ << request.arguments;
        }
        return real_.run(request);
    }
    QStringList programs() const {
        QMutexLocker lock(&mutex_);
        return programs_;
    }
    QList<QStringList> arguments() const {
        QMutexLocker lock(&mutex_);
        return arguments_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        programs_.clear();
        arguments_.clear();
    }

private:
    QtProcessRunner real_;
    mutable QMutex mutex_;
    QStringList programs_;
    QList<QStringList> arguments_;
};

// Ample time limits for the SSH steps while it lives, for tests that are not about a limit: on a loaded
// machine sshd may take tens of seconds to log anyone in. The program's own limits come back after.
class AmpleSSHTimeLimits {
public:
    AmpleSSHTimeLimits() : saved_(SSHTimeLimits::current()) {
        SSHTimeLimits::set(
            {.loginSeconds = 180, .connectSeconds = 60, .sftpConnectSeconds = 180, .linkPingSeconds = 180});
    }
    ~AmpleSSHTimeLimits() { SSHTimeLimits::set(saved_); }
    AmpleSSHTimeLimits(const AmpleSSHTimeLimits &) = delete;
    AmpleSSHTimeLimits &operator=(const AmpleSSHTimeLimits &) = delete;

private:
    SSHTimeLimits saved_;
};

inline void setModified(const QString &path, const QDateTime &date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

inline QDateTime modifiedOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc());
}

// The server's keys on record under the name and port, as the source's sheet records them once a
// person has trusted the fingerprint: a run records none.
inline void recordHostKeysOf(const SshServer &server, const QString &name, qint64 port) {
    QDir().mkpath(SSHKey::folderPath());
    QFile file(SSHKey::knownHostsURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(ChildTestRun::knownHostsLines(TrevantaKit::StationAddresses::hostKeyAlias(name, port),
                                             server.folder()));
}

// A real sshd on 127.0.0.1 that lets the program's master key in, a station folder inside it and an
// archive folder, all under a fresh HOME.
class StationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        runner = std::make_shared<RecordingRunner>();
        SSHProcess::setRunner(runner);
        START_SSH_SERVER_OR_SKIP(server);
        server.authorize(SSHKey::masterPublicKey().toUtf8());
        station = server.dataFolder() + QStringLiteral("/Station Photos");
        QDir().mkpath(station);
        archive = home.filePath(QStringLiteral("Archive"));
        QDir().mkpath(archive);
        // Whole seconds, as the SFTP listing gives dates.
        now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
        recordHostKeys(server.host());
        runner->clear();
    }
    void recordHostKeys(const QString &name) { recordHostKeys(name, server.port()); }
    void recordHostKeys(const QString &name, qint64 port) { recordHostKeysOf(server, name, port); }
    void TearDown() override { SSHProcess::setRunner(std::make_shared<QtProcessRunner>()); }

    SSHTarget target() const {
        return SSHTarget{server.userName(), server.host(), qint64(server.port()), QStringLiteral("Test Mac"),
                         station};
    }
    QString onStation(const QString &rel) const { return station + QLatin1Char('/') + rel; }
    QString inArchive(const QString &rel) const { return archive + QStringLiteral("/Cam/") + rel; }
    // A station file of `size` bytes dated `daysAgo` days before now.
    void stationFile(const QString &rel, int size, double daysAgo) {
        TestFiles::writeFile(onStation(rel), QByteArray(size, 'p'));
        setModified(onStation(rel), now.addMSecs(-qint64(daysAgo * 86400000.0)));
    }
    QDateTime daysAgo(double days) const { return now.addMSecs(-qint64(days * 86400000.0)); }

    TempHome home;
    SshServer server;
    std::shared_ptr<RecordingRunner> runner;
    QString station;
    QString archive;
    QDateTime now;
};
