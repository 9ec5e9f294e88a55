// The SSH collection against rsync over the same ssh, on one loopback sshd.
//
//   kestrune-ssh-bench serve --dir DIR [--files N]
//       Makes DIR/home (the program's keys and known-hosts file), starts a private sshd on 127.0.0.1
//       (the test fixture's), fills its station folder with N small old files (10,000 by default) in
//       100 folders, collects them once into DIR/archive, writes DIR/bench.env and then serves until
//       its standard input closes.
//   kestrune-ssh-bench collect --dir DIR [--archive FOLDER]
//       One whole SSH source run with the settings of DIR/bench.env: the ssh login check, the SFTP
//       login and listing, the decisions and, where something changed, the rsync pull. Prints the
//       summary line. With --archive it collects into FOLDER/Station instead: a first collection when
//       that folder is new or was moved away.
//   kestrune-ssh-bench collect-sftp --dir DIR
//       The same without the ssh login check: the SFTP login, listing, decisions (and pull).
//   kestrune-ssh-bench phases --dir DIR
//       One run timed by phase: login check, SFTP login, listing, listing and decisions.
//   kestrune-ssh-bench rsync-command --dir DIR [--archive FOLDER]
//       Prints the equivalent plain rsync pull (same key, known-hosts file and port), to compare with.
//   kestrune-ssh-bench delete --dir DIR [--files N]
//       A run that deletes: writes N small old files (2,000 by default) into a station folder of its own
//       beside the served one and the same files, with the same dates, into its archive folder, then
//       times one whole SSH source run over it with the delete rule on (30 days): the login check, the
//       listing, the decisions, the comparison of the files with their backups and the deletions.
//       Prints the summary line and the run's wall time.
//   kestrune-ssh-bench record --dir DIR --mb N
//       Makes the program's known-hosts file N MB long: other computers' lines (hashed ed25519, plain
//       ECDSA and RSA, as ssh writes them) before the station's own line. N = 0 leaves the station's
//       line alone, as serve wrote it.

#include "Copy/CancelFlag.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHSourceRun.h"
#include "SSH/SSHStation.h"
#include "SshServer.h"
#include "TrevantaKit/StationAddresses.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: kestrune-ssh-bench serve --dir DIR [--files N]\n"
                         "       kestrune-ssh-bench collect --dir DIR [--archive FOLDER]\n"
                         "       kestrune-ssh-bench collect-sftp --dir DIR\n"
                         "       kestrune-ssh-bench phases --dir DIR\n"
                         "       kestrune-ssh-bench rsync-command --dir DIR [--archive FOLDER]\n"
                         "       kestrune-ssh-bench delete --dir DIR [--files N]\n"
                         "       kestrune-ssh-bench record --dir DIR --mb N\n");
    return 2;
}

struct Config {
    QString user;
    QString host;
    qint64 port = 0;
    QString station;
    QString archive;
};

QString envPath(const QString &dir) {
    return dir + QStringLiteral("/bench.env");
}

Config readConfig(const QString &dir) {
    QSettings file(envPath(dir), QSettings::IniFormat);
    return Config{file.value("user").toString(), file.value("host").toString(),
                  file.value("port").toLongLong(), file.value("station").toString(),
                  file.value("archive").toString()};
}

SSHTarget targetOf(const Config &config) {
    return SSHTarget{config.user, config.host, config.port, QStringLiteral("Bench"), config.station};
}

CopySummary collectOnce(const Config &config) {
    CancelFlag noStop;
    const CopyRules rules{0, std::nullopt, QDateTime::currentDateTimeUtc()};
    return SSHSourceRun::collect(QStringLiteral("bench"), targetOf(config), QStringLiteral("Station"),
                                 config.archive, rules, noStop, {}, nullptr);
}

void writeFile(const QString &path, qint64 size, qint64 seconds) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray(int(size), 'k'));
    file.close();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// The server's host keys on record under its address and port, as the source's sheet records them
