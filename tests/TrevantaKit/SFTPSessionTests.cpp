// SFTPSession against a real OpenSSH server on 127.0.0.1.
#include "ErrorOf.h"
#include "KeyLoginSite.h"
#include "LogCapture.h"
#include "QuorLog/Log.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TrevantaKit;

namespace {

// Separator used when a test compares an error description in pieces: heading, this dash with a
// space on both sides, then the detail. A changed separator in the error texts has to be changed
// here too.
const QString kDash = QStringLiteral(" \u2014 ");

// The seed is fixed, so a given size yields the same bytes on each run and a failed comparison can
// be repeated. The array may start uninitialized because the loop overwrites each byte; size 0
// skips the loop and returns an empty array.
QByteArray randomBytes(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(20261216);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.generate() & 0xFF);
    return data;
}

using TestFiles::readFile;

// Shared ground for the tests that can use a server with default options. The server runs on this
// machine, so tests put files into its data folder and read them back through the local file
// system. That gives a second view of each result that doesn't pass through the session being
// tested.
class SFTPSessionTest : public TempHomeTest {
protected:
    // Runs before each test body: the server has to be up before it can be given a client key. A
    // failed assertion here is fatal, and gtest then doesn't run the body, so tests can rely on
    // keyPath being set.
    void SetUp() override {
        START_SSH_SERVER_OR_SKIP(server);
        keyPath = server.makeClientKey(QStringLiteral("ed25519"), QStringLiteral("ed25519"));
        ASSERT_FALSE(keyPath.isEmpty()) << server.reason().toStdString();
    }

    // Builds a new site on each call, with its own random id, so a test may change a field such as
    // port or host in its copy without touching another site. Leaving out the key gives a site
    // with no key file chosen, which is what password logins pass.
    TransferSite site(TransferSite::AuthMethod method, const QString &key = QString()) const {
        return TransferSite(QUuid::createUuid(), QStringLiteral("test"), TransferProtocolKind::sftp,
                            server.host(), server.port(), server.userName(), method, key, QString(),
                            kRoomyConnectSeconds);
    }

    // Records the server's host keys before connecting, because a session that wasn't told to ask
    // about new keys refuses a server that isn't on record. An error from connect isn't caught
    // here but reaches the caller; AChangedHostKeyIsRefused depends on that.
    std::unique_ptr<SFTPSession> connectedSession() {
        EXPECT_TRUE(recordHostKeysOf(server));
        auto session = std::make_unique<SFTPSession>(site(TransferSite::AuthMethod::privateKey, keyPath));
        session->connect(std::nullopt);
        return session;
    }

    // Path of a name in the server's data folder. The same string works as a remote path for the
    // session and as a local path for the test's own file checks.
    QString data(const QString &name) const { return server.dataFolder() + QLatin1Char('/') + name; }
    // Asks the session class for the path, so the tests look at the very file a session uses by
    // default.
    QString knownHosts() const { return SFTPSession::defaultKnownHostsPath(); }

    // A member of the fixture, so it outlives sessions declared in a test body: those locals are
    // destroyed when the body ends, before the fixture and its members.
    SshServer server;
    QString keyPath;
};

// ---- login ---------------------------------------------------------------------------------

struct KeyCase {
    // Used twice: as the name of the key to make and as the suffix of the gtest test name. It
    // therefore has to be unique among the cases and hold just letters and digits.
    const char *label;
    const char *type;
    // Goes to the key maker and, unchanged, to connect, so the two can't drift apart.
    const char *passphrase;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class SFTPKeyLoginTest : public SFTPSessionTest, public ::testing::WithParamInterface<KeyCase> {};

// Follows one session through its whole life for each kind of key: not connected, first contact,
// listing, disconnect, and a second connect on the same object. The host isn't recorded
// beforehand, since recording it is part of what is checked.
TEST_P(SFTPKeyLoginTest, LogsInListsAndRecordsTheHost) {
    const KeyCase c = GetParam();
    const QString key = server.makeClientKey(QString::fromLatin1(c.label), QString::fromLatin1(c.type),
                                             QString::fromLatin1(c.passphrase));
    ASSERT_FALSE(key.isEmpty());
    SFTPSession session(site(TransferSite::AuthMethod::privateKey, key));
    // Needed because the server isn't on record yet; without it connect would refuse. No
    // confirmation callback is set, so this also shows that a key login may record a new host
    // without one, unlike a password login.
    session.askAboutNewKeys();
    EXPECT_FALSE(session.isConnected());
    // connect takes a single secret. For a key site it is the key's passphrase, for a password
    // site the password.
    session.connect(QString::fromLatin1(c.passphrase));
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.startDirectory().startsWith(QLatin1Char('/')));
    EXPECT_TRUE(session.list(server.dataFolder()).isEmpty());
    // The first contact recorded the server under "[host]:port".
    const QByteArray recorded = readFile(knownHosts());
    // known_hosts writes the host in brackets with its port when the port isn't 22. The space at
    // the end of the expected text makes the whole port count: without it, port 2222 would also
    // match a line for 22221.
    EXPECT_TRUE(recorded.startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(server.port()).toUtf8()))
        << recorded.data();
    session.disconnect();
    EXPECT_FALSE(session.isConnected());
    // A second connect after a disconnect works with the same site.
    session.connect(QString::fromLatin1(c.passphrase));
    // The passphrase was handed over again for this connect; the test doesn't expect the session
    // to have kept it.
    EXPECT_TRUE(session.isConnected());
}

// The lambda turns the label into the test's suffix, so a failure reads as
// "LogsInListsAndRecordsTheHost/rsapass" and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Keys, SFTPKeyLoginTest,
                         ::testing::Values(KeyCase{"ed", "ed25519", ""},
                                           KeyCase{"edpass", "ed25519", "s3cret phrase"},
                                           KeyCase{"rsa", "rsa", ""}, KeyCase{"rsapass", "rsa", "an0ther"}),
                         [](const auto &info) { return std::string(info.param.label); });

// The second connect gets no secret and must neither throw nor drop the connection that is already
// there.
TEST_F(SFTPSessionTest, ConnectingAConnectedSessionNeedsNoSecret) {
    auto session = connectedSession();
    session->connect(std::nullopt);
    EXPECT_TRUE(session->isConnected());
}

