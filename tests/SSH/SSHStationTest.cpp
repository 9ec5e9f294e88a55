#include "SSH/SSHStation.h"
#include "Copy/CancelFlag.h"
#include "LogCapture.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/QtProcessRunner.h"
#include "QtPrinters.h"
#include "SSH/HostKeyQuestion.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/SSHTargetCheck.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"
#include <QDir>

#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <netdb.h>

namespace {

using SSHStation::LoginResult;

SSHTarget target(const QString &user = "ann", const QString &host = "studio.local",
                 std::optional<qint64> port = std::nullopt,
                 const QString &remotePath = "/Users/ann/Pictures") {
    return SSHTarget{user, host, port, QStringLiteral("Studio"), remotePath};
}

// The scripted ssh records no key: the keys a first real login would have recorded for the test's names.
void recordHostKeys() {
    const QByteArray key =
        " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n";
    QDir().mkpath(SSHKey::folderPath());
    TestFiles::writeFile(SSHKey::knownHostsURL(), "studio.local" + key + "[studio.local]:2222" + key);
}

// Every name is at one documentation address, reached without a socket: the children are scripted.
class PretendAddresses : public TrevantaKit::StationAddresses {
public:
    Lookup addresses(const QString &name, std::chrono::milliseconds) const override {
        return {{isAddressLiteral(name) ? name : QStringLiteral("192.0.2.7")}, {}};
    }
    Connection connect(const QString &name, quint16, std::chrono::milliseconds limit) const override {
        Connection connection;
        connection.address = addresses(name, limit).addresses.first();
        return connection;
    }
};

class Runner : public TempHomeTest {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeProcessRunner>();
        SSHProcess::setRunner(fake);
        recordHostKeys();
        TrevantaKit::StationAddresses::setShared(std::make_shared<PretendAddresses>());
    }
    void TearDown() override {
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        TrevantaKit::StationAddresses::setShared(nullptr);
    }

    void scriptSSH(int status, const QByteArray &out, const QByteArray &err) {
        ProcessResult result;
        result.started = true;
        result.exitCode = status;
        result.standardOutput = out;
        result.standardError = err;
        fake->script(QStringLiteral("/usr/bin/ssh"), result);
    }

    std::shared_ptr<FakeProcessRunner> fake;
};

TEST_F(Runner, OptionListInItsFixedOrder) {
    const QStringList expected{"-i", SSHKey::masterKeyURL(),
                               "-o", "IdentitiesOnly=yes",
                               "-o", "BatchMode=yes",
                               "-o", "ConnectTimeout=5",
                               "-o", "ServerAliveInterval=15",
                               "-o", "ServerAliveCountMax=4",
                               "-o", "StrictHostKeyChecking=yes",
                               "-o", "UserKnownHostsFile=\"" + SSHKey::knownHostsURL() + "\"",
                               "-o", "GlobalKnownHostsFile=/dev/null",
                               "-o", "KnownHostsCommand=none"};
    EXPECT_EQ(SSHStation::sshOptions(std::nullopt), expected);
    EXPECT_EQ(SSHStation::sshOptions(std::nullopt).size(), 20);
    EXPECT_EQ(SSHStation::sshOptions(2222), expected + QStringList({"-p", "2222"}));
}

TEST_F(Runner, LoginCheckRunsTheMarkerCommand) {
    scriptSSH(0, "kestrune-ok\n", "");
    EXPECT_EQ(SSHStation::check(target("ann", "studio.local", qint64(2222))), LoginResult::ok());
    const QList<ProcessRequest> requests = fake->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].program, "/usr/bin/ssh");
    // Connects to the address the name has now; the host key is the name's.
    const QStringList expected =
        SSHStation::sshOptions(2222) + QStringList{"-o",
                                                   "HostKeyAlias=[studio.local]:2222",
                                                   "-o",
                                                   "CheckHostIP=no",
                                                   "ann@192.0.2.7",
                                                   "echo kestrune-ok"};
    EXPECT_EQ(requests[0].arguments, expected);
    EXPECT_EQ(requests[0].timeLimit, std::chrono::milliseconds(20000));
    EXPECT_FALSE(requests[0].standardInput.has_value());
}

