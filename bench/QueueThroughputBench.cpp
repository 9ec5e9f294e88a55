// The transfer queue against OpenSSH's /usr/bin/sftp on one loopback sshd, side by side in
// alternating pairs, with the medians. Cases:
//   big         one large file downloaded (KESTRUNE_BENCH_BIG_MIB, 1024), queue at "four" files at
//               once (the file is read in pieces over idle connections) against sftp -R 64 -B 32768;
//   small-down  KESTRUNE_BENCH_SMALL_FILES (1000) files of 32 KiB downloaded, queue at "four",
//               against one sftp -R 64 with a glob get;
//   small-up    the same files uploaded, against one sftp -R 64 with a glob put.
// KESTRUNE_BENCH_PAIRS (5) pairs per case; KESTRUNE_BENCH_CASES picks cases (comma-separated);
// KESTRUNE_BENCH_FILES_AT_ONCE sets the queue's files at once by its stored word ("four").
// Both sides use the cipher aes256-gcm@openssh.com and an ed25519 key; each side's time includes its
// logins (the queue's connections open lazily, sftp's one login and process start).
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "SshServer.h"
#include "TrevantaKit/TransferConcurrency.h"
#include "TrevantaKit/TransferQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace TrevantaKit;

namespace {

const QString kCipher = QStringLiteral("aes256-gcm@openssh.com");

// An unset variable, text that isn't a number, zero and negative numbers all give the fallback, so
// callers can count on a positive result as long as their fallback is positive.
int envNumber(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The seed fixes the content: the same seed and size give the same bytes in each run, and prepare
// uses this to make matching local and remote small files.
bool writeRandom(const QString &path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - written);
        // The whole block is refilled each round, its size divided by 4 because the generator
        // fills 32-bit words. Only n bytes are written, so a 32 KiB file takes one round with n =
        // 32768.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// Takes the list by value, so sorting leaves the caller's run order alone. An even count averages
// the middle two: 1, 2, 4, 8 gives (2 + 4) / 2 = 3. An empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The server, the folders and the settings that both sides of the comparison share. prepare has to
// succeed before the other methods are used, because they reach through the server pointer it
// fills. The server is declared after the temporary folders and so is destroyed before they are
// removed.
struct Bench {
    QTemporaryDir home;
    QTemporaryDir local;
    std::unique_ptr<SshServer> server;
    QString key;
    QString knownHosts;
    qint64 bigSize = 0;
    int smallCount = 0;
    std::shared_ptr<UserDefaults> defaults;

    QString remote(const QString &name) const { return server->dataFolder() + QLatin1Char('/') + name; }

    TransferSite site() const {
        return TransferSite(QUuid::createUuid(), {}, TransferProtocolKind::sftp, server->host(),
                            server->port(), server->userName(), TransferSite::AuthMethod::privateKey, key,
                            {});
    }

    // The error pointer must not be null: a failing step writes its reason there before returning
    // false.
    bool prepare(QString *error) {
        // Set before the server and the queues exist, so that a home folder looked up through
        // HOME, as QDir::homePath does, is the temporary one.
        qputenv("HOME", QFile::encodeName(home.path()));
        SshServer::Options options;
        options.ciphers = {kCipher};
        server = std::make_unique<SshServer>(options);
        if (!server->start()) {
            *error = server->reason();
            return false;
        }
        key = server->makeClientKey(QStringLiteral("bench"), QStringLiteral("ed25519"));
        knownHosts = home.filePath(QStringLiteral("openssh_known_hosts"));
        // Widened to 64 bits before multiplying: 2048 MiB is 2147483648 bytes, one more than a
        // 32-bit int holds.
        bigSize = qint64(envNumber("KESTRUNE_BENCH_BIG_MIB", 1024)) * 1024 * 1024;
        smallCount = envNumber("KESTRUNE_BENCH_SMALL_FILES", 1000);
        defaults = std::make_shared<UserDefaults>(QStringLiteral("bench"),
                                                  std::make_shared<MemoryDefaultsStorage>());
        const std::optional<TransferConcurrency> filesAtOnce =
            TransferConcurrencies::fromRawValue(qEnvironmentVariable("KESTRUNE_BENCH_FILES_AT_ONCE", "four"));
        // An unknown word in the environment falls back to four instead of stopping the run.
        TransferConcurrencies::setCurrent(*defaults, filesAtOnce.value_or(TransferConcurrency::four));
        QDir data(server->dataFolder());
        data.mkpath(QStringLiteral("small"));
        data.mkpath(QStringLiteral("up"));
        QDir(local.path()).mkpath(QStringLiteral("small"));
        if (!writeRandom(remote(QStringLiteral("big.bin")), bigSize, 7)) {
            *error = QStringLiteral("cannot write the big file");
            return false;
        }
        for (int i = 0; i < smallCount; ++i) {
            // The index is padded to four digits, so 7 becomes small/f0007.bin. main builds the
            // same names for its list of remote files, and the two patterns have to agree.
            const QString name = QStringLiteral("small/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            // The index is the seed for both copies, so the file to upload equals the one to
            // download.
            if (!writeRandom(remote(name), 32 * 1024, i) ||
                !writeRandom(local.filePath(name), 32 * 1024, i)) {
                *error = QStringLiteral("cannot write the small files");
                return false;
            }
        }
        return true;
    }

    // A fresh, empty folder for one run's results.
    QString freshFolder(const QString &path) const {
        // Plain local calls also work for the upload target, because the server's data folder is
        // on this machine.
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    // Runs one sftp process over the given commands and reports whether it ended normally with
    // exit code 0. The commands go through a batch file, one to a line.
    bool openssh(const QStringList &commands) const {
        const QString batch = home.filePath(QStringLiteral("batch"));
        QFile file(batch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
        // Closing writes out what is still buffered; sftp opens the file by its path and would
        // otherwise find it incomplete.
        file.close();
        QProcess sftp;
        sftp.setStandardInputFile(QProcess::nullDevice());
        sftp.setStandardOutputFile(QProcess::nullDevice());
        // The empty config file and IdentitiesOnly keep the user's own SSH settings and agent keys
        // out of the measurement. BatchMode turns prompts off, so a login problem fails instead of
        // waiting for an answer. accept-new records the unknown host key at the first login, and
        // later runs are checked against that record.
        sftp.start(QStringLiteral("/usr/bin/sftp"), {"-q",
                                                     "-F",
                                                     "/dev/null",
                                                     "-b",
                                                     batch,
                                                     "-i",
                                                     key,
                                                     "-P",
                                                     QString::number(server->port()),
                                                     "-R",
                                                     "64",
                                                     "-B",
                                                     "32768",
                                                     "-o",
                                                     "Ciphers=" + kCipher,
                                                     "-o",
                                                     "IdentitiesOnly=yes",
                                                     "-o",
                                                     "BatchMode=yes",
                                                     "-o",
                                                     "StrictHostKeyChecking=accept-new",
                                                     "-o",
                                                     "UserKnownHostsFile=" + knownHosts,
                                                     server->userName() + "@" + server->host()});
        // The -1 switches off QProcess's default limit of 30 seconds, which a large transfer could
        // exceed.
        return sftp.waitForFinished(-1) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
    }

    // Runs a fresh queue until every item has ended; false when one did not finish.
    bool queue(const std::function<void(TransferQueue &)> &fill) const {
        TransferQueue q(site(), defaults, {}, [](const TransferSite &) { return std::nullopt; });
        fill(q);
        // main never calls exec, so calls posted to the application's event loop, as
        // TransferWorkers::onMainThread does, get their turn here.
        while (q.activeCount() > 0 || !q.runningIds().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        bool allFinished = true;
        // Read before the shutdown, so the result describes the transfers alone. A cancelled or
        // failed item makes the whole run count as failed.
        for (const TransferQueueItem &i : q.items())
            allFinished = allFinished && i.state.kind == TransferQueueItem::State::Case::finished;
        q.shutdown();
        bool closed = false;
        QObject::connect(&q, &TransferQueue::shutdownFinished, [&closed] { closed = true; });
        // The queue goes out of scope after it has reported its shutdown; this wait falls inside
        // the measured time.
        while (!closed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return allFinished;
    }
};

// One row of the table. Each function does a complete run, clearing the earlier result first, and
// returns whether it succeeded; bytes is the payload of one such run and is what the MB/s figures
// are based on.
struct Case {
    QString name;
    qint64 bytes;
    std::function<bool()> kestrune;
    std::function<bool()> openssh;
};

} // namespace

int main(int argc, char **argv) {
    // Created before the bench, so it is there for event handling throughout and is destroyed
    // after the bench's server and folders.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KESTRUNE_BENCH_LOG"))
        Log::shared().setSinks({}); // the sessions' log lines would drown the figures
    Bench b;
    QString error;
    if (!b.prepare(&error)) {
        std::cerr << "cannot prepare the benchmark: " << error.toStdString() << '\n';
        return 1;
    }
    const int pairs = envNumber("KESTRUNE_BENCH_PAIRS", 5);
    // Names are compared exactly, with no trimming: in "big, small-up" the second entry starts
    // with a blank and matches no case. Unknown names are passed over without an error.
    const QStringList wanted =
        qEnvironmentVariable("KESTRUNE_BENCH_CASES", QStringLiteral("big,small-down,small-up"))
            .split(QLatin1Char(','));

    // The entries are filled in by hand from the names and sizes prepare used, so no listing has
    // to be fetched from the server.
    QList<RemoteFile> smallRemote;
    for (int i = 0; i < b.smallCount; ++i) {
        RemoteFile f;
        f.name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        f.path = b.remote(QStringLiteral("small/") + f.name);
        f.size = 32 * 1024;
        smallRemote.append(f);
    }
    RemoteFile big;
    big.name = QStringLiteral("big.bin");
    big.path = b.remote(big.name);
    big.size = b.bigSize;
    const QString downBig = b.local.filePath(QStringLiteral("big.bin"));
    const QString downSmall = b.local.filePath(QStringLiteral("down"));
    const QString upRemote = b.remote(QStringLiteral("up"));

    // The functions capture main's variables by reference, which holds because they are called
    // before main returns.
    const QList<Case> cases = {
        {QStringLiteral("big"), b.bigSize,
         [&] {
             // An earlier run's file is removed so that both sides start without a target. This
             // happens inside the timed part, on the sftp side too.
             QFile::remove(downBig);
             return b.queue([&](TransferQueue &q) { q.enqueueDownload(big, downBig); });
         },
         [&] {
             QFile::remove(downBig);
             return b.openssh({"get " + big.path + " " + downBig});
         }},
        {QStringLiteral("small-down"), qint64(b.smallCount) * 32 * 1024,
         [&] {
             const QString folder = b.freshFolder(downSmall);
             return b.queue([&](TransferQueue &q) {
                 for (const RemoteFile &f : smallRemote)
                     q.enqueueDownload(f, folder + QLatin1Char('/') + f.name);
             });
         },
         [&] {
             const QString folder = b.freshFolder(downSmall);
             return b.openssh({"get " + b.remote(QStringLiteral("small")) + "/* " + folder + "/"});
         }},
        {QStringLiteral("small-up"), qint64(b.smallCount) * 32 * 1024,
         [&] {
             b.freshFolder(upRemote);
             return b.queue([&](TransferQueue &q) {
                 for (const RemoteFile &f : smallRemote)
                     q.enqueueUpload(b.local.filePath(QStringLiteral("small/") + f.name), upRemote);
             });
         },
         [&] {
             b.freshFolder(upRemote);
             return b.openssh({"put " + b.local.filePath(QStringLiteral("small")) + "/* " + upRemote + "/"});
         }},
    };

    std::printf("%-11s %5s %12s %12s %10s %10s %12s\n", "case", "pairs", "queue s", "sftp s", "queue MB/s",
                "sftp MB/s", "throughput×");
    for (const Case &c : cases) {
        if (!wanted.contains(c.name))
            continue;
        QList<double> ours, theirs, ratios;
        for (int p = 0; p < pairs; ++p) {
            // The two sides take turns, each pair starting with the other side.
            double t[2] = {0, 0};
            // Pair 0 gives the order 0, 1 and starts with the queue; pair 1 gives 1, 0 and starts
            // with sftp. Times are stored by side, not by turn, so t[0] is the queue's in both.
            const int order[2] = {p % 2, 1 - p % 2};
            for (int side : order) {
                QElapsedTimer timer;
                timer.start();
                const bool ok = side == 0 ? c.kestrune() : c.openssh();
                t[side] = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                // One failed run ends the program, since medians over the remaining runs would not
                // be comparable.
                if (!ok) {
                    std::cerr << c.name.toStdString() << ": " << (side == 0 ? "the queue" : "sftp")
                              << " failed\n";
                    return 1;
                }
            }
            ours.append(t[0]);
            theirs.append(t[1]);
            // sftp's time over the queue's, so a figure above 1 means the queue was faster: 6 s
            // against 3 s gives 2.
            ratios.append(t[1] / t[0]);
            // Progress goes to stderr, which leaves just the table on stdout.
            std::fprintf(stderr, "%s pair %d: queue %.3f s, sftp %.3f s\n", qPrintable(c.name), p + 1, t[0],
                         t[1]);
        }
        // Decimal megabytes: 1024 MiB is about 1073.7 MB, which at a median of 4 s prints as 268.4
        // MB/s.
        const double mb = static_cast<double>(c.bytes) / 1e6;
        // The last column is the median of the per-pair ratios, not the ratio of the two medians.
        // With queue times 1, 2, 4 and sftp times 2, 2, 12 the ratios are 2, 1, 3 and their median
        // is 2, while both medians are 2 s and would give 1.
        std::printf("%-11s %5d %12.3f %12.3f %10.1f %10.1f %12.2f\n", qPrintable(c.name), pairs, median(ours),
                    median(theirs), mb / median(ours), mb / median(theirs), median(ratios));
    }
    return 0;
}
