/*
 * Checks how a public key gets into a station's authorized_keys, at two levels. The Installer
 * tests run installMasterKey against a real sshd whose SFTP service starts in a temporary folder,
 * then read the resulting files and modes straight from disk. The InstallerSteps tests hand
 * installKey a ScriptedSession, which answers from in-memory maps and logs each listing, transfer
 * and folder creation in order. A key login needs the server's host keys on record first, so those
 * tests begin with recordHostKeys, while the password test starts with an unknown host. A false
 * result means the key was added, true that it was already there.
 */
#include "SSH/StationKeyInstaller.h"
#include "ChildTestRun.h"
#include "LogCapture.h"
#include "Platform/PrivateTempFiles.h"
#include "Platform/QtProcessRunner.h"
#include "QtPrinters.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using TrevantaKit::RemoteFile;
using TrevantaKit::TransferSite;

// No test here is about the connect limit: room for a loaded machine's sshd, which may take several
// seconds from the host key to the SFTP service.
constexpr qint64 kConnectSeconds = 180;

int modeOf(const QString &path) {
    struct stat info {};
    // stat follows symbolic links, so a linked path reports the mode of its target. A failed call
    // gives -1, which no real mode equals, so a missing file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

// A real sshd whose SFTP service starts in a folder of the test (standing in for the station
// account's home), so that no real ~/.ssh is touched.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        // The runner is shared by the whole process, so each test sets a plain one rather than
        // relying on what another fixture left.
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        stationHome = homeDir.filePath("station-home");
        QDir().mkpath(stationHome);
        SshServer::Options options;
        // The -d option makes sftp-server start in stationHome, so that is where the installer
        // finds or creates .ssh.
        options.sftpServerArguments = {"-d", stationHome};
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        clientKey = server->makeClientKey("installer", "ed25519");
        ASSERT_FALSE(clientKey.isEmpty());
    }
    // Each call makes a new random id, so two installs in one test use distinct sites for the same
    // server and account.
    TransferSite keySite() const {
        return TransferSite(QUuid::createUuid(), {}, TrevantaKit::TransferProtocolKind::sftp, server->host(),
                            server->port(), server->userName(), TransferSite::AuthMethod::privateKey,
                            clientKey, {}, kConnectSeconds);
    }
    // A key login meets only a key on record: the sheet's password step records it first.
    void recordHostKeys() const {
        // Opening a file for appending creates the file but not its parent folder, which a fresh
        // HOME may lack.
        QDir().mkpath(QFileInfo(SSHKey::knownHostsURL()).absolutePath());
        QFile file(SSHKey::knownHostsURL());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The lines must carry the alias for this host and port, because the port differs from the
        // usual one and the key is looked up under that name.
        file.write(ChildTestRun::knownHostsLines(
            TrevantaKit::StationAddresses::hostKeyAlias(server->host(), server->port()), server->folder()));
    }
    QString ssh(const QString &rel = {}) const {
        return stationHome + "/.ssh" + (rel.isEmpty() ? "" : "/" + rel);
    }

    // Members are destroyed in reverse order, so the server goes before the folder it serves, and
    // the temporary HOME goes last.
    TempHome home;
    QTemporaryDir homeDir;
    QString stationHome;
    std::unique_ptr<SshServer> server;
    QString clientKey;
};

TEST_F(Installer, CreatesAPrivateSshFolderWithOnlyTheMasterKey) {
    recordHostKeys();
    LogCapture log;
    EXPECT_FALSE(StationKeyInstaller::installMasterKey(keySite(), std::nullopt));
    const QString key = SSHKey::masterPublicKey();
    EXPECT_EQ(TestFiles::readFile(ssh("authorized_keys")), (key + "\n").toUtf8());
    EXPECT_EQ(modeOf(ssh()), 0700);
    EXPECT_EQ(modeOf(ssh("authorized_keys")), 0600);
    const QString prefix = server->userName() + "@127.0.0.1";
    EXPECT_TRUE(log.contains(LogLevel::info, prefix + ": created " + ssh()));
    EXPECT_TRUE(log.contains(LogLevel::info, prefix + ": master key added to authorized_keys"));
    // No leftover under this temporary name may remain beside the finished file.
    EXPECT_FALSE(QFileInfo::exists(ssh("authorized_keys.temp")));

    // Installing again changes nothing.
    const QByteArray before = TestFiles::readFile(ssh("authorized_keys"));
    EXPECT_TRUE(StationKeyInstaller::installMasterKey(keySite(), std::nullopt));
    EXPECT_EQ(TestFiles::readFile(ssh("authorized_keys")), before);
    EXPECT_TRUE(log.contains(LogLevel::info, prefix + ": master key already in authorized_keys"));
}

