// The pieces of the SFTP client that read what a server sends: every length and count is untrusted.
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"
#include "TrevantaKit/Backends/OpenSSHKeyReader.h"
#include "TrevantaKit/Backends/SFTPPacket.h"
#include "TrevantaKit/Backends/SFTPReply.h"
#include "TrevantaKit/Backends/SSHAlgorithms.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

QByteArray body(std::initializer_list<quint32> words, const QByteArray &tail = {}) {
    QByteArray out;
    for (quint32 w : words) {
        char b[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
        out.append(b, 4);
    }
    return out + tail;
}

TEST(SFTPPacketTest, RoundTripsFieldsAndAttributes) {
    SFTPAttributes attributes;
    attributes.size = 0x123456789ull;
    attributes.permissions = 0100644;
    attributes.accessTime = 10;
    attributes.modificationTime = 20;
    QByteArray packet =
        SFTPPacketWriter(104).u32(7).text(QStringLiteral("n\u00E4me")).attributes(attributes).finish();
    ASSERT_GE(packet.size(), 5);
    SFTPPacketReader r(packet.constData() + 5, packet.size() - 5);
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.text(), QStringLiteral("n\u00E4me"));
    const SFTPAttributes back = r.attributes();
    EXPECT_EQ(back.size, attributes.size);
    EXPECT_EQ(back.permissions, attributes.permissions);
    EXPECT_EQ(back.modificationTime, 20u);
    EXPECT_FALSE(back.uid);
    EXPECT_EQ(r.remaining(), 0);
}

TEST(SFTPPacketTest, HostileLengthsAndCountsFailCleanly) {
    const struct {
        QByteArray data;
        bool asString;
    } cases[] = {
        {body({0xFFFFFFFFu}), true},               // a string longer than the packet
        {body({5}, "abc"), true},                  // a string cut short
        {body({0x80000000u, 0x7FFFFFFFu}), false}, // an extended-attribute count nothing can back
        {body({0x1}), false},                      // a size flag without the size
        {body({0x4, 0x1}).left(6), false},         // permissions cut short
    };
    for (const auto &c : cases) {
        SFTPPacketReader r(c.data.constData(), c.data.size());
        if (c.asString)
            EXPECT_THROW(r.string(), SFTPProtocolError);
        else
            EXPECT_THROW(r.attributes(), SFTPProtocolError);
    }
    SFTPPacketReader empty(nullptr, 0);
    EXPECT_THROW(empty.u8(), SFTPProtocolError);
    EXPECT_THROW(empty.u64(), SFTPProtocolError);
}

TEST(SFTPReplyTest, FramesWholePacketsOnlyAndDecodesByType) {
    const QByteArray data = SFTPPacketWriter(103).u32(9).string(QByteArray("abc")).finish();
    qsizetype consumed = 0;
    // Every cut short of the whole packet is "not yet"; the whole packet is one reply.
    for (qsizetype cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(SFTPReply::frame(data.constData(), cut, &consumed)) << cut;
    const auto reply = SFTPReply::frame(data.constData(), data.size(), &consumed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(consumed, data.size());
    EXPECT_EQ(reply->id, 9u);
    EXPECT_EQ(reply->data(), QByteArrayView("abc"));
    EXPECT_THROW(reply->handle(), SFTPProtocolError);
    EXPECT_THROW(reply->status(), SFTPProtocolError);
    // Lengths no packet can have fail at once, before their bytes arrive.
    for (const quint32 length : {0u, 4u, 1024u * 1024u + 1u, 0xFFFFFFF0u}) {
        const QByteArray word = body({length});
        EXPECT_THROW(SFTPReply::frame(word.constData(), word.size(), &consumed), SFTPProtocolError) << length;
    }
    const QByteArray eof = SFTPPacketWriter(101).u32(3).u32(1).finish();
    const auto status = SFTPReply::frame(eof.constData(), eof.size(), &consumed);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isEndOfFile());
    EXPECT_TRUE(status->names().isEmpty());
    EXPECT_THROW(status->data(), SFTPStatusError);
}

QString keyBlock(const QByteArray &blob) {
    QString base64 = QString::fromLatin1(blob.toBase64());
    for (qsizetype i = 70; i < base64.size(); i += 71)
        base64.insert(i, QLatin1Char('\n'));
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + base64 +
           QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
}

QByteArray sshString(const QByteArray &s) {
    return body({quint32(s.size())}, s);
}

TEST(OpenSSHKeyReaderTest, ReadsTheTypeOfAnOpenSSHBlockOnly) {
    const QByteArray magic("openssh-key-v1\0", 15);
    const QByteArray publicKey = sshString("ssh-ed25519") + sshString(QByteArray(32, 'k'));
    const QByteArray blob = magic + sshString("aes256-ctr") + sshString("bcrypt") +
                            sshString(QByteArray(24, 's')) + body({1}) + sshString(publicKey) +
                            sshString(QByteArray(64, 'p'));
    EXPECT_EQ(OpenSSHKeyReader::keyType(QStringLiteral("  \n") + keyBlock(blob) + QStringLiteral("\n\n")),
              QStringLiteral("ssh-ed25519"));
    EXPECT_FALSE(
        OpenSSHKeyReader::keyType(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA "
                                                 "PRIVATE KEY-----")));
    EXPECT_FALSE(
        OpenSSHKeyReader::keyType(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n!!!\n-----END "
                                                 "OPENSSH PRIVATE KEY-----")));
    // Bodies that claim more than they hold, or hold no key at all.
    EXPECT_FALSE(OpenSSHKeyReader::keyType(keyBlock(magic + body({0xFFFFFFFFu}))));
    EXPECT_FALSE(OpenSSHKeyReader::keyType(
        keyBlock(magic + sshString("none") + sshString("none") + sshString("") + body({0}))));
    EXPECT_FALSE(OpenSSHKeyReader::keyType(keyBlock("not-openssh-key-v1")));
    EXPECT_FALSE(OpenSSHKeyReader::keyType(QString()));
}

