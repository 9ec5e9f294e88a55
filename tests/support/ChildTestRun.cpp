/*
 * Starts the test binary again, limited to the running gtest test, in a process whose capabilities
 * or mounts differ, and turns that child's exit code and output into expectations of the parent's
 * test. Each such run sets its own environment variable in the child; the same function called
 * there finds it and returns false, so the test body runs in the child instead of starting another
 * one. For the two mount-based runs a marker file in the mounted folder shows that the mount took
 * place, and the write to the system's known_hosts depends on both signs.
 */
#include "ChildTestRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Each name is set to "1" in the child of one kind of run. Only its presence is tested, and
// without it the child would start a child of its own without end.
const char *const kWithoutOverride = "KESTRUNE_TEST_WITHOUT_FILE_OVERRIDE";
const char *const kPrivateSystemSSH = "KESTRUNE_TEST_PRIVATE_SYSTEM_SSH";
const char *const kPrivateAccountHome = "KESTRUNE_TEST_PRIVATE_ACCOUNT_HOME";
const QString kSystemSSH = QStringLiteral("/etc/ssh");
// Stands in the private copy only: a test checks it before it writes into /etc/ssh.
const QString kCopyMarker = QStringLiteral("kestrune-test-private-copy");

// Must be called while a test runs, since gtest has no current test otherwise. Test "Copy" of
// suite "Sync" gives "--gtest_filter=Sync.Copy", which selects that one test.
QString currentTestFilter() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("--gtest_filter=") + QString::fromLatin1(test->test_suite_name()) +
           QLatin1Char('.') + QString::fromLatin1(test->name());
}

// Runs the child to its end (at most about seven minutes) and records its verdict in this test.
void runChild(const QString &program, const QStringList &arguments, const char *marker) {
    // The child inherits the whole environment plus the marker. Merged channels put stderr in the
    // output that a failure prints.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    // Waits up to 400 seconds, then up to 5 more after the kill, so that the process is reaped
    // before its output is read.
    const bool ended = child.waitForFinished(400000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    EXPECT_TRUE(ended) << "the child did not end";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough: gtest also exits with 0 when the filter matches no test, so
    // the output must say that one passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace

// Returns false both for an ordinary user, who has no override to lose, and inside the child.
bool ChildTestRun::ranWithoutFileOverride() {
    if (::geteuid() != 0 || qEnvironmentVariableIsSet(kWithoutOverride))
        return false;
    // On exec, root regains what is in its inheritable or its bounding set, so the inheritable set
    // is emptied as well as the two capabilities dropped from the bounding set.
    runChild(QStringLiteral("/usr/bin/setpriv"),
             {QStringLiteral("--inh-caps=-all"),
              QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--"),
              QCoreApplication::applicationFilePath(), currentTestFilter()},
             kWithoutOverride);
    return true;
}

std::optional<QString> ChildTestRun::privateSystemSSHUnavailable() {
    // The child already has its private mount, so there is nothing left to probe.
    if (qEnvironmentVariableIsSet(kPrivateSystemSSH))
        return std::nullopt;
    if (::geteuid() != 0)
        return QStringLiteral(
            "the tests do not run as root, and only root can give a child a private /etc/ssh");
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable() ||
        !QFileInfo(QStringLiteral("/bin/mount")).isExecutable())
        return QStringLiteral("unshare or mount is missing");
    // A container may withhold mount namespaces even from root: a bind mount in one of its own says.
    QProcess probe;
    // Binds /etc/ssh onto itself in a throwaway namespace: this needs the same rights as the real
    // run but changes no content, and the mount ends with the process.
    probe.start(QStringLiteral("/usr/bin/unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("--"), QStringLiteral("/bin/mount"), QStringLiteral("--bind"), kSystemSSH,
                 kSystemSSH});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        // The wait may have run out with the probe still going; its stderr then becomes part of
        // the reason returned.
        probe.kill();
        return QStringLiteral("no mount namespace of its own can be made here: ") +
               QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    }
    return std::nullopt;
}

