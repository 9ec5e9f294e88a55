/*
 * Checks how the link to the Backup Station builds its ssh and rsync calls and turns what comes
 * back into results, LinkError exceptions and texts for people. The fixture swaps in a scripted
 * process runner and a fixed name lookup, both shared by the whole process, and writes a
 * known_hosts file; a test then scripts a result, runs a step of the link and inspects the
 * recorded request. The recorded key is looked at before a process starts, so a test that wants to
 * reach ssh needs a host listed in that file. One test leaves the fixture out and runs the real
 * ssh against a silent local socket.
 */
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/QtProcessRunner.h"
#include "RemoteStation/LinkError.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHStation.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/StationAddresses.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Without a port the link adds no -p and looks the host key up under the bare name; with one it
// uses the [name]:port form. The root is a parameter so that a test can pass one with a trailing
// slash.
BackupStationTarget targetWith(std::optional<qint64> port,
                               const QString &root = QStringLiteral("/srv/Backups/Studio")) {
    return BackupStationTarget{
        QStringLiteral("anna"),  QStringLiteral("backup.local"), port, QStringLiteral("Backup Mac"), root,
        QStringLiteral("Studio")};
}

// Ends in a newline, so a host name and a space put in front of it make one complete known_hosts
// line, and several can be joined as they are.
const QByteArray kRecordedKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n";

// A child that started and ended by itself. The timedOut flag keeps its default, so tests of a
// time limit set it afterwards, and a child that never started is built by hand instead.
ProcessResult finished(int status, const QByteArray &output = {}, const QByteArray &error = {}) {
    ProcessResult result;
    result.started = true;
    result.exitCode = status;
    result.standardOutput = output;
    result.standardError = error;
    return result;
}

// The Backup Station's name is at one documentation address; the children are scripted.
class StationLinkTest : public ::testing::Test {
protected:
    // Everything is in place before a test creates its link: the scripted runner, the key record
    // and the name lookup. The tests keep the runner pointer to script answers and read back
    // requests.
    void SetUp() override {
        runner = std::make_shared<FakeProcessRunner>();
        SSHProcess::setRunner(runner);
        writeRecord();
        TrevantaKit::StationAddresses::setShared(
            std::make_shared<TrevantaKit::StationAddresses>(nullptr, [](const QString &name) {
                // Just this one name resolves. Other names get the resolver's "no such name"
                // error, so results don't depend on the network or the DNS of the machine running
                // the tests.
                if (name == QLatin1String("backup.local"))
                    return TrevantaKit::StationAddresses::SystemAnswer{0, {QStringLiteral("192.0.2.7")}};
                return TrevantaKit::StationAddresses::SystemAnswer{EAI_NONAME, {}};
            }));
    }
    // Both replacements are process-wide, so they are taken out again; otherwise later tests in
    // the same program would run against this test's script and addresses.
    void TearDown() override {
        SSHProcess::setRunner(nullptr);
        TrevantaKit::StationAddresses::setShared(nullptr);
    }
    std::shared_ptr<FakeProcessRunner> runner;
    // The Backup Station's key on record under its name (and off port 22), as pairing leaves it.
    QTemporaryDir records;
    // Initialised from the temporary directory, so it must stay declared after it: members are
    // initialised in the order of their declaration.
    const QString recorded = records.filePath(QStringLiteral("known_hosts"));
    // Also called in the middle of a test to put the record back after it was overwritten.
    void writeRecord() {
        // OpenSSH looks up a host off port 22 as [name]:port, hence the second entry. The entry
        // for nowhere.invalid lets that host pass the look at the record, so that its test fails
        // at the address lookup and not earlier.
        TestFiles::writeFile(recorded, "backup.local " + kRecordedKey + "[backup.local]:2222 " +
                                           kRecordedKey + "nowhere.invalid " + kRecordedKey);
    }
};

