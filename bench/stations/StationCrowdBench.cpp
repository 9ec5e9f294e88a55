// Many Remote Stations sending at once to one Backup Station whose sshd keeps its stock limit on logins
// under way (MaxStartups 10:30:100).
//
//   kestrune-station-crowd-bench [--crowds 10,25,50] [--files 20] [--kib 256] [--reach address|name]
//                                [--delete-after-days N] [--vs-rsync 1] [--archived N]
//
// Needs root: the Backup Station is a test account with a temporary home (the tests' own), served by
// the tests' sshd on 127.0.0.1. Each station has its own key and its own restricted authorized_keys
// line, as pairing leaves them, and sends its own folder of old files: a ping, then the whole send run
// (listing, rsync, listing, check-in) on a thread of its own, all started together. First one station
// alone, then each crowd. A send counts as a success when it started, finished with no failure, wrote
// its check-in and every file is on the Backup Station with its size. Prints one line per round, with
// the connections sshd took and the ones it dropped past MaxStartups (its own log at LogLevel VERBOSE).
//
// With "--reach name" the stations know the Backup Station by the name "Backup-Station.local", which
// the (in-memory) discovery resolver gives two addresses: ::1 first, where nothing listens, and
// 127.0.0.1, where sshd does; with "--reach address" (the default) they are given 127.0.0.1.
//
// With "--delete-after-days N" (N below 3) the stations delete what the Backup Station confirms, as a
// studio's do: the round's time then holds the reading back of every file before it goes. Each round
// starts from the same local files.
//
// With "--vs-rsync 1" each round is followed by a plain "rsync -a" of the first station's files into an
// empty folder of the Backup Station over the same ssh (same port, host key record and cipher; a key of
// its own without the restriction to the receive helper), timed as a whole process.
//
// With "--archived N" the first station's folder on the Backup Station holds N earlier photos of 1 KiB
// (in a folder of their own, moved in and out by a rename) in every other round, in turn A B B A, so
// that a send into a large archive is timed against the same send into an empty one. Each round then
// also prints this process's peak memory during it, and the end the medians and the median of the
// per-pair ratios.

#include "BackupStationAccount.h"
#include "LogCapture.h"
#include "SshServer.h"

#include "Copy/CancelFlag.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "Platform/FakeServiceResolver.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "SSH/SSHKey.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/TransferError.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <optional>

#include <QScopeGuard>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>

namespace {

struct Options {
    QList<int> crowds{10, 25, 50};
    int files = 20;
    std::optional<int> deleteAfterDays;
    int kib = 256;
    bool byName = false;
    // After each round, plain rsync -a of the first station's files over the same ssh, for comparison.
    bool vsRsync = false;
    // Earlier photos in the first station's folder in every other round.
    int archived = 0;
};

struct Round {
    int stations = 0;
    int succeeded = 0;
    int notStarted = 0;
    int filesMissing = 0;
    int retried = 0;
    int accepted = 0;
    int dropped = 0;
    qint64 bytes = 0;
    double seconds = 0;
    QStringList failures;
};

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString makeKey(const QString &path) {
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-f"), path});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return QString();
    QFile file(path + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Every regular file below the folder with its size, relative.
QHash<QString, qint64> filesBelow(const QString &folder) {
    QHash<QString, qint64> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).size());
    }
    return out;
}

Options parse(const QStringList &arguments) {
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &key = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (key == QLatin1String("--crowds")) {
            options.crowds.clear();
            for (const QString &n : value.split(QLatin1Char(',')))
                options.crowds << n.toInt();
        } else if (key == QLatin1String("--files")) {
            options.files = value.toInt();
        } else if (key == QLatin1String("--kib")) {
            options.kib = value.toInt();
        } else if (key == QLatin1String("--delete-after-days")) {
            options.deleteAfterDays = value.toInt();
        } else if (key == QLatin1String("--reach")) {
            options.byName = value == QLatin1String("name");
        } else if (key == QLatin1String("--vs-rsync")) {
            options.vsRsync = value == QLatin1String("1");
        } else if (key == QLatin1String("--archived")) {
            options.archived = value.toInt();
        }
    }
    return options;
}

