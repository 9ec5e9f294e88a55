/*
 * Feeds hand-written JSON to SiteDocument and compares what comes back: the usable sites, the case
 * of the thrown DocumentError, or the lines logged under "transmit". Most input is built by
 * envelope(), where a test alters one field and leaves the rest valid, and errorOf() turns a
 * thrown error into a value that loops can compare. The encoder is checked by parsing its bytes
 * again and by a round trip through decode. A LogCapture has to exist before the decode whose
 * messages it collects. Dates and file names are tested directly on their helper functions.
 */
#include "LogCapture.h"
#include "PasswordSites.h"
#include "TrevantaKit/SiteDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace TrevantaKit;
using DocumentError = SiteDocument::DocumentError;
using PasswordSites::site;

namespace {

// An empty result means that decode accepted the bytes. Only DocumentError is caught, so an
// exception of another type leaves this function and fails the calling test.
std::optional<DocumentError> errorOf(const QByteArray &bytes) {
    try {
        SiteDocument::decode(bytes);
    } catch (const DocumentError &error) {
        return error;
    }
    return std::nullopt;
}

// The sites and version texts are inserted without quotes, so a caller chooses their JSON type:
// "\"1\"" yields a string version, and an object can be put where the array belongs. Date and
// format are inserted between quotes and stay strings.
QByteArray envelope(const QString &sites, const QString &version = QStringLiteral("1"),
                    const QString &exportedAt = QStringLiteral("2025-03-01T09:30:00Z"),
                    const QString &format = QStringLiteral("com.orlenza.trevanta.sites")) {
    // One arg() call with several strings fills the markers in a single pass, so a percent sign
    // inside the sites text is not taken for a marker.
    return QStringLiteral(R"({"exportedAt":"%1","format":"%2","sites":%3,"version":%4})")
        .arg(exportedAt, format, sites, version)
        .toUtf8();
}

// Both records carry just a host and a username, which is enough to be usable. A case built on
// them therefore fails because of the envelope field it changes.
const QString twoSites =
    QStringLiteral(R"([{"host":"a.example","username":"u"},{"host":"b.example","username":"v"}])");

TEST(SiteDocumentTest, ErrorTexts) {
    const DocumentError format(DocumentError::Case::unrecognizedFormat);
    const DocumentError none(DocumentError::Case::noValidSites);
    EXPECT_EQ(format.errorDescription(), "This isn’t a Trevanta sites file.");
    EXPECT_EQ(format.recoverySuggestion(),
              "Choose a file exported from Trevanta (.quorsites), or the app’s own Sites.json.");
    EXPECT_EQ(none.errorDescription(), "This file contains no usable sites.");
    EXPECT_EQ(none.recoverySuggestion(), "A site needs at least a host name and a username.");
    EXPECT_EQ(SiteDocument::formatIdentifier(), "com.orlenza.trevanta.sites");
    EXPECT_EQ(SiteDocument::fileExtension(), "quorsites");
}

TEST(SiteDocumentTest, WritesTheVersionOneEnvelopeSortedAndPrettyPrinted) {
    TransferSite one = site("Web", "web.example");
    one.id = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8a9b-acbdcedf0011"));
    const QByteArray bytes = SiteDocument::encode({one}, QStringLiteral("Kestrune 1.0"));
    EXPECT_TRUE(bytes.contains("\n    \"exportedAt\""));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // QJsonObject returns its keys sorted whatever the text looked like, so this proves which keys
    // exist and not how they were ordered in the bytes.
    EXPECT_EQ(object.keys(), QStringList({"exportedAt", "exportedBy", "format", "sites", "version"}));
    EXPECT_EQ(object.value("version").toInteger(), 1);
    EXPECT_TRUE(SiteDocument::parseDate(object.value("exportedAt").toString()));
    // parseDate also accepts offsets such as +01:00, so the trailing Z needs its own check to hold
    // the encoder to UTC.
    EXPECT_TRUE(object.value("exportedAt").toString().endsWith('Z'));
    const QJsonObject written = object.value("sites").toArray().first().toObject();
    EXPECT_EQ(written.keys(), QStringList({"authMethod", "connectionTimeout", "host", "id", "name", "port",
                                           "privateKeyPath", "remotePath", "transferProtocol", "username"}));
    // The id was given in lower case and is written in upper case without braces, unlike the
    // default QUuid::toString().
    EXPECT_EQ(written.value("id").toString(), "0F1E2D3C-4B5A-6978-8A9B-ACBDCEDF0011");
    // The key order of the text itself, not only of the parsed object.
    EXPECT_LT(bytes.indexOf("\"authMethod\""), bytes.indexOf("\"username\""));
    EXPECT_EQ(SiteDocument::decode(bytes), QList<TransferSite>{one});
    // An empty exporter name leaves the key out instead of writing an empty string.
    EXPECT_FALSE(QJsonDocument::fromJson(SiteDocument::encode({one}, {})).object().contains("exportedBy"));
}

TEST(SiteDocumentTest, ReadsEveryVersionAndLogsNewerOnes) {
    const struct {
        // Kept as text because it is pasted into the JSON; 9000000000000 shows that versions
        // beyond 32 bits are read and logged unshortened.
        const char *version;
        // Versions above 1 are read with a notice, while 1, 0 and -3 are read silently.
        QStringList log;
    } cases[] = {
        {"1", {}},
        {"0", {}},
        {"-3", {}},
        {"2", {"Importing a v2 sites file on a v1 reader; unknown fields ignored."}},
        {"7", {"Importing a v7 sites file on a v1 reader; unknown fields ignored."}},
        {"9000000000000", {"Importing a v9000000000000 sites file on a v1 reader; unknown fields ignored."}},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const QList<TransferSite> sites =
            SiteDocument::decode(envelope(twoSites, QString::fromLatin1(c.version)));
        EXPECT_EQ(sites.size(), 2) << c.version;
        EXPECT_EQ(log.messages(QStringLiteral("transmit")), c.log) << c.version;
    }
}

TEST(SiteDocumentTest, UnreadableDocuments) {
    // The cases cover broken JSON, wrong top-level types, dates in a bad form, a foreign format,
    // versions that are not whole or are out of range, and fields of the wrong type. The last two
    // have an empty site list and still count as unrecognized, so a missing exportedAt or a
    // numeric exportedBy takes precedence over noValidSites.
    const QByteArray cases[] = {
        "",
        "not json",
        "{}",
        "7",
        "\"text\"",
        "[1]",
        R"([{"port":"22","host":"h","username":"u"}])",
        envelope(twoSites, "1", "2025-03-01T09:30:00.5Z"),
        envelope(twoSites, "1", "2025-03-01 09:30:00Z"),
        envelope(twoSites, "1", "2025-03-01T09:30:00"),
        envelope(twoSites, "1", "2025-02-30T09:30:00Z"),
        envelope(twoSites, "1", "2025-03-01T09:30:00Z", "com.orlenza.trevanta.sitez"),
        envelope(twoSites, "1.5"),
        envelope(twoSites, "\"1\""),
        envelope(twoSites, "1e300"),
        envelope(R"([{"host":"h","username":"u","port":"22"}])"),
        envelope(R"([{"host":"h","username":"u","authMethod":"token"}])"),
        envelope(R"({"host":"h"})"),
        R"({"format":"com.orlenza.trevanta.sites","version":1,"sites":[]})",
        R"({"exportedAt":"2025-03-01T09:30:00Z","format":"com.orlenza.trevanta.sites","version":1,"sites":[],"exportedBy":3})",
    };
    for (const QByteArray &bytes : cases) {
        const auto error = errorOf(bytes);
        ASSERT_TRUE(error) << bytes.constData();
        EXPECT_EQ(error->errorCase(), DocumentError::Case::unrecognizedFormat) << bytes.constData();
    }
}

TEST(SiteDocumentTest, OnlyUsableSitesAreReturnedExactlyAsRead) {
    const struct {
        // In the second case five of eight sites drop out: ports 65536 and -1, hosts of spaces or
        // a tab, and a username of U+3000. Port 65535 is still valid, and a lone newline does not
        // count as blank. The host "d\t" keeps its tab, because the blank test does not alter the
        // value.
        QByteArray bytes;
        QStringList hosts;
        QStringList log;
    } cases[] = {
        {R"([{"host":"a","username":"u"},{"host":"b","username":"u","port":0},{"host":"c","username":"u"}])",
         {"a", "c"},
         {"Skipped 1 incomplete site(s) while importing."}},
        {envelope(R"([{"host":"a","username":"u","port":65535},{"host":"b","username":"u","port":65536},
                      {"host":"c","username":"u","port":-1},{"host":"  ","username":"u"},{"host":"\t","username":"u"},
                      {"host":"d\t","username":"u"},{"host":"e","username":"\u3000"},{"host":"\n","username":"u"}])"),
         {"a", "d\t", "\n"},
         {"Skipped 5 incomplete site(s) while importing."}},
        // A version 2 file yields its sites without a passphrase.
        {R"({"exportedAt":"2025-03-01T09:30:00Z","format":"com.orlenza.trevanta.sites","version":2,
             "secrets":{"kdf":"x","iterations":1,"salt":"AAAA","ciphertext":"AAAA"},
             "sites":[{"host":"a","username":"u"}]})",
         {"a"},
         {"Importing a v2 sites file on a v1 reader; unknown fields ignored."}},
    };
    for (const auto &c : cases) {
        LogCapture log;
        QStringList hosts;
        for (const TransferSite &s : SiteDocument::decode(c.bytes))
            hosts << s.host;
        EXPECT_EQ(hosts, c.hosts) << c.bytes.constData();
        EXPECT_EQ(log.messages(QStringLiteral("transmit")), c.log) << c.bytes.constData();
    }

    // These are readable documents, bare or in an envelope, that leave nothing to import. A
    // missing username makes a site incomplete, whereas a field of the wrong type makes the whole
    // document unreadable.
    const QByteArray noneUsable[] = {envelope("[]"), "[]", envelope(R"([{"host":" ","username":"u"}])"),
                                     R"([{"host":"h"}])"};
    for (const QByteArray &bytes : noneUsable) {
        const auto error = errorOf(bytes);
        ASSERT_TRUE(error) << bytes.constData();
        EXPECT_EQ(error->errorCase(), DocumentError::Case::noValidSites);
    }
}