// No host key is recorded here and no session is told to ask, so a session that got as far as the
// server's key would fail with the "no recorded key" text. The texts expected below therefore also
// fix an order: problems with the key file are reported before the host's key is judged.
TEST_F(SFTPSessionTest, KeyProblemsHaveTheirOwnTexts) {
    const QString protectedKey =
        server.makeClientKey(QStringLiteral("locked"), QStringLiteral("ed25519"), QStringLiteral("phrase"));
    // The session is a temporary inside the lambda. It lives until the end of that statement, long
    // enough for connect to throw, and errorOf hands the error back for inspection.
    auto missingPassphrase = errorOf(
        [&] { SFTPSession(site(TransferSite::AuthMethod::privateKey, protectedKey)).connect(std::nullopt); });
    ASSERT_TRUE(missingPassphrase);
    EXPECT_EQ(missingPassphrase->errorCase(), TransferError::Case::keyFileUnreadable);
    // Start and end are compared separately because the reason between them isn't fixed by this
    // test.
    EXPECT_TRUE(missingPassphrase->errorDescription().startsWith(
        QStringLiteral("Couldn't read the private key at ") + protectedKey + kDash));
    EXPECT_TRUE(missingPassphrase->errorDescription().endsWith(
        QStringLiteral(" \u2014 if the key has a passphrase, make sure it's entered.")));

    // The extra arguments go to the key maker: "-b 256" picks the 256-bit curve, which is why the
    // expected text names ecdsa-sha2-nistp256 and not another curve.
    const QString ecdsa = server.makeClientKey(QStringLiteral("ec"), QStringLiteral("ecdsa"), {}, true,
                                               {QStringLiteral("-b"), QStringLiteral("256")});
    auto unsupported =
        errorOf([&] { SFTPSession(site(TransferSite::AuthMethod::privateKey, ecdsa)).connect({}); });
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->errorDescription(),
              QStringLiteral("ecdsa-sha2-nistp256 keys can't be read from disk by "
                             "this client yet \u2014 only ed25519 and RSA can."));
    EXPECT_EQ(unsupported->recoverySuggestion(),
              QStringLiteral("Convert the key to ed25519 or RSA, or use password authentication."));

    // "-m PEM" makes ssh-keygen write the older PEM container. The key inside is RSA, a type the
    // session can read, so what is refused is the file format and not the key type.
    const QString pem = server.makeClientKey(QStringLiteral("pem"), QStringLiteral("rsa"), {}, true,
                                             {QStringLiteral("-m"), QStringLiteral("PEM")});
    auto unidentified =
        errorOf([&] { SFTPSession(site(TransferSite::AuthMethod::privateKey, pem)).connect({}); });
    ASSERT_TRUE(unidentified);
    EXPECT_EQ(
        unidentified->errorDescription(),
        QStringLiteral("Couldn't identify the key at ") + pem +
            QStringLiteral(". It must be an OpenSSH-format private key (one starting -----BEGIN OPENSSH "
                           "PRIVATE KEY-----)."));

    // No key argument, so the site's key path is a null string. That has to be reported as a site
    // still to be configured, not as a file that can't be read.
    auto noKey = errorOf([&] { SFTPSession(site(TransferSite::AuthMethod::privateKey)).connect({}); });
    ASSERT_TRUE(noKey);
    EXPECT_EQ(noKey->errorDescription(),
              QStringLiteral("This site isn't configured yet: no private key file chosen."));

    // A path is given but nothing exists there. The case is the same as for the missing passphrase
    // above, so callers that must tell the two apart need more than errorCase().
    const QString absent = home.filePath(QStringLiteral("no-such-key"));
    auto unreadable =
        errorOf([&] { SFTPSession(site(TransferSite::AuthMethod::privateKey, absent)).connect({}); });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->errorCase(), TransferError::Case::keyFileUnreadable);
    EXPECT_EQ(unreadable->path(), absent);
}

// The host key is recorded first so that the host check passes and the failure can come from the
// login alone.
TEST_F(SFTPSessionTest, AnUnauthorizedKeyIsAnAuthenticationFailure) {
    ASSERT_TRUE(recordHostKeysOf(server));
    // The final false keeps this key from being accepted by the server; the key file itself is
    // valid and readable.
    const QString stranger =
        server.makeClientKey(QStringLiteral("stranger"), QStringLiteral("ed25519"), {}, false);
    auto error =
        errorOf([&] { SFTPSession(site(TransferSite::AuthMethod::privateKey, stranger)).connect({}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TransferError::Case::authenticationFailed);
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("Authentication failed") + kDash));
    // The refusal in words that say what to check, not the SSH library's.
    EXPECT_TRUE(error->errorDescription().contains(QStringLiteral("did not accept this key")))
        << error->errorDescription().toStdString();
}