// once a person has trusted the fingerprint: a run records none.
bool recordHostKeys(const SshServer &server) {
    QByteArray lines;
    const QString name = TrevantaKit::StationAddresses::hostKeyAlias(server.host(), qint64(server.port()));
    for (const char *type : {"ed25519", "rsa"}) {
        QFile key(server.folder() + QStringLiteral("/ssh_host_%1_key.pub").arg(QLatin1String(type)));
        if (!key.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = key.readAll().trimmed().split(' ');
        if (words.size() >= 2)
            lines += name.toUtf8() + ' ' + words.at(0) + ' ' + words.at(1) + '\n';
    }
    QDir().mkpath(SSHKey::folderPath());
    QFile record(SSHKey::knownHostsURL());
    return !lines.isEmpty() && record.open(QIODevice::WriteOnly | QIODevice::Append) &&
           record.write(lines) == lines.size();
}

int serve(const QString &dir, int files) {
    QDir().mkpath(dir + QStringLiteral("/archive"));
    SshServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no sshd: %s\n", qPrintable(server.reason()));
        return 1;
    }
    server.authorize(SSHKey::masterPublicKey().toUtf8());
    if (!recordHostKeys(server)) {
        std::fprintf(stderr, "couldn't record the server's host keys in %s\n",
                     qPrintable(SSHKey::knownHostsURL()));
        return 1;
    }
    const QString station = server.dataFolder() + QStringLiteral("/station");
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 40 * 86400;
    for (int i = 0; i < files; ++i) {
        const QString folder = station + QStringLiteral("/day-%1").arg(i % 100, 3, 10, QLatin1Char('0'));
        if (i < 100)
            QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/img-%1.jpg").arg(i, 6, 10, QLatin1Char('0')), 1024 + (i % 3000),
                  old);
    }
    {
        QSettings file(envPath(dir), QSettings::IniFormat);
        file.setValue("user", server.userName());
        file.setValue("host", server.host());
        file.setValue("port", server.port());
        file.setValue("station", station);
        file.setValue("archive", dir + QStringLiteral("/archive"));
    }
    const CopySummary first = collectOnce(readConfig(dir));
    std::printf("first collection: %s\n", qPrintable(first.text()));
    std::printf("serving on 127.0.0.1:%d; close standard input to stop\n", int(server.port()));
    std::fflush(stdout);
    // sshd writes a log line per login into a pipe: it is drained all along, or sshd stalls once the
    // pipe is full.
    for (;;) {
        pollfd input{0, POLLIN, 0};
        const int ready = ::poll(&input, 1, 200);
        // QProcess reads the pipe in the event loop.
        QCoreApplication::processEvents();
        server.log();
        if (ready > 0) {
            char buffer[256];
            if (::read(0, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    return 0;
}

// One run that deletes every one of `files` old station files, all backed up already.
int deleteRun(const Config &config, int files) {
    const QString station = QFileInfo(config.station).absolutePath() + QStringLiteral("/deleting");
    const QString archive = config.archive + QStringLiteral("/Deleting");
    QDir(station).removeRecursively();
    QDir(archive).removeRecursively();
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 40 * 86400;
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("/day-%1").arg(i % 20, 3, 10, QLatin1Char('0'));
        if (i < 20) {
            QDir().mkpath(station + folder);
            QDir().mkpath(archive + folder);
        }
        const QString rel = folder + QStringLiteral("/img-%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        writeFile(station + rel, 1024 + (i % 3000), old);
        writeFile(archive + rel, 1024 + (i % 3000), old);
    }
    SSHTarget target = targetOf(config);
    target.remotePath = station;
    CancelFlag noStop;
    const CopyRules rules{0, 30, QDateTime::currentDateTimeUtc()};
    QElapsedTimer timer;
    timer.start();
    const CopySummary summary =
        SSHSourceRun::collect(QStringLiteral("bench"), target, QStringLiteral("Deleting"), config.archive,
                              rules, noStop, {}, nullptr);
    const qint64 took = timer.elapsed();
    std::printf("%s\n%lld ms\n", qPrintable(summary.text()), took);
    return summary.failure || summary.deleted != files ? 1 : 0;
}

// "type base64" of a new key of that type.
QByteArray newPublicKey(const QString &folder, const QString &type, const QString &bits) {
    const QString path = folder + QStringLiteral("/key-") + type;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-b"), bits,
                  QStringLiteral("-N"), QString(), QStringLiteral("-C"), QString(), QStringLiteral("-f"),
                  path});
    keygen.waitForFinished(60000);
    QFile file(path + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

int record(const QString &dir, qint64 megabytes) {
    const QString path = SSHKey::knownHostsURL();
    const QString own = dir + QStringLiteral("/known_hosts.station");
    if (!QFile::exists(own) && !QFile::copy(path, own)) {
        std::fprintf(stderr, "no known-hosts file at %s: start the server first\n", qPrintable(path));
        return 1;
    }
    QFile station(own);
    if (!station.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray stationLines = station.readAll();
    const QByteArray ed25519 = newPublicKey(dir, QStringLiteral("ed25519"), QStringLiteral("256"));
    const QByteArray ecdsa = newPublicKey(dir, QStringLiteral("ecdsa"), QStringLiteral("256"));
    const QByteArray rsa = newPublicKey(dir, QStringLiteral("rsa"), QStringLiteral("3072"));
    if (ed25519.isEmpty() || ecdsa.isEmpty() || rsa.isEmpty()) {
        std::fprintf(stderr, "ssh-keygen made no keys\n");
        return 1;
    }
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const qint64 target = megabytes * 1000 * 1000;
    qint64 written = 0;
    QByteArray chunk;
    for (qint64 i = 0; written + chunk.size() < target; ++i) {
        const QByteArray name = "host-" + QByteArray::number(i) + ".studio.example";
        QByteArray salt(20, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 5);
        const QByteArray hash = QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
        chunk += "|1|" + salt.toBase64() + '|' + hash.toBase64() + ' ' + ed25519 + '\n';
        chunk += name + ",10." + QByteArray::number((i >> 16) & 255) + '.' +
                 QByteArray::number((i >> 8) & 255) + '.' + QByteArray::number(i & 255) + ' ' + ecdsa + '\n';
        chunk += "[" + name + "]:2222 " + rsa + '\n';
        if (chunk.size() > 1024 * 1024) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    written += file.write(chunk);
    written += file.write(stationLines);
    file.close();
    QFile::setPermissions(path + QStringLiteral(".new"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                 QFile::encodeName(path).constData()) != 0)
        return 1;
    std::printf("%s: %lld bytes\n", qPrintable(path), written);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 2)
        return usage();
    const QString command = args[1];
    QString dir;
    QString archive;
    int files = 10000;
    qint64 megabytes = -1;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--dir"))
            dir = QDir(args[i + 1]).absolutePath();
        else if (args[i] == QLatin1String("--archive"))
            archive = QDir(args[i + 1]).absolutePath();
        else if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--mb"))
            megabytes = args[i + 1].toLongLong();
        else
            return usage();
    }
    if (dir.isEmpty())
        return usage();
    // The program's keys and known-hosts file live under this HOME.
    QDir().mkpath(dir + QStringLiteral("/home"));
    qputenv("HOME", QFile::encodeName(dir + QStringLiteral("/home")));
    QCoreApplication app(argc, argv);

    if (command == QLatin1String("serve"))
        return serve(dir, files);
    if (command == QLatin1String("record"))
        return megabytes < 0 ? usage() : record(dir, megabytes);
    Config config = readConfig(dir);
    if (!archive.isEmpty()) {
        QDir().mkpath(archive);
        config.archive = archive;
    }
    if (config.station.isEmpty()) {
        std::fprintf(stderr, "no %s: start the server first\n", qPrintable(envPath(dir)));
        return 1;
    }
    if (command == QLatin1String("delete"))
        return deleteRun(config, args.contains(QLatin1String("--files")) ? files : 2000);
    if (command == QLatin1String("collect")) {
        const CopySummary summary = collectOnce(config);
        std::printf("%s\n", qPrintable(summary.text()));
        return summary.failure ? 1 : 0;
    }
    if (command == QLatin1String("collect-sftp")) {
        // The collection alone, without the ssh login check that a run makes first.
        SFTPStationFiles files(targetOf(config));
        CancelFlag noStop;
        const CopySummary summary =
            collectOverSSH(QStringLiteral("bench"), files, QStringLiteral("Station"), config.archive,
                           CopyRules{0, std::nullopt, QDateTime::currentDateTimeUtc()}, noStop, {}, nullptr);
        std::printf("%s\n", qPrintable(summary.text()));
        return summary.failure ? 1 : 0;
    }
    if (command == QLatin1String("phases")) {
        // Where the time of one run goes.
        QElapsedTimer timer;
        timer.start();
        const SSHStation::LoginResult login = SSHStation::check(targetOf(config));
        const qint64 checked = timer.restart();
        SFTPStationFiles files(targetOf(config));
        const qint64 connected = timer.restart();
        const QList<StationEntry> listed = files.listFiles();
        const qint64 listing = timer.restart();
        CancelFlag noStop;
        const CopySummary summary =
            collectOverSSH(QStringLiteral("bench"), files, QStringLiteral("Station"), config.archive,
                           CopyRules{0, std::nullopt, QDateTime::currentDateTimeUtc()}, noStop, {}, nullptr);
        const qint64 collected = timer.restart();
        std::printf(
            "check %lld ms (%s), SFTP login %lld ms, listing %lld ms (%lld files), listing + decisions %lld "
            "ms: %s\n",
            checked, qPrintable(login.message()), connected, listing, qint64(listed.size()), collected,
            qPrintable(summary.text()));
        return 0;
    }
    if (command == QLatin1String("rsync-command")) {
        std::printf("/usr/bin/rsync -rt -e \"/usr/bin/ssh -i '%s' -o IdentitiesOnly=yes -o BatchMode=yes -o "
                    "UserKnownHostsFile='\\\"%s\\\"' -p %lld\" %s@%s:%s/ %s/Station/\n",
                    qPrintable(SSHKey::masterKeyURL()), qPrintable(SSHKey::knownHostsURL()), config.port,
                    qPrintable(config.user), qPrintable(config.host), qPrintable(config.station),
                    qPrintable(config.archive));
        return 0;
    }
    return usage();
}