// Pins the exact words and their order, because other tests cut the list by position. BatchMode
// keeps ssh from waiting for a password nobody can type, and the keepalive pair ends a dead
// connection after about 15 x 4 = 60 seconds.
TEST_F(StationLinkTest, TheFixedOptionWords) {
    const SSHBackupStationLink plain(targetWith(std::nullopt), "/home/a/key", "/home/a/known_hosts");
    const QStringList words = plain.sshOptions();
    // One -i pair and eleven -o pairs make 24 words. The ping test relies on this number to find
    // what follows the options.
    EXPECT_EQ(words.size(), 24);
    // The host key is the station name's, whatever address it is reached at.
    EXPECT_EQ(words, (QStringList{"-i", "/home/a/key",
                                  "-o", "IdentitiesOnly=yes",
                                  "-o", "BatchMode=yes",
                                  "-o", "ConnectTimeout=5",
                                  "-o", "ServerAliveInterval=15",
                                  "-o", "ServerAliveCountMax=4",
                                  "-o", "StrictHostKeyChecking=yes",
                                  "-o", "UserKnownHostsFile=\"/home/a/known_hosts\"",
                                  "-o", "GlobalKnownHostsFile=/dev/null",
                                  "-o", "KnownHostsCommand=none",
                                  "-o", "HostKeyAlias=backup.local",
                                  "-o", "CheckHostIP=no"}));
    // A port adds two words, 24 + 2 = 26. They come after the first 20 words, which don't depend
    // on the host or port, so mid(20) shows the port pair and the two host key pairs behind it.
    const SSHBackupStationLink ported(targetWith(2222), "/k", recorded);
    EXPECT_EQ(ported.sshOptions().size(), 26);
    EXPECT_EQ(ported.sshOptions().mid(20),
              (QStringList{"-p", "2222", "-o", "HostKeyAlias=[backup.local]:2222", "-o", "CheckHostIP=no"}));
}

// rsync gets its ssh command as one string and splits it itself, so words with spaces or quotes
// need rsync's own quoting, not a shell's.
TEST_F(StationLinkTest, TheRsyncCommandAndItsQuoting) {
    const SSHBackupStationLink link(targetWith(std::nullopt, "/srv/Backups/Studio/"),
                                    "/home/a/Library/Application Support/Kestrune/ssh/it's key",
                                    "/home/a/known_hosts");
    // The key path holds both spaces and an apostrophe. rsync reads a doubled single quote inside
    // single quotes as one literal quote, so "it's key" has to appear as "it''s key".
    const QString shell = link.rsyncShellCommand();
    EXPECT_TRUE(shell.startsWith(
        "/usr/bin/ssh -i '/home/a/Library/Application Support/Kestrune/ssh/it''s key' -o IdentitiesOnly=yes"))
        << shell.toStdString();
    // A word without spaces or quotes stays bare; the known_hosts option below is wrapped because
    // it carries double quotes of its own, which must reach ssh intact.
    EXPECT_TRUE(shell.contains(" ConnectTimeout=5 "));
    EXPECT_TRUE(
        shell.endsWith(" 'UserKnownHostsFile=\"/home/a/known_hosts\"' -o GlobalKnownHostsFile=/dev/null -o "
                       "KnownHostsCommand=none -o HostKeyAlias=backup.local -o CheckHostIP=no"))
        << shell.toStdString();

    // The root was given with a trailing slash and the source without one, and both come out with
    // exactly one. The slash on the source makes rsync copy the folder's contents, not the folder
    // itself. --from0 means that names in the list end with a NUL byte, so a name may hold a
    // newline.
    const QStringList arguments = link.rsyncArguments("/photos/Captures", "/run/list.txt", QString());
    EXPECT_EQ(arguments, (QStringList{"--times", "--ignore-times", "--timeout=60",
                                      "--files-from=/run/list.txt", "--from0", "-e", shell,
                                      "/photos/Captures/", "anna@192.0.2.7:/srv/Backups/Studio/"}));
    // mid(7) skips the five options, -e and the shell command, leaving source and destination. A
    // source that already ends in a slash gets no second one, and the subfolder is joined to the
    // root with its space unchanged.
    EXPECT_EQ(link.rsyncArguments("/photos/Captures/", "/l", "Cam A").mid(7),
              (QStringList{"/photos/Captures/", "anna@192.0.2.7:/srv/Backups/Studio/Cam A/"}));
}