TEST_F(Installer, AppendsToOtherKeysAndLeavesAKnownKeyAlone) {
    recordHostKeys();
    QDir().mkpath(ssh());
    // The existing line has no newline at its end. The expected result has one before the new key;
    // without it both keys would run together on one line and neither would work.
    TestFiles::writeFile(ssh("authorized_keys"), "ssh-rsa AAAAother someone");
    ::chmod(QFile::encodeName(ssh()).constData(), 0755);
    EXPECT_FALSE(StationKeyInstaller::installMasterKey(keySite(), std::nullopt));
    EXPECT_EQ(TestFiles::readFile(ssh("authorized_keys")),
              ("ssh-rsa AAAAother someone\n" + SSHKey::masterPublicKey() + "\n").toUtf8());
    EXPECT_EQ(modeOf(ssh()), 0755) << "an existing folder keeps its mode";
    // Unlike the folder, the file ends up with mode 0600 even though it existed before the
    // install.
    EXPECT_EQ(modeOf(ssh("authorized_keys")), 0600);

    // The key stands behind an option and before a different comment, so comparing whole lines
    // would miss it. It has to be found by its body, and the file left byte for byte as it was.
    const QString behindOptions =
        "restrict " + SSHKey::keyBody(SSHKey::masterPublicKey()) + " other comment\n";
    TestFiles::writeFile(ssh("authorized_keys"), behindOptions.toUtf8());
    EXPECT_TRUE(StationKeyInstaller::installMasterKey(keySite(), std::nullopt));
    EXPECT_EQ(TestFiles::readFile(ssh("authorized_keys")), behindOptions.toUtf8());
}

TEST_F(Installer, ASymbolicLinkSshFolderIsUsed) {
    recordHostKeys();
    const QString elsewhere = homeDir.filePath("dotfiles-ssh");
    QDir().mkpath(elsewhere);
    // QFile::link takes the target first, so .ssh becomes a link to dotfiles-ssh. The install must
    // write through it and neither replace the link nor try to create a folder in its place.
    ASSERT_TRUE(QFile::link(elsewhere, ssh()));
    EXPECT_FALSE(StationKeyInstaller::installMasterKey(keySite(), std::nullopt));
    EXPECT_TRUE(QFileInfo(ssh()).isSymLink());
    EXPECT_EQ(TestFiles::readFile(elsewhere + "/authorized_keys"),
              (SSHKey::masterPublicKey() + "\n").toUtf8());
}

TEST_F(Installer, AFirstContactByPasswordNeedsTheFingerprintConfirmed) {
    SSHTarget target{server->userName(), server->host(), qint64(server->port()), "Test Mac", ""};
    std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> shown;
    try {
        // The callback keeps a copy of the prompt for the checks below and returns false, which
        // refuses the host key.
        StationKeyInstaller::installMasterKey(target, "not-the-password",
                                              [&](const TrevantaKit::SFTPSession::HostKeyPrompt &prompt) {
                                                  shown = prompt;
                                                  return false;
                                              });
        ADD_FAILURE() << "no error";
    } catch (const TrevantaKit::TransferError &error) {
        EXPECT_TRUE(error.errorDescription().contains("wasn't trusted, so no password was sent"))
            << error.errorDescription().toStdString();
    }
    // Proves the question was really asked, so the error did not come from an earlier step.
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->fingerprint.startsWith("SHA256:"));
    EXPECT_EQ(shown->port, server->port());
    EXPECT_FALSE(QFileInfo::exists(ssh())) << "nothing happened on the station";
    // A refused key must not be recorded, or the next attempt would go ahead without asking.
    EXPECT_FALSE(SSHKey::isKnownHost(server->host(), server->port()));

    // Without any confirmation a new host never gets the password either.
    EXPECT_THROW(StationKeyInstaller::installMasterKey(target, "pw"), TrevantaKit::TransferError);

    SSHTarget bad = target;
    // A user name starting with a dash could be read as an option on an ssh command line. Such a
    // target has to end in an error too.
    bad.user = "-oProxyCommand=x";
    EXPECT_THROW(StationKeyInstaller::installMasterKey(bad, "pw"), TrevantaKit::TransferError);
}

