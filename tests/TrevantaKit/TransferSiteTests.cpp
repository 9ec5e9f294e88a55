/*
 * Pins down the rules of the TransferSite record: how it is read from JSON and written back, how
 * its labels and endpoint key are built, when it passes validation, and how its key path is
 * expanded. JSON tests go through fromJsonText, which yields an empty optional when the text is
 * refused. The other site tests mostly build their records with siteWith and call one method on
 * the result. Key path expansion depends on the home folder, so it runs in a fixture derived from
 * TempHomeTest. The last test fixes the raw strings that the JSON form relies on.
 */
#include "TempHome.h"
#include "TrevantaKit/TransferSite.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

using namespace TrevantaKit;

namespace {

// Gives each site a fresh random id, password login, no key path, no remote path and the default
// timeout, so a test states just the values it is about.
TransferSite siteWith(const QString &name, const QString &host, const QString &user, qint64 port,
                      TransferProtocolKind kind = TransferProtocolKind::sftp) {
    return TransferSite(QUuid::createUuid(), name, kind, host, port, user, TransferSite::AuthMethod::password,
                        {}, {});
}

TEST(TransferSiteJsonTest, AnEmptyObjectTakesEveryDefault) {
    const auto site = TransferSite::fromJsonText("{}");
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // on an empty one.
    ASSERT_TRUE(site);
    EXPECT_FALSE(site->id.isNull());
    EXPECT_TRUE(site->name.isEmpty());
    EXPECT_TRUE(site->host.isEmpty());
    EXPECT_TRUE(site->username.isEmpty());
    EXPECT_TRUE(site->privateKeyPath.isEmpty());
    EXPECT_TRUE(site->remotePath.isEmpty());
    EXPECT_EQ(site->transferProtocol, TransferProtocolKind::sftp);
    EXPECT_EQ(site->port, 22);
    EXPECT_EQ(site->authMethod, TransferSite::AuthMethod::password);
    EXPECT_EQ(site->connectionTimeout, 15);
    // A missing id is generated for each reading, so the same text read twice gives two different
    // sites.
    EXPECT_NE(TransferSite::fromJsonText("{}")->id, site->id);
}

TEST(TransferSiteJsonTest, TheDefaultPortFollowsTheProtocol) {
    EXPECT_EQ(TransferSite::fromJsonText(R"({"transferProtocol":"FTP"})")->port, 21);
    EXPECT_EQ(TransferSite::fromJsonText(R"({"transferProtocol":"FTP","port":2121})")->port, 2121);
    // A null port counts as a missing one. The port stands before the protocol here, yet the
    // default is still FTP's 21, so the default cannot depend on the order of the keys.
    EXPECT_EQ(TransferSite::fromJsonText(R"({"port":null,"transferProtocol":"FTP"})")->port, 21);
    // Out-of-range values are kept: validation deals with them.
    EXPECT_EQ(TransferSite::fromJsonText(R"({"port":70000,"connectionTimeout":0})")->port, 70000);
}

TEST(TransferSiteJsonTest, ATimeoutTooLongForArithmeticIsCapped) {
    // The connect step counts the limit in milliseconds and nanoseconds.
    constexpr qint64 cap = TransferSite::maxConnectionTimeout;
    // The cap is the largest whole number of seconds whose nanoseconds fit in 64 bits: 9223372036
    // × 1,000,000,000 stays below 9223372036854775807, while one second more would overflow.
    static_assert(cap == 9223372036 && cap <= std::numeric_limits<qint64>::max() / 1'000'000'000);
    const struct {
        const char *json;
        qint64 expected;
    } cases[] = {
        {R"({"connectionTimeout":9e18})", cap},
        {R"({"connectionTimeout":9200000000000000000})", cap},
        {R"({"connectionTimeout":9223372037})", cap},
        {R"({"connectionTimeout":9223372036})", cap},
        {R"({"connectionTimeout":15})", 15},
        // No time limit at all: kept as written, nothing is computed from it.
        {R"({"connectionTimeout":-9e18})", qint64(-9e18)},
    };
    for (const auto &c : cases) {
        const auto site = TransferSite::fromJsonText(c.json);
        ASSERT_TRUE(site) << c.json;
        EXPECT_EQ(site->connectionTimeout, c.expected) << c.json;
    }
    // The constructor applies the same cap as the JSON reader, so a site built in code cannot
    // carry a longer timeout either.
    const TransferSite made(QUuid::createUuid(), {}, TransferProtocolKind::sftp, QStringLiteral("h"), 22,
                            QStringLiteral("u"), TransferSite::AuthMethod::password, {}, {},
                            std::numeric_limits<qint64>::max());
    EXPECT_EQ(made.connectionTimeout, cap);
}

TEST(TransferSiteJsonTest, AWrongValueFailsTheWholeRecord) {
    // Raw values are case-sensitive, numbers must be whole JSON numbers, and an id in braces is
    // refused although QUuid itself can parse that form. An empty protocol is an error, unlike a
    // missing one. The last two texts are valid JSON that is not an object, and JSON that is cut
    // short.
    for (const char *text :
         {R"({"transferProtocol":"sftp"})", R"({"authMethod":"key"})", R"({"port":"22"})", R"({"port":22.5})",
          R"({"id":"not-a-uuid"})", R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})", R"({"name":7})",
          R"({"connectionTimeout":true})", R"({"transferProtocol":""})", "[]", "{"}) {
        // Declared inside the loop so that a message left by an earlier text cannot satisfy the
        // check for a later one.
        QString error;
        EXPECT_FALSE(TransferSite::fromJsonText(text, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(TransferSiteJsonTest, WritingAndReadingGivesAnEqualSite) {
    // No field keeps its default, so one dropped in writing or reading would break the equality
    // below. The spaces around the host must survive the round trip too.
    TransferSite site(QUuid::createUuid(), QStringLiteral("Office"), TransferProtocolKind::ftp,
                      QStringLiteral(" nas "), 2121, QStringLiteral("bob"),
                      TransferSite::AuthMethod::privateKey, QStringLiteral("~/.ssh/id"),
                      QStringLiteral("photos/2024"), 30);
    const QJsonObject object = site.toJson();
    // One key for each of the ten constructor arguments. A new field needs a new key here, or it
    // would be lost on saving.
    EXPECT_EQ(object.keys().size(), 10);
    // The id is written in upper case without braces, which matches the reader's refusal of the
    // braced form.
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(),
              site.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(object.value(QStringLiteral("transferProtocol")).toString(), QStringLiteral("FTP"));
    EXPECT_EQ(object.value(QStringLiteral("authMethod")).toString(), QStringLiteral("privateKey"));
    const auto back = TransferSite::fromJsonText(site.toJsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, site);
    // The id takes part in equality: two sites with the same settings but different ids are not
    // equal.
    TransferSite other = site;
    other.id = QUuid::createUuid();
    EXPECT_FALSE(other == site);
}

TEST(TransferSiteTest, DisplayNameTrimsTheNameButNotTheHost) {
    // The name falls back in steps: a blank name gives way to the host, and with the host empty
    // too the placeholder is shown.
    EXPECT_EQ(siteWith(QStringLiteral("   "), QString(), QStringLiteral("u"), 22).displayName(), "New Site");
    EXPECT_EQ(
        siteWith(QStringLiteral(" Office "), QStringLiteral("h"), QStringLiteral("u"), 22).displayName(),
        "Office");
    EXPECT_EQ(siteWith(QString(), QStringLiteral(" nas "), QStringLiteral("u"), 22).displayName(), " nas ");
    // A no-break space and a tab are trimmed; a line break is not.
    EXPECT_EQ(siteWith(QStringLiteral("\u00A0\tA\n"), {}, {}, 22).displayName(), QStringLiteral("A\n"));
}

TEST(TransferSiteTest, EndpointKeyAndSummaryLine) {
    // The key lowers the case of host and user and trims the user, so spellings that differ in
    // just those ways share one key. The summary line is for display: it keeps the host's spaces
    // and puts a dash for an empty user or host.
    EXPECT_EQ(siteWith({}, QStringLiteral("NAS"), QStringLiteral(" Bob "), 21, TransferProtocolKind::ftp)
                  .endpointKey(),
              "FTP://bob@nas:21");
    EXPECT_EQ(siteWith({}, {}, {}, 22).summaryLine(), QStringLiteral("\u2014@\u2014:22 \u00B7 SFTP"));
    EXPECT_EQ(siteWith({}, QStringLiteral(" h "), QStringLiteral("u"), 2222).summaryLine(),
              QStringLiteral("u@ h :2222 \u00B7 SFTP"));
}

TEST(TransferSiteTest, ValidationNeedsHostUserAndAPortInRange) {
    // The valid ports are 1 to 65535, tested on both sides of each limit. A host or user made up
    // of white space alone counts as missing.
    const struct {
        QString host;
        QString user;
        qint64 port;
        bool valid;
    } cases[] = {{"h", "u", 0, false},    {"h", "u", 65536, false}, {"h", "u", 1, true},
                 {"h", "u", 65535, true}, {"   ", "u", 22, false},  {"h", "\t", 22, false},
                 {"h", "u", -1, false}};
    for (const auto &c : cases)
        EXPECT_EQ(siteWith({}, c.host, c.user, c.port).validated(), c.valid) << c.port;
}

TEST(TransferSiteTest, TrimmedRemotePath) {
    TransferSite site = siteWith({}, QStringLiteral("h"), QStringLiteral("u"), 22);
    // A path of nothing but white space yields an empty optional rather than an empty string, so
    // callers can tell "no path" by testing the result.
    site.remotePath = QStringLiteral(" \t ");
    EXPECT_FALSE(site.trimmedRemotePath());
    site.remotePath = QStringLiteral(" /a b ");
    EXPECT_EQ(site.trimmedRemotePath(), QStringLiteral("/a b"));
}

class ExpandedKeyPathTest : public TempHomeTest {};

TEST_F(ExpandedKeyPathTest, ExpandsTheHomeFolder) {
    TransferSite site = siteWith({}, QStringLiteral("h"), QStringLiteral("u"), 22);
    // An empty key path stays empty and does not turn into the home folder.
    EXPECT_EQ(site.expandedKeyPath(), QString());
    site.privateKeyPath = QStringLiteral("~/.ssh/id_ed25519");
    EXPECT_EQ(site.expandedKeyPath(), home.path() + QStringLiteral("/.ssh/id_ed25519"));
    site.privateKeyPath = QStringLiteral("~");
    EXPECT_EQ(site.expandedKeyPath(), home.path());
    // Just a leading tilde is expanded; one at the end of a file name is an ordinary character.
    site.privateKeyPath = QStringLiteral("/etc/key~");
    EXPECT_EQ(site.expandedKeyPath(), QStringLiteral("/etc/key~"));
    // The tilde with a user name stands for that account's home. Its place differs between
    // systems, so the test checks the ending and that the tilde is gone.
    site.privateKeyPath = QStringLiteral("~root/key");
    EXPECT_TRUE(site.expandedKeyPath().endsWith(QStringLiteral("/key")));
    EXPECT_FALSE(site.expandedKeyPath().startsWith(QLatin1Char('~')));
}

TEST(TransferProtocolKindTest, RawValuesAreExact) {
    EXPECT_EQ(TransferProtocolKinds::fromRawValue(QStringLiteral("SFTP")), TransferProtocolKind::sftp);
    EXPECT_EQ(TransferProtocolKinds::fromRawValue(QStringLiteral("FTP")), TransferProtocolKind::ftp);
    EXPECT_FALSE(TransferProtocolKinds::fromRawValue(QStringLiteral("Sftp")));
    // Compared as a list, so the order of the cases is fixed as well as their number.
    EXPECT_EQ(TransferProtocolKinds::allCases(),
              (QList<TransferProtocolKind>{TransferProtocolKind::sftp, TransferProtocolKind::ftp}));
    EXPECT_TRUE(TransferProtocolKinds::isImplemented(TransferProtocolKind::sftp));
    // FTP can be read, stored and labelled, but it is not reported as implemented; code that
    // offers protocols has to ask separately.
    EXPECT_FALSE(TransferProtocolKinds::isImplemented(TransferProtocolKind::ftp));
    EXPECT_EQ(AuthMethods::displayName(TransferSite::AuthMethod::privateKey),
              QStringLiteral("SSH Private Key"));
    EXPECT_FALSE(AuthMethods::fromRawValue(QStringLiteral("Password")));
}

} // namespace