bool ChildTestRun::ranWithPrivateSystemSSH() {
    if (qEnvironmentVariableIsSet(kPrivateSystemSSH))
        return false;
    // Removed when this function returns, which is after the child has ended, because runChild
    // waits for it.
    QTemporaryDir copy;
    EXPECT_TRUE(copy.isValid());
    QProcess cp;
    // The trailing "/." copies the folder's content, hidden files included, straight into the
    // temporary folder rather than into a subfolder, and -a keeps modes and owners.
    cp.start(QStringLiteral("/bin/cp"),
             {QStringLiteral("-a"), kSystemSSH + QStringLiteral("/."), copy.path()});
    EXPECT_TRUE(cp.waitForFinished(30000) && cp.exitCode() == 0) << cp.readAllStandardError().toStdString();
    QFile marker(copy.filePath(kCopyMarker));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The bind mount lives and dies with the child's own mount namespace; the computer's /etc/ssh is
    // never changed.
    runChild(QStringLiteral("/usr/bin/unshare"),
             {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
              QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("/bin/mount --bind \"$1\" /etc/ssh && shift && exec \"$@\""),
              QStringLiteral("sh"), copy.path(), QCoreApplication::applicationFilePath(),
              currentTestFilter()},
             kPrivateSystemSSH);
    return true;
}

// The variable alone could be inherited or set by hand; the marker file shows that the copy is
// really mounted.
bool ChildTestRun::inPrivateSystemSSH() {
    return qEnvironmentVariableIsSet(kPrivateSystemSSH) &&
           QFileInfo::exists(kSystemSSH + QLatin1Char('/') + kCopyMarker);
}

bool ChildTestRun::writeSystemKnownHosts(const QByteArray &content) {
    // This check must stay ahead of the open, which truncates the file at once.
    if (!inPrivateSystemSSH())
        return false;
    QFile file(kSystemSSH + QStringLiteral("/ssh_known_hosts"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QString ChildTestRun::accountHome() {
    // Asks for the effective user and ignores HOME. An account without an entry or a folder gives
    // an empty string.
    const passwd *account = ::getpwuid(::geteuid());
    return account && account->pw_dir ? QFile::decodeName(account->pw_dir) : QString();
}

bool ChildTestRun::ranWithPrivateAccountHome() {
    if (qEnvironmentVariableIsSet(kPrivateAccountHome))
        return false;
    // The child gets the same path from the password database; only what is mounted there differs.
    const QString home = accountHome();
    EXPECT_FALSE(home.isEmpty()) << "the account has no home folder";
    QTemporaryDir empty;
    EXPECT_TRUE(empty.isValid());
    QFile marker(empty.filePath(kCopyMarker));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // As for /etc/ssh: the bind mount is the child's alone.
    runChild(QStringLiteral("/usr/bin/unshare"),
             {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
              QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("/bin/mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
              QStringLiteral("sh"), empty.path(), home, QCoreApplication::applicationFilePath(),
              currentTestFilter()},
             kPrivateAccountHome);
    return true;
}

bool ChildTestRun::inPrivateAccountHome() {
    return qEnvironmentVariableIsSet(kPrivateAccountHome) &&
           QFileInfo::exists(accountHome() + QLatin1Char('/') + kCopyMarker);
}

QByteArray ChildTestRun::knownHostsLines(const QString &name, const QString &serverFolder) {
    QByteArray lines;
    for (const char *type : {"ed25519", "rsa"}) {
        QFile file(serverFolder + QStringLiteral("/ssh_host_%1_key.pub").arg(QLatin1String(type)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A line "ssh-ed25519 KEY comment" becomes "name ssh-ed25519 KEY": the comment is dropped.
        // A key file that cannot be opened, or has fewer than two words, adds no line.
        const QList<QByteArray> words = file.readAll().trimmed().split(' ');
        if (words.size() >= 2)
            lines += name.toUtf8() + ' ' + words.at(0) + ' ' + words.at(1) + '\n';
    }
    return lines;
}