// The mark pairing leaves in a station folder.
bool markFolder(const std::string &folder, const std::string &mark) {
    Fd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (StationFolderMark::writeInto(held.get(), mark))
        return true;
    std::fprintf(stderr, "can't mark %s\n", folder.c_str());
    return false;
}

// Seconds of one whole "rsync -a" of the folder into an emptied folder of the Backup Station.
double plainRsync(const QString &folder, const QString &key, const QString &knownHosts,
                  BackupStationAccount &account, SshServer &server, const QString &into) {
    QDir(into).removeRecursively();
    QDir().mkpath(into);
    account.giveHomeToAccount();
    // The link's own ssh options, with the plain key.
    const QString ssh = SSHStation::sshCommandText(SSHStation::sshOptions(key, knownHosts, server.port()) +
                                                   SSHStation::hostKeyOptions(server.host(), server.port()));
    QProcess rsync;
    QElapsedTimer wall;
    wall.start();
    rsync.start(
        QStringLiteral("/usr/bin/rsync"),
        {QStringLiteral("-a"), QStringLiteral("-e"), ssh, folder + QLatin1Char('/'),
         account.name() + QLatin1Char('@') + server.host() + QLatin1Char(':') + into + QLatin1Char('/')});
    rsync.waitForFinished(600000);
    const double seconds = double(wall.elapsed()) / 1000.0;
    if (rsync.exitCode() != 0)
        std::fprintf(stderr, "plain rsync failed: %s\n", rsync.readAllStandardError().constData());
    return seconds;
}