// A session nobody told otherwise meets keys on record only: a server met for the first time is
// refused before any login, nobody is asked, and nothing is recorded, whether the session logs in by key
// or by password with a confirmation that would say yes.
TEST_F(SFTPSessionTest, MeetsOnlyRecordedKeysByDefault) {
    struct Case {
        const char *label;
        TransferSite::AuthMethod method;
        // Whether the session gets a callback that answers yes. With it the count of calls becomes
        // meaningful: a refusal can't be put down to a prompt that was declined.
        bool confirmation;
    };
    const Case cases[] = {
        {"key login", TransferSite::AuthMethod::privateKey, false},
        {"key login with a confirmation", TransferSite::AuthMethod::privateKey, true},
        {"password login with a confirmation", TransferSite::AuthMethod::password, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Makes each case a first contact. Removing a file that doesn't exist merely returns
        // false, so the first round needs no special treatment.
        QFile::remove(knownHosts());
        // The server's log keeps growing over the cases. Remembering its length lets the checks
        // below look just at what this case added.
        const qsizetype logBefore = server.log().size();
        SFTPSession session(
            site(c.method, c.method == TransferSite::AuthMethod::privateKey ? keyPath : QString()));
        int asked = 0;
        if (c.confirmation)
            session.setHostKeyConfirmation([&](const SFTPSession::HostKeyPrompt &) {
                ++asked;
                return true;
            });
        // The same text serves as password in the last case and as an unneeded passphrase in the
        // key cases. It is deliberately recognisable as wrong: if it ever reached the server, the
        // log would show a failed password.
        auto error = errorOf([&] { session.connect(QStringLiteral("not the password")); });
        ASSERT_TRUE(error);
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(error->errorCase(), TransferError::Case::connectionFailed);
        EXPECT_TRUE(error->errorDescription().contains(QLatin1String(SFTPSession::noRecordedKeyText)))
            << error->errorDescription().toStdString();
        EXPECT_EQ(asked, 0);
        // Checks that the file doesn't exist, which is stricter than checking for no content: even
        // an empty file would be a trace of the refused server.
        EXPECT_FALSE(QFileInfo::exists(knownHosts())) << readFile(knownHosts()).constData();
        const QString log = server.log().mid(logBefore);
        // These phrases are sshd's own log texts. The client's error can't show whether a key or
        // password was sent before the refusal, so the server is asked instead.
        EXPECT_FALSE(log.contains(QStringLiteral("Accepted publickey"))) << "a login went to an unknown key";
        EXPECT_FALSE(log.contains(QStringLiteral("Failed password"))) << "a password went to an unknown key";
    }

    // Told to take new keys, a session records this one.
    SFTPSession asking(site(TransferSite::AuthMethod::privateKey, keyPath));
    asking.askAboutNewKeys();
    asking.connect(std::nullopt);
    EXPECT_TRUE(asking.isConnected());
    EXPECT_FALSE(readFile(knownHosts()).isEmpty());
}

// The sessions here share one known-hosts file, and their order matters: the first two must leave
// it empty, the third fills it, and the last relies on what the third recorded.
TEST_F(SFTPSessionTest, NoPasswordGoesToANewHostBeforeItsKeyIsConfirmed) {
    SFTPSession noPassword(site(TransferSite::AuthMethod::password));
    // A null string counts as no password, and the attempt ends with its own text although the
    // host is also unknown at this point.
    auto missing = errorOf([&] { noPassword.connect(QString()); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorDescription(),
              QStringLiteral("Authentication failed \u2014 no password supplied"));

    // Without a confirmation no password goes to a server met for the first time, and nothing is recorded.
    SFTPSession unconfirmed(site(TransferSite::AuthMethod::password));
    // Asking is switched on but no callback is set. A key login would go ahead in this state; a
    // password login must not, because the password itself would be handed to whoever answers.
    unconfirmed.askAboutNewKeys();
    auto refused = errorOf([&] { unconfirmed.connect(QStringLiteral("wrong")); });
    ASSERT_TRUE(refused);
    // The server was reached: the error says its key wasn't trusted, not that it couldn't be reached.
    EXPECT_EQ(refused->errorCase(), TransferError::Case::underlying);
    EXPECT_TRUE(
        refused->errorDescription().contains(QStringLiteral("wasn't trusted, so no password was sent")))
        << refused->errorDescription().toStdString();
    EXPECT_TRUE(readFile(knownHosts()).isEmpty());
    // Searches the whole log, not just a tail, so this check has to stay above the first session
    // that really sends a password.
    EXPECT_FALSE(server.log().contains(QStringLiteral("Failed password")));

    // The prompt carries the fingerprint OpenSSH shows for the server's key; once confirmed, the
    // host is recorded and the password goes out (and is refused: it is the wrong one).
    QProcess keygen;
    // ssh-keygen computes the fingerprint independently from the server's public key file, so the
    // prompt isn't compared with the session's own arithmetic.
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {"-l", "-E", "sha256", "-f", server.folder() + QStringLiteral("/ssh_host_ed25519_key.pub")});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    // The output has the form "256 SHA256:abc… comment (ED25519)". Split at spaces, index 1 is the
    // "SHA256:abc…" part. value(1) gives an empty string when the output is too short, so a failed
    // keygen shows up as a mismatch and not as an access out of range.
    const QString expected =
        QString::fromLatin1(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
    SFTPSession confirmed(site(TransferSite::AuthMethod::password));
    confirmed.askAboutNewKeys();
    // Keeps a copy of the prompt beyond the callback, and stays empty if the callback is never
    // called, which the ASSERT on it below turns into a failure.
    std::optional<SFTPSession::HostKeyPrompt> seen;
    confirmed.setHostKeyConfirmation([&](const SFTPSession::HostKeyPrompt &prompt) {
        seen = prompt;
        return true;
    });
    auto wrong = errorOf([&] { confirmed.connect(QStringLiteral("not the password")); });
    ASSERT_TRUE(wrong);
    // authenticationFailed, where the unconfirmed session got underlying: this time the password
    // was sent and the server turned it down.
    EXPECT_EQ(wrong->errorCase(), TransferError::Case::authenticationFailed);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->fingerprint, expected);
    // Has to agree with the key file given to ssh-keygen above. If another host key type were
    // negotiated, both this and the fingerprint would differ.
    EXPECT_EQ(seen->keyType, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(seen->port, server.port());
    EXPECT_FALSE(readFile(knownHosts()).isEmpty());

    // A known host needs no confirmation any more.
    SFTPSession known(site(TransferSite::AuthMethod::password));
    auto again = errorOf([&] { known.connect(QStringLiteral("still wrong")); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->errorCase(), TransferError::Case::authenticationFailed);
}

TEST_F(SFTPSessionTest, PasswordLogin) {
    // Without a value the test skips, and GTEST_SKIP returns from the body, so the dereference
    // further down is reached with a password present.
    const std::optional<QString> password = SshServer::knownPassword();
    if (!password)
        GTEST_SKIP() << "the test account has no password the test knows (root's is locked in CI); set "
                        "KESTRUNE_TEST_SSH_PASSWORD to run a successful password login";
    SFTPSession session(site(TransferSite::AuthMethod::password));
    session.askAboutNewKeys();
    session.setHostKeyConfirmation([](const SFTPSession::HostKeyPrompt &) { return true; });
    session.connect(*password);
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.list(server.dataFolder()).isEmpty());
}

// The old key stays on record while the server presents a new one. The refusal is expected even
// though connectedSession runs recordHostKeysOf again before its second connect.
TEST_F(SFTPSessionTest, AChangedHostKeyIsRefused) {
    // This login shows that the recorded key was good before the change. The session is a
    // temporary and is gone at the end of the statement.
    connectedSession()->disconnect();
    // New keys first, then the restart: sshd loads its host keys when it starts, so without the
    // restart it would go on presenting the old ones.
    ASSERT_TRUE(server.regenerateHostKeys());
    ASSERT_TRUE(server.restart()) << server.reason().toStdString();
    auto error = errorOf([&] { connectedSession(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->errorDescription(),
        QStringLiteral("Couldn't reach 127.0.0.1:%1 \u2014 host key verification failed").arg(server.port()));
}

// A key is trusted only once the record holds it: a writer that reports success and writes nothing,
// or writes another computer's line, leaves the key untrusted, and nothing logs in with it.
TEST_F(SFTPSessionTest, AKeyNotOnRecordAfterWritingItIsNotTrusted) {
    struct Case {
        const char *label;
        // What the recorder puts in the file in place of the line it was asked to write; empty
        // means it leaves the file alone.
        QByteArray written;
    };
    const Case cases[] = {
        {"nothing written", QByteArray()},
        {"another computer's line written",
         "other.local ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(knownHosts());
        const qsizetype logBefore = server.log().size();
        SFTPSession session(site(TransferSite::AuthMethod::privateKey, keyPath));
        session.askAboutNewKeys();
        // Counts recorder calls. Exactly one is expected: the session doesn't try again when the
        // key is missing after the write.
        int calls = 0;
        // Stands in for the session's own writer and always returns true. Its return value
        // therefore can't be what gives the failure away; the session has to look in the file for
        // the key.
        session.setHostKeyRecorder([&](const QString &path, const QString &, const QByteArray &, QString *) {
            ++calls;
            if (!c.written.isEmpty())
                TestFiles::writeFile(path, c.written);
            return true;
        });
        auto error = errorOf([&] { session.connect(std::nullopt); });
        ASSERT_TRUE(error);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(session.isConnected());
        EXPECT_TRUE(
            error->errorDescription().contains(QStringLiteral("Couldn't record the host key of 127.0.0.1")))
            << error->errorDescription().toStdString();
        EXPECT_TRUE(error->errorDescription().contains(QStringLiteral("so it isn't trusted")))
            << error->errorDescription().toStdString();
        // The file holds exactly what the recorder wrote, so the session didn't add the right line
        // by itself afterwards. In the first case both sides are empty.
        EXPECT_EQ(readFile(knownHosts()), c.written);
        EXPECT_FALSE(server.log().mid(logBefore).contains(QStringLiteral("Accepted publickey")))
            << "a login went to an untrusted key";
    }
}

// A record that can't be written (the system says only "Permission denied") is no trust either, and
// the words say what to mend, as a send's do.
TEST_F(SFTPSessionTest, AKeyThatCannotBeRecordedSaysWhatToMend) {
    QFile::remove(knownHosts());
    SFTPSession session(site(TransferSite::AuthMethod::privateKey, keyPath));
    session.askAboutNewKeys();
    // Reports failure in both ways the recorder has: false as the result, and the reason through
    // the error pointer. The reason must turn up in the description after "isn't trusted:".
    session.setHostKeyRecorder([](const QString &, const QString &, const QByteArray &, QString *error) {
        *error = QStringLiteral("Permission denied");
        return false;
    });
    auto error = errorOf([&] { session.connect(std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(session.isConnected());
    // The full text is compared, including the path from knownHosts(), so the user is told which
    // file to mend.
    EXPECT_EQ(
        error->errorDescription(),
        QStringLiteral("Couldn't record the host key of 127.0.0.1 in ") + knownHosts() +
            QStringLiteral(", so it isn't trusted: Permission denied — make the file and its folder this "
                           "account’s and writable again"));
}

TEST_F(SFTPSessionTest, NegotiatesAesGcmWithADefaultServer) {
    auto session = connectedSession();
    const auto algorithms = session->negotiatedAlgorithms();
    ASSERT_TRUE(algorithms);
    // Looks for "gcm" alone, because the 128-bit and 256-bit variants both satisfy the test and
    // which one wins depends on the server's preferences as well.
    EXPECT_TRUE(algorithms->cipherOut.contains(QStringLiteral("gcm"))) << algorithms->cipherOut.toStdString();
}

struct RestrictedCase {
    const char *label;
    const char *cipher;
    const char *mac;
    const char *kex;
    // Comma-separated host key algorithms. An empty string leaves the server's option unset, so
    // its default list applies.
    const char *hostKeys;
    // The key type as known_hosts spells it, which may differ from the signature algorithm: a
    // server limited to rsa-sha2-512 and rsa-sha2-256 still has a key of type ssh-rsa.
    const char *expectedHostKeyType;
};

// Doesn't use the SFTPSessionTest fixture, whose server is built with default options; here the
// options come from the parameter and must be known before the server object is made.
class SFTPRestrictedServerTest : public ::testing::TestWithParam<RestrictedCase> {};

// Servers that offer only older or stricter algorithm sets still get a connection.
TEST_P(SFTPRestrictedServerTest, SettlesOnWhatTheServerOffers) {
    const RestrictedCase c = GetParam();
    TempHome home;
    SshServer::Options options;
    // One entry each for cipher, MAC and key exchange, so there is nothing to fall back on. If the
    // session didn't offer exactly these, the handshake would fail and connect would throw.
    options.ciphers = {QString::fromLatin1(c.cipher)};
    options.macs = {QString::fromLatin1(c.mac)};
    options.kexAlgorithms = {QString::fromLatin1(c.kex)};
    if (*c.hostKeys)
        options.hostKeyAlgorithms = QString::fromLatin1(c.hostKeys).split(QLatin1Char(','));
    SshServer server(options);
    START_SSH_SERVER_OR_SKIP(server);
    const QString key = server.makeClientKey(QStringLiteral("k"), QStringLiteral("ed25519"));
    // Has to come before connect, since this session isn't told to ask about new keys.
    ASSERT_TRUE(recordHostKeysOf(server));
    SFTPSession session(keyLoginSite(server, key));
    session.connect({});
    const auto algorithms = session.negotiatedAlgorithms();
    ASSERT_TRUE(algorithms);
    // With one algorithm per kind the outcome is known in advance, so exact names can be compared;
    // the listing below then shows that data really passes with them.
    EXPECT_EQ(algorithms->cipherOut, QString::fromLatin1(c.cipher));
    EXPECT_EQ(algorithms->cipherIn, QString::fromLatin1(c.cipher));
    EXPECT_EQ(algorithms->macOut, QString::fromLatin1(c.mac));
    EXPECT_EQ(algorithms->keyExchange, QString::fromLatin1(c.kex));
    EXPECT_TRUE(session.list(server.dataFolder()).isEmpty());
    QFile knownHosts(SFTPSession::defaultKnownHostsPath());
    ASSERT_TRUE(knownHosts.open(QIODevice::ReadOnly));
    // A known_hosts line reads "host type key", with spaces between. Including both spaces matches
    // the type as a whole field and not as part of some longer name.
    EXPECT_TRUE(knownHosts.readAll().contains(' ' + QByteArray(c.expectedHostKeyType) + ' '));
}

// The labels become test names, where gtest allows no hyphens, hence spellings such as
// "group14sha1". The second case also narrows the host key algorithms to RSA and is the one that
// expects ssh-rsa in the record.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, SFTPRestrictedServerTest,
    ::testing::Values(RestrictedCase{"ctr_sha256_group14sha1", "aes128-ctr", "hmac-sha2-256",
                                     "diffie-hellman-group14-sha1", "", "ssh-ed25519"},
                      RestrictedCase{"ctr_sha1_group14sha256_rsa", "aes128-ctr", "hmac-sha1",
                                     "diffie-hellman-group14-sha256", "rsa-sha2-512,rsa-sha2-256", "ssh-rsa"},
                      RestrictedCase{"ctr_sha512etm", "aes128-ctr", "hmac-sha2-512-etm@openssh.com",
                                     "curve25519-sha256", "", "ssh-ed25519"}),
    [](const auto &info) { return std::string(info.param.label); });

// One socket serves both halves: bound without listening it refuses connections, and after listen
// it accepts them without ever answering.
TEST_F(SFTPSessionTest, UnreachableServersFailWithHostAndPort) {
    // A port nobody listens on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one. getsockname then reads
    // back the port chosen, in network byte order, which ntohs converts. While the socket stays
    // bound, no other program can take that port and start listening on it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 closedPort = ntohs(address.sin_port);
    // An otherwise usable site with just the port replaced, so the refusal can't stem from the key
    // or the host name.
    TransferSite closed = site(TransferSite::AuthMethod::privateKey, keyPath);
    closed.port = closedPort;
    auto refused = errorOf([&] { SFTPSession(closed).connect({}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), TransferError::Case::connectionFailed);
    EXPECT_TRUE(refused->errorDescription().startsWith(
        QStringLiteral("Couldn't reach 127.0.0.1:%1 \u2014 ").arg(closedPort)));

    // A listener that never speaks: the connect gives up after the site's time limit.
    ASSERT_EQ(::listen(fd, 4), 0);
    // The kernel completes TCP connections to a listening socket even if accept is never called.
    // The session thus gets its connection but no SSH greeting, and only the time limit can end
    // the wait.
    TransferSite silent = closed;
    // Keeps the test short, and the number returns in the message as "timed out after 2s".
    silent.connectionTimeout = 2;
    auto timedOut = errorOf([&] { SFTPSession(silent).connect({}); });
    ::close(fd);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->errorDescription(),
              QStringLiteral("Couldn't reach 127.0.0.1:%1 \u2014 timed out after 2s").arg(closedPort));
}

// Each row spoils one of the two names: spaces, a leading dash that a command line would read as
// an option, an "@" that would move the host part, or an empty label between dots.
TEST_F(SFTPSessionTest, OddHostAndUserNamesAreRefusedBeforeConnecting) {
    for (const auto &[host, user] :
         std::vector<std::pair<QString, QString>>{{"-oProxyCommand=touch x", "root"},
                                                  {"host name", "root"},
                                                  {"127.0.0.1", "-oProxyCommand"},
                                                  {"127.0.0.1", "a b"},
                                                  {"127.0.0.1", "root@elsewhere"},
                                                  {"bad..dots", "root"}}) {
        TransferSite odd = site(TransferSite::AuthMethod::privateKey, keyPath);
        odd.host = host;
        odd.username = user;
        auto error = errorOf([&] { SFTPSession(odd).connect({}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TransferError::Case::invalidSite)
            << host.toStdString() << user.toStdString();
    }
}

// The session has a complete site but is never connected, and each operation must say so before
// doing anything else.
TEST_F(SFTPSessionTest, EveryOperationNeedsAConnection) {
    SFTPSession session(site(TransferSite::AuthMethod::privateKey, keyPath));
    const QString local = home.filePath(QStringLiteral("f"));
    // The local file doesn't exist, yet upload has to report the missing connection and not the
    // missing file. That fixes the order of the two checks; on a connected session the same call
    // gives "Local file not found".
    std::vector<std::function<void()>> calls = {
        [&] { session.startDirectory(); },
        [&] { session.list(QStringLiteral("/")); },
        [&] { session.download(QStringLiteral("/x"), local); },
        [&] { session.upload(local, QStringLiteral("/x")); },
        [&] { session.createDirectory(QStringLiteral("/x")); },
        [&] { session.deleteItem(QStringLiteral("/x"), false); },
        [&] { session.rename(QStringLiteral("/x"), QStringLiteral("/y")); },
    };
    for (const auto &call : calls) {
        auto error = errorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("Not connected. Connect to the site first."));
    }
    // download was given this path, so its connection check must also come before it creates
    // anything on disk.
    EXPECT_FALSE(QFileInfo::exists(local));
    session.disconnect(); // never connected: quietly nothing
    EXPECT_FALSE(session.isConnected());
}

// Works on a session that was never connected, as the setting can be made before connect. Values
// below 1 are raised to 1 (0 and -5 both give 1), since with no request allowed a transfer could
// never begin; 128 is taken as it is.
TEST_F(SFTPSessionTest, RequestsInFlightNeverDropBelowOne) {
    SFTPSession session(site(TransferSite::AuthMethod::privateKey, keyPath));
    EXPECT_EQ(session.requestsInFlight(), 64);
    session.setRequestsInFlight(0);
    EXPECT_EQ(session.requestsInFlight(), 1);
    session.setRequestsInFlight(-5);
    EXPECT_EQ(session.requestsInFlight(), 1);
    session.setRequestsInFlight(128);
    EXPECT_EQ(session.requestsInFlight(), 128);
}

// ---- listing -------------------------------------------------------------------------------

TEST_F(SFTPSessionTest, ListsDirectoriesFirstInNaturalOrder) {
    // The names are chosen so that a plain byte comparison would give another order: "C" would
    // come before "b", and "file10" before "file9".
    QDir folder(server.dataFolder());
    ASSERT_TRUE(folder.mkdir(QStringLiteral("b")));
    ASSERT_TRUE(folder.mkdir(QStringLiteral("C")));
    for (const char *name : {"file10", "a", "file9"})
        ASSERT_TRUE(TestFiles::tryWriteFile(folder.filePath(QLatin1String(name)), "12345"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("a")), folder.filePath(QStringLiteral("link"))));
    auto session = connectedSession();
    // The two trailing slashes must not show up in the results; the path of the first entry below
    // has a single slash.
    const QList<RemoteFile> entries = session->list(server.dataFolder() + QStringLiteral("//"));
    QStringList names;
    for (const RemoteFile &f : entries)
        names << f.name;
    // Folders come first, compared without regard to case. Files follow, with digits compared as
    // numbers, so 9 comes before 10; the link is sorted among them by its own name.
    EXPECT_EQ(names, (QStringList{"b", "C", "a", "file9", "file10", "link"}));
    EXPECT_EQ(entries[0].kind, RemoteFile::Kind::directory);
    EXPECT_EQ(entries[0].path, server.dataFolder() + QStringLiteral("/b"));
    EXPECT_EQ(entries[2].kind, RemoteFile::Kind::file);
    EXPECT_EQ(entries[2].size, 5);
    ASSERT_TRUE(entries[2].modified);
    // Compared in whole seconds, because the listing's times carry no fractions while the local
    // file system may store them.
    EXPECT_EQ(entries[2].modified->toSecsSinceEpoch(),
              QFileInfo(folder.filePath(QStringLiteral("a"))).lastModified().toSecsSinceEpoch());
    ASSERT_TRUE(entries[2].permissions);
    // The value holds the file type as well as the access bits. A regular file with mode 0644 is
    // 0x81A4, and masked with 0xF000 that leaves 0x8000, the mark of a regular file.
    EXPECT_EQ(*entries[2].permissions & 0xF000, 0x8000u);
    // The link is reported as itself, although the file it points to exists and could have been
    // followed.
    EXPECT_EQ(entries[5].kind, RemoteFile::Kind::symlink);
}

TEST_F(SFTPSessionTest, ListingErrorsNameTheNormalisedPath) {
    auto session = connectedSession();
    const QString missing = server.dataFolder() + QStringLiteral("/nothing/");
    auto error = errorOf([&] { session->list(missing); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TransferError::Case::remote);
    EXPECT_EQ(error->code(), QStringLiteral("SSH_FX_NO_SUCH_FILE"));
    // The request ended in a slash and the error's path doesn't: callers get the path after
    // tidying, not the string they passed.
    EXPECT_EQ(error->path(), server.dataFolder() + QStringLiteral("/nothing"));
    // A relative path lists the folder of that name under the root.
    const QList<RemoteFile> root = session->list(QStringLiteral("tmp"));
    for (const RemoteFile &f : root)
        EXPECT_TRUE(f.path.startsWith(QStringLiteral("/tmp/")));
}

// ---- download and upload -------------------------------------------------------------------

class SFTPTransferTest : public SFTPSessionTest, public ::testing::WithParamInterface<int> {};

// Sends one file down and up again with different numbers of requests in flight. With several
// under way, blocks must still land at the right offsets, which the comparison of the whole
// content would reveal.
TEST_P(SFTPTransferTest, LargeFilesArriveByteForByte) {
    const int window = GetParam();
    // 5,255,225 bytes. The count is odd, so it can't be a multiple of any even block length, and
    // the last block is a partial one.
    const QByteArray content = randomBytes(5 * 1024 * 1024 + 12345);
    const QString remoteSource = data(QStringLiteral("source.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(remoteSource, content));
    auto session = connectedSession();
    session->setRequestsInFlight(window);

    const QString local = home.filePath(QStringLiteral("copy.bin"));
    QList<TransferProgress> reports;
    session->download(remoteSource, local, [&](const TransferProgress &p) { reports.append(p); });
    // Uses EXPECT_TRUE with == and not EXPECT_EQ, so a mismatch doesn't print megabytes of binary
    // data.
    EXPECT_TRUE(readFile(local) == content);
    // Data is collected under the ".part" name beside the destination, and that name must be gone
    // once the transfer is done.
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
    ASSERT_FALSE(reports.isEmpty());
    // The closing report has transferred equal to total and its last value unset, whereas the
    // first report names the number of parallel requests.
    EXPECT_EQ(reports.last(),
              (TransferProgress{QStringLiteral("source.bin"), content.size(), content.size(), std::nullopt}));
    EXPECT_EQ(reports.first().parallelRequests, window);
    // The download also carries over the modification time; seconds are compared as in the listing
    // test.
    EXPECT_EQ(QFileInfo(local).lastModified().toSecsSinceEpoch(),
              QFileInfo(remoteSource).lastModified().toSecsSinceEpoch());

    const QString remoteTarget = data(QStringLiteral("uploaded.bin"));
    QList<TransferProgress> uploads;
    // Sends the downloaded copy back, so one file has passed through both directions by the time
    // it is compared with the original bytes.
    session->upload(local, remoteTarget, [&](const TransferProgress &p) { uploads.append(p); });
    EXPECT_TRUE(readFile(remoteTarget) == content);
    EXPECT_FALSE(QFileInfo::exists(remoteTarget + QStringLiteral(".temp")));
    ASSERT_FALSE(uploads.isEmpty());
    EXPECT_EQ(uploads.last().bytesTransferred, content.size());
    EXPECT_EQ(uploads.last().totalBytes, content.size());
    EXPECT_EQ(QFileInfo(remoteTarget).lastModified().toSecsSinceEpoch(),
              QFileInfo(local).lastModified().toSecsSinceEpoch());
}

// "Windows" means the number of requests in flight: 1 is the lowest the session allows, 64 its
// default, and 256 four times that.
INSTANTIATE_TEST_SUITE_P(Windows, SFTPTransferTest, ::testing::Values(1, 64, 256));

// The sizes sit on and directly beside 32000, plus its double, where splitting a file into blocks
// most easily goes wrong by one byte. Size 0 matters as well: an empty download still makes a
// report, while an empty upload makes none.
TEST_F(SFTPSessionTest, DownloadEdgeSizesAndReplacement) {
    auto session = connectedSession();
    for (qsizetype size : {0, 1, 31999, 32000, 32001, 64000}) {
        const QByteArray content = randomBytes(size);
        ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("edge")), content));
        const QString local = home.filePath(QStringLiteral("edge"));
        // An existing destination and a stale partial file from an earlier run.
        ASSERT_TRUE(TestFiles::tryWriteFile(local, "old contents that are longer than some of the new ones"));
        // If the download continued or appended to this file, its five bytes would end up in the
        // result and the comparison below would fail.
        ASSERT_TRUE(TestFiles::tryWriteFile(local + QStringLiteral(".part"), "stale"));
        QList<TransferProgress> reports;
        session->download(data(QStringLiteral("edge")), local,
                          [&](const TransferProgress &p) { reports.append(p); });
        EXPECT_TRUE(readFile(local) == content) << size;
        EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), (TransferProgress{QStringLiteral("edge"), size, size, std::nullopt}));
    }
}

TEST_F(SFTPSessionTest, DownloadErrors) {
    auto session = connectedSession();
    const QString missing = data(QStringLiteral("missing.jpg"));
    // The remote file doesn't exist, so the error names the remote path, and no ".part" file may
    // remain on the local side.
    auto noFile = errorOf([&] { session->download(missing, home.filePath(QStringLiteral("x"))); });
    ASSERT_TRUE(noFile);
    EXPECT_EQ(noFile->code(), QStringLiteral("SSH_FX_NO_SUCH_FILE"));
    EXPECT_EQ(noFile->path(), missing);
    EXPECT_TRUE(
        noFile->errorDescription().startsWith(QStringLiteral("SSH_FX_NO_SUCH_FILE") + kDash + missing));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("x.part"))));

    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("photo.jpg")), "jpeg"));
    // The remote file is fine but the local folder doesn't exist. download doesn't create it, and
    // the error names the temporary file, since that is the one it tried to make first.
    auto noFolder = errorOf([&] {
        session->download(data(QStringLiteral("photo.jpg")),
                          home.filePath(QStringLiteral("absent/photo.jpg")));
    });
    ASSERT_TRUE(noFolder);
    EXPECT_EQ(noFolder->errorDescription(),
              QStringLiteral("Couldn't write photo.jpg.part \u2014 couldn't create the file"));
    // The session is still usable afterwards: the remote file was closed.
    session->download(data(QStringLiteral("photo.jpg")), home.filePath(QStringLiteral("photo.jpg")));
    EXPECT_EQ(readFile(home.filePath(QStringLiteral("photo.jpg"))), QByteArray("jpeg"));
}

