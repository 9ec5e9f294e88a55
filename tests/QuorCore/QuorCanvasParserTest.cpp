/*
 * Feeds XML text to QuorCanvasParser and compares the resulting canvas, or the error text, with
 * expected values. Byte input mostly goes through canvasOf, which hands back a canvas to check,
 * while the failure cases call parse directly because they need the error. A fresh parser is made
 * for each parse, so no case rests on what an earlier one left behind.
 */
#include "QuorCore/QuorCanvasParser.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QUrl posterUrl = QUrl::fromLocalFile(QStringLiteral("/orders/Poster 8x10.xml"));

// EXPECT rather than ASSERT, because the ASSERT macros need a void function; a failed parse is
// recorded and an empty canvas lets the caller run on.
QuorCanvas canvasOf(const QByteArray &xml, const QUrl &url = posterUrl) {
    QuorCanvasParser parser;
    const auto result = parser.parse(xml, url);
    EXPECT_TRUE(result) << (result ? std::string() : result.error().errorDescription().toStdString());
    return result ? result.value() : QuorCanvas{};
}

QuorNamedValues pairs(std::initializer_list<std::pair<const char *, const char *>> list) {
    QuorNamedValues out;
    for (const auto &p : list)
        out.append({QString::fromUtf8(p.first), QString::fromUtf8(p.second)});
    return out;
}

} // namespace

TEST(QuorCanvasParser, ReadsAWholeOrder) {
    const QuorCanvas c = canvasOf(R"(<?xml version="1.0"?>
<order>
  <data name="Wall"/>
  <output name="Poster" url="https://example.invalid/a">
    <template id="front"><filepath> t/front.xml </filepath></template>
    <template><filepath>a.xml</filepath></template>
    <template/>
    <template id="back"/>
    <destination type="printer">
      <queue> Q1 </queue><model>M</model><papersize>8x10</papersize><gravity>fill</gravity>
      <copies> 3 </copies><tray>2</tray><whattoprint>inner</whattoprint><empty> </empty>
    </destination>
    <destination type="Printer"><copies>3.0</copies><queue/><filepath>/out</filepath></destination>
    <whattoprint>all</whattoprint>
    <photoEffect>sepia</photoEffect>
    <PhotoEffect>x</PhotoEffect>
    <name>extra name</name>
    <note><a>x</a>y</note>
    <blank>   </blank>
    <layout>ignored</layout>
    <filepath>ignored</filepath>
  </output>
  <output url="second"><destination/></output>
  <outside>ignored</outside>
</order>)");
    EXPECT_EQ(c.id, posterUrl);
    EXPECT_EQ(c.name, QStringLiteral("Wall"));
    // Both outputs feed one canvas: the first url stays, yet the second output's empty destination
    // is still added as the third one below.
    EXPECT_EQ(c.canvasURL, QStringLiteral("https://example.invalid/a"));
    // Four template elements give three entries: the one with neither id nor filepath is dropped,
    // while either of them alone is enough to keep an entry.
    ASSERT_EQ(c.templates.size(), 3);
    EXPECT_EQ(c.templates[0].role, QStringLiteral("front"));
    EXPECT_EQ(c.templates[0].filepath, QStringLiteral("t/front.xml"));
    EXPECT_EQ(c.templates[1].role, QStringLiteral("(unnamed)"));
    EXPECT_EQ(c.templates[2].role, QStringLiteral("back"));
    EXPECT_EQ(c.templates[2].filepath, QString());
    EXPECT_NE(c.templates[0].id, c.templates[1].id);
    ASSERT_EQ(c.destinations.size(), 3);
    const QuorCanvasDestination &printer = c.destinations[0];
    // The type is matched by case: printer gives this kind, while Printer in the next destination
    // ends up as filepath.
    EXPECT_EQ(printer.kind, QuorCanvasDestination::Kind::printer);
    EXPECT_EQ(printer.queue, QStringLiteral("Q1"));
    EXPECT_EQ(printer.papersize, QStringLiteral("8x10"));
    EXPECT_EQ(printer.gravity, QStringLiteral("fill"));
    EXPECT_EQ(printer.copies, 3);
    EXPECT_FALSE(printer.filepath);
    // A whattoprint inside a destination stays with it and leaves the canvas value alone; the
    // blank element is dropped after trimming.
    EXPECT_EQ(printer.extras, pairs({{"tray", "2"}, {"whattoprint", "inner"}}));
    const QuorCanvasDestination &file = c.destinations[1];
    EXPECT_EQ(file.kind, QuorCanvasDestination::Kind::filepath);
    EXPECT_FALSE(file.copies);
    // An empty element sets the optional to an empty string, whereas the absent model leaves it
    // unset.
    EXPECT_EQ(file.queue, QString());
    EXPECT_FALSE(file.model);
    EXPECT_EQ(file.filepath, QStringLiteral("/out"));
    EXPECT_EQ(c.whatToPrint, QStringLiteral("all"));
    EXPECT_EQ(c.photoEffect, QStringLiteral("sepia"));
    // Extras follow the order of the end tags, so a precedes note, and note's text includes its
    // child's: x plus y. PhotoEffect lands here because its case differs from photoEffect.
    EXPECT_EQ(c.extras, pairs({{"PhotoEffect", "x"}, {"name", "extra name"}, {"a", "x"}, {"note", "xy"}}));
}

