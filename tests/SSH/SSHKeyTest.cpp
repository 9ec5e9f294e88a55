#include "SSH/SSHKey.h"
#include "LogCapture.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/QtProcessRunner.h"
#include "QtPrinters.h"
#include "SSH/SSHProcess.h"
#include "Settings/HostIdentity.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

int modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class SSHKeyFiles : public TempHomeTest {
protected:
    void SetUp() override {
        hostNames = std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"));
        HostIdentity::setShared(hostNames);
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    std::shared_ptr<FakeHostNames> hostNames;
};

TEST_F(SSHKeyFiles, LocationsUnderApplicationSupport) {
    const QString folder = home.filePath(QStringLiteral("Library/Application Support/Kestrune/ssh"));
    EXPECT_EQ(SSHKey::folderPath(), folder);
    EXPECT_EQ(SSHKey::masterKeyURL(), folder + "/id_ed25519");
    EXPECT_EQ(SSHKey::masterPublicKeyURL(), folder + "/id_ed25519.pub");
    EXPECT_EQ(SSHKey::stationKeyURL(), folder + "/station_ed25519");
    EXPECT_EQ(SSHKey::stationPublicKeyURL(), folder + "/station_ed25519.pub");
    EXPECT_EQ(SSHKey::knownHostsURL(), folder + "/known_hosts");
    EXPECT_FALSE(QFileInfo::exists(folder)) << "locations create nothing";
}

TEST_F(SSHKeyFiles, MakesBothPairsPrivatelyWithTheirComments) {
    LogCapture log;
    const QString master = SSHKey::masterPublicKey();
    const QString station = SSHKey::stationPublicKey();

    EXPECT_TRUE(master.startsWith("ssh-ed25519 "));
    EXPECT_TRUE(master.endsWith(" Kestrune master on Studio Mac")) << master.toStdString();
    EXPECT_TRUE(station.endsWith(" Kestrune station on Studio Mac")) << station.toStdString();
    EXPECT_NE(SSHKey::keyBody(master), SSHKey::keyBody(station));
    EXPECT_EQ(modeOf(SSHKey::folderPath()), 0700);
    EXPECT_EQ(modeOf(SSHKey::masterKeyURL()), 0600);
    EXPECT_EQ(modeOf(SSHKey::stationKeyURL()), 0600);
    EXPECT_TRUE(
        TestFiles::readFile(SSHKey::masterKeyURL()).startsWith("-----BEGIN OPENSSH PRIVATE KEY-----"));
    EXPECT_TRUE(log.contains(LogLevel::info, "made the master SSH key " + SSHKey::masterPublicKeyURL()));
    EXPECT_TRUE(log.contains(LogLevel::info, "made the station SSH key " + SSHKey::stationPublicKeyURL()));

    // A second request reads the same pair.
    EXPECT_EQ(SSHKey::masterPublicKey(), master);
}

TEST_F(SSHKeyFiles, WithoutAComputerNameTheKindWordStandsIn) {
    hostNames->setComputerName(std::nullopt);
    EXPECT_TRUE(SSHKey::masterPublicKey().endsWith(" Kestrune master on master"));
    EXPECT_TRUE(SSHKey::stationPublicKey().endsWith(" Kestrune station on station"));
}

TEST_F(SSHKeyFiles, ALostPublicKeyIsRebuiltFromThePrivateKey) {
    const QString before = SSHKey::masterPublicKey();
    const QByteArray privateBefore = TestFiles::readFile(SSHKey::masterKeyURL());
    ASSERT_TRUE(QFile::remove(SSHKey::masterPublicKeyURL()));

    LogCapture log;
    EXPECT_EQ(SSHKey::masterPublicKey(), before) << "the same key: stations that know it still let us in";
    EXPECT_EQ(TestFiles::readFile(SSHKey::masterKeyURL()), privateBefore);
    EXPECT_TRUE(log.contains(LogLevel::info, "rebuilt the lost master SSH public key"));
}

TEST_F(SSHKeyFiles, AMissingOrUnreadablePrivateKeyMakesANewPair) {
    const QString first = SSHKey::stationPublicKey();
    ASSERT_TRUE(QFile::remove(SSHKey::stationKeyURL()));
    const QString second = SSHKey::stationPublicKey();
    EXPECT_NE(SSHKey::keyBody(second), SSHKey::keyBody(first));

    // A damaged private key with its public half missing.
    ASSERT_TRUE(QFile::remove(SSHKey::stationPublicKeyURL()));
    TestFiles::writeFile(SSHKey::stationKeyURL(), "not a key\n");
    const QString third = SSHKey::stationPublicKey();
    EXPECT_NE(SSHKey::keyBody(third), SSHKey::keyBody(second));
    EXPECT_TRUE(
        TestFiles::readFile(SSHKey::stationKeyURL()).startsWith("-----BEGIN OPENSSH PRIVATE KEY-----"));
}

TEST_F(SSHKeyFiles, AnUnreadablePrivateKeyIsKeptAsideNotDeleted) {
    // It may be the key the stations trust, damaged or behind a passphrase: a new pair must not
    // destroy it.
    LogCapture log;
    TestFiles::writeFile(SSHKey::masterKeyURL(), "not a key\n");
    const QString made = SSHKey::masterPublicKey();
    EXPECT_TRUE(made.startsWith("ssh-ed25519 "));
    const QStringList aside = QDir(QFileInfo(SSHKey::masterKeyURL()).absolutePath())
                                  .entryList({"id_ed25519.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestFiles::readFile(QFileInfo(SSHKey::masterKeyURL()).absolutePath() + "/" + aside.first()),
              QByteArray("not a key\n"));
    EXPECT_TRUE(log.contains(LogLevel::error, "could not be read; kept aside as id_ed25519.unreadable-"));
}

TEST_F(SSHKeyFiles, APublicKeyFileWithoutAKeyLineIsUnreadable) {
    SSHKey::masterPublicKey();
    for (const QByteArray &content : {QByteArray(), QByteArray("  \n"), QByteArray("rsa AAAA x\n")}) {
        TestFiles::writeFile(SSHKey::masterPublicKeyURL(), content);
        try {
            SSHKey::masterPublicKey();
            ADD_FAILURE() << "no error for " << content.toStdString();
        } catch (const SSHKey::KeyError &error) {
            EXPECT_EQ(error.errorCase(), SSHKey::KeyError::Case::unreadable);
            EXPECT_EQ(error.errorDescription(),
                      "The SSH key at " + SSHKey::masterPublicKeyURL() + QStringLiteral(" can’t be read"));
        }
    }
}

TEST_F(SSHKeyFiles, ConcurrentFirstRequestsMakeOnePair) {
    std::vector<std::thread> threads;
    std::vector<QString> lines(6);
    for (size_t i = 0; i < lines.size(); ++i)
        threads.emplace_back([&lines, i] {
            try {
                lines[i] = SSHKey::masterPublicKey();
            } catch (const std::exception &error) {
                lines[i] = QString::fromUtf8(error.what());
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &line : lines)
        EXPECT_EQ(line, lines.front());
    EXPECT_EQ(TestFiles::readFile(SSHKey::masterPublicKeyURL()).trimmed(), lines.front().toUtf8());
}

TEST_F(SSHKeyFiles, KeygenFailureCarriesItsTrimmedErrorText) {
    auto fake = std::make_shared<FakeProcessRunner>();
    ProcessResult failed;
    failed.started = true;
    failed.exitCode = 1;
    failed.standardError = "\n  Saving key failed: disk full \n";
    fake->script(QStringLiteral("/usr/bin/ssh-keygen"), failed);
    SSHProcess::setRunner(fake);
    try {
        SSHKey::masterPublicKey();
        ADD_FAILURE() << "no error";
    } catch (const SSHKey::KeyError &error) {
        EXPECT_EQ(error.errorCase(), SSHKey::KeyError::Case::keygenFailed);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Couldn’t make the SSH key: Saving key failed: disk full"));
    }
    const QList<ProcessRequest> requests = fake->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].arguments,
              (QStringList{"-q", "-t", "ed25519", "-N", "", "-C", "Kestrune master on Studio Mac", "-f",
                           SSHKey::masterKeyURL()}));
    EXPECT_GT(requests[0].timeLimit.count(), 0);
}

struct KeyBodyCase {
    const char *line;
    const char *body;
};

TEST(SSHKeyText, KeyBody) {
    const KeyBodyCase cases[] = {
        {"ssh-ed25519 AAAAkey comment words", "ssh-ed25519 AAAAkey"},
        {"ssh-ed25519 AAAAkey other@host", "ssh-ed25519 AAAAkey"},
        {"command=\"rsync --server -e x\",restrict ssh-ed25519 AAAAkey station", "ssh-ed25519 AAAAkey"},
        {"ecdsa-sha2-nistp256 AAAAe c", "ecdsa-sha2-nistp256 AAAAe"},
        {"  ssh-rsa   AAAAr  ", "ssh-rsa AAAAr"},
        {"rsa-sha2 AAAA comment", ""},
        {"ssh-ed25519", ""},
        {"ssh-ed25519\tAAAAkey", ""},
        {"# a comment line", ""},
        {"", ""},
    };
    for (const KeyBodyCase &c : cases)
        EXPECT_EQ(SSHKey::keyBody(QString::fromUtf8(c.line)), QString::fromUtf8(c.body)) << c.line;
}

struct AddingCase {
    const char *key;
    const char *text;
    std::optional<const char *> result;
};

TEST(SSHKeyText, AddingKey) {
    const char *key = "ssh-ed25519 AAAAmaster Kestrune master on Mac";
    const AddingCase cases[] = {
        {key, "", "ssh-ed25519 AAAAmaster Kestrune master on Mac\n"},
        {key, "ssh-rsa AAAAother a", "ssh-rsa AAAAother a\nssh-ed25519 AAAAmaster Kestrune master on Mac\n"},
        {key, "ssh-rsa AAAAother a\n",
         "ssh-rsa AAAAother a\nssh-ed25519 AAAAmaster Kestrune master on Mac\n"},
        {key, "ssh-rsa AAAAother a\r\n",
         "ssh-rsa AAAAother a\r\n\nssh-ed25519 AAAAmaster Kestrune master on Mac\n"},
        {key, "ssh-rsa AAAAo a\nssh-ed25519 AAAAmaster old comment\n", std::nullopt},
        {key, "restrict,command=\"x y\" ssh-ed25519 AAAAmaster\n", std::nullopt},
        {key, "ssh-rsa AAAAo a\rssh-ed25519 AAAAmaster c", std::nullopt},
        {key, "ssh-rsa AAAAo a\u2028ssh-ed25519 AAAAmaster c", std::nullopt},
        {"not a key", "# comment\n", std::nullopt},
    };
    for (const AddingCase &c : cases) {
        const auto result = SSHKey::addingKey(QString::fromUtf8(c.key), QString::fromUtf8(c.text));
        if (c.result) {
            ASSERT_TRUE(result.has_value()) << c.text;
            EXPECT_EQ(*result, QString::fromUtf8(*c.result)) << c.text;
        } else {
            EXPECT_FALSE(result.has_value()) << c.text;
        }
    }
}

} // namespace