// A remote name is text chosen by someone else. Written to the log as it is, the line break in
// this one would make its second half look like a log entry of its own.
TEST_F(SFTPSessionTest, RemoteNamesAreEscapedInLogLines) {
    // Held by pointer so that capturing can be ended in mid-test with reset, after the entries
    // have been copied out.
    auto log = std::make_unique<LogCapture>();
    const QString name = QStringLiteral("evil\nINFO forged line");
    ASSERT_TRUE(TestFiles::tryWriteFile(data(name), "x"));
    auto session = connectedSession();
    session->download(data(name), home.filePath(QStringLiteral("safe")));
    const QList<LogEntry> logged = log->entries();
    log.reset();
    bool seen = false;
    for (const LogEntry &entry : logged) {
        const QString &message = entry.message;
        EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();
        // The doubled backslash in the source stands for one backslash followed by the letter n,
        // which is how the line break must appear in the message.
        seen = seen || message.contains(QStringLiteral("evil\\nINFO forged line"));
    }
    // Without this the loop would also pass if the name had never been logged.
    EXPECT_TRUE(seen);
}

// An entry's name decides where the file lands locally, so names that are empty, stand for a
// folder, contain a separator or contain a NUL are refused. A normal entry from a real listing
// follows, to show that the check lets ordinary names through.
TEST_F(SFTPSessionTest, DownloadEntryRefusesNamesThatLeaveTheFolder) {
    auto session = connectedSession();
    // The length 3 is passed explicitly because fromUtf16 would otherwise stop at the NUL and
    // yield just "a", a harmless name.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("../evil"), QString::fromUtf16(u"a\0b", 3)}) {
        // The remote path is an ordinary one in each round, so the refusal can come from the name
        // alone.
        RemoteFile entry{
            name, QStringLiteral("/etc/hostname"), RemoteFile::Kind::file, 1, std::nullopt, std::nullopt};
        auto error = errorOf([&] { session->downloadEntry(entry, home.path()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TransferError::Case::localWriteFailed);
    }
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("fine.txt")), "ok"));
    const QList<RemoteFile> entries = session->list(server.dataFolder());
    // Fatal, because the next line takes entry 0 and would read past the end of an empty list.
    ASSERT_EQ(entries.size(), 1);
    session->downloadEntry(entries[0], home.path());
    EXPECT_EQ(readFile(home.filePath(QStringLiteral("fine.txt"))), QByteArray("ok"));
}