// The name comes from data, then output, then the URL's base name; an empty attribute counts as
// absent, and element order doesn't matter.
TEST(QuorCanvasParser, Naming) {
    EXPECT_EQ(canvasOf("<order/>").name, QStringLiteral("Poster 8x10"));
    EXPECT_EQ(canvasOf("<o><data/><output name=\"Poster\"/></o>").name, QStringLiteral("Poster"));
    EXPECT_EQ(canvasOf("<o><data name=\"\"/><output name=\"Poster\"/></o>").name, QStringLiteral("Poster"));
    EXPECT_EQ(canvasOf("<o><output name=\"A\"/><data name=\"B\"/></o>").name, QStringLiteral("B"));
    const QuorCanvas empty = canvasOf("<order><unknown>x</unknown></order>");
    EXPECT_TRUE(empty.templates.isEmpty() && empty.destinations.isEmpty() && empty.extras.isEmpty());
    EXPECT_FALSE(empty.canvasURL);
    // CDATA isn't collected as text, so the value stays empty.
    EXPECT_EQ(canvasOf("<o><output><whattoprint><![CDATA[all]]></whattoprint></output></o>").whatToPrint,
              QString());
}

TEST(QuorCanvasParser, Copies) {
    // Surrounding blanks and a sign are accepted; a fraction, hex or empty text leaves copies
    // unset. 9223372036854775807 still fits qint64, and one more is unset too, not clamped.
    const struct {
        const char *text;
        std::optional<qint64> copies;
    } cases[] = {{" 3 ", 3},
                 {"+3", 3},
                 {"-1", -1},
                 {"3.0", std::nullopt},
                 {"", std::nullopt},
                 {"0x10", std::nullopt},
                 {"9223372036854775807", INT64_MAX},
                 {"9223372036854775808", std::nullopt}};
    for (const auto &c : cases) {
        const QuorCanvas canvas =
            canvasOf(QByteArray("<o><destination><copies>") + c.text + "</copies></destination></o>");
        ASSERT_EQ(canvas.destinations.size(), 1);
        EXPECT_EQ(canvas.destinations[0].copies, c.copies) << c.text;
    }
}

TEST(QuorCanvasParser, Failures) {
    QTemporaryDir dir;
    QuorCanvasParser missing;
    const auto open = missing.parse(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.xml"))));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().errorDescription(), QStringLiteral("Could not open canvas XML"));
    // Empty input, an unclosed root and a mismatched end tag; only the prefix is compared, so the
    // detail after it may vary.
    for (const QByteArray &bad : {QByteArray(), QByteArray("<o>"), QByteArray("<o></p>")}) {
        QuorCanvasParser parser;
        const auto result = parser.parse(bad, posterUrl);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().errorDescription().startsWith(QStringLiteral("XML parse failed: ")));
    }
    // A file on disk reads the same as the bytes.
    TestFiles::writeFile(dir.filePath(QStringLiteral("c.xml")), "<o><data name=\"Disk\"/></o>");
    QuorCanvasParser disk;
    const auto fromDisk = disk.parse(QUrl::fromLocalFile(dir.filePath(QStringLiteral("c.xml"))));
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->name, QStringLiteral("Disk"));
}

TEST(QuorCanvasParser, ExternalEntitiesStayUnread) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    TestFiles::writeFile(secret, "TOPSECRET");
    const QByteArray xml = "<!DOCTYPE o [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                           "\">]><o><output><whattoprint>&x;</whattoprint></output></o>";
    QuorCanvasParser parser;
    const auto result = parser.parse(xml, posterUrl);
    // Either outcome passes: the parser may refuse the document, or accept it as long as the
    // file's text doesn't reach the canvas.
    if (result) {
        EXPECT_FALSE(result->whatToPrint.contains(QStringLiteral("TOPSECRET")));
    }
}