TEST(SiteDocumentTest, DatesAreInternetDateTimesInWholeSeconds) {
    EXPECT_EQ(SiteDocument::parseDate("2025-03-01T09:30:00Z"),
              QDateTime(QDate(2025, 3, 1), QTime(9, 30), QTimeZone::utc()));
    // QDateTime compares instants, so 10:30 at +01:00 equals 09:30 UTC.
    EXPECT_EQ(SiteDocument::parseDate("2025-03-01T10:30:00+01:00"),
              QDateTime(QDate(2025, 3, 1), QTime(9, 30), QTimeZone::utc()));
    // Rejected are fractions, missing seconds, hour 24, month 13, an offset without a colon or of
    // 24 hours, lower-case letters and empty text.
    for (const char *text :
         {"2025-03-01T09:30:00.000Z", "2025-03-01T09:30Z", "2025-03-01T24:00:00Z", "2025-13-01T09:30:00Z",
          "2025-03-01T09:30:00+0100", "2025-03-01t09:30:00z", "", "2025-03-01T09:30:00+24:00"})
        EXPECT_FALSE(SiteDocument::parseDate(QString::fromUtf8(text))) << text;
    // The 700 ms are cut off, not rounded up to 09:30:01.
    EXPECT_EQ(SiteDocument::dateText(QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 700), QTimeZone::utc())),
              "2025-03-01T09:30:00Z");
}