struct Classification {
    int status;
    const char *out;
    const char *err;
    LoginResult expected;
};

// A name whose record holds no key of its own (emptied, or only lines that trust none of its keys) is
// refused before any ssh starts, with the way to the fingerprint; ssh never gets to record one.
TEST_F(Runner, ANameWithoutAKeyOnRecordIsRefusedBeforeSSHStarts) {
    const QByteArray key =
        " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n";
    const QByteArray records[] = {"", "@cert-authority *.local" + key, "|1|broken|line" + key,
                                  "other.local" + key};
    scriptSSH(0, "kestrune-ok\n", "");
    for (const QByteArray &record : records) {
        TestFiles::writeFile(SSHKey::knownHostsURL(), record);
        const LoginResult checked = SSHStation::check(target());
        EXPECT_EQ(checked, LoginResult::other(SSHStation::notOnRecordText(target(), SSHKey::knownHostsURL())))
            << record.toStdString();
        EXPECT_TRUE(SSHStation::isRefusal(checked.message()));
        EXPECT_EQ(TestFiles::readFile(SSHKey::knownHostsURL()), record);
    }
    QFile::remove(SSHKey::knownHostsURL());
    EXPECT_EQ(SSHStation::check(target()),
              LoginResult::other(SSHStation::notOnRecordText(target(), SSHKey::knownHostsURL())));
    EXPECT_TRUE(fake->requests().isEmpty()) << "ssh started";
    // Only a revoked key: whether the computer shows it only ssh can tell, and strict checking refuses
    // any other as unknown.
    TestFiles::writeFile(SSHKey::knownHostsURL(), "@revoked studio.local" + key);
    scriptSSH(255, "",
              "No ED25519 host key is known for studio.local and you have requested strict checking.\r\n"
              "Host key verification failed.\r\n");
    EXPECT_EQ(SSHStation::check(target()),
              LoginResult::other(SSHStation::notOnRecordText(target(), SSHKey::knownHostsURL())));
    recordHostKeys();
    scriptSSH(0, "kestrune-ok\n", "");
    EXPECT_EQ(SSHStation::check(target()), LoginResult::ok());
}

TEST_F(Runner, LoginCheckClassification) {
    const Classification cases[] = {
        {0, "kestrune-ok", "", LoginResult::ok()},
        {0, "hello", "", LoginResult::other("ssh exit 0")},
        {255, "", "", LoginResult::other("ssh exit 255")},
        {255, "", "ann@studio.local: PeRmIsSiOn DeNiEd (publickey).\n", LoginResult::keyNotAccepted()},
        {255, "", "Host key verification failed.\nPermission denied\n", LoginResult::hostKeyChanged()},
        {255, "", "@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@", LoginResult::hostKeyChanged()},
        {255, "", "  ssh: Could not resolve hostname studio.local: Name or service not known\n",
         LoginResult::unreachable("ssh: Could not resolve hostname studio.local: Name or service not known")},
        {255, "", "ssh: connect to host x port 22: Connection refused\r\n",
         LoginResult::unreachable("ssh: connect to host x port 22: Connection refused")},
        {255, "", "ssh: connect to host x port 22: Connection timed out",
         LoginResult::unreachable("ssh: connect to host x port 22: Connection timed out")},
        {255, "", "No route to host", LoginResult::unreachable("No route to host")},
        {255, "", "Network is unreachable", LoginResult::unreachable("Network is unreachable")},
        {1, "", " \t\n", LoginResult::other("")},
        {1, "", " kex_exchange_identification: read: Connection reset by peer \n",
         LoginResult::other("kex_exchange_identification: read: Connection reset by peer")},
    };
    for (const Classification &c : cases) {
        scriptSSH(c.status, c.out, c.err);
        EXPECT_EQ(SSHStation::check(target()), c.expected) << c.err;
    }
}