TEST(ConnectionTargetCheckTest, HostsAndUsers) {
    for (const char *host : {"nas", "nas.local", "Studios-Mac-mini-2.local.", "127.0.0.1", "::1", "fe80::1"})
        EXPECT_TRUE(ConnectionTargetCheck::isValidHost(QString::fromLatin1(host))) << host;
    // The SSH library refuses "_" in a name: refused here first, with a reason that says so.
    EXPECT_FALSE(ConnectionTargetCheck::isValidHost(QStringLiteral("host_name.example.com")));
    EXPECT_TRUE(ConnectionTargetCheck::hostProblem(QStringLiteral("host_name.example.com"))
                    .value_or(QString())
                    .contains(QStringLiteral("“_”")));
    for (const char *host :
         {"", "-oProxyCommand=x", "a b", "a..b", ".", "host;rm", "[::1]", "a/b", "-h", "h\n", "x:y"})
        EXPECT_FALSE(ConnectionTargetCheck::isValidHost(QString::fromLatin1(host))) << host;
    EXPECT_FALSE(ConnectionTargetCheck::isValidHost(QString(64, QLatin1Char('a'))));
    for (const char *user : {"root", "john.doe", "a_b-c", "_svc"})
        EXPECT_TRUE(ConnectionTargetCheck::isValidUsername(QString::fromLatin1(user))) << user;
    for (const char *user : {"", "-oX", "a b", "a@b", "a;b", "a\nb", "a/b"})
        EXPECT_FALSE(ConnectionTargetCheck::isValidUsername(QString::fromLatin1(user))) << user;
}

TEST(SSHAlgorithmsTest, OffersAesGcmFirstAndTheOlderAlgorithmsToo) {
    const QStringList ciphers = SSHAlgorithms::ciphers();
    ASSERT_GE(ciphers.size(), 3);
    EXPECT_TRUE(ciphers[0].contains(QStringLiteral("gcm")));
    EXPECT_TRUE(ciphers[1].contains(QStringLiteral("gcm")));
    EXPECT_EQ(ciphers.last(), QStringLiteral("aes128-ctr"));
    const QStringList macs = SSHAlgorithms::macs();
    for (const char *mac : {"hmac-sha1", "hmac-sha2-256", "hmac-sha2-512", "hmac-sha2-256-etm@openssh.com",
                            "hmac-sha2-512-etm@openssh.com"})
        EXPECT_TRUE(macs.contains(QLatin1String(mac))) << mac;
    EXPECT_LT(macs.indexOf(QStringLiteral("hmac-sha2-256")), macs.indexOf(QStringLiteral("hmac-sha1")));
    const QStringList kex = SSHAlgorithms::keyExchanges();
    EXPECT_LT(kex.indexOf(QStringLiteral("diffie-hellman-group14-sha256")),
              kex.indexOf(QStringLiteral("diffie-hellman-group14-sha1")));
    EXPECT_GE(kex.indexOf(QStringLiteral("diffie-hellman-group14-sha256")), 0);
    EXPECT_TRUE(SSHAlgorithms::hostKeyTypes().contains(QStringLiteral("ssh-rsa")));
    EXPECT_TRUE(SSHAlgorithms::publicKeyTypes().contains(QStringLiteral("ssh-rsa")));
}

} // namespace
