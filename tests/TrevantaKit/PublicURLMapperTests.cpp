/*
 * Checks how a server path becomes a public web address, and how the rules for this are read from
 * JSON and from the user's rules file. The mapper tests pass their rules in directly, most of them
 * through mapped(), which turns the result into plain text, while the file tests put a file at the
 * default path below a temporary home and load it. One shared rule is the starting point; tests
 * that need another shape copy it and change a field. The log is captured too, because a missing
 * file must stay silent while an unusable one must leave one error.
 */
#include "LogCapture.h"
#include "OddFiles.h"
#include "TempHome.h"
#include "TrevantaKit/PublicURLMapper.h"
#include "TrevantaKit/PublicURLRuleFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace TrevantaKit;
namespace Mapper = TrevantaKit::PublicURLMapper;

namespace {

// The two web roots are nested and the shorter one comes first. /srv/www/site/a b.txt must still
// lose the longer root and become /a%20b.txt; stripping the first root listed would give
// /site/a%20b.txt.
const PublicURLRule rule{{QStringLiteral("files.example.org"), QStringLiteral("other.example.org")},
                         QStringLiteral("https://www.example.org"),
                         {QStringLiteral("/srv/www"), QStringLiteral("/srv/www/site")},
                         QStringLiteral("https://www.example.org/list.php?dir="),
                         QStringLiteral("/pub")};

// The default host differs from the rule's in letter case, so each call that leaves it out also
// checks that case is ignored. A missing URL becomes "none", which lets a table hold both outcomes
// as text.
QString mapped(const QString &path, bool folder, const QString &host = QStringLiteral("FILES.Example.org"),
               const QList<PublicURLRule> &rules = {rule}) {
    const std::optional<QUrl> url = Mapper::publicURL(path, host, folder, rules);
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("none");
}

TEST(PublicURLMapperTest, FilesAndFolders) {
    // A file outside the web roots keeps its whole path, and /srv/wwwx shows that a root matches
    // whole path components. Folders map only below the index root: /srv/www/pub/photos/2024 loses
    // /srv/www, then /pub, and photos/2024 is added to the list.php address. /srv/www/other and
    // /srv/www/pubx are not below /pub and give none.
    const struct {
        const char *path;
        bool folder;
        const char *expected;
    } cases[] = {
        {"/srv/www/site/a b.txt", false, "https://www.example.org/a%20b.txt"},
        {"/srv/www/other/x.txt", false, "https://www.example.org/other/x.txt"},
        {"//srv///www/x.txt  ", false, "https://www.example.org/x.txt"},
        {"/srv/www", false, "https://www.example.org/"},
        {"/srv/wwwx/y", false, "https://www.example.org/srv/wwwx/y"},
        {"/srv/www/pub/photos/2024", true, "https://www.example.org/list.php?dir=photos/2024"},
        {"/srv/www/pub", true, "https://www.example.org/list.php?dir="},
        {"/srv/www/other", true, "none"},
        {"/srv/www/pubx", true, "none"},
        {"/srv/www/a#b?c%d e&f=g:h", false, "https://www.example.org/a%23b%3Fc%25d%20e&f=g:h"},
        {"/srv/www/ü", false, "https://www.example.org/%C3%BC"},
        // An empty path is the root, which lies above every web root.
        {"", false, "https://www.example.org/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapped(QString::fromUtf8(c.path), c.folder), QString::fromLatin1(c.expected)) << c.path;
}

TEST(PublicURLMapperTest, RulesAndHosts) {
    // Apart from letter case the host must match exactly: neither a leading blank nor a trailing
    // dot is dropped before the comparison.
    EXPECT_EQ(mapped("/srv/www/x", false, " files.example.org"), "none");
    EXPECT_EQ(mapped("/srv/www/x", false, "files.example.org."), "none");
    EXPECT_EQ(mapped("/srv/www/x", false, "OTHER.example.org"), "https://www.example.org/x");
    EXPECT_EQ(mapped("/srv/www/x", false, "files.example.org", {}), "none");
    EXPECT_TRUE(Mapper::builtInRules().isEmpty());

    // Without web roots nothing is stripped, so the whole server path follows the public base.
    PublicURLRule bare = rule;
    bare.webRoots.clear();
    EXPECT_EQ(mapped("/a/b", false, "files.example.org", {bare}), "https://www.example.org/a/b");
    // The first matching rule is used.
    PublicURLRule second = rule;
    second.publicBase = QStringLiteral("https://second.example.org");
    EXPECT_EQ(mapped("/srv/www/x", false, "files.example.org", {second, rule}),
              "https://second.example.org/x");
    // A web root of "/" only matches the root itself.
    PublicURLRule rootOnly = bare;
    rootOnly.webRoots = {QStringLiteral("/")};
    EXPECT_EQ(mapped("/a", false, "files.example.org", {rootOnly}), "https://www.example.org/a");
    // Equal lengths keep their configured order.
    PublicURLRule tie = bare;
    // /srv/aa/f lies under both roots. Stripping /srv/aa leaves /f, while stripping /srv would
    // leave /aa/f.
    tie.webRoots = {QStringLiteral("/srv/aa"), QStringLiteral("/srv")};
    EXPECT_EQ(mapped("/srv/aa/f", false, "files.example.org", {tie}), "https://www.example.org/f");
    // A composed text that isn't a URL gives none.
    PublicURLRule broken = bare;
    // The blank inside the host name makes the composed text an invalid URL.
    broken.publicBase = QStringLiteral("https://exa mple.org");
    EXPECT_EQ(mapped("/a", false, "files.example.org", {broken}), "none");
}

TEST(PublicURLMapperTest, EncodedPaths) {
    // Empty components vanish, so the leading, trailing and doubled slashes go, and both the root
    // and an empty path become an empty text.
    EXPECT_EQ(Mapper::encodedPath("/"), "");
    EXPECT_EQ(Mapper::encodedPath(""), "");
    EXPECT_EQ(Mapper::encodedPath("//a//b/"), "a/b");
    // Of this punctuation the semicolon alone is escaped, as %3B. Letters outside ASCII are
    // escaped as their UTF-8 bytes, so ä becomes %C3%A4 on the next line.
    EXPECT_EQ(Mapper::encodedPath("/A-z_0.9~!$&'()*+,;=:@"), "A-z_0.9~!$&'()*+,%3B=:@");
    EXPECT_EQ(Mapper::encodedPath("/ä ö/\"<>[]{}|\\^`"), "%C3%A4%20%C3%B6/%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60");
}

TEST(PublicURLMapperTest, InstallManifests) {
    const QString folder = Mapper::installManifestFolder();
    // A manifest needs the folder as the first component of the URL path and a name ending in
    // .plist, both without regard to case. Deeper subfolders are allowed, but the folder under
    // /other, or the folder alone, is not enough.
    const struct {
        QString url;
        bool manifest;
    } cases[] = {
        {"https://h.example/" + folder + "/app.plist", true},
        {"https://h.example/" + folder.toUpper() + "/sub/app.PLIST", true},
        {"https://h.example/other/" + folder + "/app.plist", false},
        {"https://h.example/" + folder + "/app.plist.txt", false},
        {"https://h.example/" + folder, false},
        {"https://h.example/app.plist", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Mapper::isInstallManifest(QUrl(c.url)), c.manifest) << c.url.toStdString();

    // With /srv/www as the single root, the manifest folder comes right after the host in the
    // public URL, which is where it has to be to count.
    PublicURLRule bare = rule;
    bare.webRoots = {QStringLiteral("/srv/www")};
    // A manifest's public URL is put behind the install prefix, with the blank in its name still
    // escaped as %20. A .plist elsewhere keeps its plain web address, and a host without a rule
    // gives no link.
    const auto link =
        Mapper::shareURL("/srv/www/" + folder + "/My App.PLIST", "files.example.org", false, {bare});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toString(QUrl::FullyEncoded),
              "itms-services://?action=download-manifest&url=https://www.example.org/" + folder +
                  "/My%20App.PLIST");
    EXPECT_EQ(Mapper::shareURL("/srv/www/other/app.plist", "files.example.org", false, {bare})->toString(),
              "https://www.example.org/other/app.plist");
    EXPECT_FALSE(Mapper::shareURL("/srv/www/x", "nobody.example", false, {bare}));
    EXPECT_EQ(Mapper::installLinkPrefix(), "itms-services://?action=download-manifest&url=");
}

TEST(PublicURLRuleTest, JsonFormNeedsAllFiveKeys) {
    const QJsonObject object = rule.toJson();
    EXPECT_EQ(object.keys(),
              QStringList({"directoryIndexBase", "directoryIndexRoot", "hosts", "publicBase", "webRoots"}));
    EXPECT_EQ(PublicURLRule::fromJson(object), rule);
    for (const QString &key : object.keys()) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_FALSE(PublicURLRule::fromJson(missing)) << key.toStdString();
        QJsonObject wrong = object;
        // The keys ending in "s", hosts and webRoots, hold arrays, so a text is the wrong type for
        // them; the other three hold texts, so a number is. A new key must fit this pattern or the
        // check needs another test.
        wrong.insert(key, key.endsWith('s') ? QJsonValue(QStringLiteral("x")) : QJsonValue(1));
        EXPECT_FALSE(PublicURLRule::fromJson(wrong)) << key.toStdString();
    }
    QJsonObject badHost = object;
    // The elements of an array are checked as well as the array itself.
    badHost.insert(QStringLiteral("hosts"), QJsonArray{1});
    EXPECT_FALSE(PublicURLRule::fromJson(badHost));
    QJsonObject extra = object;
    // Unknown keys are ignored, so an extra entry does not cost the user the rule.
    extra.insert(QStringLiteral("comment"), 1);
    EXPECT_EQ(PublicURLRule::fromJson(extra), rule);
}

TEST(PublicURLRuleFileTest, RulesComeFromTheUsersConfiguration) {
    // The temporary home has to be in place before the default path is asked for, since the path
    // is expected to lie below it.
    TempHome home;
    const QString path = PublicURLRuleFile::defaultPath();
    EXPECT_TRUE(path.startsWith(home.path()));
    EXPECT_TRUE(path.endsWith("/Kestrune/public-url-rules.json"));
    LogCapture log;
    EXPECT_TRUE(PublicURLRuleFile::load().isEmpty());
    EXPECT_TRUE(log.entries().isEmpty()) << "a missing file is normal";

    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The same rule twice is loaded twice: duplicates are kept, in file order.
    write(QJsonDocument(QJsonArray{rule.toJson(), rule.toJson()}).toJson());
    EXPECT_EQ(PublicURLRuleFile::load(), QList<PublicURLRule>({rule, rule}));

    for (const QByteArray &bad :
         {QByteArray("{}"), QByteArray("[1]"), QByteArray("[{\"hosts\":[]}]"), QByteArray("")}) {
        write(bad);
        // Captured entries add up, so the log is emptied before each load to make the count of one
        // belong to this content alone. An empty file counts as bad, unlike a missing one.
        log.clear();
        EXPECT_TRUE(PublicURLRuleFile::load().isEmpty());
        EXPECT_EQ(log.messages(LogLevel::error).size(), 1) << bad.constData();
    }
    EXPECT_EQ(PublicURLRuleFile::parse("[]"), QList<PublicURLRule>());
}

// The rules are read only from a regular file no larger than a rules file can be: a pipe in its place
// is not waited on, and neither it nor a link to an endless device or a 4 GiB file is read; each gives
// no rules and one logged error.
TEST(PublicURLRuleFileTest, WhatIsNoRegularFileGivesNoRulesAtOnce) {
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        // Each kind gets a home of its own, so what the last round put at the path is not in the
        // way of the next.
        TempHome home;
        const QString path = PublicURLRuleFile::defaultPath();
        OddFiles::make(kind, path);
        // The watchdog stands ready before load() runs and is stopped before it is asked whether
        // it had to step in.
        OddFiles::PipeWatchdog watchdog({path, OddFiles::pipeBeside(path)});
        LogCapture log;
        EXPECT_TRUE(PublicURLRuleFile::load().isEmpty());
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(log.messages(LogLevel::error).size(), 1);
    }
}

} // namespace