// Gives the ping one scripted ssh result after another. Status 255 is ssh's own failure, and there
// the wording decides; with other statuses the words come from the far side, so "Permission
// denied" about a file must not read as a refused key.
TEST_F(StationLinkTest, ReadingThePing) {
    struct Case {
        const char *label;
        ProcessResult result;
        std::optional<SSHStation::LoginResult> expected;
    };
    using LoginResult = SSHStation::LoginResult;
    // Where texts hold several known phrases, the order of the rules shows: a failed host key
    // check comes before a refused key, and a refused key before "Connection refused". Capital
    // letters make no difference. An empty result means that the login worked but a shell, not the
    // helper, took the command. Status 0 alone is not enough, since the helper's answer has to be
    // there.
    const QList<Case> cases{
        {"the helper answers", finished(0, "kestrune-receive-ok\n"), LoginResult::ok()},
        {"a changed host key", finished(255, {}, "Host key verification failed.\n"),
         LoginResult::hostKeyChanged()},
        {"both words, the earlier rule wins",
         finished(255, {}, "Host key verification failed. Permission denied"), LoginResult::hostKeyChanged()},
        {"a refused key", finished(255, {}, "PERMISSION DENIED (publickey). Connection refused"),
         LoginResult::keyNotAccepted()},
        {"ssh asks for the password again", finished(255, {}, "Permission denied, please try again.\r\n"),
         LoginResult::keyNotAccepted()},
        // The other side's programs say "permission denied" of files: no word about the key.
        {"a folder the helper can't read", finished(1, {}, "find: './lost+found': Permission denied\n"),
         LoginResult::other("find: './lost+found': Permission denied")},
        {"a file rsync can't open",
         finished(23, {}, "rsync: [sender] send_files failed to open \"/x/a.jpg\": Permission denied (13)\n"),
         LoginResult::other(
             "rsync: [sender] send_files failed to open \"/x/a.jpg\": Permission denied (13)")},
        {"no route", finished(255, {}, "  ssh: connect to host x: No route to host\n"),
         LoginResult::unreachable("ssh: connect to host x: No route to host")},
        {"an unrestricted key", finished(127, {}, "bash: kestrune-ping: command not found\n"), std::nullopt},
        {"another answer", finished(1, {}, "something odd\n"), LoginResult::other("something odd")},
        {"silence with status 0", finished(0), LoginResult::other("ssh exit 0")},
    };
    const SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
    for (const Case &c : cases) {
        runner->script(QStringLiteral("/usr/bin/ssh"), c.result);
        EXPECT_EQ(link.ping(), c.expected) << c.label;
    }
    ASSERT_FALSE(runner->requests().isEmpty());
    // The last of the requests made in the loop stands for them all, as the cases differ only in
    // the scripted result.
    const ProcessRequest request = runner->requests().last();
    // ssh connects to the name's address; the host key stays the name's.
    EXPECT_EQ(request.arguments.mid(24), (QStringList{"anna@192.0.2.7", "kestrune-ping"}));
    // The ping has its own limit of 20 seconds, the same one the timeout test sees in its text,
    // and it sends nothing to the child's standard input.
    EXPECT_EQ(request.timeLimit, std::chrono::milliseconds(20000));
    EXPECT_FALSE(request.standardInput);

    // A child that could not be started has no output to read, so the runner's error text becomes
    // the reason.
    ProcessResult notStarted;
    notStarted.errorText = QStringLiteral("No such file or directory");
    runner->script(QStringLiteral("/usr/bin/ssh"), notStarted);
    EXPECT_EQ(link.ping(), LoginResult::other("No such file or directory"));
}