// This process's peak memory since the last reset, in MiB; resets it for the next.
double peakMiBSinceLastLook() {
    double kib = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                kib = line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return kib / 1024.0;
}

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    if (const auto why = BackupStationAccount::unavailableReason()) {
        std::fprintf(stderr, "%s\n", qPrintable(*why));
        return 1;
    }
    QTemporaryDir work;
    qputenv("HOME", QFile::encodeName(work.filePath(QStringLiteral("remote-home"))));
    QDir().mkpath(work.filePath(QStringLiteral("remote-home")));
    const int most = *std::max_element(options.crowds.cbegin(), options.crowds.cend());

    BackupStationAccount account;
    if (!account.create()) {
        std::fprintf(stderr, "%s\n", qPrintable(account.reason()));
        return 1;
    }
    const QString helper =
        account.home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
    writeFile(helper, BackupStationPairing::builtInHelperScript().toUtf8());
    const QString destination = account.home() + QStringLiteral("/Backups");

    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    const auto writeLocalFiles = [&](int i) {
        for (int f = 0; f < options.files; ++f) {
            const QString path = work.filePath(
                QStringLiteral("local/%1/Captures/IMG_%2.CR3").arg(i).arg(f, 4, 10, QLatin1Char('0')));
            writeFile(path, QByteArray(options.kib * 1024, char('a' + f % 26)));
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(old, QFileDevice::FileModificationTime);
        }
    };
    // Each station folder's mark, written again wherever a round empties the folder.
    std::vector<std::string> marks;
    // One key, one restricted line, one station folder and one local folder per station.
    QStringList keyPaths;
    QString authorized;
    for (int i = 0; i < most; ++i) {
        const QString name = QStringLiteral("Station %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString keyPath = work.filePath(QStringLiteral("keys/station-%1").arg(i));
        QDir().mkpath(QFileInfo(keyPath).absolutePath());
        const QString publicKey = makeKey(keyPath);
        if (publicKey.isEmpty()) {
            std::fprintf(stderr, "ssh-keygen failed\n");
            return 1;
        }
        keyPaths << keyPath;
        QDir().mkpath(destination + QLatin1Char('/') + name);
        // As pairing leaves it: the folder marked, and in the account's home the folder chosen with its
        // mark, its disk recorded at the receive tool's first look.
        StationFolderDisk::Record chosen;
        chosen.folder = (destination + QLatin1Char('/') + name).toStdString();
        chosen.mark = StationFolderMark::newIdentifier();
        marks.push_back(chosen.mark);
        if (!markFolder(chosen.folder, chosen.mark))
            return 1;
        writeFile(account.home() + QLatin1Char('/') + QString::fromLatin1(StationFolderDisk::recordFolder) +
                      QLatin1Char('/') + QString::fromStdString(StationFolderDisk::recordName(chosen.folder)),
                  QByteArray::fromStdString(StationFolderDisk::encode(chosen)));
        authorized += BackupStationPairing::restrictedLine(
                          helper, name, destination + QLatin1Char('/') + name, SSHKey::keyBody(publicKey)) +
                      QLatin1Char('\n');
        writeLocalFiles(i);
    }
    // The earlier photos, kept beside the station folders between the rounds that hold them.
    const QString archivedStore = destination + QStringLiteral("/archived-store");
    for (int p = 0; p < options.archived; ++p)
        writeFile(archivedStore +
                      QStringLiteral("/Earlier/%1/IMG_%2.CR3").arg(p / 1000).arg(p, 6, 10, QLatin1Char('0')),
                  QByteArray(1024, 'e'));
    const QString plainKey = work.filePath(QStringLiteral("keys/plain-rsync"));
    if (options.vsRsync) {
        const QString publicKey = makeKey(plainKey);
        if (publicKey.isEmpty()) {
            std::fprintf(stderr, "ssh-keygen failed\n");
            return 1;
        }
        authorized += publicKey + QLatin1Char('\n');
    }
    writeFile(account.home() + QStringLiteral("/.ssh/authorized_keys"), authorized.toUtf8());
    if (!account.giveHomeToAccount()) {
        std::fprintf(stderr, "%s\n", qPrintable(account.reason()));
        return 1;
    }

    SshServer::Options serverOptions;
    serverOptions.maxStartups = QStringLiteral("10:30:100");
    serverOptions.extraAllowUsers << account.name();
    serverOptions.extraConfigLines << QStringLiteral("Match User %1").arg(account.name())
                                   << QStringLiteral("    AuthorizedKeysFile .ssh/authorized_keys");
    SshServer server(serverOptions);
    if (!server.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(server.reason()));
        return 1;
    }
    const QString knownHosts = work.filePath(QStringLiteral("known_hosts"));
    const QString stationName = QStringLiteral("Backup-Station.local");
    if (options.byName) {
        auto resolver = std::make_shared<FakeServiceResolver>();
        resolver->scriptHost(stationName, {QStringLiteral("::1"), server.host()});
        TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
    }
    const QString host = options.byName ? stationName : server.host();
    const auto targetOf = [&](int i) {
        const QString name = QStringLiteral("Station %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        return BackupStationTarget{account.name(),
                                   host,
                                   server.port(),
                                   QStringLiteral("Backup Station"),
                                   destination + QLatin1Char('/') + name,
                                   name};
    };
    // The host key is on record before the crowd, as pairing leaves it: shown, trusted and recorded.
    try {
        TrevantaKit::SFTPSession session(TrevantaKit::TransferSite(
            QUuid::createUuid(), host, TrevantaKit::TransferProtocolKind::sftp, host, server.port(),
            account.name(), TrevantaKit::TransferSite::AuthMethod::password, QString(), QString(), 60));
        session.setKnownHostsPath(knownHosts);
        session.askAboutNewKeys();
        session.setHostKeyConfirmation([](const TrevantaKit::SFTPSession::HostKeyPrompt &) { return true; });
        session.confirmHostKey();
    } catch (...) {
        std::fprintf(stderr, "the host key could not be recorded: %s\n",
                     qPrintable(TrevantaKit::TransferError::describe(std::current_exception())));
        return 1;
    }
    if (const auto first = SSHBackupStationLink(targetOf(0), keyPaths.at(0), knownHosts).ping();
        !first || first->kind() != SSHStation::LoginResult::Kind::ok) {
        std::fprintf(stderr, "the first ping failed: %s\n",
                     first ? qPrintable(first->message()) : "no restriction");
        return 1;
    }

    std::printf("reaching the Backup Station by %s\n",
                options.byName ? "name (nothing listens on ::1, then 127.0.0.1)" : "address");
    std::printf(
        "stations  succeeded  not started  files missing  sends that retried  sshd took  sshd dropped  MiB  "
        "seconds  MiB/s\n");
    QList<int> rounds{1};
    rounds << options.crowds;
    double alone = 0;
    QList<double> withArchive, withoutArchive, withPeak, withoutPeak;
    for (qsizetype r = 0; r < rounds.size(); ++r) {
        const int n = rounds.at(r);
        const bool archivedRound = options.archived > 0 && (r % 4 == 0 || r % 4 == 3);
        // Every round starts from empty station folders.
        for (int i = 0; i < most; ++i) {
            const QString folder = destination + QLatin1Char('/') + targetOf(i).stationName;
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            if (!markFolder(folder.toStdString(), marks.at(std::size_t(i))))
                return 1;
            if (options.deleteAfterDays)
                writeLocalFiles(i);
        }
        const QString archivedThere =
            destination + QLatin1Char('/') + targetOf(0).stationName + QStringLiteral("/Earlier");
        if (archivedRound)
            QDir().rename(archivedStore + QStringLiteral("/Earlier"), archivedThere);
        account.giveHomeToAccount();
        peakMiBSinceLastLook();
        Round round;
        round.stations = n;
        QList<SendRunResult> results(n);
        QList<bool> started(n, false);
        QStringList notStartedWhy(n);
        LogCapture log;
        const QString sshdBefore = server.log();
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        std::atomic<int> finished{0};
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                const auto done = qScopeGuard([&finished] { ++finished; });
                SSHBackupStationLink link(targetOf(i), keyPaths.at(i), knownHosts);
                // One login for the whole send, as the application's send makes it.
                link.openSharedConnection();
                const auto endConnection = qScopeGuard([&link] { link.endSharedConnection(); });
                const auto ping = link.ping();
                if (!ping || ping->kind() != SSHStation::LoginResult::Kind::ok) {
                    notStartedWhy[i] = ping ? ping->message() : QStringLiteral("no restriction");
                    return;
                }
                started[i] = true;
                RemoteStationSettings settings;
                settings.backupStation = targetOf(i);
                SendFolder folder;
                folder.id = QUuid::createUuid();
                folder.path = work.filePath(QStringLiteral("local/%1/Captures").arg(i));
                settings.folders << folder;
                if (options.deleteAfterDays) {
                    settings.deleteEnabled = true;
                    settings.deleteAfterDays = *options.deleteAfterDays;
                }
                CancelFlag cancel;
                SendRun::Environment environment;
                environment.stationHost = targetOf(i).stationName;
                results[i] = SendRun::runSend(settings, link, targetOf(i).stationName, cancel,
                                              QDateTime::currentDateTimeUtc(), environment);
            });
        }
        // sshd writes its log into a pipe that must be read, or it stops taking connections.
        while (finished.load() < n) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            server.log();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (std::thread &thread : threads)
            thread.join();
        round.seconds = double(wall.elapsed()) / 1000.0;
        const double peak = peakMiBSinceLastLook();
        if (options.archived > 0) {
            (archivedRound ? withArchive : withoutArchive) << round.seconds;
            (archivedRound ? withPeak : withoutPeak) << peak;
        }
        if (archivedRound)
            QDir().rename(archivedThere, archivedStore + QStringLiteral("/Earlier"));
        // What sshd wrote after the last send ended is read for a moment more.
        for (int look = 0; look < 10; ++look) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const QString sshdRound = server.log().mid(sshdBefore.size());
        round.accepted = int(sshdRound.count(QStringLiteral("Connection from ")));
        round.dropped = int(sshdRound.count(QStringLiteral("past MaxStartups")));
        round.retried =
            int(log.messages(QStringLiteral("send")).filter(QStringLiteral("before login")).size());
        for (int i = 0; i < n; ++i) {
            const QHash<QString, qint64> arrived =
                filesBelow(destination + QLatin1Char('/') + targetOf(i).stationName);
            int missing = 0;
            for (int f = 0; f < options.files; ++f) {
                if (arrived.value(QStringLiteral("IMG_%1.CR3").arg(f, 4, 10, QLatin1Char('0')), -1) !=
                    qint64(options.kib) * 1024)
                    ++missing;
            }
            round.filesMissing += missing;
            if (!started[i]) {
                ++round.notStarted;
                round.failures << targetOf(i).stationName + QStringLiteral(" not started: ") +
                                      notStartedWhy[i];
                continue;
            }
            round.bytes += results[i].bytesSent();
            if (results[i].failures() == 0 && results[i].checkInWritten && missing == 0)
                ++round.succeeded;
            else
                round.failures << targetOf(i).stationName + QStringLiteral(": ") + results[i].summaryText() +
                                      QStringLiteral(" — ") +
                                      (results[i].folders.isEmpty()
                                           ? QString()
                                           : results[i].folders.first().summary.text()) +
                                      (results[i].checkInError
                                           ? QStringLiteral(" — ") + *results[i].checkInError
                                           : QString());
        }
        const double mib = double(round.bytes) / 1048576.0;
        const double rate = round.seconds > 0 ? mib / round.seconds : 0;
        if (n == 1)
            alone = rate;
        std::printf("%8d  %9d  %11d  %13d  %18d  %9d  %12d  %5.1f  %7.2f  %6.1f%s\n", n, round.succeeded,
                    round.notStarted, round.filesMissing, round.retried, round.accepted, round.dropped, mib,
                    round.seconds, rate,
                    n == 1 || alone <= 0
                        ? ""
                        : qPrintable(QStringLiteral("  (%1× one station)").arg(rate / alone, 0, 'f', 1)));
        if (options.archived > 0)
            std::printf("    %s, peak memory here %.1f MiB\n",
                        archivedRound
                            ? qPrintable(QStringLiteral("%1 earlier photos there").arg(options.archived))
                            : "an empty folder there",
                        peak);
        for (const QString &failure : round.failures.mid(0, 5))
            std::printf("    %s\n", qPrintable(failure));
        if (options.vsRsync)
            std::printf("    plain rsync -a of station 1's files: %.2f seconds\n",
                        plainRsync(work.filePath(QStringLiteral("local/0/Captures")), plainKey, knownHosts,
                                   account, server, destination + QStringLiteral("/plain-rsync")));
        std::fflush(stdout);
    }
    if (options.archived > 0) {
        QList<double> ratios;
        for (qsizetype i = 0; i < std::min(withArchive.size(), withoutArchive.size()); ++i)
            ratios << withArchive.at(i) / withoutArchive.at(i);
        std::printf(
            "into %d earlier photos: median %.3f s, peak %.1f MiB; into an empty folder: median %.3f s, "
            "peak %.1f MiB; per-pair ratio median %.3f (%lld pairs)\n",
            options.archived, median(withArchive), median(withPeak), median(withoutArchive),
            median(withoutPeak), median(ratios), static_cast<long long>(ratios.size()));
    }
    server.stop();
    return 0;
}
