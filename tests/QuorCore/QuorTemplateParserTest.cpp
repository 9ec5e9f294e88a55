/*
 * Feeds small XML documents to the template parser and checks the layers, defaults and errors that
 * come out. The helpers at the top wrap a fragment in a layout, parse it and unpack the single
 * layer, so most tests state only the element they care about. The later tests bound how far
 * entities and attribute defaults may enlarge a document, and some run the canvas and package
 * parsers on the same bytes to hold them to the same limits. A new parser object is made for each
 * document.
 */
#include "QuorCore/QuorTemplateParser.h"

#include "QuorCore/QuorCanvasParser.h"
#include "QuorCore/QuorPackageParser.h"
#include "TestFiles.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

QuorTemplate parsed(const QByteArray &xml) {
    QuorTemplateParser parser;
    const auto result = parser.parse(xml);
    // A failed parse is recorded with the parser's own message, and the caller then goes on with
    // an empty template. ASSERT_TRUE cannot be used here, because it returns without a value and
    // this function has one to return.
    EXPECT_TRUE(result.hasValue()) << (result ? std::string()
                                              : result.error().errorDescription().toStdString());
    return result ? result.value() : QuorTemplate{};
}

// One layer of the given type holding body, inside a layout.
QuorLayer onlyLayer(const QByteArray &type, const QByteArray &body, const QByteArray &attributes = {}) {
    const QuorTemplate t = parsed("<layout size=\"{100, 200}\"><layer type=\"" + type + "\" " + attributes +
                                  ">" + body + "</layer></layout>");
    EXPECT_EQ(t.layers.size(), 1);
    // value(0) gives a default layer when the list is empty, so a wrong count is reported by the
    // line above instead of ending in an out-of-range access.
    return t.layers.value(0);
}

// std::get throws if the layer holds another kind of payload, which fails the calling test.
QuorTextboxLayer textbox(const QByteArray &body, const QByteArray &attributes = {}) {
    return std::get<QuorTextboxLayer>(onlyLayer("textbox", body, attributes).payload);
}

} // namespace

TEST(QuorTemplateParser, ValueEncodings) {
    using P = QuorTemplateParser;
    // Braces are optional and spaces are dropped wherever they stand, even inside a number: "1 0"
    // reads as 10. What must remain is four numbers, so three values or a letter give no
    // rectangle.
    EXPECT_EQ(P::parseRect(QStringLiteral("{{10, 20}, {300, 400}}")), QRectF(10, 20, 300, 400));
    EXPECT_EQ(P::parseRect(QStringLiteral("10,20,300,400")), QRectF(10, 20, 300, 400));
    EXPECT_EQ(P::parseRect(QStringLiteral("{{1 0, 20}, {300, 400}}")), QRectF(10, 20, 300, 400));
    EXPECT_FALSE(P::parseRect(QStringLiteral("{{10, 20}, {300}}")));
    EXPECT_FALSE(P::parseRect(QStringLiteral("{{10, x}, {300, 4}}")));
    EXPECT_EQ(P::parseSize(QStringLiteral("{612, 792}")), QSizeF(612, 792));
    // Empty parts between commas are skipped: "{1e2, ,5}" leaves 1e2 and 5, hence 100 by 5.
    EXPECT_EQ(P::parseSize(QStringLiteral("{1e2, ,5}")), QSizeF(100, 5));
    EXPECT_FALSE(P::parseSize(QStringLiteral("{612}")));
    EXPECT_FALSE(P::parseSize(QStringLiteral("{612,\t792}"))); // only spaces are removed

    // Eight digits carry the alpha last, so 80 becomes 128 / 255, and six digits mean an alpha of
    // 1. Whitespace and "#" are stripped from both ends. The three-digit short form is not
    // expanded, and "+1+1+1" is refused although it has six characters and a number reader might
    // take each "+1" as a signed value.
    const struct {
        const char *text;
        std::optional<QList<double>> rgba;
    } colors[] = {
        {"#FF000080", QList<double>{1, 0, 0, 128 / 255.0}},
        {"#ff0000", QList<double>{1, 0, 0, 1}},
        {" \t#00ff00##\r\n", QList<double>{0, 1, 0, 1}},
        {"#abc", std::nullopt},
        {"#GG0000", std::nullopt},
        {"#12345", std::nullopt},
        {"#+1+1+1", std::nullopt},
    };
    for (const auto &c : colors) {
        const auto color = P::parseColor(QString::fromLatin1(c.text));
        // Both sides must agree on having a value before c.rgba is dereferenced below.
        ASSERT_EQ(color.has_value(), c.rgba.has_value()) << c.text;
        if (color) {
            EXPECT_EQ(color->colorSpace(), QuorColor::srgbSpace);
            EXPECT_EQ(color->components(), *c.rgba) << c.text;
        }
    }
}

