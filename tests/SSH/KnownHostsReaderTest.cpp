// The known-hosts reader looks at each line's host names before its key: whatever it passes over
// without parsing must be a line that names another computer, however the names are written.

#include "TrevantaKit/Backends/KnownHostsFile.h"

#include "NewKeyLine.h"
#include "TestFiles.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TrevantaKit::KnownHostsFile::Lookup;
using TrevantaKit::KnownHostsFile::lookUp;

// "|1|salt|hash" of a name, as ssh writes it with HashKnownHosts.
QByteArray hashedName(const QByteArray &name, const QByteArray &salt) {
    return "|1|" + salt.toBase64() + '|' +
           QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64();
}

struct Case {
    const char *what;
    // "KEY" stands for the station's key, "OTHER" for another computer's.
    QByteArray line;
    int keys;
    int revoked;
};

} // namespace

TEST(KnownHostsReader, EveryWayOfNamingTheHostIsFoundAndOnlyThat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray key = newKeyLine(dir.path(), QStringLiteral("station"));
    const QByteArray other = newKeyLine(dir.path(), QStringLiteral("other"));
    ASSERT_TRUE(key.startsWith("ssh-ed25519 ") && other.startsWith("ssh-ed25519 "));
    const QByteArray salt(20, 'k');
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));

    struct Host {
        QString hostPort;
        QByteArray plain;
    };
    const Host hosts[] = {{QStringLiteral("studio-b.local"), "studio-b.local"},
                          {QStringLiteral("[studio-b.local]:2222"), "[studio-b.local]:2222"}};
    for (const Host &host : hosts) {
        SCOPED_TRACE(host.hostPort.toStdString());
        const QByteArray name = host.plain;
        const bool onPort22 = !name.startsWith('[');
        const Case cases[] = {
            {"plain", name + " KEY", 1, 0},
            {"another computer", "nas.local KEY", 0, 0},
            {"a name that only begins with it", name + "x KEY", 0, 0},
            {"upper case in the file", name.toUpper() + " KEY", 1, 0},
            {"in a list", "10.0.0.9," + name + ",studio.local KEY", 1, 0},
            {"leading blanks and CRLF", "  \t" + name + "  KEY\r", 1, 0},
            {"hashed", hashedName(name, salt) + " KEY", 1, 0},
            {"hashed, another name", hashedName("nas.local", salt) + " KEY", 0, 0},
            {"hashed, malformed", "|1|abc|def KEY", 0, 0},
            {"a wildcard", onPort22 ? "*.local KEY" : "[*.local]:2222 KEY", 1, 0},
            {"a question mark", onPort22 ? "studio-?.local KEY" : "[studio-?.local]:2222 KEY", 1, 0},
            // The library reads each name of a list on its own: a negation doesn't take the line away.
            {"negated", "!" + name + ",*.local KEY", onPort22 ? 1 : 0, 0},
            {"negated other", onPort22 ? "!nas.local,*.local KEY" : "!nas.local,[*]:2222 KEY", 1, 0},
            {"port 22 in brackets", "[studio-b.local]:22 KEY", onPort22 ? 1 : 0, 0},
            {"other port", "[studio-b.local]:2200 KEY", 0, 0},
            {"revoked", "@revoked " + name + " KEY", 0, 1},
            {"revoked with a tab, hashed", "@revoked\t" + hashedName(name, salt) + " KEY", 0, 1},
            {"revoked, another computer", "@revoked nas.local KEY", 0, 0},
            {"a certificate authority", "@cert-authority " + name + " KEY", 0, 0},
            {"another marker", "@revokedx " + name + " KEY", 0, 0},
            {"a comment", "# " + name + " KEY", 0, 0},
            {"no key", name, 0, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            QByteArray line = c.line;
            line.replace("KEY", key);
            // Another computer's lines around it, and the line last without a line break.
            TestFiles::writeFile(knownHosts, "nas.local " + other + "\n" + hashedName("nas", salt) + ' ' +
                                                 other + "\n" + line);
            const Lookup lookup = lookUp(knownHosts, host.hostPort);
            ASSERT_FALSE(lookup.problem);
            EXPECT_EQ(lookup.keys.size(), c.keys);
            EXPECT_EQ(lookup.revoked.size(), c.revoked);
        }
    }
}

// Lines far longer than any key, one of them across the reader's buffer: they name nothing, and the
// lines after them are read as they are.
TEST(KnownHostsReader, OverlongLinesAreSkippedAndTheLinesAfterThemStillCount) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray key = newKeyLine(dir.path(), QStringLiteral("station"));
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += "host-" + QByteArray::number(i) + ".local " + key + '\n';
    bytes += "nas.local," + QByteArray(200 * 1024, 'x') + ' ' + key + '\n';
    bytes += "@revoked nas.local " + QByteArray(1024 * 1024, 'y') + '\n';
    bytes += "studio-b.local " + key + '\n';
    bytes += "@revoked studio-b.local " + key;
    TestFiles::writeFile(knownHosts, bytes);
    const Lookup lookup = lookUp(knownHosts, QStringLiteral("studio-b.local"));
    ASSERT_FALSE(lookup.problem);
    EXPECT_EQ(lookup.keys.size(), 1);
    EXPECT_EQ(lookup.revoked.size(), 1);
    EXPECT_EQ(lookUp(knownHosts, QStringLiteral("host-100.local")).keys.size(), 1);

    // One that may name the station can't be left out: the record can't be checked for it.
    TestFiles::writeFile(knownHosts, bytes + "\nstudio-b.local," + QByteArray(200 * 1024, 'x') + ' ' + key);
    const Lookup refused = lookUp(knownHosts, QStringLiteral("studio-b.local"));
    ASSERT_TRUE(refused.problem);
    EXPECT_TRUE(refused.problem->contains("longer than 64 KiB")) << refused.problem->toStdString();
    EXPECT_TRUE(refused.keys.isEmpty());
    EXPECT_FALSE(lookUp(knownHosts, QStringLiteral("host-100.local")).problem);
}