TEST_F(Runner, MessagesOfTheLoginResults) {
    EXPECT_EQ(LoginResult::ok().message(), "login works");
    EXPECT_EQ(LoginResult::keyNotAccepted().message(),
              QStringLiteral("the station doesn’t accept the master key yet — use Change… ▾ \"Computer over "
                             "SSH (no mounting)…\""));
    EXPECT_EQ(
        LoginResult::hostKeyChanged().message(),
        QStringLiteral("NOT THE SAME COMPUTER: a different machine answers to this name (its SSH identity "
                       "changed) — if that computer was set up anew, check its fingerprint, then choose it "
                       "again with Change… ▾ \"Computer over SSH (no mounting)…\", which shows both keys "
                       "and replaces the recorded one on your word"));
    EXPECT_EQ(LoginResult::unreachable("ssh: boom").message(), "station not reachable (ssh: boom)");
    EXPECT_EQ(LoginResult::other("as is").message(), "as is");
}

// The runner ended ssh at the check's limit: the check says so, whatever ssh's status was.
TEST_F(Runner, ALoginCheckThatRunsOutOfTimeSaysSo) {
    for (const int status : {255, -1}) {
        ProcessResult ended;
        ended.started = true;
        ended.exitCode = status;
        ended.timedOut = true;
        fake->script(QStringLiteral("/usr/bin/ssh"), ended);
        EXPECT_EQ(SSHStation::check(target()), LoginResult::unreachable("timed out after 20 s")) << status;
    }
}

TEST_F(Runner, AProgramThatCannotStartIsSortedByItsReason) {
    // No script: the fake reports a start failure with its text.
    const LoginResult result = SSHStation::check(target());
    EXPECT_EQ(result.kind(), LoginResult::Kind::other);
    EXPECT_EQ(result.payload(), "no scripted result for /usr/bin/ssh");
}

TEST_F(Runner, HostsAndUsersThatAreNotPlainNamesStartNothing) {
    const SSHTarget bad[] = {
        target("ann", "-oProxyCommand=touch /tmp/x"),
        target("-lroot", "studio.local"),
        target("ann", "studio local"),
        target("ann;rm", "studio.local"),
        target("ann", ""),
        target("", "studio.local"),
        target("ann", "studio.local", 70000),
    };
    for (const SSHTarget &t : bad) {
        EXPECT_EQ(SSHStation::check(t).kind(), LoginResult::Kind::other) << t.host.toStdString();
        EXPECT_EQ(SSHStation::rsync(t, "/tmp/list", "/tmp/dest", nullptr, {}).status, -1);
    }
    EXPECT_TRUE(fake->requests().isEmpty());
    EXPECT_TRUE(SSHTargetCheck::isValidHost("fe80::1"));
    EXPECT_TRUE(SSHTargetCheck::isValidHost("192.168.1.20"));
    EXPECT_TRUE(SSHTargetCheck::isValidHost("Studio-Mac.local."));
    EXPECT_TRUE(SSHTargetCheck::isValidUser("ann.b_c-d"));
}

