// Download, upload and listing throughput of SFTPSession against OpenSSH's /usr/bin/sftp, both on
// the same loopback sshd and the same cipher. Every iteration connects afresh, so both sides pay
// for one login. Sizes: KESTRUNE_BENCH_BIG_MIB (256), KESTRUNE_BENCH_SMALL_FILES (1000 files of
// 32 KiB), KESTRUNE_BENCH_LIST_ENTRIES (10000).
#include "QuorLog/Log.h"
#include "SshServer.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

using namespace TrevantaKit;

namespace {

const QString kCipher = QStringLiteral("aes256-gcm@openssh.com");

int envNumber(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Environment {
    QTemporaryDir home;
    QTemporaryDir local;
    std::unique_ptr<SshServer> server;
    QString key;
    QString knownHosts;
    qint64 bigSize = 0;
    int smallCount = 0;
    int listCount = 0;
    QString error;

    QString remote(const QString &name) const { return server->dataFolder() + QLatin1Char('/') + name; }
};

Environment *env = nullptr;

bool writeRandom(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - written);
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

bool prepare() {
    env = new Environment;
    qputenv("HOME", QFile::encodeName(env->home.path()));
    env->server = std::make_unique<SshServer>();
    if (!env->server->start()) {
        env->error = env->server->reason();
        return false;
    }
    env->key = env->server->makeClientKey(QStringLiteral("bench"), QStringLiteral("ed25519"));
    env->knownHosts = env->home.filePath(QStringLiteral("openssh_known_hosts"));
    env->bigSize = qint64(envNumber("KESTRUNE_BENCH_BIG_MIB", 256)) * 1024 * 1024;
    env->smallCount = envNumber("KESTRUNE_BENCH_SMALL_FILES", 1000);
    env->listCount = envNumber("KESTRUNE_BENCH_LIST_ENTRIES", 10000);
    QDir data(env->server->dataFolder());
    data.mkpath(QStringLiteral("small"));
    data.mkpath(QStringLiteral("many"));
    data.mkpath(QStringLiteral("up"));
    QDir(env->local.path()).mkpath(QStringLiteral("small"));
    if (!writeRandom(env->remote(QStringLiteral("big.bin")), env->bigSize) ||
        !writeRandom(env->local.filePath(QStringLiteral("big.bin")), env->bigSize))
        return false;
    for (int i = 0; i < env->smallCount; ++i) {
        const QString name = QStringLiteral("small/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        if (!writeRandom(env->remote(name), 32 * 1024) || !writeRandom(env->local.filePath(name), 32 * 1024))
            return false;
    }
    for (int i = 0; i < env->listCount; ++i) {
        QFile f(env->remote(QStringLiteral("many/entry-%1").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

std::unique_ptr<SFTPSession> connectSession(int window) {
    TransferSite site(QUuid::createUuid(), {}, TransferProtocolKind::sftp, env->server->host(),
                      env->server->port(), env->server->userName(), TransferSite::AuthMethod::privateKey,
                      env->key, {});
    auto session = std::make_unique<SFTPSession>(site);
    session->setRequestsInFlight(window);
    session->connect(std::nullopt);
    return session;
}

// Runs OpenSSH's sftp with a batch file; false when it fails.
bool runOpenSsh(const QStringList &commands) {
    const QString batch = env->home.filePath(QStringLiteral("batch"));
    QFile file(batch);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    QProcess sftp;
    sftp.setStandardInputFile(QProcess::nullDevice());
    sftp.setStandardOutputFile(QProcess::nullDevice());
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
    return sftp.waitForFinished(-1) && sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}

void fail(benchmark::State &state, const QString &why) {
    state.SkipWithError(why.toStdString().c_str());
}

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
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

void BM_Download_OpenSSH(benchmark::State &state) {
    const QString local = env->local.filePath(QStringLiteral("down.bin"));
    for (auto _ : state)
        if (!runOpenSsh({"get " + env->remote(QStringLiteral("big.bin")) + " " + local}))
            return fail(state, QStringLiteral("sftp failed"));
    state.SetBytesProcessed(state.iterations() * env->bigSize);
}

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

QString smallName(int i) {
    return QStringLiteral("small/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
}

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
    state.SetBytesProcessed(state.iterations() * env->smallCount * 32 * 1024);
    state.SetItemsProcessed(state.iterations() * env->smallCount);
}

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

void BM_ConnectOnly_OpenSSH(benchmark::State &state) {
    for (auto _ : state)
        if (!runOpenSsh({"pwd"}))
            return fail(state, QStringLiteral("sftp failed"));
}

} // namespace

BENCHMARK(BM_ConnectOnly_Kestrune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConnectOnly_OpenSSH)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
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

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Log::shared().setSinks({}); // the sessions' log lines would drown the figures
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::cerr << "cannot prepare the benchmark: " << env->error.toStdString() << '\n';
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete env;
    return 0;
}