TEST(SiteDocumentTest, SuggestedAndSanitizedFileNames) {
    EXPECT_EQ(SiteDocument::suggestedFileName({site("Web/Prod: main", "h")}), "Web-Prod- main.quorsites");
    // The name is tried first, then the host, then "New Site". A name counts as missing when it is
    // blank, so "/" is still used and becomes "-" although a host is present.
    EXPECT_EQ(SiteDocument::suggestedFileName({site("", "")}), "New Site.quorsites");
    EXPECT_EQ(SiteDocument::suggestedFileName({site("  ", "host.example")}), "host.example.quorsites");
    EXPECT_EQ(SiteDocument::suggestedFileName({site("/", "h")}), "-.quorsites");
    // A single site lends its name to the file; none or several give the general name.
    EXPECT_EQ(SiteDocument::suggestedFileName({}), "Trevanta Sites.quorsites");
    EXPECT_EQ(SiteDocument::suggestedFileName({site("a", "h"), site("b", "h")}), "Trevanta Sites.quorsites");
    EXPECT_EQ(SiteDocument::sanitizedFileName("  "), "Site");
    EXPECT_EQ(SiteDocument::sanitizedFileName("a\\b:c*d?e\"f<g>h|i"), "a-b-c-d-e-f-g-h-i");
    // Replacement goes character by character, so neighbouring forbidden characters are not merged
    // into one dash.
    EXPECT_EQ(SiteDocument::sanitizedFileName("::"), "--");
    EXPECT_EQ(SiteDocument::sanitizedFileName("\n x \t"), "x");
}

} // namespace
