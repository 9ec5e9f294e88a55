/*
 * Pins the texts a user reads when a transfer goes wrong, and the names given to numeric SFTP
 * status codes. Each row of the first table holds an error made by one of the factory functions,
 * the description it must give and the suggestion that goes with it, if there is one. One loop
 * then asks every error for both texts and for what(), which has to agree with the description.
 * The second test walks the codes from 0 upwards and goes on to codes that have no name of their
 * own. The tests share no state, so their order doesn't matter.
 */
#include "TrevantaKit/TransferError.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

// The rows also fix how details are put in. An empty reason leaves the sentence around it as it is
// ("yet: ."), while an empty message in a remote error drops the brackets: "/a" alone, against "/a
// (Failure)". A failed local write names just the last part of the path, a.jpg.part, where an
// unreadable key shows the whole path.
TEST(TransferErrorTest, EveryCaseHasItsExactText) {
    const struct {
        TransferError error;
        QString description;
        // No value means that there is no suggestion at all, which is not the same as an empty
        // text: the comparison below tells the two apart.
        std::optional<QString> suggestion;
    } cases[] = {
        {TransferError::invalidSite(QStringLiteral("host and username are required")),
         QStringLiteral("This site isn't configured yet: host and username are required."), std::nullopt},
        {TransferError::invalidSite(QString()), QStringLiteral("This site isn't configured yet: ."),
         std::nullopt},
        {TransferError::protocolNotImplemented(TransferProtocolKind::ftp),
         QStringLiteral("FTP isn't supported yet \u2014 this build speaks SFTP only."),
         QStringLiteral("Use SFTP on port 22 for now.")},
        {TransferError::protocolNotImplemented(TransferProtocolKind::sftp),
         QStringLiteral("SFTP isn't supported yet \u2014 this build speaks SFTP only."),
         QStringLiteral("Use SFTP on port 22 for now.")},
        {TransferError::connectionFailed(QStringLiteral("nas.local"), 2222, QStringLiteral("refused")),
         QStringLiteral("Couldn't reach nas.local:2222 \u2014 refused"),
         QStringLiteral("Check the hostname and port, and that you can reach the server from this network.")},
        {TransferError::authenticationFailed(QStringLiteral("no password supplied")),
         QStringLiteral("Authentication failed \u2014 no password supplied"),
         QStringLiteral(
             "Check the username and password. If the server requires a key, switch the site to SSH "
             "Private Key.")},
        {TransferError::keyFileUnreadable(QStringLiteral("/home/u/.ssh/id"), QStringLiteral("gone")),
         QStringLiteral("Couldn't read the private key at /home/u/.ssh/id \u2014 gone"), std::nullopt},
        {TransferError::unsupportedKeyType(QStringLiteral("A sentence.")), QStringLiteral("A sentence."),
         QStringLiteral("Convert the key to ed25519 or RSA, or use password authentication.")},
        {TransferError::unsupportedKeyType(QString()), QString(),
         QStringLiteral("Convert the key to ed25519 or RSA, or use password authentication.")},
        {TransferError::sessionFailed(QStringLiteral("no subsystem")),
         QStringLiteral("SFTP session failed \u2014 no subsystem"), std::nullopt},
        {TransferError::remote(QStringLiteral("SSH_FX_NO_SUCH_FILE"), QStringLiteral("/a"), QString()),
         QStringLiteral("SSH_FX_NO_SUCH_FILE \u2014 /a"), std::nullopt},
        {TransferError::remote(QStringLiteral("SSH_FX_FAILURE"), QStringLiteral("/a"),
                               QStringLiteral("Failure")),
         QStringLiteral("SSH_FX_FAILURE \u2014 /a (Failure)"), std::nullopt},
        {TransferError::localFileNotFound(QStringLiteral("/home/u/Pictures/a.jpg")),
         QStringLiteral("Local file not found: /home/u/Pictures/a.jpg"), std::nullopt},
        {TransferError::localWriteFailed(QStringLiteral("/home/u/Pictures/a.jpg.part"),
                                         QStringLiteral("disk full")),
         QStringLiteral("Couldn't write a.jpg.part \u2014 disk full"), std::nullopt},
        {TransferError::underlying(QStringLiteral("as it came")), QStringLiteral("as it came"), std::nullopt},
        {TransferError::underlying(QString()), QString(), std::nullopt},
        {TransferError::notConnected(), QStringLiteral("Not connected. Connect to the site first."),
         std::nullopt},
        {TransferError::cancelled(), QStringLiteral("Transfer cancelled."), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // The description is printed on a mismatch because it tells which row failed; the line
        // number is the same for all of them.
        EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion) << c.description.toStdString();
        // what() gives plain bytes, and the dash in many of these texts takes three of them in
        // UTF-8, so they are decoded as UTF-8 before comparing.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
}

TEST(TransferErrorTest, StatusCodeNames) {
    // The position in the list is the code: "SSH_FX_FAILURE" at index 4 is the name expected for
    // code 4.
    const char *names[] = {"SSH_FX_OK",
                           "SSH_FX_EOF",
                           "SSH_FX_NO_SUCH_FILE",
                           "SSH_FX_PERMISSION_DENIED",
                           "SSH_FX_FAILURE",
                           "SSH_FX_BAD_MESSAGE",
                           "SSH_FX_NO_CONNECTION",
                           "SSH_FX_CONNECTION_LOST",
                           "SSH_FX_OP_UNSUPPORTED"};
    for (quint32 code = 0; code < 9; ++code)
        EXPECT_EQ(TransferError::statusCodeName(code), QLatin1String(names[code]));
    // The first code past the list: the number itself becomes the end of the name, so an
    // unfamiliar code can still be told from others.
    EXPECT_EQ(TransferError::statusCodeName(9), QStringLiteral("SSH_FX_9"));
    // The largest quint32. A conversion through a signed 32-bit number would turn it into -1.
    EXPECT_EQ(TransferError::statusCodeName(4294967295u), QStringLiteral("SSH_FX_4294967295"));
}

} // namespace
