// The real application started by a real account (made with useradd, with its own private group, as
// Debian makes them) in homes as people have them: it starts wherever only the account can change its
// folders, and where another account could, it refuses in words a person sees — a desktop notification
// on a bus of the test's own, the log file, the run history — never only on standard output.
#include "TempHome.h"

#include "Platform/DesktopEntry.h"
#include "Platform/XdgAutostartLoginItem.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

const QString kBinary = QStringLiteral(KESTRUNE_BINARY);
const QString kLocklessFs = QStringLiteral(KESTRUNE_LOCKLESS_FS);
constexpr long kFuseMagic = 0x65735546;

// Runs a program to its end within the time limit; its exit code, or -1.
int runToEnd(const QString &program, const QStringList &arguments, QString *output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// An account of its own for the test, with its private group; removed with the object.
class TestAccount {
public:
    TestAccount() {
        static int made = 0;
        name_ = QStringLiteral("kst%1x%2").arg(::getpid()).arg(++made);
        // useradd waits for nobody: another test may hold the account files a moment.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (runToEnd(QStringLiteral("useradd"),
                         {QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                          QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name_}) == 0)
                break;
            QThread::msleep(100);
        }
        if (const passwd *entry = ::getpwnam(name_.toUtf8().constData())) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        }
    }
    ~TestAccount() {
        if (!made())
            return;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (runToEnd(QStringLiteral("userdel"), {name_}) == 0)
                return;
            QThread::msleep(100);
        }
    }
    TestAccount(const TestAccount &) = delete;
    TestAccount &operator=(const TestAccount &) = delete;

    bool made() const { return uid_ != 0; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const QString &name() const { return name_; }

private:
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Keeps what a desktop would show.
class NoticeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList shown() const {
        QMutexLocker lock(&mutex_);
        return shown_;
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int) {
        QMutexLocker lock(&mutex_);
        shown_ << summary + QStringLiteral("\n") + body;
        return uint(shown_.size());
    }
    void CloseNotification(uint) {}

private:
    mutable QMutex mutex_;
    QStringList shown_;
};

// A session bus of the test's own that the test's account may join, with a notification server on it.
class NoticeBus {
public:
    bool start() {
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
)");
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i)
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return false;
        server_->moveToThread(&thread_);
        thread_.start();
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("kestrune-notices"));
        return bus.isConnected() &&
               bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NoticeBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrune-notices"));
        if (thread_.isRunning()) {
            NoticeServer *doomed = server_;
            QMetaObject::invokeMethod(
                server_, [doomed] { delete doomed; }, Qt::BlockingQueuedConnection);
            thread_.quit();
            thread_.wait(5000);
        } else {
            delete server_;
        }
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000))
            daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    const QString &address() const { return address_; }
    int count(const QString &text) const {
        int found = 0;
        for (const QString &notice : server_->shown())
            found += notice.contains(text) ? 1 : 0;
        return found;
    }
    // Waits (bounded) for a notice holding `text`.
    QString waitForNotice(const QString &text) const {
        for (int i = 0; i < 200; ++i) {
            for (const QString &notice : server_->shown()) {
                if (notice.contains(text))
                    return notice;
            }
            QThread::msleep(100);
        }
        return {};
    }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QThread thread_;
    NoticeServer *server_ = new NoticeServer;
};

// A FUSE mount of a folder that keeps no flock locks (and with `noLocksAtAll`, no byte-range locks).
class LocklessMount {
public:
    LocklessMount(const QString &backing, const QString &mountPoint, bool noLocksAtAll)
        : mountPoint_(mountPoint) {
        QStringList arguments{backing, mountPoint};
        if (noLocksAtAll)
            arguments << QStringLiteral("--no-byte-range-locks");
        daemon_.start(kLocklessFs, arguments);
        daemon_.waitForStarted(5000);
        for (int i = 0; i < 100 && !mounted(); ++i)
            QThread::msleep(50);
    }
    ~LocklessMount() {
        runToEnd(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint_});
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    bool mounted() const {
        struct statfs info {};
        return ::statfs(QFile::encodeName(mountPoint_).constData(), &info) == 0 && info.f_type == kFuseMagic;
    }

private:
    QString mountPoint_;
    QProcess daemon_;
};

QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Polls (bounded) until the file holds the text.
bool waitForText(const QString &path, const QString &text, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (readAll(path).contains(text))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void chownTree(const QString &path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return;
    for (const QString &name :
         QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        chownTree(path + QLatin1Char('/') + name, uid, gid);
}

void makeFolder(const QString &path, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class OrdinaryAccountStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make accounts";
        if (!account.made())
            GTEST_SKIP() << "useradd could not make an account";
        ASSERT_TRUE(bus.start()) << "no private session bus";
        ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
        runtime = scratch.filePath(QStringLiteral("runtime"));
        makeFolder(runtime, 0700);
        ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), account.uid(), account.gid()), 0);
    }

    // The application, or one of its commands, as the account, with `umask` and the home given.
    void prepare(QProcess &process, const QString &home, const QStringList &arguments, mode_t mask = 022) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("USER"), account.name());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QStringLiteral("/"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        const uid_t uid = account.uid();
        const gid_t gid = account.gid();
        process.setChildProcessModifier([uid, gid, mask] {
            ::umask(mask);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
        process.setProgram(kBinary);
        process.setArguments(arguments);
    }

    int runCommand(const QString &home, const QStringList &arguments, QString *output) {
        QProcess process;
        prepare(process, home, arguments);
        process.start();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        *output = QString::fromUtf8(process.readAll());
        return process.exitCode();
    }

    static void end(QProcess &process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    TestAccount account;
    NoticeBus bus;
    QTemporaryDir scratch;
    QString runtime;
};

// Homes as people have them, each with the real application as the account: it starts, holds its one
// lock (the role command refuses while it runs) and gives it back when it quits.
TEST_F(OrdinaryAccountStart, KestruneStartsForEveryOrdinaryAccount) {
    struct Case {
        const char *name;
        // Makes the home's folders (as root; they are the account's afterwards).
        std::function<void(const QString &home)> prepare;
        mode_t umask = 022;
        // Mounted over the home from a backing folder: 1 without flock, 2 without any lock.
        int lockless = 0;
        // The mode of a root's folder the home lies in, when not the usual one.
        mode_t parentMode = 0755;
    };
    const auto library = [](const QString &home) { return home + QStringLiteral("/Library"); };
    const Case cases[] = {
        {"umask 002 after the update from the previous version's folders",
         [&](const QString &home) {
             for (const char *folder : {"Library", "Library/Preferences", "Library/Application Support",
                                        "Library/Application Support/Kestrune"})
                 makeFolder(home + QLatin1Char('/') + QLatin1String(folder), 0775);
         },
         002},
        {"~/Library made under umask 002", [&](const QString &home) { makeFolder(library(home), 0775); },
         002},
        {"a 0775 home with a private group", [&](const QString &home) { makeFolder(home, 0775); }},
        {"~/Library a link to the account's own folder",
         [&](const QString &home) {
             makeFolder(home + QStringLiteral("/data/Library"), 0755);
             ASSERT_TRUE(QFile::link(home + QStringLiteral("/data/Library"), library(home)));
         }},
        {"a home without flock", [](const QString &) {}, 022, 1},
        {"a home that keeps no lock at all", [](const QString &) {}, 022, 2},
        {"a home beneath a folder others may only pass through", [](const QString &) {}, 022, 0, 0711},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString parent = scratch.filePath(QStringLiteral("homes-%1").arg(++index));
        makeFolder(parent, c.parentMode);
        const QString home = parent + QStringLiteral("/home");
        const QString backing = scratch.filePath(QStringLiteral("backing-%1").arg(index));
        makeFolder(c.lockless ? backing : home, 0700);
        c.prepare(c.lockless ? backing : home);
        chownTree(c.lockless ? backing : home, account.uid(), account.gid());
        std::unique_ptr<LocklessMount> mount;
        if (c.lockless) {
            makeFolder(home, 0755);
            mount = std::make_unique<LocklessMount>(backing, home, c.lockless == 2);
            ASSERT_TRUE(mount->mounted()) << "the lockless file system did not mount";
        }
        QProcess app;
        prepare(app, home, {}, c.umask);
        app.start();
        ASSERT_TRUE(app.waitForStarted(10000));
        const QString log = home + QStringLiteral("/Library/Logs/Quor/Kestrune.log");
        const bool started = waitForText(log, QStringLiteral("[app] role: "));
        EXPECT_TRUE(started) << "it did not start: " << app.readAll().toStdString()
                             << readAll(log).toStdString();
        if (!started) {
            end(app);
            continue;
        }
        EXPECT_EQ(app.state(), QProcess::Running);
        QString said;
        EXPECT_EQ(runCommand(home,
                             {QStringLiteral("--set-default"), QStringLiteral("deleteAfterDays"),
                              QStringLiteral("30")},
                             &said),
                  1)
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("quit it first"))) << said.toStdString();
        // Without flock the open file's lock holds in the home; without any lock, one in the runtime folder.
        if (c.lockless) {
            EXPECT_EQ(QDir(runtime).entryList({QStringLiteral("kestrune-*.lock")}, QDir::Files).isEmpty(),
                      c.lockless == 1);
        }
        end(app);
        EXPECT_EQ(runCommand(home,
                             {QStringLiteral("--set-default"), QStringLiteral("deleteAfterDays"),
                              QStringLiteral("30")},
                             &said),
                  0)
            << said.toStdString();
    }
}