TEST_F(SFTPSessionTest, UploadReplacesAnExistingFile) {
    auto session = connectedSession();
    // States the condition this test runs under: the server offers posix-rename, which replaces an
    // existing target in one step. ReplacesWithoutPosixRename covers a server where that request
    // is blocked.
    EXPECT_TRUE(session->serverSupportsPosixRename());
    const QString local = home.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "new contents"));
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("target.txt")), "old"));
    session->upload(local, data(QStringLiteral("target.txt")));
    EXPECT_EQ(readFile(data(QStringLiteral("target.txt"))), QByteArray("new contents"));
    // Lists the whole folder, so a leftover under any visible name would be noticed, not just one
    // ending in ".temp".
    EXPECT_EQ(QDir(server.dataFolder()).entryList(QDir::Files), QStringList{"target.txt"});

    // An empty file sends no write and still arrives.
    const QString empty = home.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(TestFiles::tryWriteFile(empty, QByteArray()));
    int reports = 0;
    session->upload(empty, data(QStringLiteral("empty")), [&](const TransferProgress &) { ++reports; });
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(QFileInfo::exists(data(QStringLiteral("empty"))));
}

// A file or folder with permission bits has them from the moment it exists: the temporary file is
// made anew (a leftover of its name, open to others or a link, is not written through), and the server
// is asked for the bits when it makes either.
TEST_F(SFTPSessionTest, WithPermissionsFilesAndFoldersAreBornPrivate) {
    auto session = connectedSession();
    // lstat describes a link itself and doesn't follow it, which matters for the temporary name
    // below. The mask drops the file type and keeps the permission bits; -1, which no mode can
    // equal, means there is nothing at that path.
    const auto bits = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const QString local = home.filePath(QStringLiteral("keys"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "ssh-ed25519 AAAA new"));
    const QString target = data(QStringLiteral("keys"));
    ASSERT_TRUE(TestFiles::tryWriteFile(target, "old"));
    // The old target is readable by everyone, so 0600 at the end shows that the replaced file's
    // mode isn't carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QString outside = data(QStringLiteral("outside"));
    ASSERT_TRUE(TestFiles::tryWriteFile(outside, "untouched"));
    // Taken from the file and not written as a constant, because the bits of a new file depend on
    // the umask of the test run.
    const int outsideBits = bits(outside);
    for (const bool leftoverIsLink : {false, true}) {
        SCOPED_TRACE(leftoverIsLink ? "a link left at the temporary name"
                                    : "a file left at the temporary name");
        const QString temporary = target + QStringLiteral(".temp");
        if (leftoverIsLink) {
            // The link leads to a file that has nothing to do with the upload. Opening the
            // temporary name without removing the link first would overwrite that file and change
            // its mode.
            ASSERT_EQ(
                ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(temporary).constData()),
                0);
        } else {
            ASSERT_TRUE(TestFiles::tryWriteFile(temporary, "leftover"));
            // Open to everyone. Had the upload reused this file, anyone who already had it open
            // could go on reading what is written to it.
            ASSERT_EQ(::chmod(QFile::encodeName(temporary).constData(), 0666), 0);
        }
        session->uploadWithPermissions(local, target, 0600);
        EXPECT_EQ(readFile(target), QByteArray("ssh-ed25519 AAAA new"));
        EXPECT_EQ(bits(target), 0600);
        // The temporary file was renamed onto the target, so the name is free again for the next
        // round, which needs to create its own leftover there.
        EXPECT_EQ(bits(temporary), -1) << "nothing is left at the temporary name";
        EXPECT_EQ(readFile(outside), QByteArray("untouched"));
        EXPECT_EQ(bits(outside), outsideBits);
    }

    session->createDirectoryWithPermissions(data(QStringLiteral("private")), 0700);
    EXPECT_EQ(bits(data(QStringLiteral("private"))), 0700);
}