// The runner ended the child at the step's limit: the step says so, whatever ssh's status or its last
// words were.
TEST_F(StationLinkTest, AStepThatRunsOutOfTimeSaysSo) {
    using LoginResult = SSHStation::LoginResult;
    const SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
    // 255 is a status ssh itself can give, -1 is not an exit status at all. Neither may change the
    // wording once the time limit has passed.
    for (const int status : {255, -1}) {
        // The warning on standard error would otherwise be shown as the reason; the timeout takes
        // precedence over it.
        ProcessResult ended = finished(status, {}, "Warning: Permanently added '192.0.2.7' (ED25519)\n");
        ended.timedOut = true;
        runner->script(QStringLiteral("/usr/bin/ssh"), ended);
        EXPECT_EQ(link.ping(), LoginResult::unreachable("timed out after 20 s")) << status;
        try {
            // Called on a temporary copy, so the link above can stay const. The one scripted
            // result serves all three steps, and each text names its own limit: 20, 120 and 30
            // seconds.
            SSHBackupStationLink(link).listFiles(QStringLiteral("Cam A"));
            ADD_FAILURE();
        } catch (const LinkError &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("can't list Cam A on Backup Mac: timed out after 120 s"));
        }
        try {
            SSHBackupStationLink(link).writeCheckIn("{}");
            ADD_FAILURE();
        } catch (const LinkError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("check-in not written: timed out after 30 s"));
        }
    }
}

// A name with no address starts no ssh: the step fails with the lookup's own reason.
TEST_F(StationLinkTest, ANameWithoutAddressStartsNothing) {
    // The key of this host is on record, so the missing address is the first thing to stop the
    // step.
    BackupStationTarget target = targetWith(std::nullopt);
    target.host = QStringLiteral("nowhere.invalid");
    const SSHBackupStationLink link(target, "/k", recorded);
    const auto ping = link.ping();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->kind(), SSHStation::LoginResult::Kind::unreachable);
    // Just the start is compared, because the rest is the resolver's own wording, which differs
    // between systems.
    EXPECT_TRUE(ping->payload().startsWith("could not resolve nowhere.invalid"))
        << ping->payload().toStdString();
    EXPECT_TRUE(runner->requests().isEmpty());
}

// A listing line is size, time in seconds and name, split at tabs. Lines that don't fit this are
// skipped and don't fail the whole listing.
TEST_F(StationLinkTest, ListingAndItsFailures) {
    SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
    // Three names survive. "./a/b.jpg" loses its "./", and 1000.5 seconds become 1000500 ms.
    // "name", tab, "with tabs" stays whole, as only the first two tabs separate fields. "dup"
    // comes twice and counts once. Dropped are the blank line, the size and the time that aren't
    // numbers, the "./" that leaves no name, and the line with two fields.
    runner->script(QStringLiteral("/usr/bin/ssh"),
                   finished(0, "12\t1000.5\t./a/b.jpg\n\nnot a number\t1\tx\n7\t2\tname\twith tabs\n"
                               "3\tsoon\tbad time\n5\t9\t./\n8\t3\tdup\n9\t4\tdup\nshort\t1\n"));
    const StationListing listing = link.listFiles(QString());
    // An empty subfolder means the station folder itself and is sent as a dot.
    EXPECT_EQ(runner->requests().last().arguments.last(), QStringLiteral("kestrune-list ."));
    EXPECT_EQ(runner->requests().last().timeLimit, std::chrono::milliseconds(120000));
    EXPECT_EQ(listing.size(), 3);
    EXPECT_EQ(listing.value("a/b.jpg"),
              (RemoteFileInfo{12, QDateTime::fromMSecsSinceEpoch(1000500, QTimeZone::utc())}));
    EXPECT_TRUE(listing.contains("name\twith tabs"));
    EXPECT_EQ(listing.value("dup").size, 9) << "the later line wins";

    link.listFiles(QStringLiteral("Cam A"));
    // Command and folder travel as a single argument, with the space in the name left unquoted.
    EXPECT_EQ(runner->requests().last().arguments.last(), QStringLiteral("kestrune-list Cam A"));

    // The spaces around the helper's text are trimmed. With no subfolder to name, the message
    // gives the full path of the station folder.
    runner->script(QStringLiteral("/usr/bin/ssh"), finished(1, {}, "  no such folder \n"));
    try {
        link.listFiles(QString());
        ADD_FAILURE();
    } catch (const LinkError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral(
                      "can't list the station folder /srv/Backups/Studio on Backup Mac: no such folder"));
    }
}

