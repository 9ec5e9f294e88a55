/*
 * Exercises finding and loading template files on disk: pairing portrait and landscape files by
 * name, resolving relative paths against three folders, loading one file, and searching for the
 * sample template. The tests that need files build their own temporary folder, so they share no
 * state with each other. The sample search is checked mainly through its log trace, compared word
 * for word, so a change of message text or order breaks these tests as surely as a change of
 * result.
 */
#include "QuorCore/QuorTemplate.h"
#include "QuorCore/QuorTemplatePair.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using TestFiles::writeFile;

namespace {

// The size of 4 by 6 is read back by the load test. The sample lookups only need a document that
// parses.
const QByteArray sampleXml = "<layout size=\"{4, 6}\"><layer type=\"image\"><key>k</key></layer></layout>";

} // namespace

TEST(QuorTemplatePair, Naming) {
    using O = QuorTemplateOrientation;
    // An orientation suffix counts only after an underscore or a blank and with something before
    // it, so "ls" alone stays neutral. Blanks around the name go before the suffix is split off
    // and not after: " Wedding_p " gives "Wedding", while "Wedding _ls" keeps the blank in
    // "Wedding ".
    const struct {
        const char *path;
        const char *base;
        O orientation;
    } cases[] = {
        {"/t/Wedding_L.xml", "Wedding", O::landscape},
        {"/t/Wedding landscape.xml", "Wedding", O::landscape},
        {"/t/Wedding_lns.xml", "Wedding", O::landscape},
        {"/t/Wedding_P.xml", "Wedding", O::portrait},
        {"/t/Wedding_prt", "Wedding", O::portrait},
        {"/t/Wedding_x.xml", "Wedding_x", O::neutral},
        {"/t/Wedding_.xml", "Wedding_", O::neutral},
        {"/t/Wedding.xml", "Wedding", O::neutral},
        {"/t/Wedding _ls.xml", "Wedding ", O::landscape},
        {"/t/ Wedding_p .xml", "Wedding", O::portrait},
        {"/t/a_b_portrait.xml", "a_b", O::portrait},
        {"/t/ls.xml", "ls", O::neutral},
    };
    for (const auto &c : cases) {
        const auto result = QuorTemplatePair::nameAndOrientation(QString::fromLatin1(c.path));
        EXPECT_EQ(result.baseName, QString::fromLatin1(c.base)) << c.path;
        EXPECT_EQ(result.orientation, c.orientation) << c.path;
    }
}

TEST(QuorTemplatePair, Counterpart) {
    using O = QuorTemplateOrientation;
    QTemporaryDir full;
    for (const char *name :
         {"Wedding_ls.xml", "Wedding_p.xml", "Wedding.xml", "Wedding_prt.txt", "Other_p.xml"})
        writeFile(full.filePath(QString::fromLatin1(name)), "<layout/>");
    const QString ls = full.filePath(QStringLiteral("Wedding_ls.xml"));
    EXPECT_EQ(QuorTemplatePair::counterpart(ls, O::portrait), full.filePath(QStringLiteral("Wedding_p.xml")));
    // Asking for the orientation the file already has finds nothing, even though the neutral
    // Wedding.xml lies beside it.
    EXPECT_FALSE(QuorTemplatePair::counterpart(ls, O::landscape));
    EXPECT_EQ(QuorTemplatePair::counterpart(ls, O::neutral), full.filePath(QStringLiteral("Wedding.xml")));

    QTemporaryDir half;
    // Without a landscape file in this folder, the neutral one stands in for it.
    writeFile(half.filePath(QStringLiteral("Wedding_p.xml")), "<layout/>");
    writeFile(half.filePath(QStringLiteral("Wedding.xml")), "<layout/>");
    EXPECT_EQ(QuorTemplatePair::counterpart(half.filePath(QStringLiteral("Wedding_p.xml")), O::landscape),
              half.filePath(QStringLiteral("Wedding.xml")));
    // The first neutral candidate is the file itself.
    EXPECT_FALSE(QuorTemplatePair::counterpart(half.filePath(QStringLiteral("Wedding.xml")), O::landscape));

    // Letter case does not matter, and with several fitting files the first by name wins.
    QTemporaryDir cased;
    // WEDDING_PRT.XML is written before WEDDING_P.XML, so creation order would give the wrong
    // answer. By name, the "." after the P sorts ahead of both "o" and "R".
    for (const char *name : {"wedding_ls.xml", "WEDDING_PRT.XML", "WEDDING_P.XML", "Wedding_portrait.xml"})
        writeFile(cased.filePath(QString::fromLatin1(name)), "<layout/>");
    EXPECT_EQ(QuorTemplatePair::counterpart(cased.filePath(QStringLiteral("wedding_ls.xml")), O::portrait),
              cased.filePath(QStringLiteral("WEDDING_P.XML")));

    // A folder that does not exist gives no result, and the matching Wedding_p.xml one level up is
    // not picked instead.
    EXPECT_FALSE(
        QuorTemplatePair::counterpart(full.filePath(QStringLiteral("gone/Wedding_ls.xml")), O::portrait));
}