TEST_F(Runner, RsyncArgumentsAndQuoting) {
    ProcessResult ok;
    ok.started = true;
    ok.exitCode = 0;
    fake->script(QStringLiteral("/usr/bin/rsync"), ok);

    SSHStation::rsync(target("ann", "studio.local", 2222, "/Users/ann/My Pictures"), "/run/k.list",
                      "/archive/Cam", nullptr, [](const QString &) {});
    SSHStation::rsync(target("ann", "fe80::1", std::nullopt, "/p/"), "/run/k.list", "/archive/Cam/", nullptr,
                      {});
    const QList<ProcessRequest> requests = fake->requests();
    ASSERT_EQ(requests.size(), 2);

    const QString folder = SSHKey::folderPath();
    const QString e = "/usr/bin/ssh -i '" + folder +
                      "/id_ed25519' -o IdentitiesOnly=yes -o BatchMode=yes -o ConnectTimeout=5 -o "
                      "ServerAliveInterval=15 -o ServerAliveCountMax=4 -o StrictHostKeyChecking=yes -o "
                      "'UserKnownHostsFile=\"" +
                      folder + "/known_hosts\"' -o GlobalKnownHostsFile=/dev/null -o KnownHostsCommand=none";
    EXPECT_EQ(requests[0].arguments,
              (QStringList{"-v", "--progress", "--no-human-readable", "--times", "--timeout=60",
                           "--files-from=/run/k.list", "--from0", "-e",
                           e + " -p 2222 -o 'HostKeyAlias=[studio.local]:2222' -o CheckHostIP=no",
                           "ann@192.0.2.7:/Users/ann/My Pictures/", "/archive/Cam/"}));
    EXPECT_EQ(requests[0].timeLimit.count(), 0) << "rsync's own --timeout ends a stalled transfer";
    EXPECT_EQ(requests[1].arguments,
              (QStringList{"--times", "--timeout=60", "--files-from=/run/k.list", "--from0", "-e",
                           e + " -o HostKeyAlias=fe80::1 -o CheckHostIP=no", "ann@[fe80::1]:/p/",
                           "/archive/Cam/"}));

    EXPECT_EQ(SSHStation::quoteForRsync("plain-_./=:@Ünïcode٣"), "plain-_./=:@Ünïcode٣");
    EXPECT_EQ(SSHStation::quoteForRsync("it's here"), "'it''s here'");
    EXPECT_EQ(SSHStation::quoteForRsync(""), "''");
    EXPECT_EQ(SSHStation::rsyncSource(target("a", "h", std::nullopt, "/x")), "a@h:/x/");
    EXPECT_EQ(SSHStation::rsyncSource(target("a", "h", std::nullopt, "/x/")), "a@h:/x/");
    EXPECT_EQ(SSHStation::rsyncSource(target("a", "h", std::nullopt, "/x/"), "fd00::7"), "a@[fd00::7]:/x/");
}

// ssh and rsync answer as the station would at the address they are given: at a silent one ssh says it
// could not connect, anywhere else the login works.
class AddressRunner : public ProcessRunner {
public:
    explicit AddressRunner(QStringList silent) : silent_(std::move(silent)) {}
    ProcessResult run(const ProcessRequest &request) override {
        QMutexLocker lock(&mutex_);
        requests_ << request;
        ProcessResult result;
        result.started = true;
        for (const QString &address : silent_) {
            const bool there =
                std::any_of(request.arguments.cbegin(), request.arguments.cend(), [&](const QString &word) {
                    return word == "ann@" + address || word.startsWith("ann@" + address + ":");
                });
            if (there) {
                result.exitCode = 255;
                result.standardError =
                    "ssh: connect to host " + address.toUtf8() + " port 22: Connection timed out\r\n";
                if (request.program.endsWith("rsync"))
                    result.standardError +=
                        "rsync: connection unexpectedly closed (0 bytes received so far) [Receiver]\n";
                return result;
            }
        }
        result.exitCode = 0;
        result.standardOutput = "kestrune-ok\n";
        return result;
    }
    // The address each ssh or rsync was given, in order.
    QStringList addressesTried() const {
        QMutexLocker lock(&mutex_);
        QStringList out;
        for (const ProcessRequest &request : requests_) {
            for (const QString &word : request.arguments) {
                if (word.startsWith("ann@"))
                    out << word.mid(4).section(':', 0, 0);
            }
        }
        return out;
    }
    // The ConnectTimeout each ssh went by: the first one given (ssh keeps the first value of an option).
    QList<int> connectTimeouts() const {
        QMutexLocker lock(&mutex_);
        QList<int> out;
        for (const ProcessRequest &request : requests_) {
            const auto first =
                std::find_if(request.arguments.cbegin(), request.arguments.cend(),
                             [](const QString &word) { return word.startsWith("ConnectTimeout="); });
            out << (first == request.arguments.cend() ? -1 : first->section('=', 1).toInt());
        }
        return out;
    }

private:
    QStringList silent_;
    mutable QMutex mutex_;
    QList<ProcessRequest> requests_;
};