// Builds its own server, because the option has to be set before the server is started.
TEST(SFTPUploadFallbackTest, ReplacesWithoutPosixRename) {
    TempHome home;
    SshServer::Options options;
    // sftp-server's -P option blocks the named request. An upload then can't replace the target in
    // one step and has to clear the way for the plain rename first.
    options.sftpServerArguments = {QStringLiteral("-P"), QStringLiteral("posix-rename")};
    SshServer server(options);
    START_SSH_SERVER_OR_SKIP(server);
    const QString key = server.makeClientKey(QStringLiteral("k"), QStringLiteral("ed25519"));
    ASSERT_TRUE(recordHostKeysOf(server));
    SFTPSession session(keyLoginSite(server, key));
    session.connect({});
    const QString target = server.dataFolder() + QStringLiteral("/target.txt");
    ASSERT_TRUE(TestFiles::tryWriteFile(target, "old"));
    const QString local = home.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "replacement"));
    session.upload(local, target);
    EXPECT_EQ(readFile(target), QByteArray("replacement"));
    // Neither the temporary file nor the old one moved aside is left behind.
    EXPECT_EQ(QDir(server.dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.txt"});
}

// Checks one failure on each side: the local file is missing, then the remote folder is.
TEST_F(SFTPSessionTest, UploadErrors) {
    auto session = connectedSession();
    const QString absent = home.filePath(QStringLiteral("not-here.txt"));
    auto noLocal = errorOf([&] { session->upload(absent, data(QStringLiteral("x"))); });
    ASSERT_TRUE(noLocal);
    EXPECT_EQ(noLocal->errorDescription(), QStringLiteral("Local file not found: ") + absent);

    const QString local = home.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "a"));
    const QString target = data(QStringLiteral("no/such/folder/a.txt"));
    // The error must carry the target the caller asked for, even though an upload writes to a
    // temporary name beside it first.
    auto noFolder = errorOf([&] { session->upload(local, target); });
    ASSERT_TRUE(noFolder);
    EXPECT_EQ(noFolder->code(), QStringLiteral("SSH_FX_NO_SUCH_FILE"));
    EXPECT_EQ(noFolder->path(), target);
}