// What ssh writes when the Backup Station refuses the login (captured from OpenSSH 9.2): the listing
// and the check-in read it as the ping does, in the program's words with the way on, never ssh's.
// No key on record for the Backup Station: no ssh starts for any step, and each says why and what to
// do; where the record lost the key after the look, ssh's strict refusal reads the same, never as a
// changed key.
TEST_F(StationLinkTest, AKeyNotOnRecordRefusesEveryStep) {
    // Its second line is the same one a changed key ends with, so the first line has to be
    // recognised before that, or a missing key would be reported as a changed one.
    const QByteArray strict = "No ED25519 host key is known for backup.local and you have requested strict "
                              "checking.\r\nHost key verification failed.\r\n";
    // The first pass takes the key out of the file, so the look itself refuses. In the second the
    // file is complete and ssh is scripted to refuse, as if the key had gone in between.
    for (const bool lostAfterTheLook : {false, true}) {
        SCOPED_TRACE(lostAfterTheLook ? "lost after the look" : "not on record");
        // Counted per pass, because the runner keeps the requests of earlier steps.
        const qsizetype started = runner->requests().size();
        if (lostAfterTheLook)
            runner->script(QStringLiteral("/usr/bin/ssh"), finished(255, {}, strict));
        else
            TestFiles::writeFile(recorded, "other.local " + kRecordedKey);
        SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
        // The expected text comes from the link itself, so the test demands that the steps agree
        // with each other and that the text names the file concerned, not a certain wording.
        const QString refusal = link.notRecordedText();
        EXPECT_TRUE(refusal.contains(recorded)) << refusal.toStdString();
        EXPECT_EQ(link.ping(), SSHStation::LoginResult::other(refusal));
        for (int step = 0; step < 2; ++step) {
            try {
                if (step == 0)
                    link.listFiles(QStringLiteral("Cam A"));
                else
                    link.writeCheckIn("{}");
                ADD_FAILURE() << "step " << step << " went on";
            } catch (const LinkError &error) {
                EXPECT_EQ(error.refusal(), LinkError::Refusal::hostKeyNotRecorded);
                EXPECT_EQ(error.reason(), refusal);
            }
        }
        // Only the first pass promises that nothing starts; in the second, ssh has to run to give
        // its refusal. A send reports its refusal in the result's error, where the other steps
        // throw.
        if (!lostAfterTheLook) {
            EXPECT_EQ(link.send("/p", "/l", QString(), nullptr).error, refusal);
            EXPECT_EQ(runner->requests().size(), started) << "an ssh or rsync started";
        }
        // Puts the key back, so the second pass gets beyond the look at the record.
        writeRecord();
    }
}

