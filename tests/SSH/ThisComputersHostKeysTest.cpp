/*
 * Checks the two sides of comparing a host key by eye: the list of this computer's own keys, and
 * the question shown for a new host. The first test generates real keys with ssh-keygen in a
 * temporary folder, adds files that must be passed over, and compares what read returns with
 * ssh-keygen's own output. The second builds prompts by hand and checks that the question points
 * to the right place to look, which depends on the key's owner and type.
 */
#include "TestFiles.h"

#include "SSH/HostKeyQuestion.h"
#include "SSH/ThisComputersHostKeys.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// What ssh-keygen -l prints for the key file: "<bits> SHA256:… <comment> (<TYPE>)".
QString keygenFingerprint(const QString &path) {
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), path});
    // waitForFinished is also false when the program could not start. The empty result then fails
    // the comparison, as a real fingerprint starts with "SHA256:".
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return QString();
    // The fingerprint is the second word: "256 SHA256:abc root@backup (ED25519)" gives
    // "SHA256:abc". value(1) yields an empty string if there is no second word, where at(1) would
    // be out of range.
    return QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
}

// The host keys of a made-up server folder: fingerprints as ssh-keygen prints them, and nothing from
// files that are no keys, or no regular files.
TEST(ThisComputersHostKeysTest, ReadsEachPublicHostKeyAsSshKeygenPrintsIt) {
    if (!QFileInfo(QStringLiteral("/usr/bin/ssh-keygen")).isExecutable())
        GTEST_SKIP() << "ssh-keygen is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList made;
    for (const QString &type : {QStringLiteral("ed25519"), QStringLiteral("rsa"), QStringLiteral("ecdsa")}) {
        const QString key = dir.filePath(QStringLiteral("ssh_host_%1_key").arg(type));
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                      QStringLiteral("-C"), QStringLiteral("root@backup"), QStringLiteral("-f"), key});
        ASSERT_TRUE(keygen.waitForFinished(60000) && keygen.exitCode() == 0) << type.toStdString();
        // The public file is noted, since that is the path read reports; the private key beside it
        // must not appear in the result.
        made << key + QStringLiteral(".pub");
    }
    TestFiles::writeFile(dir.filePath(QStringLiteral("ssh_host_broken_key.pub")),
                         "ssh-ed25519 !!!not base64\n");
    TestFiles::writeFile(dir.filePath(QStringLiteral("ssh_host_empty_key.pub")), "");
    // A pipe under a key's name is never opened (it would wait for a writer).
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("ssh_host_pipe_key.pub"))).constData(), 0600),
        0);

    const QList<ThisComputersHostKeys::Key> keys = ThisComputersHostKeys::read(dir.path());
    // Six .pub names are in the folder, but the broken, empty and pipe entries must give no key
    // and must not stop the others from being read.
    ASSERT_EQ(keys.size(), 3);
    const QStringList types{QStringLiteral("ecdsa-sha2-nistp256"), QStringLiteral("ssh-ed25519"),
                            QStringLiteral("ssh-rsa")};
    // The keys were made in the order ed25519, rsa, ecdsa, but are expected as ecdsa, ed25519,
    // rsa, hence the indexes 2, 0, 1.
    const QStringList files{made.at(2), made.at(0), made.at(1)};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(files.at(i).toStdString());
        EXPECT_EQ(keys.at(i).type, types.at(i));
        EXPECT_EQ(keys.at(i).path, files.at(i));
        EXPECT_TRUE(keys.at(i).fingerprint.startsWith(QStringLiteral("SHA256:")));
        EXPECT_EQ(keys.at(i).fingerprint, keygenFingerprint(files.at(i)));
        EXPECT_EQ(ThisComputersHostKeys::text(keys.at(i)), types.at(i) + QLatin1Char(' ') +
                                                               keys.at(i).fingerprint + QStringLiteral(" (") +
                                                               files.at(i) + QLatin1Char(')'));
    }
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ThisComputersHostKeys::read(dir.filePath(QStringLiteral("missing"))).isEmpty());
    // A line is refused for an unknown key type, and also when a known type has no key data after
    // it.
    EXPECT_FALSE(ThisComputersHostKeys::fromLine("ssh-nonsense AAAA"));
    EXPECT_FALSE(ThisComputersHostKeys::fromLine("ssh-ed25519"));
}

// The host-key question tells where the fingerprint to compare with is shown.
TEST(ThisComputersHostKeysTest, TheQuestionSaysWhereToCompare) {
    const HostKeyQuestion::Prompt prompt{QStringLiteral("backup"), 22, QStringLiteral("ssh-ed25519"),
                                         QStringLiteral("SHA256:abc")};
    // For a backup station the question points to the app's own Diagnostics tab; for a station,
    // below, it gives an ssh-keygen command to run there.
    const QString pairing = HostKeyQuestion::questionText(QStringLiteral("Backup Mac"), prompt,
                                                          HostKeyQuestion::KeyOwner::backupStation);
    EXPECT_TRUE(pairing.startsWith(QStringLiteral("Backup Mac is new to this computer. Its SSH host key "
                                                  "(ssh-ed25519) has the fingerprint\nSHA256:abc\n")));
    EXPECT_TRUE(pairing.contains(QStringLiteral("“This computer’s SSH host keys” in the Diagnostics tab")));
    const QString source =
        HostKeyQuestion::questionText(QStringLiteral("studio"), prompt, HostKeyQuestion::KeyOwner::station);
    EXPECT_TRUE(
        source.contains(QStringLiteral("ssh-keygen -l -f /etc/ssh/ssh_host_ed25519_key.pub prints it")));
    // The file name follows the kind of key, not the algorithm's full name: rsa-sha2-512 is a
    // signature algorithm used with an ordinary RSA key, so it leads to the same file as ssh-rsa.
    for (const auto &[type, file] :
         {std::pair{"ssh-rsa", "ssh_host_rsa_key.pub"}, std::pair{"rsa-sha2-512", "ssh_host_rsa_key.pub"},
          std::pair{"ecdsa-sha2-nistp256", "ssh_host_ecdsa_key.pub"}}) {
        HostKeyQuestion::Prompt other = prompt;
        other.keyType = QString::fromLatin1(type);
        EXPECT_TRUE(
            HostKeyQuestion::questionText(QStringLiteral("studio"), other, HostKeyQuestion::KeyOwner::station)
                .contains(QStringLiteral("/etc/ssh/") + QString::fromLatin1(file)))
            << type;
    }
}

} // namespace