// A session over a made-up station, for the failures a real one can't be made to show here.
class ScriptedSession : public TrevantaKit::TransferSession {
public:
    TransferSite site() const override { return {}; }
    bool isConnected() override { return true; }
    void connect(const std::optional<QString> &) override {}
    void disconnect() override {}
    QString startDirectory() override { return home; }
    QList<RemoteFile> list(const QString &path) override {
        calls << "list " + path;
        // A path without an entry fails as denied, while an entry with an empty list is a
        // readable, empty folder. The call is logged before the check, so refused requests show up
        // as well.
        if (!listings.contains(path))
            throw TrevantaKit::TransferError::remote("SSH_FX_PERMISSION_DENIED", path, "denied");
        return listings.value(path);
    }
    void download(const QString &remotePath, const QString &localFile, const TrevantaKit::ProgressCallback &,
                  const TrevantaKit::CancelToken &) override {
        calls << "download " + remotePath;
        if (!files.contains(remotePath))
            throw TrevantaKit::TransferError::remote("SSH_FX_PERMISSION_DENIED", remotePath, "denied");
        TestFiles::writeFile(localFile, files.value(remotePath));
    }
    void upload(const QString &localFile, const QString &remotePath, const TrevantaKit::ProgressCallback &,
                const TrevantaKit::CancelToken &) override {
        calls << "upload " + remotePath;
        // The contents are copied at once, so a test can still read them after the local file has
        // been removed.
        files.insert(remotePath, TestFiles::readFile(localFile));
    }
    void createDirectory(const QString &path) override {
        calls << "mkdir " + path;
        if (refuseCreate)
            throw TrevantaKit::TransferError::remote("SSH_FX_FAILURE", path, "exists");
        // A folder just created gets an empty listing; otherwise listing it next would fail as
        // denied.
        listings.insert(path, {});
    }
    void deleteItem(const QString &, bool) override {}
    void rename(const QString &, const QString &) override {}
    void setRequestsInFlight(int) override {}

    static RemoteFile entry(const QString &name, RemoteFile::Kind kind) {
        RemoteFile file;
        file.name = name;
        file.kind = kind;
        return file;
    }

    // The trailing slash checks path joining: the tests expect /Users/ann/.ssh, with no double
    // slash.
    QString home = "/Users/ann/";
    QHash<QString, QList<RemoteFile>> listings;
    QHash<QString, QByteArray> files;
    bool refuseCreate = false;
    QStringList calls;
};

TEST(InstallerSteps, AnAuthorizedKeysThatCannotBeReadIsNeverReplaced) {
    TempHome home;
    ScriptedSession session;
    session.listings.insert("/Users/ann/", {ScriptedSession::entry(".ssh", RemoteFile::Kind::directory)});
    // The file is listed but has no contents in the files map, so its download fails. Taking that
    // for an empty or absent file would lead to an upload that wipes out the station's other keys.
    session.listings.insert("/Users/ann/.ssh",
                            {ScriptedSession::entry("authorized_keys", RemoteFile::Kind::other)});
    EXPECT_THROW(StationKeyInstaller::installKey(session, "ssh-ed25519 AAAAm c", "ann@mac", {}),
                 TrevantaKit::TransferError);
    // Joining the calls lets "upload" match with whatever path follows; contains on the list
    // itself matches whole entries only.
    EXPECT_FALSE(session.calls.join(";").contains("upload"));
    EXPECT_TRUE(session.calls.contains("download /Users/ann/.ssh/authorized_keys"))
        << "any kind counts as there";

    // Not UTF-8 text: not replaced either.
    session.files.insert("/Users/ann/.ssh/authorized_keys", QByteArray("ssh-rsa \xff\xfe x\n"));
    // The download now succeeds, but the bytes ff and fe never occur in UTF-8. The refusal comes
    // from the installer itself, hence SSHError instead of the session's TransferError.
    EXPECT_THROW(StationKeyInstaller::installKey(session, "ssh-ed25519 AAAAm c", "ann@mac", {}), SSHError);
    EXPECT_FALSE(session.calls.join(";").contains("upload"));
    EXPECT_TRUE(QDir(PrivateTempFiles::folder()).entryList({"kestrune-ak-*"}, QDir::Files).isEmpty())
        << "temporary files are gone";
}

TEST(InstallerSteps, HomeWithASlashAndAnSshEntryThatIsNoFolder) {
    TempHome home;
    ScriptedSession session;
    session.listings.insert("/Users/ann/", {ScriptedSession::entry(".ssh", RemoteFile::Kind::file)});
    session.refuseCreate = true;
    EXPECT_THROW(StationKeyInstaller::installKey(session, "ssh-ed25519 AAAAm c", "ann@mac", {}),
                 TrevantaKit::TransferError);
    // The exact list shows that the failed mkdir ends the install: nothing is listed, downloaded
    // or uploaded after it.
    EXPECT_EQ(session.calls, (QStringList{"list /Users/ann/", "mkdir /Users/ann/.ssh"}));

    session.calls.clear();
    session.listings.insert("/Users/ann/", {});
    session.refuseCreate = false;
    QList<std::pair<QString, unsigned>> modes;
    // The last argument receives the paths with the modes they should get; the lambda keeps them
    // for the check below.
    EXPECT_FALSE(StationKeyInstaller::installKey(session, "ssh-ed25519 AAAAm c", "ann@mac",
                                                 [&](const auto &asked) { modes = asked; }));
    EXPECT_EQ(session.files.value("/Users/ann/.ssh/authorized_keys"), "ssh-ed25519 AAAAm c\n");
    // The folder comes first and is included because this run created it; an existing one keeps
    // its mode.
    EXPECT_EQ(modes, (QList<std::pair<QString, unsigned>>{{"/Users/ann/.ssh", 0700},
                                                          {"/Users/ann/.ssh/authorized_keys", 0600}}));
}

} // namespace