// Ties three views of one ssh failure together: the ping's result, the text linkText makes of that
// result, and the LinkError thrown by the listing and the check-in.
TEST_F(StationLinkTest, ARefusedLoginReadsAsThePingReadsIt) {
    using LoginResult = SSHStation::LoginResult;
    const QByteArray changed =
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
        "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
        "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
        "Add correct host key in /h to get rid of this message.\r\n"
        "Offending ED25519 key in /h:1\r\n"
        "  remove with:\r\n"
        "  ssh-keygen -f \"/h\" -R \"backup.local\"\r\n"
        "Host key for backup.local has changed and you have requested strict checking.\r\n"
        "Host key verification failed.\r\n";
    const QByteArray refusedKey = "anna@192.0.2.7: Permission denied (publickey).\r\n";
    // Each row pairs ssh's text with the result, the refusal kind and the full reason that all
    // steps must give for it.
    const struct {
        const char *label;
        QByteArray error;
        LoginResult ping;
        LinkError::Refusal refusal;
        QString reason;
    } cases[] = {
        {"host key changed", changed, LoginResult::hostKeyChanged(), LinkError::Refusal::hostKeyChanged,
         RemoteStationTexts::hostKeyChangedText(QStringLiteral("backup.local"))},
        {"station key refused", refusedKey, LoginResult::keyNotAccepted(), LinkError::Refusal::keyNotAccepted,
         RemoteStationTexts::keyNotAcceptedText(QStringLiteral("Backup Mac"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
        runner->script(QStringLiteral("/usr/bin/ssh"), finished(255, {}, c.error));
        EXPECT_EQ(link.ping(), c.ping);
        EXPECT_EQ(RSyncSendEngine::linkText(c.ping, link.target()), c.reason);
        try {
            link.listFiles(QStringLiteral("Cam A"));
            ADD_FAILURE();
        } catch (const LinkError &error) {
            // message() is the step's own opening words followed by the reason, while reason()
            // further down is the bare text without them.
            EXPECT_EQ(error.message(), QStringLiteral("can't list Cam A on Backup Mac: ") + c.reason);
            EXPECT_EQ(error.refusal(), c.refusal);
        }
        try {
            link.writeCheckIn("{}");
            ADD_FAILURE();
        } catch (const LinkError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("check-in not written: ") + c.reason);
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(error.refusal(), c.refusal);
        }
    }
    // Any other failure is ssh's text, on one line.
    SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
    // The carriage returns go and the two lines are joined with "; ", so the message fits on one
    // line. No known refusal is found in it, and so the kind stays none.
    runner->script(QStringLiteral("/usr/bin/ssh"),
                   finished(1, {},
                            "kestrune receive helper: the check-in could not be stored\r\n"
                            "(no room left on the disk)\r\n"));
    try {
        link.writeCheckIn("{}");
        ADD_FAILURE();
    } catch (const LinkError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("check-in not written: kestrune receive helper: the check-in "
                                 "could not be stored; (no room left on the disk)"));
        EXPECT_EQ(error.refusal(), LinkError::Refusal::none);
    }
}

// A server that takes the connection and never answers: ssh's two lines (each ended by CR LF) read as
// one line, in the ping's reason, the link's words and a source's login check alike.
TEST(StationLinkWords, AServerThatAcceptsAndNeverAnswersReadsAsOneLine) {
    // The real ssh runs here, since the text under test is its own. The runner and the limits are
    // process-wide and are put back below.
    SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
    // Short limits: the server never answers, so every step waits for them to pass.
    const SSHTimeLimits limits = SSHTimeLimits::current();
    // The connect limit of 2 seconds must stay below the 5 seconds of the two steps. That way ssh
    // gives up first and its words are seen; the other way round the runner would end it and the
    // reason would be "timed out after 5 s".
    SSHTimeLimits shortLimits = limits;
    shortLimits.connectSeconds = 2;
    shortLimits.loginSeconds = 5;
    shortLimits.linkPingSeconds = 5;
    SSHTimeLimits::set(shortLimits);
    // Close-on-exec keeps the ssh children from inheriting the listening socket.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so the kernel picks a free one when binding; getsockname reads it back,
    // and the target, the record and the expected text are built from it.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof where), 0);
    // The kernel takes the connections into its queue; nobody ever answers them.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof where;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&where), &length), 0);
    const qint64 port = ntohs(where.sin_port);
    QTemporaryDir dir;
    const BackupStationTarget target{
        QStringLiteral("anna"),       QStringLiteral("127.0.0.1"), port,
        QStringLiteral("Backup Mac"), QStringLiteral("/srv/S"),    QStringLiteral("S")};
    // The record needs the [address]:port form for this port, or the link would refuse before
    // starting ssh.
    TestFiles::writeFile(dir.filePath(QStringLiteral("known_hosts")),
                         QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + kRecordedKey);
    // No file of this name is created in the directory. The connection ends during the banner
    // exchange, long before a key would be used.
    const SSHBackupStationLink link(target, dir.filePath(QStringLiteral("no-key")),
                                    dir.filePath(QStringLiteral("known_hosts")));
    const auto ping = link.ping();
    // The same silent server seen through the login check of a source, which takes another kind of
    // target and doesn't go through the link.
    SSHTarget source{QStringLiteral("anna"), QStringLiteral("127.0.0.1"), port, QStringLiteral("Studio"),
                     QStringLiteral("/x")};
    const SSHStation::LoginResult check = SSHStation::check(source);
    ::close(listener);
    // Restored before the assertions below, because a failing ASSERT leaves the test at once and
    // would keep the real runner and the short limits in force for later tests.
    SSHProcess::setRunner(nullptr);
    SSHTimeLimits::set(limits);
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->kind(), SSHStation::LoginResult::Kind::unreachable);
    for (const QString &shown : {ping->payload(), RSyncSendEngine::linkText(ping, target), check.message()}) {
        EXPECT_FALSE(shown.contains(QLatin1Char('\r')) || shown.contains(QLatin1Char('\n')))
            << shown.toStdString();
        // Warnings that ssh prints along the way are left out, so that only the actual reason is
        // shown.
        EXPECT_FALSE(shown.contains(QStringLiteral("Warning:"))) << shown.toStdString();
    }
    EXPECT_EQ(ping->payload(), QStringLiteral("Connection timed out during banner exchange; Connection to "
                                              "127.0.0.1 port %1 timed out")
                                   .arg(port))
        << ping->payload().toStdString();
}