// Cancels from inside the progress callback, so the transfer has demonstrably begun when it is
// stopped. In both directions the file that was already at the destination must survive untouched.
TEST_F(SFTPSessionTest, CancelledTransfersLeaveNoTemporaryFiles) {
    // Several megabytes, so that plenty is still to be sent when the first report triggers the
    // cancellation.
    const QByteArray content = randomBytes(3 * 1024 * 1024);
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("big.bin")), content));
    auto session = connectedSession();

    const QString local = home.filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(local, "previous"));
    CancelToken downloadCancel;
    auto downloadError = errorOf([&] {
        session->download(
            data(QStringLiteral("big.bin")), local,
            [&](const TransferProgress &) { downloadCancel.cancel(); }, downloadCancel);
    });
    ASSERT_TRUE(downloadError);
    EXPECT_EQ(downloadError->errorDescription(), QStringLiteral("Transfer cancelled."));
    // The old contents remain because new data goes to the ".part" file and takes the
    // destination's name at the end.
    EXPECT_EQ(readFile(local), QByteArray("previous"));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));

    const QString source = home.filePath(QStringLiteral("upload.bin"));
    ASSERT_TRUE(TestFiles::tryWriteFile(source, content));
    ASSERT_TRUE(TestFiles::tryWriteFile(data(QStringLiteral("target.bin")), "keep me"));
    // A token of its own: downloadCancel has already been cancelled and would stop the upload too.
    CancelToken uploadCancel;
    auto uploadError = errorOf([&] {
        session->upload(
            source, data(QStringLiteral("target.bin")),
            [&](const TransferProgress &) { uploadCancel.cancel(); }, uploadCancel);
    });
    ASSERT_TRUE(uploadError);
    EXPECT_EQ(uploadError->errorCase(), TransferError::Case::cancelled);
    EXPECT_EQ(readFile(data(QStringLiteral("target.bin"))), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("target.bin.temp"))));

    // The session carries on after both cancellations.
    session->download(data(QStringLiteral("big.bin")), local);
    // Reads the same remote file whose download was cut short. Replies still on their way from the
    // cancelled transfer must not be mixed into this one, and comparing all bytes would show it.
    EXPECT_TRUE(readFile(local) == content);
}

