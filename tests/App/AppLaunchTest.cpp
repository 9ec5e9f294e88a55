// Starts the real executable, headless, with an empty HOME and checks what a person would see on disk.
#include "TempHome.h"

#include "Platform/PropertyList.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

QString logPath(const TempHome &home) {
    return home.filePath(QStringLiteral("Library/Logs/Quor/Kestrune.log"));
}

// Polls for at most `seconds` until the file holds text matching `pattern`.
QString waitForLogLine(const QString &path, const QRegularExpression &pattern, int seconds = 20) {
    // Ten tries a second, so the default of 20 seconds gives 200. The file is opened afresh each
    // time, and one that does not exist yet simply counts as no match. The result is the whole
    // text of the log, so callers can check other lines in it; an empty string means the time ran
    // out.
    for (int i = 0; i < seconds * 10; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            if (pattern.match(text).hasMatch())
                return text;
        }
        QThread::msleep(100);
    }
    return {};
}

// Holds one copy of the program, started headless in the temporary HOME and stopped after the
// test. start() returns as soon as the process exists, so a test must wait for a log line before
// it relies on anything the program does. SetDefault builds on this to run the command-line tool
// beside that copy.
class Launch : public TempHomeTest {
protected:
    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KESTRUNE_BINARY));
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    // Asks with SIGTERM and turns to SIGKILL after five seconds. A test that has already ended the
    // process itself passes straight through.
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QProcess process;
};

TEST_F(Launch, writesTheBannerToAPrivateRotatingLogFile) {
    start();
    // MultilineOption lets ^ match at the start of a line; without it the banner would be found
    // only at the very beginning of the file.
    const QRegularExpression banner(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[I\] \[app\] ═══  Kestrune )"),
        QRegularExpression::MultilineOption);
    const QString text = waitForLogLine(logPath(home), banner);
    ASSERT_FALSE(text.isEmpty()) << "no launch banner in " << logPath(home).toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the application quit on its own";

    const QFileInfo folder(home.filePath(QStringLiteral("Library/Logs/Quor")));
    // The mask keeps the two read bits for group and others, and comparing with an empty set
    // demands that both are off: mode 0700 passes, 0750 does not.
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QFileInfo file(logPath(home));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(Launch, logsWhyItStartedAndWhoAskedItToQuit) {
    start();
    const QRegularExpression started(QStringLiteral(R"(\[I\] \[app\] started normally )"));
    ASSERT_FALSE(waitForLogLine(logPath(home), started).isEmpty());

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process that SIGTERM kills outright is reported as CrashExit. NormalExit therefore shows
    // that the program caught the signal and left through its own exit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "SIGTERM should end in an orderly quit";
    const QRegularExpression quit(QStringLiteral(R"(\[I\] \[app\] quit by \S+)"));
    EXPECT_FALSE(waitForLogLine(logPath(home), quit, 5).isEmpty());
}

// The banner on standard output is the proof that logging has begun. Only after that does a
// missing log file mean that the setting was obeyed and not that the program was slow.
TEST_F(Launch, writesNoLogFileWhenSaveLogsIsOff) {
    QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
    QFile prefs(home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist")));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>saveLogs</key><false/></dict></plist>
)");
    // Closing flushes the buffered text, so the settings are complete on disk before the program
    // starts.
    prefs.close();

    start();
    process.setReadChannel(QProcess::StandardOutput);
    bool sawBanner = false;
    QByteArray out;
    // Up to 100 waits of 200 ms, about 20 seconds. The output is gathered in `out` because the
    // banner may arrive split over two reads.
    for (int i = 0; i < 100 && !sawBanner; ++i) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
        sawBanner = out.contains("═══  Kestrune");
    }
    ASSERT_TRUE(sawBanner) << "no banner on standard output: " << out.toStdString();
    EXPECT_FALSE(QFile::exists(logPath(home)));
}