TEST(QuorTemplateParser, ReadsEveryLayerKindInFileOrder) {
    // The values are written in deliberately mixed forms: signs, blanks, different words for true,
    // an escaped ampersand, a missing frame and a z-index that is not an integer. The last two
    // layers must vanish, since type names are matched with their case and a layer without a type
    // is ignored.
    const QuorTemplate t = parsed(R"(<?xml version="1.0" encoding="UTF-8"?>
<layout size="{612, 792}">
    <layer type="graphic" frame="{{0, 0}, {612, 792}}" zindex="5">
        <filepath>frames/gold.png</filepath>
        <gravity>ResizeAspectFill</gravity>
        <hasMovableFrame>YES</hasMovableFrame>
        <hasReplaceableContent> true </hasReplaceableContent>
    </layer>
    <layer type="image" frame="{{10, 20}, {300, 400}}" zindex="+3">
        <key>photo1</key>
        <filepath>a &amp; b.jpg</filepath>
    </layer>
    <layer type="node" zindex="-2"><filepath>n</filepath><key>k</key></layer>
    <layer type="stamp" frame="1,2,3,4" zindex="3.0">
        <key>filename</key><string>shortDate</string><prefixString>No. </prefixString>
        <hideExtension>1</hideExtension><hideImageNumber>on</hideImageNumber>
        <font size="12.5">Futura</font><color>#FF0000</color>
        <background>yes</background>
    </layer>
    <layer type="Textbox"><string>skipped</string></layer>
    <layer><string>no type</string></layer>
</layout>)");
    EXPECT_EQ(t.size, QSizeF(612, 792));
    // Four of the six layers remain, in file order: the graphic layer stays first despite having
    // the highest z-index. The assertion guards the indexing below.
    ASSERT_EQ(t.layers.size(), 4);
    const auto &graphic = std::get<QuorGraphicLayer>(t.layers[0].payload);
    EXPECT_EQ(graphic.filepath, QStringLiteral("frames/gold.png"));
    EXPECT_EQ(graphic.gravity, QuorGravity::resizeAspectFill);
    EXPECT_TRUE(graphic.hasMovableFrame);
    // Element text is trimmed before it is read as a flag, so " true " counts.
    EXPECT_TRUE(graphic.hasReplaceableContent);
    EXPECT_EQ(graphic.zindex, 5);
    const auto &image = std::get<QuorImageLayer>(t.layers[1].payload);
    EXPECT_EQ(image.frame, QRectF(10, 20, 300, 400));
    EXPECT_EQ(image.zindex, 3);
    EXPECT_EQ(image.key, QStringLiteral("photo1"));
    EXPECT_EQ(image.filepath, QStringLiteral("a & b.jpg"));
    const auto &node = std::get<QuorNodeLayer>(t.layers[2].payload);
    EXPECT_EQ(node.zindex, -2);
    // The node layer has no frame attribute, which gives a zero rectangle and not an error.
    EXPECT_EQ(node.frame, QRectF(0, 0, 0, 0));
    EXPECT_EQ(node.key, QStringLiteral("k"));
    const auto &stamp = std::get<QuorStampLayer>(t.layers[3].payload);
    // "3.0" is not accepted as an integer, so the z-index falls back to 0, while "+3" above is
    // accepted.
    EXPECT_EQ(stamp.zindex, 0);
    EXPECT_EQ(stamp.frame, QRectF(1, 2, 3, 4));
    EXPECT_EQ(stamp.stringFormat, QStringLiteral("shortDate"));
    // Trimming also removes the blank meant to separate the prefix from what follows: "No. "
    // becomes "No.".
    EXPECT_EQ(stamp.prefixString, QStringLiteral("No."));
    EXPECT_TRUE(stamp.hideExtension);
    // "on" is not among the words for true, unlike "YES", "true", "1" and "yes" in this document.
    EXPECT_FALSE(stamp.hideImageNumber);
    EXPECT_EQ(stamp.fontName, QStringLiteral("Futura"));
    EXPECT_EQ(stamp.fontSize, 12.5);
    EXPECT_EQ(stamp.color, QuorColor::srgb(1, 0, 0, 1));
    ASSERT_TRUE(stamp.background);
    // A background without a colour attribute is white, whereas border and shadow default to
    // black.
    EXPECT_EQ(*stamp.background, (QuorBackgroundAttrs{true, QuorColor::white()}));
    // The record stays absent when its element does not occur, which differs from a record that is
    // present but switched off.
    EXPECT_FALSE(stamp.shadow);
}