// Where another account could change the way to the lock, nothing starts, and the refusal is said in a
// notification and the log; the daily job's refusal goes into the run history where that is the
// account's own — and so does the login entry's — and a person's start shows it in a window (the copy
// waits there until it is closed).
TEST_F(OrdinaryAccountStart, WhatAnotherAccountCouldChangeIsRefusedWhereAPersonSeesIt) {
    struct Case {
        const char *name;
        std::function<void(const QString &home)> prepare;
        QString path;
        QString says;
        bool inHistory = false;
    };
    const QString support = QStringLiteral("/Library/Application Support");
    const QString kestrune = support + QStringLiteral("/Kestrune");
    const QString instance = kestrune + QStringLiteral("/instance");
    const auto shared = [](const QString &path, mode_t mode) {
        makeFolder(path, mode);
        // "users" is no account's own group.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), ::geteuid(), 100), 0);
    };
    const Case cases[] = {
        {"a folder others can write in", [&](const QString &home) { makeFolder(home + kestrune, 0777); },
         kestrune, QStringLiteral("others can write in it")},
        {"a folder a shared group can write in", [&](const QString &home) { shared(home + support, 0775); },
         support, QStringLiteral("others can write in it")},
        {"a link of another account",
         [&](const QString &home) {
             makeFolder(home + QStringLiteral("/elsewhere"), 0700);
             makeFolder(home + support, 0755);
             ASSERT_TRUE(QFile::link(home + QStringLiteral("/elsewhere"), home + kestrune));
         },
         kestrune, QStringLiteral("it is a link of another account")},
        {"the lock's folder open to a shared group",
         [&](const QString &home) { shared(home + instance, 0750); }, instance,
         QStringLiteral("others can enter it"), true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString home = scratch.filePath(QStringLiteral("refused-%1").arg(++index));
        makeFolder(home, 0700);
        makeFolder(home + QStringLiteral("/Library/Logs/Quor"), 0700);
        c.prepare(home);
        chownTree(home, account.uid(), account.gid());
        // What another account owns stays its own.
        if (QString::fromLatin1(c.name).contains(QStringLiteral("shared group"))) {
            ASSERT_EQ(::chown(QFile::encodeName(home + c.path).constData(), account.uid(), 100), 0);
        }
        if (QString::fromLatin1(c.name).contains(QStringLiteral("link"))) {
            ASSERT_EQ(::lchown(QFile::encodeName(home + c.path).constData(), 65534, 65534), 0);
        }

        QString said;
        EXPECT_EQ(runCommand(home, {QStringLiteral("kestrune://run?trigger=schedule")}, &said), 1)
            << said.toStdString();
        const QString words = home + c.path + QStringLiteral(": ") + c.says;
        const QString notice = bus.waitForNotice(words);
        EXPECT_TRUE(notice.startsWith(QStringLiteral("Kestrune did not start\n"))) << notice.toStdString();
        EXPECT_TRUE(waitForText(
            home + QStringLiteral("/Library/Logs/Quor/Kestrune.log"),
            QStringLiteral(
                "[app] Kestrune did not start — It can't tell whether another copy of it is running: ") +
                words))
            << said.toStdString();
        const QString history = readAll(home + kestrune + QStringLiteral("/history.json"));
        EXPECT_EQ(history.contains(words), c.inHistory) << history.toStdString();
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/Library/Preferences/com.orlenza.Kestrune.plist")))
            << "a refused copy wrote settings";
    }
    // A Remote Station's daily send and the login entry's start, as they run: each refusal is a line of
    // the run history (by its trigger), which the next window reads; the settings stay as they were.
    {
        const QString home = scratch.filePath(QStringLiteral("refused-4"));
        const QString settings = home + QStringLiteral("/Library/Preferences/com.orlenza.Kestrune.plist");
        makeFolder(home + QStringLiteral("/Library/Preferences"), 0700);
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>stationRole</key><string>remoteStation</string></dict></plist>
)");
        file.close();
        chownTree(home + QStringLiteral("/Library/Preferences"), account.uid(), account.gid());
        const QString before = readAll(settings);
        const QString words = home + instance + QStringLiteral(": others can enter it");
        const QString history = home + kestrune + QStringLiteral("/history.json");
        const QStringList loginEntry = *DesktopEntry::splitExec(
            *DesktopEntry::value(XdgAutostartLoginItem::entryText(kBinary), QStringLiteral("Exec")));
        for (const auto &[trigger, commandLine] :
             {std::pair{QStringLiteral("schedule"),
                        QStringList{kBinary, QStringLiteral("kestrune://run?trigger=schedule")}},
              std::pair{QStringLiteral("login"), loginEntry}}) {
            SCOPED_TRACE(trigger.toStdString());
            QFile::remove(history);
            QProcess app;
            prepare(app, home, commandLine.mid(1));
            app.setProgram(commandLine.first());
            app.start();
            ASSERT_TRUE(app.waitForStarted(10000));
            const bool recorded = waitForText(history, QStringLiteral("\"trigger\": \"") + trigger);
            EXPECT_TRUE(recorded) << app.readAll().toStdString();
            EXPECT_TRUE(readAll(history).contains(
                QStringLiteral("did not start — ") +
                QStringLiteral("It can't tell whether another copy of it is running: ") + words))
                << readAll(history).toStdString();
            end(app);
            EXPECT_EQ(readAll(settings), before) << "a refused copy wrote settings";
        }
    }
    // A person's start: the same words, and a window that waits for the person, where the daily job's
    // start ended at once.
    const QString home = scratch.filePath(QStringLiteral("refused-1"));
    const QString words = home + cases[0].path + QStringLiteral(": ") + cases[0].says;
    const int before = bus.count(words);
    QProcess app;
    prepare(app, home, {});
    app.start();
    ASSERT_TRUE(app.waitForStarted(10000));
    for (int i = 0; i < 300 && bus.count(words) == before; ++i)
        QThread::msleep(100);
    EXPECT_EQ(bus.count(words), before + 1);
    EXPECT_FALSE(app.waitForFinished(5000))
        << "no window waited for the person: " << app.readAll().toStdString();
    end(app);
}

} // namespace

#include "OrdinaryAccountStartTest.moc"