TEST(QuorTemplateLibrary, ResolvesRelativePathsInsideTheirFolders) {
    QTemporaryDir root;
    const QuorTemplatePlaces places{root.filePath(QStringLiteral("shared")),
                                    root.filePath(QStringLiteral("res")),
                                    root.filePath(QStringLiteral("docs"))};
    // T/a.xml exists in both the shared and the resource folder, which lets the first case below
    // prove that the shared one wins.
    writeFile(root.filePath(QStringLiteral("shared/T/a.xml")), "x");
    writeFile(root.filePath(QStringLiteral("res/T/b.xml")), "x");
    writeFile(root.filePath(QStringLiteral("res/T/a.xml")), "x");
    writeFile(root.filePath(QStringLiteral("secret.xml")), "x");
    // Siblings whose names start with a folder's name are still outside it.
    writeFile(root.filePath(QStringLiteral("shared2/x.xml")), "x");
    writeFile(root.filePath(QStringLiteral("res2/x.xml")), "x");
    // The documents folder is the last resort and is answered without a check for existence: docs
    // is never created here, yet T/c.xml resolves into it. That is why ../docs2/x.xml matters, as
    // no missing file would stop it, only the test for being inside the folder. A leading slash is
    // still taken as relative, and inner ".." steps are folded away in the returned path.
    const struct {
        const char *relative;
        std::optional<QString> expected;
    } cases[] = {
        {"T/a.xml", root.filePath(QStringLiteral("shared/T/a.xml"))},
        {"T/b.xml", root.filePath(QStringLiteral("res/T/b.xml"))},
        {"T/c.xml", root.filePath(QStringLiteral("docs/T/c.xml"))},
        {"/T/a.xml", root.filePath(QStringLiteral("shared/T/a.xml"))},
        {"T/../T/b.xml", root.filePath(QStringLiteral("res/T/b.xml"))},
        // Climbing out finds nothing, even where a file exists outside.
        {"../secret.xml", std::nullopt},
        {"T/../../../secret.xml", std::nullopt},
        {"../shared2/x.xml", std::nullopt},
        {"../res2/x.xml", std::nullopt},
        {"../docs2/x.xml", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuorTemplate::resourceURL(QString::fromLatin1(c.relative), places), c.expected)
            << c.relative;
    // An empty resource folder is skipped. T/b.xml exists only under res, so the answer moves on
    // to the documents folder.
    const QuorTemplatePlaces noResources{places.sharedRoot, QString(), places.documentsFolder};
    EXPECT_EQ(QuorTemplate::resourceURL(QStringLiteral("T/b.xml"), noResources),
              root.filePath(QStringLiteral("docs/T/b.xml")));
}

TEST(QuorTemplateLibrary, LoadNeverFails) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("good.xml")), sampleXml);
    writeFile(dir.filePath(QStringLiteral("bad.xml")), "<layout>");
    // An empty path, an absent file, malformed XML and a folder all come back as an empty result,
    // so one check for presence covers them.
    EXPECT_FALSE(QuorTemplate::load(QString()));
    EXPECT_FALSE(QuorTemplate::load(dir.filePath(QStringLiteral("none.xml"))));
    EXPECT_FALSE(QuorTemplate::load(dir.filePath(QStringLiteral("bad.xml"))));
    EXPECT_FALSE(QuorTemplate::load(dir.path()));
    const auto good = QuorTemplate::load(dir.filePath(QStringLiteral("good.xml")));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size, QSizeF(4, 6));
}