// The README's one command that makes a computer a Remote Station, run as it stands (with the built
// program) and without a display: with no settings file, with an empty one and with one the
// application wrote, it leaves "stationRole" at "remoteStation" and every other setting as it was.
// The README also says what pairing needs.
TEST(ReadmeRemoteStation, TheOneCommandStoresTheRoleAndKeepsTheRest) {
    QFile readme(QStringLiteral(KESTRUNE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The four leading spaces pick the indented command line in the README and pass over mentions
    // within a sentence. If several lines match, the last one counts.
    const QString marker = QStringLiteral("    kestrune --set-default ");
    QStringList command;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(marker))
            command = line.mid(marker.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // The words after the marker must be exactly the key and the value, since they are passed on
    // to the program unchanged.
    ASSERT_EQ(command.size(), 2) << "the README gives the command";
    EXPECT_FALSE(text.contains(QStringLiteral("sed -i"))) << "no file is edited by hand";
    // simplified() turns line breaks and runs of spaces into single spaces, so the phrases are
    // found wherever the README wraps its lines.
    const QString unwrapped = text.simplified();
    EXPECT_TRUE(unwrapped.contains(QStringLiteral("the Avahi daemon must run on both computers")));
    EXPECT_TRUE(unwrapped.contains(QStringLiteral("`scripts/install-deps.sh` installs `avahi-daemon`")));

    // A mix of text, a boolean, a list with a dictionary in it and an empty dictionary, to show
    // that the rewrite keeps values of different kinds and not just strings.
    const QVariantMap written{
        {QStringLiteral("stationRole"), QStringLiteral("backupStation")},
        {QStringLiteral("startWindow"), QStringLiteral("small")},
        {QStringLiteral("showWindowAtLaunch"), false},
        {QStringLiteral("slots"),
         QVariantList{QVariantMap{{QStringLiteral("path"), QStringLiteral("/srv/a")}}}},
        {QStringLiteral("remoteStation.settings"), QVariantMap()},
    };
    // nullopt stands for no file at all, which is a different case from a file that holds an empty
    // dictionary.
    for (const std::optional<QVariantMap> &before :
         {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap()), std::optional(written)}) {
        SCOPED_TRACE(before ? PropertyList::toXml(*before).toStdString() : std::string("no file"));
        // Declared inside the loop, so the settings file of one case is not there for the next.
        TempHome home;
        const QString path = home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist"));
        if (before) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(PropertyList::toXml(*before));
        }
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes as well as the display variables; if it were inherited as
        // "offscreen", a command that needs a display could still pass.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(KESTRUNE_BINARY), QStringList{QStringLiteral("--set-default")} + command);
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<QVariantMap> after = PropertyList::parse(file.readAll());
        ASSERT_TRUE(after.has_value());
        // The whole map is compared, so a key that was dropped, added or changed fails the test.
        // With no file before, the role alone is expected; in the last case "backupStation" must
        // have become "remoteStation" and the other four entries must be unchanged.
        QVariantMap expected = before.value_or(QVariantMap());
        expected.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
        EXPECT_EQ(*after, expected);
        // In two of the cases the test itself made the file with default permissions, so the
        // command must leave it private even where it was not so before.
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions());
    }
}

// `kestrune --set-default`: a value set with it is what the next start reads (the role: the program
// comes up as a Remote Station), and it never opens a window or leaves the settings half written.
class SetDefault : public Launch {
protected:
    // Runs `kestrune <arguments>` to its end, without a display; its exit status.
    // `runtime`: the XDG_RUNTIME_DIR it sees; unset when empty, the test's own when absent.
    int runTool(const QStringList &arguments, const std::optional<QString> &runtime = std::nullopt) {
        // Uses a process of its own, so it can run while `process` holds the running copy.
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (runtime && runtime->isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else if (runtime)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), *runtime);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(KESTRUNE_BINARY), arguments);
        // A command that opened a window or an alert would hang here. It is killed and reported,
        // and the -1 differs from the codes 0, 1 and 2 that the tests expect.
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            ADD_FAILURE() << "kestrune " << arguments.join(' ').toStdString() << " did not end";
            return -1;
        }
        // Replaced by each run that ends, so checks on the output must come before the next
        // runTool(). A run that timed out leaves the texts of the one before.
        toolOut = QString::fromUtf8(tool.readAllStandardOutput());
        toolErr = QString::fromUtf8(tool.readAllStandardError());
        // exitCode() means something only after a normal exit, so a crash is turned into -1 and
        // cannot pass for a success or a refusal.
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    QString settingsPath() const {
        return home.filePath(QStringLiteral("Library/Preferences/com.orlenza.Kestrune.plist"));
    }
    // A file that cannot be opened reads as empty, so a check that some text is absent also holds
    // when there is no settings file.
    QByteArray settingsBytes() const {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString toolOut;
    QString toolErr;
};