TEST(QuorTemplateParser, TextboxDefaults) {
    const QuorTextboxLayer bare = textbox("");
    EXPECT_EQ(bare.fontName, QStringLiteral("Helvetica"));
    EXPECT_EQ(bare.fontSize, 16);
    EXPECT_EQ(bare.color, QuorColor::black());
    EXPECT_EQ(bare.textAlignment, QStringLiteral("left"));
    EXPECT_EQ(bare.textOpacity, 1.0);
    EXPECT_EQ(bare.rotation, 0);
    EXPECT_FALSE(bare.shadow || bare.border || bare.background);

    // Zero and negative sizes are turned down like unreadable ones, leaving the default of 16.
    EXPECT_EQ(textbox("<font size=\"0\">A</font>").fontSize, 16);
    EXPECT_EQ(textbox("<font size=\"-4\">A</font>").fontSize, 16);
    // An empty font element still counts: it replaces the default name with an empty one.
    EXPECT_EQ(textbox("<font size=\"20\"></font>").fontName, QString());
    // An unreadable size in a later font element keeps the last good value, 20, and does not go
    // back to the default.
    EXPECT_EQ(textbox("<font size=\"20\">A</font><font size=\"x\">B</font>").fontSize, 20);
    EXPECT_EQ(textbox("<font size=\" 20\">A</font>").fontSize, 16); // attribute values are not trimmed
    EXPECT_EQ(textbox("<color>#abc</color>").color, QuorColor::black());
    EXPECT_EQ(textbox("<textOpacity>half</textOpacity><rotation>x</rotation>").textOpacity, 1.0);
    EXPECT_EQ(textbox("<rotation>x</rotation>").rotation, 0);
    EXPECT_EQ(textbox("<rotation> 90 </rotation>").rotation, 90);
    // Infinity is accepted as a number, so code that uses the rotation cannot assume a finite
    // value.
    EXPECT_TRUE(std::isinf(textbox("<rotation>inf</rotation>").rotation));
    EXPECT_EQ(textbox("<autorotate>y</autorotate>").autorotate, false);
}

