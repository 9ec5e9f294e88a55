/*
 * Runs small package orders through QuorPackageParser and checks prices, names, codes, extras and
 * the nested canvases. Byte input goes through packageOf, and tiers flattens the prices so that a
 * whole list can be compared at once. The expected values also fix where package rules part from
 * those of a lone canvas order: each output becomes its own canvas, and loose elements are
 * assigned by their position.
 */
#include "QuorCore/QuorPackageParser.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The base name, Spring Set, is the fallback package name, and the URL is the id of the package
// and of its canvases.
const QUrl packageUrl = QUrl::fromLocalFile(QStringLiteral("/orders/Spring Set.xml"));

QuorPackage packageOf(const QByteArray &xml) {
    QuorPackageParser parser;
    const auto result = parser.parse(xml, packageUrl);
    EXPECT_TRUE(result) << (result ? std::string() : result.error().errorDescription().toStdString());
    return result ? result.value() : QuorPackage{};
}

// Keeps document order, so comparing the result checks the sequence of tiers as well as their
// values.
QList<std::pair<qint64, QString>> tiers(const QuorPackage &p) {
    QList<std::pair<qint64, QString>> out;
    for (const QuorPackagePrice &price : p.prices)
        out.append({price.startQuantity, price.amount});
    return out;
}

} // namespace

TEST(QuorPackageParser, Prices) {
    using Tiers = QList<std::pair<qint64, QString>>;
    const struct {
        const char *xml;
        // A start that is absent or not a plain number, such as abc or a 5 after a blank, becomes
        // 1; 0, -2 and +3 are taken as numbers. A quantity outside a price adds no tier.
        Tiers tiers;
        // A price's own text is the flat price only if that price has no quantity, so trailing is
        // dropped. Later text wins: 3, then a tier, then 4 leaves 4 and keeps the tier.
        std::optional<QString> flat;
    } cases[] = {
        {R"(<p><price><quantity start="1">10.00</quantity><quantity start="5">8.00</quantity></price></p>)",
         {{1, QStringLiteral("10.00")}, {5, QStringLiteral("8.00")}},
         std::nullopt},
        {"<p><price> 12.50 </price></p>", {}, QStringLiteral("12.50")},
        {"<p><price></price></p>", {}, std::nullopt},
        {R"(<p><price><quantity start="2">1</quantity>trailing</price></p>)",
         {{2, QStringLiteral("1")}},
         std::nullopt},
        {R"(<p><price>3</price><price><quantity>1</quantity></price><price>4</price></p>)",
         {{1, QStringLiteral("1")}},
         QStringLiteral("4")},
        {R"(<p><price><quantity start="abc">a</quantity><quantity start=" 5">b</quantity><quantity start="0">c</quantity>)"
         R"(<quantity start="-2">d</quantity><quantity start="+3"/></price></p>)",
         {{1, QStringLiteral("a")},
          {1, QStringLiteral("b")},
          {0, QStringLiteral("c")},
          {-2, QStringLiteral("d")},
          {3, QString()}},
         std::nullopt},
        {R"(<p><quantity start="7">x</quantity></p>)", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        const QuorPackage p = packageOf(c.xml);
        EXPECT_EQ(tiers(p), c.tiers) << c.xml;
        EXPECT_EQ(p.flatPrice, c.flat) << c.xml;
    }
}

TEST(QuorPackageParser, NameAndCode) {
    const QuorPackage both =
        packageOf(R"(<r><data name="Spring" plucode="A1"/><package id="P7" plucode="B2"/></r>)");
    EXPECT_EQ(both.name, QStringLiteral("Spring"));
    EXPECT_EQ(both.plucode, QStringLiteral("A1"));
    // Without a name on data, the package id is used before the file name.
    EXPECT_EQ(packageOf(R"(<r><data/><package id="P7" plucode="B2"/></r>)").name, QStringLiteral("P7"));
    // An empty plucode on data still counts as given: it hides B2 and leaves the optional set to
    // an empty string.
    EXPECT_EQ(packageOf(R"(<r><data plucode=""/><package plucode="B2"/></r>)").plucode, QString());
    const QuorPackage bare = packageOf("<r/>");
    EXPECT_EQ(bare.name, QStringLiteral("Spring Set"));
    EXPECT_FALSE(bare.plucode);
    EXPECT_EQ(bare.id, packageUrl);
}

TEST(QuorPackageParser, CanvasesAndExtras) {
    const QuorPackage p = packageOf(R"(<root>
<package id="P">
  <description> Two prints </description>
  <filepath>loose</filepath>
  <queue>q</queue>
  <quantity>ignored</quantity>
  <output name="First" url="u1">
    <template id="a"><filepath>a.xml</filepath></template>
    <destination type="printer"><queue>Q</queue></destination>
    <quantity>5</quantity>
    <whattoprint>all</whattoprint>
  </output>
  <template id="between"><filepath>b.xml</filepath></template>
  <output>
    <photoEffect>bw</photoEffect>
  </output>
  <destination><filepath>lost</filepath></destination>
</package>
<outside>ignored</outside>
</root>)");
    // Inside the package but outside an output, filepath and queue are ordinary extras, while
    // quantity is dropped; within an output, quantity becomes a canvas extra.
    EXPECT_EQ(p.extras, (QuorNamedValues{{QStringLiteral("description"), QStringLiteral("Two prints")},
                                         {QStringLiteral("filepath"), QStringLiteral("loose")},
                                         {QStringLiteral("queue"), QStringLiteral("q")}}));
    ASSERT_EQ(p.canvases.size(), 2);
    const QuorCanvas &first = p.canvases[0];
    EXPECT_EQ(first.id, packageUrl);
    EXPECT_EQ(first.name, QStringLiteral("First"));
    EXPECT_EQ(first.canvasURL, QStringLiteral("u1"));
    ASSERT_EQ(first.templates.size(), 1);
    ASSERT_EQ(first.destinations.size(), 1);
    EXPECT_EQ(first.destinations[0].queue, QStringLiteral("Q"));
    EXPECT_EQ(first.extras, (QuorNamedValues{{QStringLiteral("quantity"), QStringLiteral("5")}}));
    EXPECT_EQ(first.whatToPrint, QStringLiteral("all"));
    const QuorCanvas &second = p.canvases[1];
    EXPECT_EQ(second.id, packageUrl);
    // A nameless output gets this fixed text, not the file name that a lone canvas order falls
    // back to.
    EXPECT_EQ(second.name, QStringLiteral("(unnamed canvas)"));
    EXPECT_FALSE(second.canvasURL);
    // A template between two outputs goes to the one that follows.
    ASSERT_EQ(second.templates.size(), 1);
    EXPECT_EQ(second.templates[0].role, QStringLiteral("between"));
    // The destination after the last output has no later canvas to join and is dropped.
    EXPECT_TRUE(second.destinations.isEmpty());
    EXPECT_EQ(second.photoEffect, QStringLiteral("bw"));
    // Values don't carry over from one output to the next: the first canvas had all.
    EXPECT_EQ(second.whatToPrint, QString());
}

TEST(QuorPackageParser, Failures) {
    QTemporaryDir dir;
    QuorPackageParser missing;
    const auto open = missing.parse(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.xml"))));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().errorDescription(), QStringLiteral("Could not open package XML"));
    QuorPackageParser parser;
    const auto bad = parser.parse(QByteArray(), packageUrl);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().errorDescription().startsWith(QStringLiteral("XML parse failed: ")));
}