// The search goes from the shared path to the bundled path, then to a flat file in the resource
// root, and finally lists that root. The steps build on each other: files written for one block
// stay in place for the later ones, so the blocks cannot be reordered.
TEST(QuorTemplateLibrary, SampleLookupOrderAndTrace) {
    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("shared"));
    const QString res = root.filePath(QStringLiteral("res"));
    const QuorTemplatePlaces places{shared, res, root.filePath(QStringLiteral("docs"))};
    const QString sharedSample =
        shared + QStringLiteral("/QUOR/Templates/Preview Templates/VESKO/sampleQuorTemplate.xml");
    const QString bundled =
        res + QStringLiteral("/QUOR/Templates/Preview Templates/VESKO/sampleQuorTemplate.xml");
    // The resource folder has to exist but be empty for the trace to report 0 entries.
    QDir().mkpath(res);

    {
        LogCapture log(LogLevel::debug);
        EXPECT_FALSE(QuorTemplate::loadSample(places));
        EXPECT_EQ(log.messages(QStringLiteral("quor")),
                  (QStringList{
                      QStringLiteral("sample: shared path missing (") + sharedSample + QLatin1Char(')'),
                      QStringLiteral("sample: checking bundled ") + bundled + QStringLiteral(" exists=false"),
                      QStringLiteral("sample: trying flat fallback ") + res +
                          QStringLiteral("/sampleQuorTemplate.xml exists=false"),
                      QStringLiteral("sample: bundle root has 0 entries: ")}));
    }
    // 25 entries, listed by name: the first 20 are named.
    QStringList names;
    // The files are created from f24 down to f00 while the list is built in ascending order, so a
    // listing in creation order would fail. Padding to two digits makes name order equal number
    // order.
    for (int i = 24; i >= 0; --i) {
        const QString name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(res + QLatin1Char('/') + name, "");
        names.prepend(name);
    }
    {
        LogCapture log(LogLevel::debug);
        EXPECT_FALSE(QuorTemplate::loadSample(places));
        // Index 3 is the fourth message, the listing. value() yields an empty string if it is
        // absent, which fails the comparison without a crash.
        EXPECT_EQ(log.messages(QStringLiteral("quor")).value(3),
                  QStringLiteral("sample: bundle root has 25 entries: ") +
                      names.mid(0, 20).join(QStringLiteral(", ")));
    }
    writeFile(res + QStringLiteral("/sampleQuorTemplate.xml"), sampleXml);
    {
        LogCapture log(LogLevel::debug);
        ASSERT_TRUE(QuorTemplate::loadSample(places));
        // Shared missing, bundled missing, flat file found: the search ends there, so the listing
        // of the folder is not logged.
        EXPECT_EQ(log.messages(QStringLiteral("quor")).size(), 3);
        EXPECT_TRUE(log.messages(QStringLiteral("quor")).value(2).endsWith(QStringLiteral(" exists=true")));
    }
    // The valid flat file from the step before is still there, so an empty result shows that the
    // existence of the bundled file, not its content, ends the search.
    writeFile(bundled, "<broken");
    EXPECT_FALSE(QuorTemplate::loadSample(places)); // a bundled copy that fails does not fall back
    writeFile(sharedSample, sampleXml);
    {
        LogCapture log(LogLevel::debug);
        ASSERT_TRUE(QuorTemplate::loadSample(places));
        // A single message proves that the bundled path, still holding the broken file, was not
        // looked at.
        EXPECT_EQ(log.messages(QStringLiteral("quor")),
                  QStringList{QStringLiteral("sample: using shared path ") + sharedSample});
    }
    {
        LogCapture log(LogLevel::debug);
        EXPECT_FALSE(QuorTemplate::loadSample({root.filePath(QStringLiteral("none")), QString(), QString()}));
        EXPECT_EQ(log.messages(QStringLiteral("quor")).value(1),
                  QStringLiteral("sample: Bundle.main.resourceURL is nil"));
    }
}

TEST(QuorTemplateLibrary, SampleIsLookedUpOnce) {
    // Comparing addresses rather than contents makes the test hold whether or not a sample is
    // found on this machine.
    const auto *first = &QuorTemplate::sample();
    EXPECT_EQ(first, &QuorTemplate::sample());
}