TEST(QuorTemplateParser, AttributeRecords) {
    // The element's text switches the record on or off and its attributes fill in the rest. The
    // shadow has no text, so its record exists with all its values but is off.
    const QuorTextboxLayer layer = textbox(R"(<shadow blur="3" color="#00000080" offset="{2, -2}"/>)"
                                           R"(<border clipsContent="YES" width="1.5">true</border>)"
                                           R"(<background color="#0000FF">no</background>)");
    // The records are optional, so they must be present before they are dereferenced below.
    ASSERT_TRUE(layer.shadow && layer.border && layer.background);
    EXPECT_EQ(*layer.shadow,
              (QuorShadowAttrs{false, 3, QuorColor::srgb(0, 0, 0, 128 / 255.0), QSizeF(2, -2)}));
    EXPECT_EQ(*layer.border, (QuorBorderAttrs{true, true, QuorColor::black(), 1.5}));
    EXPECT_EQ(*layer.background, (QuorBackgroundAttrs{false, QuorColor::srgb(0, 0, 1, 1)}));

    // A later shadow element without attributes takes no values from the first one.
    const QuorTextboxLayer second =
        textbox(R"(<shadow blur="3" offset="{2, 2}">yes</shadow><shadow>yes</shadow>)");
    EXPECT_EQ(*second.shadow, (QuorShadowAttrs{true, 0, QuorColor::black(), QSizeF(0, 0)}));
}

TEST(QuorTemplateParser, TextCollection) {
    // An unknown element empties the text collected so far in its parent.
    EXPECT_EQ(textbox("<string>before<b/>after</string>").string, QStringLiteral("after"));
    // CDATA is not collected.
    EXPECT_EQ(textbox("<string><![CDATA[hidden]]></string>").string, QString());
    // Blanks and line breaks around the collected text are trimmed.
    EXPECT_EQ(textbox("<textAlignment>  center\n</textAlignment>").textAlignment, QStringLiteral("center"));
    // A prefixed name does not match.
    EXPECT_EQ(textbox("<q:string xmlns:q=\"urn:q\">x</q:string>").string, QString());
}

TEST(QuorTemplateParser, LayoutSizeAndLayerState) {
    // A layout need not be the root element, and with several of them the last size wins. The
    // unreadable one in between does not fail the parse.
    EXPECT_EQ(
        parsed("<root><layout size=\"{1, 2}\"/><layout size=\"bad\"/><layout size=\"{3, 4}\"/></root>").size,
        QSizeF(3, 4));
    // A document without a layout is not an error; it gives a template of zero size.
    EXPECT_EQ(parsed("<root/>").size, QSizeF(0, 0));
    // Layer state resets at each layer start tag.
    const QuorTemplate t =
        parsed("<layout><layer type=\"textbox\"><string>a</string><color>#FF0000</color></layer>"
               "<layer type=\"textbox\"/></layout>");
    ASSERT_EQ(t.layers.size(), 2);
    // The second layer has no children, so text or colour left over from the first would show up
    // here.
    EXPECT_EQ(std::get<QuorTextboxLayer>(t.layers[1].payload).string, QString());
    EXPECT_EQ(std::get<QuorTextboxLayer>(t.layers[1].payload).color, QuorColor::black());
}

TEST(QuorTemplateParser, Failures) {
    QTemporaryDir dir;
    QuorTemplateParser missing;
    // Given a path, the parser opens the file itself, and failing to open it has its own message,
    // distinct from the XML errors below.
    const auto open = missing.parse(dir.filePath(QStringLiteral("none.xml")));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().errorDescription(), QStringLiteral("Could not open XML file"));

    // In turn: no content, an unclosed root, mismatched tags, a layer still open when its layout
    // closes, and a UTF-16 byte order mark followed by half a character.
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("<layout>"), QByteArray("<a></b>"),
          QByteArray("<layout><layer type=\"image\"></layout>"), QByteArray("\xff\xfe<")}) {
        QuorTemplateParser parser;
        const auto result = parser.parse(bad);
        ASSERT_FALSE(result) << bad.toStdString();
        EXPECT_TRUE(result.error().errorDescription().startsWith(QStringLiteral("XML parse failed: ")));
        // The prefix is 18 characters long, so the message must go on to give a reason.
        EXPECT_GT(result.error().errorDescription().size(), 20);
    }
}

TEST(QuorTemplateParser, NeverReadsExternalEntities) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    // The file must exist with known content. Were it absent, a parser that follows the reference
    // would pass as well.
    TestFiles::writeFile(secret, "TOPSECRET");
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE layout [<!ENTITY ext SYSTEM \"file://" +
                           secret.toUtf8() +
                           "\">]>\n<layout><layer type=\"textbox\"><string>a&ext;b</string></layer></layout>";
    QuorTemplateParser parser;
    const auto result = parser.parse(xml);
    // Refusing the document and reading it without the file's content are both acceptable. What
    // must not happen is that the content reaches the string.
    if (result) {
        ASSERT_EQ(result->layers.size(), 1);
        EXPECT_FALSE(std::get<QuorTextboxLayer>(result->layers[0].payload)
                         .string.contains(QStringLiteral("TOPSECRET")));
    }
}

TEST(QuorTemplateParser, EntityExpansionIsBounded) {
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE layout [\n<!ENTITY a0 \"lollollollollollollollollollol\">\n";
    // Each entity refers ten times to the one before it, so a1 stands for ten copies of a0, a2 for
    // a hundred and a9 for 1,000,000,000.
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            xml += "&a" + QByteArray::number(i - 1) + ";";
        xml += "\">\n";
    }
    xml += "]>\n<layout><layer type=\"textbox\"><string>&a9;</string></layer></layout>";
    QuorTemplateParser parser;
    const auto result = parser.parse(xml);
    // Either refused or cut short; never the thirty billion characters the entities describe.
    if (result) {
        ASSERT_EQ(result->layers.size(), 1);
        EXPECT_LE(std::get<QuorTextboxLayer>(result->layers[0].payload).string.size(), 100000);
    } else {
        EXPECT_TRUE(result.error().errorDescription().startsWith(QStringLiteral("XML parse failed: ")));
    }
}