// ---- directories, delete, rename -----------------------------------------------------------

TEST_F(SFTPSessionTest, DirectoryDeleteAndRename) {
    auto session = connectedSession();
    const QString folder = server.dataFolder();
    // mid(1) drops the leading slash, so "/tmp/x" becomes "tmp/x/made/". The folder must still be
    // made at "/tmp/x/made", as relative paths count from the root.
    session->createDirectory(folder.mid(1) + QStringLiteral("/made/")); // relative with a trailing "/"
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/made")).isDir());

    // Creating a folder that is already there is an error and not a silent success, so callers
    // that just want it to exist have to handle this case.
    auto exists = errorOf([&] { session->createDirectory(folder + QStringLiteral("/made")); });
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->errorCase(), TransferError::Case::remote);
    EXPECT_EQ(exists->path(), folder + QStringLiteral("/made"));

    ASSERT_TRUE(TestFiles::tryWriteFile(folder + QStringLiteral("/made/f"), "x"));
    // The new name has a space at either end and a doubled slash. The file must arrive as plain
    // "g", with the spaces trimmed.
    session->rename(folder + QStringLiteral("/made/f"),
                    QStringLiteral(" ") + folder + QStringLiteral("//made/g "));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/made/g")));
    auto renameMissing = errorOf(
        [&] { session->rename(folder + QStringLiteral("//nothing"), folder + QStringLiteral("/z")); });
    ASSERT_TRUE(renameMissing);
    // rename reports the source path just as it was passed, doubled slash included, whereas
    // deleteItem below reports the tidied path. Code that compares error paths has to allow for
    // the difference.
    EXPECT_EQ(renameMissing->path(), folder + QStringLiteral("//nothing"));

    // The flag says whether the item is a folder: false for this file, true for the folder further
    // down.
    session->deleteItem(QStringLiteral(" ") + folder + QStringLiteral("//made/g "), false);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/made/g")));
    auto deleteMissing = errorOf([&] { session->deleteItem(folder + QStringLiteral("//made/g"), false); });
    ASSERT_TRUE(deleteMissing);
    EXPECT_EQ(deleteMissing->errorDescription(), QStringLiteral("SSH_FX_NO_SUCH_FILE \u2014 ") + folder +
                                                     QStringLiteral("/made/g (No such file)"));
    // The folder is empty by now, because its one file was deleted above; the test makes no claim
    // about folders that still have contents.
    session->deleteItem(folder + QStringLiteral("/made"), true);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/made")));
}

} // namespace