// A name with several addresses, only the last of which answers.
class AddressesInTurn : public TempHomeTest {
protected:
    void use(const QStringList &addresses) {
        recordHostKeys();
        runner = std::make_shared<AddressRunner>(addresses.mid(0, addresses.size() - 1));
        SSHProcess::setRunner(runner);
        TrevantaKit::StationAddresses::setShared(
            std::make_shared<TrevantaKit::StationAddresses>(nullptr, [addresses](const QString &name) {
                if (name == QLatin1String("studio.local"))
                    return TrevantaKit::StationAddresses::SystemAnswer{0, addresses};
                return TrevantaKit::StationAddresses::SystemAnswer{EAI_NONAME, {}};
            }));
    }
    void TearDown() override {
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        TrevantaKit::StationAddresses::setShared(nullptr);
    }
    std::shared_ptr<AddressRunner> runner;
};

// Within one run the address that answered goes first: the silent one is waited for once, and the log
// names it although the next one got through.
TEST_F(AddressesInTurn, TheAddressThatAnsweredGoesFirstForTheRestOfTheRun) {
    use({"192.0.2.1", "192.0.2.2"});
    LogCapture log;
    const auto reach = SSHStation::reachOf("studio.local", std::nullopt);
    EXPECT_EQ(SSHStation::check(target(), reach), LoginResult::ok());
    EXPECT_EQ(SSHStation::check(target(), reach), LoginResult::ok());
    EXPECT_EQ(SSHStation::rsync(target(), "/run/k.list", "/archive/Cam", nullptr, {}, {}, reach).status, 0);
    EXPECT_EQ(runner->addressesTried(), (QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.2", "192.0.2.2"}));
    EXPECT_EQ(
        log.messages("reach").filter("couldn't reach"),
        QStringList{
            "couldn't reach studio.local at 192.0.2.1:22 — Connection timed out — trying 192.0.2.2 next"});

    // A check of its own (a sheet's) starts from the name's first address again.
    EXPECT_EQ(SSHStation::check(target()), LoginResult::ok());
    EXPECT_EQ(runner->addressesTried().mid(4), (QStringList{"192.0.2.1", "192.0.2.2"}));
}

// No address waits longer than its share of the step's limit (the login check's 20 s), so a silent one
// cannot use up the time of the ones after it.
TEST_F(AddressesInTurn, EachAddressGetsItsShareOfTheStep) {
    const QStringList addresses{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"};
    use(addresses);
    EXPECT_EQ(SSHStation::check(target()), LoginResult::ok());
    ASSERT_EQ(runner->addressesTried(), addresses);
    const QList<int> waits = runner->connectTimeouts();
    for (qsizetype i = 0; i < waits.size(); ++i) {
        EXPECT_GE(waits[i], 1) << i;
        EXPECT_LE(waits[i], std::min<qint64>(5, 20 / (addresses.size() - i))) << i;
    }
}

// The runner with real children.
class RealRunner : public ::testing::Test {
protected:
    void SetUp() override { SSHProcess::setRunner(std::make_shared<QtProcessRunner>()); }
};

TEST_F(RealRunner, LinesEndAtCarriageReturnsAndLineFeeds) {
    QMutex mutex;
    QStringList lines;
    const auto result = SSHStation::run("/usr/bin/printf", {"one\\r  2%%\\r\\ntwo\\n\\nlast"}, 10, nullptr,
                                        [&](const QString &line) {
                                            QMutexLocker lock(&mutex);
                                            lines << line;
                                        });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines, (QStringList{"one", "  2%", "two", "last"}));
    EXPECT_EQ(result.output, "one\r  2%\r\ntwo\n\nlast");
}

TEST_F(RealRunner, StopAndTimeLimitEndTheChild) {
    CancelFlag cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.cancel();
    });
    const auto stopped = SSHStation::run("/bin/sleep", {"30"}, std::nullopt, &cancel, {});
    stopper.join();
    EXPECT_NE(stopped.status, 0);

    const auto timedOut = SSHStation::run("/bin/sleep", {"30"}, 0.3, nullptr, {});
    EXPECT_NE(timedOut.status, 0);

    const auto missing = SSHStation::run("/nonexistent/program", {}, 1, nullptr, {});
    EXPECT_EQ(missing.status, -1);
    EXPECT_TRUE(missing.output.isEmpty());
    EXPECT_FALSE(missing.error.isEmpty());
}

} // namespace