namespace {

QByteArray repeated(const QByteArray &piece, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A template whose DTD declares the entity "e" of `valueLength` characters and whose one string holds
// `uses` references to it; `padding` blanks in a comment add to the document's size.
QByteArray entityTemplate(qsizetype valueLength, int uses, qsizetype padding = -1) {
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE layout [<!ENTITY e \"" + QByteArray(valueLength, 'x') + "\">]>\n";
    // A negative padding leaves the comment out altogether. Zero writes an empty comment, so from
    // there on each blank adds exactly one byte.
    if (padding >= 0)
        xml += "<!--" + QByteArray(padding, ' ') + "-->\n";
    return xml + "<layout><layer type=\"textbox\"><string>" + repeated("&e;", uses) +
           "</string></layer></layout>";
}

// Any count of layers other than one gives an empty string, so callers fail on the comparison and
// not on the index.
QString onlyString(const QuorTemplate &t) {
    return t.layers.size() == 1 ? std::get<QuorTextboxLayer>(t.layers[0].payload).string : QString();
}

} // namespace

// One reference may add 4,096 characters and no more: its replacement's length less the three
// characters of "&e;".
TEST(QuorTemplateParser, OneReferenceMayAddUpToTheEntityExpansionLimit) {
    // The declared value alone makes both documents longer than 4,096 bytes, so the limit for the
    // whole document is never the one reached here. Replacements of 4,099 and 4,100 characters add
    // 4,096 and 4,097.
    constexpr int limit = 4096;
    QuorTemplateParser atLimit;
    const auto accepted = atLimit.parse(entityTemplate(limit + 3, 1));
    // The streamed message is evaluated only if the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(accepted) << accepted.error().errorDescription().toStdString();
    EXPECT_EQ(onlyString(accepted.value()).size(), limit + 3);

    QuorTemplateParser overLimit;
    const auto refused = overLimit.parse(entityTemplate(limit + 4, 1));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().errorDescription().startsWith("XML parse failed: "));
}

// All references of a document together may add as many characters as the document has bytes (once
// that is more than one reference may add). Five references adding 1,000 characters each pass in a
// document of 5,000 bytes and fail in one of 4,999.
TEST(QuorTemplateParser, AllReferencesTogetherMayAddAsMuchAsTheDocumentHoldsBytes) {
    // Measured with an empty comment in place, so that padding by the difference gives a document
    // of exactly the wanted size.
    const qsizetype unpadded = entityTemplate(1003, 5, 0).size();
    for (const qsizetype size : {5000, 4999}) {
        const QByteArray xml = entityTemplate(1003, 5, size - unpadded);
        // These two checks confirm the setup: the size is exact, and at this size the limit equals
        // the byte count.
        ASSERT_EQ(xml.size(), size);
        ASSERT_EQ(QuorXmlEventReader::documentExpansionLimit(size), size);
        QuorTemplateParser parser;
        const auto result = parser.parse(xml);
        if (size == 5000) {
            ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
            EXPECT_EQ(onlyString(result.value()).size(), 5 * 1003);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().errorDescription(),
                      "XML parse failed: Entities and attribute defaults add more characters than the "
                      "document's expansion limit.");
        }
    }
    // Small documents get the limit for one reference as a floor; otherwise a document of 10 bytes
    // could hardly use an entity at all.
    EXPECT_EQ(QuorXmlEventReader::documentExpansionLimit(10), QuorXmlEventReader::entityExpansionLimit);
}

// Attribute defaults count against the same limit as references: a document of about 4.9 KB whose
// defaults add 60,000 characters would read as twelve times its size and is refused; one whose
// defaults add fewer characters than it has bytes reads as usual.
TEST(QuorTemplateParser, AttributeDefaultsMayAddNoMoreThanTheDocumentHoldsBytes) {
    // The layers leave out the pad attribute, so the parser supplies the declared default for each
    // of them. With 600 layers a default of 100 characters adds 60,000 and one of 6 adds 3,600,
    // although the two documents differ by only 94 bytes.
    const auto withDefaults = [](int defaultLength, int elements) {
        return "<!DOCTYPE layout [<!ATTLIST layer pad CDATA \"" + QByteArray(defaultLength, 'x') +
               "\">]><layout>" + repeated("<layer/>", elements) + "</layout>";
    };
    const QByteArray large = withDefaults(100, 600);
    ASSERT_GT(large.size(), 4800);
    ASSERT_LT(large.size(), 5000);
    const QByteArray modest = withDefaults(6, 600);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/orders/x.xml"));
    for (const auto &[xml, refused] : {std::pair{large, true}, std::pair{modest, false}}) {
        SCOPED_TRACE(refused ? "60,000 characters of defaults" : "3,600 characters of defaults");
        QuorTemplateParser templates;
        const auto layout = templates.parse(xml);
        // Comparing the two flags catches an unexpected refusal as well as an unexpected success.
        ASSERT_EQ(!layout, refused);
        if (refused) {
            EXPECT_EQ(layout.error().errorDescription(),
                      "XML parse failed: Entities and attribute defaults add more characters than the "
                      "document's expansion limit.");
        }
        QuorCanvasParser canvases;
        // The other two parsers must give the same verdict on the same bytes, for the modest
        // document too.
        EXPECT_EQ(!canvases.parse(xml, url), refused);
        QuorPackageParser packages;
        EXPECT_EQ(!packages.parse(xml, url), refused);
    }
}

