// A receive stopped in the middle of a file, each way a station's end can stop it: whatever rsync does
// with its file in the making then, nothing that did not arrive whole is placed into the station folder.
#include "LoopbackStation.h"
#include "ProcessTree.h"
#include "ReceiveKiller.h"
#include "TestFiles.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/SSHBackupStationLink.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

enum class Stop {
    // sshd's hang-up reaches the receive.
    hangUp,
    // A terminate request reaches the receive.
    terminate,
    // The station's rsync is gone: the receive's rsync reads the end of its input.
    stationRsyncKilled,
};

QString logText() {
    return QString::fromUtf8(
        TestFiles::readFile(QDir::homePath() + QStringLiteral("/Library/Logs/Quor/receive-push.log")));
}

// Every file below the station folder but the receives' own folder, with its size.
QMap<QString, qint64> placedFiles(const QString &root) {
    QMap<QString, qint64> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (!path.startsWith(QStringLiteral(".kestrune-receiving/")))
            found.insert(path, it.fileInfo().size());
    }
    return found;
}

QList<pid_t> stationRsyncs() {
    QList<pid_t> found;
    for (const pid_t pid : ProcessTree::descendants()) {
        const QList<QByteArray> words = ProcessTree::commandLine(pid);
        if (words.size() > 1 && words.at(0).endsWith("rsync") && words.at(1) != "--server")
            found << pid;
    }
    return found;
}

struct Way {
    const char *label;
    Stop stop;
};

void PrintTo(const Way &way, std::ostream *out) {
    *out << way.label;
}

class ReceiveStoppedMidFile : public ::testing::TestWithParam<Way> {};

TEST_P(ReceiveStoppedMidFile, NothingNotSentWholeIsPlaced) {
    LoopbackStation station;
    ASSERT_TRUE(station.isValid()) << "the program carries no receive helper";
    QTemporaryDir local;
    constexpr qint64 bigSize = qint64(96) << 20;
    TestFiles::writeFile(local.filePath(QStringLiteral("A small.jpg")), "small");
    TestFiles::writeFile(local.filePath(QStringLiteral("S22_a.CR3")), QByteArray(bigSize, 'r'));
    QByteArray list = "./A small.jpg";
    list += '\0';
    list += "./S22_a.CR3";
    list += '\0';
    const auto made = PrivateTempFiles::create(
        PrivateTempFiles::uniqueName(QStringLiteral("kestrune-test-"), QStringLiteral(".txt")), list);
    const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");
    const QByteArray root = QFile::encodeName(station.root());
    const Stop stop = GetParam().stop;
    std::atomic<int> stopped{0};
    std::thread stopper([&] {
        QElapsedTimer waited;
        waited.start();
        while (stopped == 0 && waited.elapsed() < 60000) {
            QDirIterator it(receiving, {QStringLiteral(".S22_a.CR3.*")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            if (!it.hasNext()) {
                ::usleep(500);
                continue;
            }
            if (stop == Stop::stationRsyncKilled) {
                for (const pid_t pid : stationRsyncs())
                    if (::kill(pid, SIGKILL) == 0)
                        ++stopped;
                continue;
            }
            const int signal = stop == Stop::hangUp ? SIGHUP : SIGTERM;
            for (const pid_t pid : ReceivePrograms::of(root, ReceivePrograms::Which::receiving))
                if (::kill(pid, signal) == 0)
                    ++stopped;
        }
    });
    const auto sent =
        SSHBackupStationLink(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts())
            .send(local.path(), made.path, QString(), nullptr);
    stopper.join();
    ASSERT_GT(stopped.load(), 0) << "rsync was never seen writing";
    EXPECT_NE(sent.status, 0);
    // The receive has ended once its start has its finish in the log, or it was killed and its rsync with
    // it.
    QElapsedTimer waited;
    waited.start();
    while ((logText().count(QStringLiteral(" Studio start")) >
                logText().count(QStringLiteral(" Studio finish")) &&
            !ReceivePrograms::of(root, ReceivePrograms::Which::receiving).isEmpty()) &&
           waited.elapsed() < 30000)
        ::usleep(10000);
    const QMap<QString, qint64> placed = placedFiles(station.root());
    for (auto file = placed.cbegin(); file != placed.cend(); ++file) {
        if (file.key() == QStringLiteral("S22_a.CR3"))
            EXPECT_EQ(file.value(), bigSize) << "a part of a file was placed";
        else
            EXPECT_TRUE(file.key() == QStringLiteral("A small.jpg") ||
                        file.key().startsWith(QStringLiteral(".kestrune")))
                << "a file in the making was placed: " << file.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReceiveStoppedMidFile,
                         ::testing::Values(Way{"hangUp", Stop::hangUp}, Way{"terminate", Stop::terminate},
                                           Way{"stationRsyncKilled", Stop::stationRsyncKilled}),
                         [](const ::testing::TestParamInfo<Way> &info) {
                             return std::string(info.param.label);
                         });

} // namespace