namespace {

// Asks the question on a worker thread, as a login does, while this thread runs the events that
// show it; what the worker got back.
bool askOnAWorker(const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
    auto asked = std::async(std::launch::async, [&] {
        return confirm(HostKeyQuestion::Prompt{"h", 22, "ED25519", "SHA256:x"});
    });
    QElapsedTimer timer;
    timer.start();
    while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           timer.elapsed() < 30000)
        QCoreApplication::processEvents();
    return asked.get();
}

} // namespace

// A host-key question nobody answers before its time limit trusts nothing and ends the login with
// words that say it waited and how to be asked again, never as if the person had refused the key;
// one refused in time is a plain no; one answered yes in time is trusted.
TEST(HostKeyQuestionTest, AQuestionLeftUnansweredUntilItsLimitSaysItWaitedAndHowToBeAskedAgain) {
    auto question = std::make_shared<HostKeyQuestion>();
    std::atomic<int> shown{0};
    const auto unanswered = HostKeyQuestion::confirmation(
        question, 1, [&](const HostKeyQuestion::Prompt &) { ++shown; },
        QStringLiteral("Press Connect to be asked again."));
    QString words;
    try {
        askOnAWorker(unanswered);
        ADD_FAILURE() << "a question left unanswered trusts nothing";
    } catch (const std::exception &) {
        words = SSHError::describe(std::current_exception());
    }
    EXPECT_EQ(words,
              QStringLiteral("The question about the host key of h waited 1 second and no answer came, "
                             "so nothing was trusted and no password was sent. Press Connect to be "
                             "asked again."));
    EXPECT_FALSE(words.contains(QStringLiteral("wasn’t trusted"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("wasn't trusted"))) << words.toStdString();
    EXPECT_EQ(shown.load(), 1);

    const auto refused = HostKeyQuestion::confirmation(
        question, 20,
        [&](const HostKeyQuestion::Prompt &) {
            ++shown;
            question->answer(false);
        },
        QString());
    EXPECT_FALSE(askOnAWorker(refused)) << "a no in time is a no, with no words of its own";
    EXPECT_EQ(shown.load(), 2);

    const auto answered = HostKeyQuestion::confirmation(
        question, 20,
        [&](const HostKeyQuestion::Prompt &prompt) {
            ++shown;
            EXPECT_EQ(prompt.fingerprint, QStringLiteral("SHA256:x"));
            question->answer(true);
        },
        QString());
    EXPECT_TRUE(askOnAWorker(answered));
    EXPECT_EQ(shown.load(), 3);
}

TEST(HostKeyQuestionTest, TheWaitIsSaidInMinutesWhenItIsWholeMinutes) {
    const HostKeyQuestion::Prompt prompt{"studio.local", 22, "ED25519", "SHA256:x"};
    EXPECT_EQ(
        HostKeyQuestion::unansweredText(prompt, 100, QStringLiteral("Press Connect to be asked again.")),
        QStringLiteral("The question about the host key of studio.local waited 100 seconds and no answer "
                       "came, so nothing was trusted and no password was sent. Press Connect to be asked "
                       "again."));
    EXPECT_TRUE(
        HostKeyQuestion::unansweredText(prompt, 300, QString()).contains(QStringLiteral("waited 5 minutes")));
}