TEST_F(SetDefault, SetsTheRoleAndTheNextStartIsARemoteStation) {
    ASSERT_EQ(runTool({QStringLiteral("--set-default"), QStringLiteral("stationRole"),
                       QStringLiteral("remoteStation")}),
              0)
        << toolErr.toStdString();
    EXPECT_TRUE(toolOut.contains(QStringLiteral("next start"))) << toolOut.toStdString();
    // This has to come before start(), which creates that very log file.
    EXPECT_FALSE(QFile::exists(logPath(home))) << "the tool started no application";

    start();
    // The pattern matches whichever role is logged, and the exact role is checked afterwards. A
    // wrong role then fails at once with the log in the message, not after 20 seconds with nothing
    // to show.
    const QString text =
        waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")));
    ASSERT_FALSE(text.isEmpty()) << "no role line in " << logPath(home).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[I] [app] role: Remote Station"))) << text.toStdString();
}

TEST_F(SetDefault, RefusesAMissingKeyOrValueAndARunningCopyAndLeavesTheSettingsAlone) {
    const QByteArray before = PropertyList::toXml({{QStringLiteral("startWindow"), QStringLiteral("small")}});
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    {
        // The inner block closes the file, so its content is on disk before the tool looks at it.
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // No key, no value, an empty key and one word too many. These are errors in how the command is
    // written and exit with 2; the refusal because of a running copy further down exits with 1.
    const QList<QStringList> wrong = {
        {QStringLiteral("--set-default")},
        {QStringLiteral("--set-default"), QStringLiteral("stationRole")},
        {QStringLiteral("--set-default"), QString(), QStringLiteral("remoteStation")},
        {QStringLiteral("--set-default"), QStringLiteral("stationRole"), QStringLiteral("remoteStation"),
         QStringLiteral("extra")},
    };
    for (const QStringList &arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(runTool(arguments), 2);
        EXPECT_TRUE(toolErr.contains(QStringLiteral("needs a key and a value"))) << toolErr.toStdString();
        // Compares the bytes and not the parsed values, so rewriting the file with the same
        // settings would fail as well.
        EXPECT_EQ(settingsBytes(), before);
    }

    EXPECT_EQ(runTool({QStringLiteral("--help")}), 0);
    EXPECT_TRUE(toolOut.contains(QStringLiteral("--set-default <key> <value>")));
    EXPECT_TRUE(toolOut.contains(QStringLiteral("next start"))) << toolOut.toStdString();

    // A running copy keeps the settings in memory and would write them back over the value.
    start();
    // Without this wait the tool could run before the copy is far enough along to be noticed, and
    // would then store the value.
    ASSERT_FALSE(waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")))
                     .isEmpty());
    EXPECT_EQ(runTool({QStringLiteral("--set-default"), QStringLiteral("stationRole"),
                       QStringLiteral("remoteStation")}),
              1);
    EXPECT_TRUE(toolErr.contains(QStringLiteral("quit it first"))) << toolErr.toStdString();
    // The running copy may still be writing its first-start defaults; the value refused is not among them.
    EXPECT_FALSE(settingsBytes().contains("remoteStation"));
    EXPECT_EQ(process.state(), QProcess::Running);
}

// Whether a copy runs is one answer in every environment the command may be run from (a terminal
// after su or ssh has no XDG_RUNTIME_DIR, another session another one): it refuses each time, the
// running copy's role stays, and so does the next start's.
TEST_F(SetDefault, TheRoleCommandHoldsWhileKestruneRunsWhateverTheEnvironment) {
    start();
    ASSERT_FALSE(waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")))
                     .isEmpty());
    QTemporaryDir otherRuntime;
    // Mode 0700, as the XDG Base Directory specification demands of a runtime folder, so the
    // folder is not turned down for its permissions.
    ASSERT_TRUE(QFile::setPermissions(otherRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
    // In the order runTool() reads them: nullopt inherits the test's own variable, an empty string
    // removes it, and a path replaces it.
    const std::optional<QString> environments[] = {std::nullopt, QString(), otherRuntime.path()};
    for (const std::optional<QString> &runtime : environments) {
        SCOPED_TRACE(runtime ? (runtime->isEmpty() ? "no XDG_RUNTIME_DIR" : "another runtime folder")
                             : "the application's own runtime folder");
        EXPECT_EQ(runTool({QStringLiteral("--set-default"), QStringLiteral("stationRole"),
                           QStringLiteral("remoteStation")},
                          runtime),
                  1);
        EXPECT_TRUE(toolErr.contains(QStringLiteral("quit it first"))) << toolErr.toStdString();
        EXPECT_FALSE(settingsBytes().contains("remoteStation"));
    }
    // Nor does a second copy start beside the first from there.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a working platform plugin the lack of a display cannot be what ends this copy; the exit
    // code and the message must come from finding the first one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTRUNE_BINARY), QStringList{});
    ASSERT_TRUE(second.waitForFinished(20000)) << "a second copy went on running";
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardOutput().contains("already runs for this user"));
    EXPECT_EQ(process.state(), QProcess::Running);

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    // The old log already has a role line. Left in place, it would satisfy waitForLogLine() before
    // the new start has written its own.
    QFile::remove(logPath(home));
    start();
    const QString text =
        waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")));
    // This start reads the settings from disk, so it shows that none of the three refused commands
    // left the role behind for later.
    EXPECT_TRUE(text.contains(QStringLiteral("[I] [app] role: Backup Station"))) << text.toStdString();
    EXPECT_TRUE(settingsBytes().contains("backupStation"));
}

// The mark an earlier copy took was a name anyone could compute and take first. Another account
// holds that name here before the copy starts: still the role command refuses from every
// environment, a second copy hands its run over and ends, and one that cannot reach the running copy
// ends too.
TEST_F(SetDefault, ACopyRunsWhateverAnotherAccountBinds) {
    // Giving up root for another uid in the child needs root to begin with, so the test is skipped
    // for an ordinary user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    // A SHA-256 digest is 64 hex digits, of which the first 32 are used. canonicalPath() resolves
    // symbolic links, so two spellings of the same HOME give the same name.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(QDir(home.path()).canonicalPath()),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(32);
    // With the effective uid 0 this is "kestrune/0/" and 32 hex digits, 43 bytes in all. It is
    // built before the fork, so the child has nothing to allocate.
    const QByteArray name = "kestrune/" + QByteArray::number(::geteuid()) + '/' + digest;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name goes in from index 1 and the first byte stays zero. On Linux that makes it an
    // abstract socket name, which has no file and no file permissions.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    // For an abstract name the length decides where it ends, and zero bytes after it would be part
    // of it. So the length covers the family field, the leading zero and the 43 bytes, not the
    // whole structure.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    // `ready` carries the child's one-letter outcome to the test; `release` keeps the child, and
    // so the name, in place until the test is done.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here. 'u' when the uid could not be dropped, 'b' when the name could not
        // be taken, 'y' when it is held.
        char outcome = 'u';
        // The group goes first, because after setuid() the process no longer has the right to
        // change it. getuid() then confirms that the change took effect.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 && ::getuid() == 65534) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            outcome = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
                              ::listen(fd, 16) == 0
                          ? 'y'
                          : 'b';
        }
        (void)::write(ready[1], &outcome, 1);
        // Blocks until the test writes its byte. The socket closes when the child exits, so
        // leaving earlier would free the name.
        char done = 0;
        (void)::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // A failed ASSERT returns from the test, and the guard runs on that way out too. The byte must
    // be written before waitpid(), since the child does not exit until it arrives.
    const auto endChild = qScopeGuard([&] {
        (void)::write(release[1], "x", 1);
        ::close(release[1]);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    });
    char held = 0;
    pollfd in{ready[0], POLLIN, 0};
    // The time limit turns a child that reports nothing into a failed test; read() alone would
    // wait for it without end.
    ASSERT_EQ(::poll(&in, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y') << "the other account could not take the name";

    // Started only once the name is known to be held, since the case under test is that the other
    // account came first.
    start();
    ASSERT_FALSE(waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")))
                     .isEmpty());
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(QFile::setPermissions(otherRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
    const std::optional<QString> environments[] = {std::nullopt, QString(), otherRuntime.path()};
    for (const std::optional<QString> &runtime : environments) {
        SCOPED_TRACE(runtime ? (runtime->isEmpty() ? "no XDG_RUNTIME_DIR" : "another runtime folder")
                             : "the application's own runtime folder");
        EXPECT_EQ(runTool({QStringLiteral("--set-default"), QStringLiteral("stationRole"),
                           QStringLiteral("remoteStation")},
                          runtime),
                  1);
        EXPECT_TRUE(toolErr.contains(QStringLiteral("quit it first"))) << toolErr.toStdString();
        EXPECT_FALSE(settingsBytes().contains("remoteStation"));
    }

    // A second copy hands its run over and ends; the running copy receives it.
    const QString url = QStringLiteral("kestrune://run?trigger=manual");
    EXPECT_EQ(runTool({url}), 0) << toolOut.toStdString();
    EXPECT_TRUE(toolOut.contains(QStringLiteral("handed ") + url + QStringLiteral(" to the running copy")))
        << toolOut.toStdString();
    // The question mark is escaped because it is a quantifier in a regular expression. This checks
    // the receiving side; the lines above checked what the sender reported.
    EXPECT_FALSE(waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(
                                                   R"(\[backup\] received kestrune://run\?trigger=manual)")))
                     .isEmpty());
    // One that sees another runtime folder cannot reach it, and ends all the same.
    EXPECT_EQ(runTool({url}, otherRuntime.path()), 1) << toolOut.toStdString();
    EXPECT_TRUE(toolOut.contains(QStringLiteral("already runs for this user"))) << toolOut.toStdString();
    EXPECT_FALSE(QFile::exists(otherRuntime.filePath(QStringLiteral("kestrune.sock"))))
        << "the second copy listened beside the first";
    EXPECT_EQ(process.state(), QProcess::Running);
}

// Only the keys it knows, each only to what it takes; on a refusal nothing at all is written. A role
// set on a new computer gets its first start: a Remote Station made so opens at login.
TEST_F(SetDefault, TheRoleCommandRefusesWhatItDoesNotKnowAndARoleSetFirstOpensAtLogin) {
    // One refusal: the key and value handed to the command, and the text its error output must
    // contain.
    struct Case {
        QString key;
        QString value;
        QString says;
    };
    // %1 takes the value just as it was given, so the message must quote it untrimmed and with its
    // case unchanged.
    const QString roles = QStringLiteral("stationRole takes backupStation or remoteStation, not \"%1\"");
    const QString days = QStringLiteral("deleteAfterDays takes a whole number from 1 to 3650, not \"%1\"");
    // Keys and values are matched exactly: a different case, a shortened word and a leading space
    // are all refused. The numbers cover text, an empty value, 0 just below the range, a negative,
    // a fraction, and twenty digits, which do not fit in 64 bits.
    const Case cases[] = {
        {QStringLiteral("StationRole"), QStringLiteral("remoteStation"),
         QStringLiteral("\"StationRole\" is not a key --set-default sets")},
        {QStringLiteral("scheduleEnabled"), QStringLiteral("true"),
         QStringLiteral("\"scheduleEnabled\" is not a key --set-default sets")},
        {QStringLiteral("stationRole"), QStringLiteral("RemoteStation"),
         roles.arg(QStringLiteral("RemoteStation"))},
        {QStringLiteral("stationRole"), QStringLiteral("remote"), roles.arg(QStringLiteral("remote"))},
        {QStringLiteral("stationRole"), QString(), roles.arg(QString())},
        {QStringLiteral("stationRole"), QStringLiteral(" remoteStation"),
         roles.arg(QStringLiteral(" remoteStation"))},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("banana"), days.arg(QStringLiteral("banana"))},
        {QStringLiteral("deleteAfterDays"), QString(), days.arg(QString())},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("0"), days.arg(QStringLiteral("0"))},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("-3"), days.arg(QStringLiteral("-3"))},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("14.5"), days.arg(QStringLiteral("14.5"))},
        {QStringLiteral("deleteAfterDays"), QStringLiteral("99999999999999999999"),
         days.arg(QStringLiteral("99999999999999999999"))},
        {QStringLiteral("saveLogs"), QStringLiteral("yes"),
         QStringLiteral("saveLogs takes true or false, not \"yes\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.key + QLatin1Char(' ') + c.value).toStdString());
        EXPECT_EQ(runTool({QStringLiteral("--set-default"), c.key, c.value}), 2);
        EXPECT_TRUE(toolErr.contains(c.says)) << toolErr.toStdString();
        EXPECT_TRUE(toolErr.contains(QStringLiteral("nothing was stored"))) << toolErr.toStdString();
        // Holds because the HOME is new and nothing has been stored yet, so the commands that
        // succeed must come after this loop.
        EXPECT_FALSE(QFile::exists(settingsPath()));
    }
    // An unknown key is answered with the list of what the command takes.
    runTool(
        {QStringLiteral("--set-default"), QStringLiteral("StationRole"), QStringLiteral("remoteStation")});
    EXPECT_TRUE(toolErr.contains(QStringLiteral("    stationRole: backupStation or remoteStation")));
    EXPECT_TRUE(toolErr.contains(QStringLiteral("    deleteAfterDays: a whole number from 1 to 3650")));

    // Numbers are stored as numbers, the role as its text.
    ASSERT_EQ(
        runTool({QStringLiteral("--set-default"), QStringLiteral("deleteAfterDays"), QStringLiteral("30")}),
        0)
        << toolErr.toStdString();
    ASSERT_EQ(runTool({QStringLiteral("--set-default"), QStringLiteral("stationRole"),
                       QStringLiteral("remoteStation")}),
              0)
        << toolErr.toStdString();
    const std::optional<QVariantMap> stored = PropertyList::parse(settingsBytes());
    ASSERT_TRUE(stored.has_value());
    // Comparing the whole map also shows that the second command kept what the first one had
    // stored.
    EXPECT_EQ(*stored, (QVariantMap{{QStringLiteral("deleteAfterDays"), qint64(30)},
                                    {QStringLiteral("stationRole"), QStringLiteral("remoteStation")}}));

    start();
    // Waits for the "first start: " line and then looks for the role in the same text, so the role
    // must have been logged by that time.
    const QString text = waitForLogLine(logPath(home), QRegularExpression(QStringLiteral("first start: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("[I] [app] role: Remote Station (set before the first start)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("first start: factory defaults — open at login on")))
        << text.toStdString();
    // Desktop sessions start the entries in this folder at login, so the file is the effect behind
    // the log line checked above.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/autostart/kestrune.desktop"))));
}

// A stored role no start understands is said so in the log, and the start takes a Backup Station.
TEST_F(SetDefault, AStoredRoleThatIsNoRoleIsLoggedAsNotUnderstood) {
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written straight into the file, because --set-default refuses this spelling, as the
        // cases in the test above show.
        file.write(PropertyList::toXml({{QStringLiteral("stationRole"), QStringLiteral("RemoteStation")}}));
    }
    start();
    // Waits for the ordinary [I] role line, while the check below looks for an [E] line in the
    // text returned. The error must therefore be in the log by the time the role is announced.
    const QString text =
        waitForLogLine(logPath(home), QRegularExpression(QStringLiteral(R"(\[I\] \[app\] role: )")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("[E] [app] role: the stored stationRole \"RemoteStation\" is not "
                                     "understood (it takes backupStation or remoteStation)")))
        << text.toStdString();
}

} // namespace