// The two steps differ in how they fail: a check-in throws a LinkError, while a send hands back
// rsync's status and error text for the caller to judge.
TEST_F(StationLinkTest, CheckInAndSend) {
    SSHBackupStationLink link(targetWith(std::nullopt), "/k", recorded);
    runner->script(QStringLiteral("/usr/bin/ssh"), finished(0));
    // The content goes through standard input and the command is a single fixed word, so nothing
    // in the content needs quoting.
    link.writeCheckIn("{\"a\":1}");
    EXPECT_EQ(runner->requests().last().standardInput, QByteArray("{\"a\":1}"));
    EXPECT_EQ(runner->requests().last().arguments.last(), QStringLiteral("kestrune-checkin"));
    EXPECT_EQ(runner->requests().last().timeLimit, std::chrono::milliseconds(30000));
    // With nothing on standard error, the exit status is all the message can give.
    runner->script(QStringLiteral("/usr/bin/ssh"), finished(1));
    try {
        link.writeCheckIn("{}");
        ADD_FAILURE();
    } catch (const LinkError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("check-in not written: exit 1"));
    }

    // The error text comes back unchanged, even with its final newline, unlike the trimmed reasons
    // of the other steps.
    runner->script(QStringLiteral("/usr/bin/rsync"), finished(23, {}, "some files vanished\n"));
    CancelFlag cancel;
    const auto sent = link.send("/photos", "/l", QString(), &cancel);
    EXPECT_EQ(sent.status, 23);
    EXPECT_EQ(sent.error, QStringLiteral("some files vanished\n"));
    EXPECT_EQ(runner->requests().last().timeLimit, std::chrono::milliseconds(0)) << "no time limit";
    // The request carries a callback and not a copy of the flag's value, so cancelling after the
    // start is still noticed.
    ASSERT_TRUE(runner->requests().last().isCancelled);
    cancel.cancel();
    EXPECT_TRUE(runner->requests().last().isCancelled());
}

// ssh would take a user or host that begins with a dash for an option, and a user with a space is
// no valid login name. Each step refuses in its own way: the ping with a result of kind other, the
// listing by throwing, the send with status -1.
TEST_F(StationLinkTest, OddHostsAndUsersStartNothing) {
    for (const auto &[user, host] : QList<std::pair<QString, QString>>{
             {"anna", "-oProxyCommand=x"}, {"-l", "backup.local"}, {"an na", "backup.local"}}) {
        BackupStationTarget target = targetWith(std::nullopt);
        target.user = user;
        target.host = host;
        SSHBackupStationLink link(target, "/k", recorded);
        EXPECT_EQ(link.ping()->kind(), SSHStation::LoginResult::Kind::other);
        EXPECT_THROW(link.listFiles(QString()), LinkError);
        EXPECT_EQ(link.send("/p", "/l", QString(), nullptr).status, -1);
    }
    // Checked after the loop, so it covers all three steps for each of the pairs.
    EXPECT_TRUE(runner->requests().isEmpty());
}

} // namespace
