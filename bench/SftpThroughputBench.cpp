// Download, upload and listing throughput of SFTPSession against OpenSSH's /usr/bin/sftp, both on
// the same loopback sshd and the same cipher. Every iteration connects afresh, so both sides pay
// for one login. Sizes: KESTRUNE_BENCH_BIG_MIB (256), KESTRUNE_BENCH_SMALL_FILES (1000 files of
// 32 KiB), KESTRUNE_BENCH_LIST_ENTRIES (10000).
//
// For timing whole processes side by side with /usr/bin/sftp there are one-shot modes:
//   --serve FOLDER           starts the sshd with the benchmark files, writes FOLDER/connection and
//                            FOLDER/openssh-*.batch, prints both command lines, runs until SIGINT/SIGTERM
//   --get FOLDER REMOTE LOCAL [WINDOW]   one login and one download
//   --put FOLDER LOCAL REMOTE [WINDOW]   one login and one upload
//   --list FOLDER REMOTE                 one login and one listing
#include "QuorLog/Log.h"
#include "SshServer.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/LocalReplacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <pthread.h>

using namespace TrevantaKit;

namespace {

// Pins the cipher for OpenSSH's side alone, in runOpenSsh and in the command lines that serve
// prints. connectSession and oneShot pass no cipher, so the comparison holds only while this
// matches what SFTPSession negotiates.
const QString kCipher = QStringLiteral("aes256-gcm@openssh.com");

// An unset variable, text that is not a number, zero and negative values all give the fallback, so
// callers can use the result as a count or size without checking it: "0" for the big file still
// means 256 MiB.
int envNumber(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Everything one benchmark process shares: the scratch folders, the running server and the sizes
// of the prepared files. Members are destroyed in reverse order, so the server goes before the
// temporary folders declared above it; keep it below them.
struct Environment {
    QTemporaryDir home;
    // The client's side of the transfers: sources for uploads and targets for downloads.
    QTemporaryDir local;
    std::unique_ptr<SshServer> server;
    QString key;
    // Host key file for the OpenSSH client only; connectSession does not hand it to SFTPSession.
    QString knownHosts;
    qint64 bigSize = 0;
    int smallCount = 0;
    int listCount = 0;
    // Filled with the server's own reason when it does not start.
    QString error;

    // Needs a started server. Because the server runs on this machine, the result serves both as
    // the path named in SFTP requests and as a plain file path, which is how prepare creates the
    // remote files without a transfer.
    QString remote(const QString &name) const { return server->dataFolder() + QLatin1Char('/') + name; }
};

// Created by prepare and read by every benchmark function. It stays null in the one-shot modes
// other than --serve, so code reached from oneShot must not use it.
Environment *env = nullptr;

// Fills a file with pseudo-random bytes, one block of up to 1 MiB at a time. The seed is fixed, so
// two files of the same size have the same contents, and a download that overwrites its local
// counterpart leaves later uploads with unchanged data.
bool writeRandom(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qint64 written = 0; written < size;) {
        // The last block is cut to what remains: a 32 KiB file takes a single pass that writes
        // 32768 bytes of the 1 MiB block.
        const qint64 n = std::min<qint64>(block.size(), size - written);
        // fillRange counts 32-bit words, not bytes, hence 1048576 / 4 = 262144.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// Builds the environment in dependency order: HOME, server, client key, sizes, folders, files. env
// is assigned before anything can fail, so callers may read env->error after a false result.
bool prepare() {
    env = new Environment;
    // Set before the server and any session exist, so that whatever looks up the home folder
    // through HOME, child processes included, finds the temporary one instead of the user's.
    qputenv("HOME", QFile::encodeName(env->home.path()));
    env->server = std::make_unique<SshServer>();
    if (!env->server->start()) {
        env->error = env->server->reason();
        return false;
    }
    env->key = env->server->makeClientKey(QStringLiteral("bench"), QStringLiteral("ed25519"));
    env->knownHosts = env->home.filePath(QStringLiteral("openssh_known_hosts"));
    // The widening comes before the multiplication: 2048 MiB is 2^31 bytes, one more than a 32-bit
    // int can hold.
    env->bigSize = qint64(envNumber("KESTRUNE_BENCH_BIG_MIB", 256)) * 1024 * 1024;
    env->smallCount = envNumber("KESTRUNE_BENCH_SMALL_FILES", 1000);
    env->listCount = envNumber("KESTRUNE_BENCH_LIST_ENTRIES", 10000);
    QDir data(env->server->dataFolder());
    data.mkpath(QStringLiteral("small"));
    data.mkpath(QStringLiteral("many"));
    // Target folder of the upload benchmarks. It starts empty, and later iterations overwrite what
    // earlier ones left there.
    data.mkpath(QStringLiteral("up"));
    QDir(env->local.path()).mkpath(QStringLiteral("small"));
    // Both sides get their own copy, the remote one for downloads and the local one for uploads,
    // so neither benchmark depends on the other having run.
    if (!writeRandom(env->remote(QStringLiteral("big.bin")), env->bigSize) ||
        !writeRandom(env->local.filePath(QStringLiteral("big.bin")), env->bigSize))
        return false;
    for (int i = 0; i < env->smallCount; ++i) {
        // Must stay the same pattern as smallName, which the benchmarks use to find these files
        // again.
        const QString name = QStringLiteral("small/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        if (!writeRandom(env->remote(name), 32 * 1024) || !writeRandom(env->local.filePath(name), 32 * 1024))
            return false;
    }
    for (int i = 0; i < env->listCount; ++i) {
        // Opening for writing is enough to create an empty file. The listing benchmarks need the
        // entries, not any contents.
        QFile f(env->remote(QStringLiteral("many/entry-%1").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Makes a new session and logs in with the prepared key; window is the number of requests kept in
// flight. Nothing is reused between calls, so a benchmark that calls this in its timed loop pays
// for a whole login in each iteration.
std::unique_ptr<SFTPSession> connectSession(int window) {
    TransferSite site(QUuid::createUuid(), {}, TransferProtocolKind::sftp, env->server->host(),
                      env->server->port(), env->server->userName(), TransferSite::AuthMethod::privateKey,
                      env->key, {});
    auto session = std::make_unique<SFTPSession>(site);
    // The bench's own loopback server, met for the first time.
    session->askAboutNewKeys();
    session->setRequestsInFlight(window);
    session->connect(std::nullopt);
    return session;
}

// Runs OpenSSH's sftp with a batch file; false when it fails.
bool runOpenSsh(const QStringList &commands) {
    // Every run rewrites this one file, so two runs must not overlap.
    const QString batch = env->home.filePath(QStringLiteral("batch"));
    QFile file(batch);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One command per line. Paths are put in unquoted by the callers, so they must contain no
    // whitespace, at which sftp would split them.
    file.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing flushes Qt's buffer, so the batch is complete on disk before sftp opens it.
    file.close();
    QProcess sftp;
    // With no input to read, sftp cannot sit waiting for an answer, and discarded output keeps a
    // listing of thousands of names from passing through a pipe to this process.
    sftp.setStandardInputFile(QProcess::nullDevice());
    sftp.setStandardOutputFile(QProcess::nullDevice());
    // The options keep the user's ssh configuration, other keys and prompts out of the
    // measurement. -R 64 matches the window of 64 on the other side; with 32768-byte buffers that
    // is up to 2 MiB outstanding. The first run records the host key and later ones are checked
    // against it. serve prints the same options, so change both together.
    sftp.start(QStringLiteral("/usr/bin/sftp"), {"-q",
                                                 "-F",
                                                 "/dev/null",
                                                 "-b",
                                                 batch,
                                                 "-i",
                                                 env->key,
                                                 "-P",
                                                 QString::number(env->server->port()),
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
                                                 "UserKnownHostsFile=" + env->knownHosts,
                                                 env->server->userName() + "@" + env->server->host()});
    // Waits without a time limit, since a large transfer may take long. A program that could not
    // be started, a crash and a non-zero exit code all give false; in batch mode sftp exits
    // non-zero when a transfer or listing command fails.
    return sftp.waitForFinished(-1) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}

// SkipWithError marks the run as failed but does not leave the benchmark function, so callers
// return straight after this.
void fail(benchmark::State &state, const QString &why) {
    state.SkipWithError(why.toStdString().c_str());
}

// The benchmark argument is the window. Login, transfer and disconnect are all inside the timed
// loop, to match the OpenSSH variant, where a whole sftp process is timed. The target name is
// fixed, so from the second iteration on the download replaces an existing file.
void BM_Download_Kestrune(benchmark::State &state) {
    const QString local = env->local.filePath(QStringLiteral("down.bin"));
    for (auto _ : state) {
        try {
            auto session = connectSession(static_cast<int>(state.range(0)));
            session->download(env->remote(QStringLiteral("big.bin")), local);
            session->disconnect();
        } catch (const std::exception &e) {
            return fail(state, QString::fromUtf8(e.what()));
        }
    }
    // Total over all iterations: 3 runs of 256 MiB count as 805306368 bytes. The time behind the
    // rate includes the logins.
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

// Writes to the same local target as the other download benchmark. Each iteration also includes
// writing the batch file and starting the process.
void BM_Download_OpenSSH(benchmark::State &state) {
    const QString local = env->local.filePath(QStringLiteral("down.bin"));
    for (auto _ : state)
        if (!runOpenSsh({"get " + env->remote(QStringLiteral("big.bin")) + " " + local}))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

// Counterpart of the download benchmark with the same windows; both clients overwrite the same
// remote file.
void BM_Upload_Kestrune(benchmark::State &state) {
    for (auto _ : state) {
        try {
            auto session = connectSession(static_cast<int>(state.range(0)));
            session->upload(env->local.filePath(QStringLiteral("big.bin")),
                            env->remote(QStringLiteral("up/big.bin")));
            session->disconnect();
        } catch (const std::exception &e) {
            return fail(state, QString::fromUtf8(e.what()));
        }
    }
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

void BM_Upload_OpenSSH(benchmark::State &state) {
    for (auto _ : state)
        if (!runOpenSsh({"put " + env->local.filePath(QStringLiteral("big.bin")) + " " +
                         env->remote(QStringLiteral("up/big.bin"))}))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

// Relative name valid under both the remote data folder and the local one: 7 gives
// small/f0007.bin. Four digits is a minimum width, so 10000 gives small/f10000.bin and names stay
// unique.
QString smallName(int i) {
    return QStringLiteral("small/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
}

// Fetches all small files one after another over a single login, so the cost per file weighs far
// more than in the big download. The local files overwritten here are the sources of the small
// uploads, which works because both copies have equal contents.
void BM_SmallDownloads_Kestrune(benchmark::State &state) {
    for (auto _ : state) {
        try {
            auto session = connectSession(64);
            for (int i = 0; i < env->smallCount; ++i)
                session->download(env->remote(smallName(i)), env->local.filePath(smallName(i)));
            session->disconnect();
        } catch (const std::exception &e) {
            return fail(state, QString::fromUtf8(e.what()));
        }
    }
    // The iteration count is 64-bit and comes first, so the whole product is computed in 64 bits.
    // The 32 * 1024 must match the size prepare writes.
    state.SetBytesProcessed(state.iterations() * env->smallCount * 32 * 1024);
    state.SetItemsProcessed(state.iterations() * env->smallCount);
}

// The command list is built before the timed loop, and one batch holds all files, so OpenSSH too
// logs in once per iteration.
void BM_SmallDownloads_OpenSSH(benchmark::State &state) {
    QStringList commands;
    for (int i = 0; i < env->smallCount; ++i)
        commands << "get " + env->remote(smallName(i)) + " " + env->local.filePath(smallName(i));
    for (auto _ : state)
        if (!runOpenSsh(commands))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetBytesProcessed(state.iterations() * env->smallCount * 32 * 1024);
    state.SetItemsProcessed(state.iterations() * env->smallCount);
}

// Remote names are up/s0, up/s1 and so on, the same as in the OpenSSH variant, so both write to
// the same targets.
void BM_SmallUploads_Kestrune(benchmark::State &state) {
    for (auto _ : state) {
        try {
            auto session = connectSession(64);
            for (int i = 0; i < env->smallCount; ++i)
                session->upload(env->local.filePath(smallName(i)),
                                env->remote(QStringLiteral("up/s%1").arg(i)));
            session->disconnect();
        } catch (const std::exception &e) {
            return fail(state, QString::fromUtf8(e.what()));
        }
    }
    state.SetBytesProcessed(state.iterations() * env->smallCount * 32 * 1024);
    state.SetItemsProcessed(state.iterations() * env->smallCount);
}

void BM_SmallUploads_OpenSSH(benchmark::State &state) {
    QStringList commands;
    for (int i = 0; i < env->smallCount; ++i)
        commands << "put " + env->local.filePath(smallName(i)) + " " +
                        env->remote(QStringLiteral("up/s%1").arg(i));
    for (auto _ : state)
        if (!runOpenSsh(commands))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetBytesProcessed(state.iterations() * env->smallCount * 32 * 1024);
    state.SetItemsProcessed(state.iterations() * env->smallCount);
}

// The count is checked so that a truncated listing cannot pass as a fast one. The many folder must
// therefore hold nothing but the prepared entries, and list must not report "." or "..".
void BM_List_Kestrune(benchmark::State &state) {
    for (auto _ : state) {
        try {
            auto session = connectSession(64);
            const auto entries = session->list(env->remote(QStringLiteral("many")));
            if (entries.size() != env->listCount)
                return fail(state, QStringLiteral("wrong entry count"));
            session->disconnect();
        } catch (const std::exception &e) {
            return fail(state, QString::fromUtf8(e.what()));
        }
    }
    state.SetItemsProcessed(state.iterations() * env->listCount);
}

// The printed names are discarded, so only the exit code tells whether the listing worked.
void BM_List_OpenSSH(benchmark::State &state) {
    for (auto _ : state)
        if (!runOpenSsh({"ls " + env->remote(QStringLiteral("many"))}))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetItemsProcessed(state.iterations() * env->listCount);
}

// The cost of one login alone, to read the small-operation figures against.
void BM_ConnectOnly_Kestrune(benchmark::State &state) {
    for (auto _ : state)
        connectSession(64)->disconnect();
}

// pwd gives the batch a command that moves no file, leaving process start, login and logout as the
// cost.
void BM_ConnectOnly_OpenSSH(benchmark::State &state) {
    for (auto _ : state)
        if (!runOpenSsh({"pwd"}))
            return fail(state, QStringLiteral("sftp failed"));
}

// ---- one-shot modes ------------------------------------------------------------------------

struct Connection {
    quint16 port = 0;
    QString user;
    QString key;
    QString knownHosts;
};

// Reads the lines in the order serve writes them: port, user, key path, known hosts path. The
// final newline makes a complete file split into five parts, the last one empty, so at least four
// are required. A port that is not a number becomes 0.
std::optional<Connection> readConnection(const QString &folder) {
    QFile file(folder + QStringLiteral("/connection"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 4)
        return std::nullopt;
    return Connection{lines[0].toUShort(), lines[1], lines[2], lines[3]};
}

// Prepares the same files as the benchmarks, publishes how to reach them, then keeps the server
// alive until a stop signal. The temporary folders live only as long as this process, so the
// printed commands work only while it runs.
int serve(const QString &folder) {
    // The signals are taken by sigwait below, so they must be blocked before any thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (!prepare()) {
        std::cerr << "cannot prepare the benchmark: " << env->error.toStdString() << '\n';
        return 1;
    }
    QDir().mkpath(folder);
    // SFTPSession's one-shot runs record the host key here, apart from the file the OpenSSH
    // commands use, so neither client depends on the other's entries.
    const QString ownKnownHosts = folder + QStringLiteral("/known_hosts");
    QFile connection(folder + QStringLiteral("/connection"));
    if (!connection.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    // The order of the lines is the format readConnection expects; change both together.
    connection.write((QString::number(env->server->port()) + '\n' + env->server->userName() + '\n' +
                      env->key + '\n' + ownKnownHosts + '\n')
                         .toUtf8());
    connection.close();
    const QString big = env->remote(QStringLiteral("big.bin"));
    const QString up = env->remote(QStringLiteral("up/big.bin"));
    const QString localBig = env->local.filePath(QStringLiteral("big.bin"));
    const QString down = folder + QStringLiteral("/down.bin");
    // The name becomes both the file name, such as openssh-get.batch, and the label of the printed
    // command.
    const struct {
        const char *name;
        QString command;
    } batches[] = {{"get", "get " + big + " " + down},
                   {"put", "put " + localBig + " " + up},
                   {"list", "ls " + env->remote(QStringLiteral("many"))}};
    const QString self = QCoreApplication::applicationFilePath();
    for (const auto &b : batches) {
        const QString batch = folder + QStringLiteral("/openssh-%1.batch").arg(QLatin1String(b.name));
        QFile file(batch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(b.command.toUtf8() + '\n');
        file.close();
        std::cout << "openssh " << b.name << ": /usr/bin/sftp -q -F /dev/null -b " << batch.toStdString()
                  << " -i " << env->key.toStdString() << " -P " << env->server->port()
                  << " -R 64 -B 32768 -o Ciphers=" << kCipher.toStdString()
                  << " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=accept-new"
                  << " -o UserKnownHostsFile=" << env->knownHosts.toStdString() << ' '
                  << env->server->userName().toStdString() << "@" << env->server->host().toStdString()
                  << '\n';
    }
    // The 64 at the end is the window, equal to -R 64 above; the list command has none and gets
    // the same number by default in oneShot. "ready" comes last and endl flushes it, so a script
    // reading this output can wait for it before starting a client.
    std::cout << "kestrune get: " << self.toStdString() << " --get " << folder.toStdString() << ' '
              << big.toStdString() << ' ' << down.toStdString() << " 64\n"
              << "kestrune put: " << self.toStdString() << " --put " << folder.toStdString() << ' '
              << localBig.toStdString() << ' ' << up.toStdString() << " 64\n"
              << "kestrune list: " << self.toStdString() << " --list " << folder.toStdString() << ' '
              << env->remote(QStringLiteral("many")).toStdString() << '\n'
              << "ready" << std::endl;
    // sshd's log is read as it comes: a full pipe would stall every later login.
    const timespec slice{0, 200 * 1000 * 1000};
    // sigtimedwait returns the signal's number once one arrives and -1 when the 200 ms pass, so
    // the loop does its upkeep about five times a second and ends at the first SIGINT or SIGTERM.
    while (sigtimedwait(&stop, nullptr, &slice) < 0) {
        QCoreApplication::processEvents();
        env->server->log();
    }
    delete env;
    return 0;
}

// Runs one operation against a server started by --serve, in a process of its own. Arguments are
// mode at 1, folder at 2, then the paths, with the window at 5. Returns 2 without a usable
// connection file, 1 when the session throws and 0 otherwise.
int oneShot(const QStringList &arguments) {
    const QString mode = arguments.value(1);
    const auto connection = readConnection(arguments.value(2));
    if (!connection) {
        std::cerr << "no connection file in " << arguments.value(2).toStdString() << '\n';
        return 2;
    }
    TransferSite site(QUuid::createUuid(), {}, TransferProtocolKind::sftp, QStringLiteral("127.0.0.1"),
                      connection->port, connection->user, TransferSite::AuthMethod::privateKey,
                      connection->key, {});
    // The phases go to standard error, so that a whole-process timing can be read against them.
    QElapsedTimer clock;
    clock.start();
    // restart returns the elapsed time and starts again from zero, so each figure covers only the
    // stretch since the previous phase; "login" also includes creating and setting up the session.
    auto phase = [&](const char *name) { std::cerr << name << ' ' << clock.restart() << " ms\n"; };
    try {
        SFTPSession session(site);
        // This process still has the caller's HOME, so the path is given explicitly to keep the
        // benchmark server's key in the serve folder.
        session.setKnownHostsPath(connection->knownHosts);
        session.askAboutNewKeys();
        // --list ends at argument 3, so it always takes the default of 64 in its documented form.
        session.setRequestsInFlight(arguments.value(5, QStringLiteral("64")).toInt());
        session.connect(std::nullopt);
        phase("login");
        if (mode == QLatin1String("--get"))
            session.download(arguments.value(3), arguments.value(4));
        else if (mode == QLatin1String("--put"))
            session.upload(arguments.value(3), arguments.value(4));
        else
            std::cout << session.list(arguments.value(3)).size() << " entries\n";
        // Drops the two dashes, so --get is reported as "get".
        phase(mode.mid(2).toLatin1().constData());
        session.disconnect();
        phase("logout");
        // An older copy replaced by the download is freed in the background; the process waits for
        // that before it ends, so the time shows here rather than in the download's.
        if (mode == QLatin1String("--get") && LocalReplacement::waitUntilRetired(60000))
            phase("old copy freed");
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

// Wall-clock time is used because much of the work happens in sshd and, for OpenSSH, in a child
// process, which this process's CPU time would not show. A fixed iteration count gives both
// clients equal numbers of runs.
BENCHMARK(BM_ConnectOnly_Kestrune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConnectOnly_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// A window of 1 waits for each answer before the next request, 64 corresponds to OpenSSH's -R 64,
// and 256 shows whether more requests in flight still help.
BENCHMARK(BM_Download_Kestrune)
    ->Arg(1)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Download_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload_Kestrune)
    ->Arg(1)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Upload_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallDownloads_Kestrune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallDownloads_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallUploads_Kestrune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SmallUploads_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_List_Kestrune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_List_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The one-shot modes are recognised first and return before the benchmark library sees the command
// line. Arguments that do not fit their form fall through to the normal benchmark run.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Log::shared().setSinks({}); // the sessions' log lines would drown the figures
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--serve") && arguments.size() == 3)
        return serve(arguments.value(2));
    if (QStringList{"--get", "--put", "--list"}.contains(arguments.value(1)) && arguments.size() >= 4)
        return oneShot(arguments);
    // Comes before prepare, so that a call that only asks for the library's help ends without
    // starting a server or writing hundreds of megabytes.
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::cerr << "cannot prepare the benchmark: " << env->error.toStdString() << '\n';
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleted by hand because env is a plain pointer: this destroys the server and removes the
    // temporary folders while the application object still exists.
    delete env;
    return 0;
}