// Documents that would grow far beyond their size are refused by all three readers, whatever the
// encoding hides the references in; documents that merely use entities read as before.
TEST(QuorTemplateParser, NoDocumentGrowsFarBeyondItsSize) {
    // Each reference adds 3,997 characters, just under the limit for one, so only the limit for
    // the whole document can refuse this. Its roughly 7 KB would grow to four million characters,
    // and the second reference already exceeds the allowance.
    const QByteArray manyUses = entityTemplate(4000, 1000);
    // In UTF-16 a zero byte follows each of these characters, so a search of the raw bytes for
    // "&e;" would find nothing. Expansion therefore has to be measured on decoded text.
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray manyUsesUtf16 = toUtf16.encode(QString::fromUtf8(manyUses));
    // In UTF-7 an ampersand is written "+ACY-".
    const QByteArray manyUsesUtf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<!DOCTYPE l [<!ENTITY e \"" +
                                    QByteArray(4000, 'x') + "\">]>\n<l>" + repeated("+ACY-e;", 1000) + "</l>";
    // There are no references at all here: about 12 KB would grow by four million characters
    // through defaults alone.
    const QByteArray defaults = "<!DOCTYPE layout [<!ATTLIST layer pad CDATA \"" + QByteArray(4000, 'x') +
                                "\">]><layout>" + repeated("<layer/>", 1000) + "</layout>";
    // The accepted rows mark the other side of the limit. Ten uses of a 20-character entity add
    // 170 characters, an unused entity adds nothing, and predefined entities shrink the text,
    // since "&amp;" is five characters for one.
    const struct {
        const char *label;
        QByteArray xml;
        bool refused;
    } cases[] = {
        {"one entity used a thousand times", manyUses, true},
        {"the same in UTF-16", manyUsesUtf16, true},
        {"the same in UTF-7", manyUsesUtf7, true},
        {"a long attribute default on a thousand elements", defaults, true},
        {"a short entity used a few times", entityTemplate(20, 10), false},
        {"a long entity declared and never used", entityTemplate(4000, 0), false},
        {"predefined entities only",
         "<layout><layer type=\"textbox\"><string>" + repeated("&amp;&lt;", 5000) +
             "</string></layer></layout>",
         false},
    };
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/orders/x.xml"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QuorTemplateParser templates;
        const auto layout = templates.parse(c.xml);
        EXPECT_EQ(!layout, c.refused);
        if (!layout && c.refused) {
            EXPECT_TRUE(layout.error().errorDescription().startsWith("XML parse failed: "));
        }
        // The canvas and package parsers are compared on the refused documents only.
        if (!c.refused)
            continue;
        QuorCanvasParser canvases;
        const auto canvas = canvases.parse(c.xml, url);
        ASSERT_FALSE(canvas);
        // The kind is checked so that a refusal for some other reason does not pass as hitting the
        // limit.
        EXPECT_EQ(canvas.error().kind, QuorCanvasParser::ParseError::Kind::parserFailed);
        QuorPackageParser packages;
        const auto package = packages.parse(c.xml, url);
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().kind, QuorPackageParser::ParseError::Kind::parserFailed);
    }
    QuorTemplateParser parser;
    const auto few = parser.parse(entityTemplate(20, 10));
    ASSERT_TRUE(few);
    // Being accepted is not enough: ten references of 20 characters must arrive in full as 200,
    // not cut short.
    EXPECT_EQ(onlyString(few.value()), QString(200, QLatin1Char('x')));
}
