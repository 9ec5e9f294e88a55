// A receive's own folder of files in the making, swapped for a link by the account that receives (or by
// root) once the receive has made it: rsync writes into the folder the receive holds open, never through
// the link, and nothing outside the station folder is written.
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/Fd.h"
#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/SSHBackupStationLink.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace receive_folder_swap {
namespace {

QString listingWithBytes(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        found << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') +
                     (info.isFile() ? QString::fromUtf8(TestFiles::readFile(path).toHex().left(32))
                                    : QStringLiteral("folder"));
    }
    found.sort();
    return found.join(QLatin1Char('\n'));
}

bool isNumber(const char *name) {
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// Waits for a receive's own folder below the receiving folder to hold its process record (by then the
// receive holds its arrivals folder open), then renames it away and puts a link to `target` under its
// name. The folder's name, or "" when none came within the limit or the swap failed.
std::string swapOnceMade(const std::string &receiving, const std::string &target) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return {};
    Fd events(watch);
    if (::inotify_add_watch(watch, receiving.c_str(), IN_CREATE | IN_ONLYDIR) < 0)
        return {};
    std::string own;
    int ownWatch = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (!own.empty()) {
            struct stat st {};
            if (::stat((receiving + '/' + own + "/process").c_str(), &st) == 0)
                break;
        }
        pollfd ready{watch, POLLIN, 0};
        ::poll(&ready, 1, 100);
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (own.empty() && event->wd != ownWatch && event->len > 0 && (event->mask & IN_ISDIR) &&
                isNumber(event->name)) {
                own = event->name;
                ownWatch = ::inotify_add_watch(watch, (receiving + '/' + own).c_str(), IN_CREATE);
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (own.empty())
        return {};
    const std::string folder = receiving + '/' + own;
    if (::rename(folder.c_str(), (folder + ".real").c_str()) != 0 ||
        ::symlink(target.c_str(), folder.c_str()) != 0)
        return {};
    return own;
}

} // namespace

TEST(ReceiveFolderSwap, ALinkSwappedForTheReceiveFolderWritesNothingOutside) {
    LoopbackStation station;
    ASSERT_TRUE(station.isValid()) << "the program carries no receive helper";
    const QString receiving = station.root() + QStringLiteral("/.kestrune-receiving");
    ASSERT_TRUE(QDir().mkpath(receiving));
    // Outside: where a path through the link would lead, its "arrived" folder waiting.
    const QString outside = station.folder() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/arrived")));
    TestFiles::writeFile(outside + QStringLiteral("/secret.jpg"), "secret");
    const QString outsideBefore = listingWithBytes(outside);

    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // Large enough that the transfer is still going once the swap is made.
    const QByteArray photo(24 << 20, 'p');
    TestFiles::writeFile(local.filePath(QStringLiteral("Day/a.jpg")), photo);
    const auto list = PrivateTempFiles::create(
        PrivateTempFiles::uniqueName(QStringLiteral("kestrune-test-"), QStringLiteral(".txt")),
        QByteArray("./Day/a.jpg") + '\0');

    std::string swapped;
    std::thread swapper([&] {
        swapped = swapOnceMade(QFile::encodeName(receiving).toStdString(),
                               QFile::encodeName(outside).toStdString());
    });
    SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
    const auto sent = link.send(local.path(), list.path, QString(), nullptr);
    swapper.join();
    QFile::remove(list.path);
    ASSERT_FALSE(swapped.empty()) << "the receive's folder was never swapped";

    EXPECT_EQ(listingWithBytes(outside), outsideBefore) << "written outside the station folder";
    EXPECT_EQ(sent.status, 0) << sent.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Day/a.jpg")), photo);
    EXPECT_FALSE(QFileInfo(receiving + QLatin1Char('/') + QString::fromStdString(swapped)).isSymLink())
        << "the link stays in the receiving folder";
    QDir(receiving + QLatin1Char('/') + QString::fromStdString(swapped) + QStringLiteral(".real"))
        .removeRecursively();
}

} // namespace receive_folder_swap
