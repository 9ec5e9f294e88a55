// The share-URL text helper every module reads addresses with: cut as written, never normalised.
#include "Platform/ShareAddress.h"
#include "Platform/ShareURL.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
std::string text(const std::optional<QString> &value) {
    return value ? "\"" + value->toStdString() + "\"" : std::string("(absent)");
}
} // namespace

TEST(ShareURL, CutsTheAuthorityIntoUserHostAndPortAsWritten) {
    const auto none = std::optional<QString>();
    auto is = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    const struct {
        const char *url;
        std::optional<QString> authority, rawHost, portText;
    } cases[] = {
        {"smb://me:pw@Studio-Mac._smb._tcp.local/Photos", is("me:pw@Studio-Mac._smb._tcp.local"),
         is("Studio-Mac._smb._tcp.local"), none},
        {"smb://nas.local:8445/x?y#z", is("nas.local:8445"), is("nas.local"), is("8445")},
        {"smb://nas.local:/x", is("nas.local:"), is("nas.local"), none},
        {"smb://a@b@[fe80::1]:99/x", is("a@b@[fe80::1]:99"), is("fe80::1"), is("99")},
        {"smb://[fe80::1/x", is("[fe80::1"), none, none},
        {"smb:///Photos", is(""), none, none},
        {"1smb://nas/x", is("nas"), none, none},
        {"nas.local/Photos", none, none, none},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        SCOPED_TRACE(c.url);
        EXPECT_EQ(text(ShareURL::authority(url)), text(c.authority));
        EXPECT_EQ(text(ShareURL::rawHost(url)), text(c.rawHost));
        EXPECT_EQ(text(ShareURL::portText(url)), text(c.portText));
    }
    EXPECT_EQ(text(ShareURL::userInfo(QStringLiteral("a@b@host:1"))), text(is("a@b")));
    EXPECT_EQ(ShareURL::hostAndPort(QStringLiteral("a@b@host:1")), QStringLiteral("host:1"));
    EXPECT_FALSE(ShareURL::userInfo(QStringLiteral("host:1")).has_value());
}

TEST(ShareURL, HostsAreDecodedStrictly) {
    EXPECT_EQ(text(ShareURL::decodedHost(QStringLiteral("smb://Loop%20Mac._smb._tcp.local/x"))),
              text(QStringLiteral("Loop Mac._smb._tcp.local")));
    EXPECT_FALSE(ShareURL::decodedHost(QStringLiteral("smb://bad%2/x")).has_value());
    EXPECT_FALSE(ShareURL::decodedHost(QStringLiteral("smb://bad%ff/x")).has_value());
}

// The everyday cases are in the monitor tests; these are the ones the cutting could get wrong.
TEST(ShareAddress, DropsOnlyThePassword) {
    const struct {
        const char *url, *expected;
    } cases[] = {
        {"smb://me:a:b@nas.local:445/P?q", "smb://me@nas.local:445/P?q"},
        {"not a url me:pw@x", "not a url me:pw@x"},
        // Passwords holding the characters that end an authority.
        {"smb://me:pa/ss@nas.local/Photos", "smb://me@nas.local/Photos"},
        {"smb://me:pa?ss@nas.local/Photos", "smb://me@nas.local/Photos"},
        {"smb://me:pa#ss@nas.local/Photos", "smb://me@nas.local/Photos"},
        {"smb://:/?#@nas/x", "smb://nas/x"},
        {"smb://me:/pw@nas/x", "smb://me@nas/x"},
        {"smb://me:a/b@c@nas.local:445/P@1", "smb://me@nas.local:445/P@1"},
        {"smb://me:p@x:y/z@nas/S", "smb://me@nas/S"},
        {"smb://me:b/c@d:e/f@nas/S@1", "smb://me@nas/S@1"},
        {"smb://a@b:p/w@nas/x", "smb://a@b@nas/x"},
        {"smb://me:p/w@[fe80::1]:445/S", "smb://me@[fe80::1]:445/S"},
        // An "@" in the path of an address without a password stays.
        {"smb://nas.local:445/a@b", "smb://nas.local:445/a@b"},
        {"smb://[fe80::1]:445/x@y", "smb://[fe80::1]:445/x@y"},
        {"smb://nas.local/a:b@c", "smb://nas.local/a:b@c"},
        {"smb://me@nas.local/a:b/c@d", "smb://me@nas.local/a:b/c@d"},
    };
    for (const auto &c : cases) {
        const QString once = ShareAddress::withoutPassword(QString::fromUtf8(c.url));
        EXPECT_EQ(once, QString::fromUtf8(c.expected)) << c.url;
        EXPECT_EQ(ShareAddress::withoutPassword(once), once) << c.url;
    }
}
