/*
 * Pins down how template XML is edited as text, so that whatever an edit does not name stays as it
 * was, byte for byte. The first group of tests passes strings straight to the formatting and
 * single-layer functions; the fixture group sends whole files through applyEdits and removeLayer
 * in a temporary folder and compares the bytes written. Edits arrive as maps from an index to a
 * new value, in the order frames, file paths, z-indexes, textbox edits, stamp edits. An edit that
 * finds no place in the text is dropped and listed in a successful result, while an index past the
 * end, an unwritable value or a file failure gives an error instead.
 */
#include "QuorCore/QuorTemplateSerializer.h"
#include "QuorCore/QuorTemplateParser.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace S = QuorTemplateSerializer;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// The middle layer has no zindex, so z-index keys and layer indexes differ here: the stamp is
// layer 2 but z-index key 1. Tests build their expected output by replacing pieces of this text,
// so each piece they replace has to stay unique in it.
const QByteArray threeLayers = R"(<?xml version="1.0" encoding="UTF-8"?>
<layout size="{612, 792}">
    <layer type="image" frame="{{0, 0}, {10, 10}}" zindex="1">
        <key>photo</key>
        <filepath>old.jpg</filepath>
    </layer>
    <layer type="textbox" frame="{{1, 1}, {20, 20}}">
        <string>Hello</string>
        <font size="12">Futura</font>
        <color>#000000FF</color>
    </layer>
    <layer type="stamp" frame="{{2, 2}, {30, 30}}" zindex="3">
        <string>shortDate</string>
        <font>Helvetica</font>
    </layer>
</layout>
)";

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder,
// which QTemporaryDir deletes with the object.
class QuorTemplateSerializerFiles : public ::testing::Test {
protected:
    // Calls that leave out the name share t.xml, so a second such call in one test overwrites the
    // first file.
    QString write(const QByteArray &content, const QString &name = QStringLiteral("t.xml")) {
        const QString path = dir.filePath(name);
        writeFile(path, content);
        return path;
    }
    // Only names the path. The file exists once a test or a successful edit has written it.
    QString out() const { return dir.filePath(QStringLiteral("out.xml")); }

    QTemporaryDir dir;
};

// The text edits of one layer, as the file-less building block gives them.
QString textboxEdit(const S::TextboxEdits &edits, const QString &layer, QStringList *dropped = nullptr) {
    return S::applyTextboxEdits(edits, layer, dropped);
}

} // namespace

// Numbers carry at most 15 significant digits, which hides binary rounding: 0.1 + 0.2 is stored as
// 0.30000000000000004 and comes out as 0.3. Whole values past the 32-bit range keep plain digits
// (2500000000), very large or small ones switch to an exponent, and negative zero loses its sign.
// Infinity and NaN still give a text, so values have to be checked before they reach this
// function.
TEST(QuorTemplateSerializerText, NumberText) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {16.0, "16"},
        {-3.0, "-3"},
        {12.5, "12.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.5e9, "2500000000"},
        {1e20, "1e+20"},
        {0.1 + 0.2, "0.3"},
        {999999999, "999999999"},
        {-0.0, "0"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S::numberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(QuorTemplateSerializerText, FrameText) {
    // Halves round away from zero, and each of the four numbers is rounded on its own: 10.5 gives
    // 11, -10.5 gives -11, 100.49 gives 100 and 0.5 gives 1.
    EXPECT_EQ(S::frameText(QRectF(10.5, -10.5, 100.49, 0.5)), QStringLiteral("{{11, -11}, {100, 1}}"));
    EXPECT_EQ(S::frameText(QRectF(0, 0, 10.4, 10.6)), QStringLiteral("{{0, 0}, {10, 11}}"));
    // A negative size is turned round to name the same area: x 10 with width -4 becomes x 6 with
    // width 4, and y 10 with height -6 becomes y 4 with height 6.
    EXPECT_EQ(S::frameText(QRectF(10, 10, -4, -6)), QStringLiteral("{{6, 4}, {4, 6}}"));
    // A writable frame has finite numbers that fit a signed 64-bit integer, whose limit is about
    // 9.22e18: -9e18 passes and 9.3e18 does not.
    EXPECT_TRUE(S::isWritableFrame(QRectF(-9e18, 0, 1, 1)));
    EXPECT_FALSE(S::isWritableFrame(QRectF(std::nan(""), 0, 1, 1)));
    EXPECT_FALSE(S::isWritableFrame(QRectF(0, 0, std::numeric_limits<double>::infinity(), 1)));
    EXPECT_FALSE(S::isWritableFrame(QRectF(0, 0, 1, 9.3e18)));
    // Both numbers are finite here, but they lie far outside the integer range and their sum
    // overflows a double, whose largest value is about 1.8e308.
    EXPECT_FALSE(S::isWritableFrame(QRectF(1e308, 0, 1e308, 1)));
}

TEST(QuorTemplateSerializerText, ColorAndEscapes) {
    EXPECT_EQ(S::colorText(QuorColor::srgb(1, 0, 0, 1)), QStringLiteral("#FF0000FF"));
    // The single gray level is repeated for red, green and blue: 0.5 * 255 = 127.5 rounds to 128,
    // which is 80 in hex.
    EXPECT_EQ(S::colorText(QuorColor(QStringLiteral("gray"), {0.5, 1})), QStringLiteral("#808080FF"));
    // No conversion to RGB takes place. The first four components are written in their order, 0.1
    // as 1A, 0.2 as 33, 0.3 as 4D and 0.4 as 66, and the fifth is left out.
    EXPECT_EQ(S::colorText(QuorColor(QStringLiteral("cmyk"), {0.1, 0.2, 0.3, 0.4, 1})),
              QStringLiteral("#1A334D66"));
    // Three components are too few for this colour space name, and the result is opaque black
    // rather than white.
    EXPECT_EQ(S::colorText(QuorColor(QStringLiteral("rgb"), {1, 1, 1})), QStringLiteral("#000000FF"));
    // Components outside 0 to 1 are clamped, so 1.2 gives FF and -0.1 gives 00.
    EXPECT_EQ(S::colorText(QuorColor::srgb(1.2, -0.1, 0.5, 1)), QStringLiteral("#FF0080FF"));
    // Text that already looks escaped is escaped again, so a typed "&amp;" reads back as typed.
    // Quotes stay as they are, since they need no escaping in element content.
    EXPECT_EQ(S::escapedText(QStringLiteral("a & <b> \"c\" 'd' &amp;")),
              QStringLiteral("a &amp; &lt;b&gt; \"c\" 'd' &amp;amp;"));
}

TEST(QuorTemplateSerializerText, ElementTexts) {
    // The enabled flag becomes the element's content, yes or no, and the other values become
    // attributes in a fixed order.
    EXPECT_EQ(S::shadowElement({true, 2.5, QuorColor::srgb(0, 0, 0, 0.5), QSizeF(3, -3)}),
              QStringLiteral(R"(<shadow blur="2.5" color="#00000080" offset="{3, -3}">yes</shadow>)"));
    // A disabled border still writes all its attributes, so its colour and width survive being
    // switched off. The first flag is the content, the second is clipsContent.
    EXPECT_EQ(S::borderElement({false, true, QuorColor::white(), 1}),
              QStringLiteral(R"(<border clipsContent="yes" color="#FFFFFFFF" width="1">no</border>)"));
    EXPECT_EQ(S::backgroundElement({true, QuorColor::black()}),
              QStringLiteral(R"(<background color="#000000FF">yes</background>)"));
}

// An existing size is replaced. A missing one is added after the other attributes, and a space
// before the closing bracket is not doubled. Without a font element the layer comes back
// unchanged, as no font is made up just to hold a size.
TEST(QuorTemplateSerializerText, FontSize) {
    const struct {
        const char *layer;
        const char *expected;
    } cases[] = {
        {"<layer><font size=\"12\">F</font></layer>", "<layer><font size=\"16\">F</font></layer>"},
        {"<layer><font face=\"x\" >F</font></layer>", "<layer><font face=\"x\" size=\"16\">F</font></layer>"},
        {"<layer><font>F</font></layer>", "<layer><font size=\"16\">F</font></layer>"},
        {"<layer><string>F</string></layer>", "<layer><string>F</string></layer>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S::setFontSize(QString::fromLatin1(c.layer), 16), QString::fromLatin1(c.expected))
            << c.layer;
}

TEST(QuorTemplateSerializerText, TextboxRules) {
    // This layer has a font and a shadow but no string, colour, alignment or rotation, so one call
    // shows all three outcomes: replaced in place, appended before the closing tag, or dropped.
    // Appended lines are indented four spaces deeper than the closing tag, here 4 + 4 = 8.
    // Changing the font name leaves the size attribute alone.
    const QString layer = QStringLiteral("    <layer type=\"textbox\">\n"
                                         "        <font size=\"12\">Futura</font>\n"
                                         "        <shadow blur=\"1\">no</shadow>\n"
                                         "    </layer>");
    S::TextboxEdits edits;
    edits.string = QStringLiteral("new");
    edits.fontName = QStringLiteral("A&B");
    edits.color = QuorColor::srgb(1, 0, 0, 1);
    edits.textAlignment = QStringLiteral("<center>");
    edits.rotation = 12.5;
    edits.shadow = QuorShadowAttrs{true, 0, QuorColor::black(), QSizeF(0, 0)};
    QStringList dropped;
    EXPECT_EQ(textboxEdit(edits, layer, &dropped).toStdString(),
              std::string("    <layer type=\"textbox\">\n"
                          "        <font size=\"12\">A&amp;B</font>\n"
                          "        <shadow blur=\"0\" color=\"#000000FF\" offset=\"{0, 0}\">yes</shadow>\n"
                          "        <color>#FF0000FF</color>\n"
                          "        <textAlignment>&lt;center&gt;</textAlignment>\n"
                          "        <rotation>12.5</rotation>\n"
                          "    </layer>"));
    // A textbox string is only ever replaced here, not appended, even though the closing tag has a
    // line of its own and other elements were added above it.
    EXPECT_EQ(dropped, QStringList{QStringLiteral("string")});

    // A closing tag sharing its line: replacements work, appends are dropped and listed.
    const QString oneLine = QStringLiteral("<layer><color>#000000FF</color></layer>");
    S::TextboxEdits appendOnly;
    appendOnly.color = QuorColor::white();
    appendOnly.rotation = 90;
    appendOnly.background = QuorBackgroundAttrs{true, QuorColor::white()};
    dropped.clear();
    EXPECT_EQ(textboxEdit(appendOnly, oneLine, &dropped),
              QStringLiteral("<layer><color>#FFFFFFFF</color></layer>"));
    EXPECT_EQ(dropped, (QStringList{QStringLiteral("rotation"), QStringLiteral("background")}));

    // An empty-element shadow is not matched: a second one is appended.
    const QString selfClosed = QStringLiteral("<layer>\n  <shadow blur=\"1\"/>\n</layer>");
    S::TextboxEdits shadow;
    // Default attributes (off, no blur, black, no offset) still count as an edit, because the
    // field has been set; fields left unset write nothing. The new line is indented by 0 + 4 from
    // the closing tag, not by the 2 of its sibling.
    shadow.shadow = QuorShadowAttrs{};
    EXPECT_EQ(textboxEdit(shadow, selfClosed).toStdString(),
              std::string("<layer>\n  <shadow blur=\"1\"/>\n    <shadow blur=\"0\" color=\"#000000FF\" "
                          "offset=\"{0, 0}\">no</shadow>\n</layer>"));
}

TEST(QuorTemplateSerializerText, StampRules) {
    const QString layer = QStringLiteral("  <layer type=\"stamp\">\n    <string>x</string>\n  </layer>\n");
    S::StampEdits edits;
    // stringFormat replaces the content of the string element, while the key and both flags are
    // appended. A flag set to false is written as "no" rather than skipped, and fontSize is
    // dropped because the layer has no font.
    edits.key = QStringLiteral("file<name>");
    edits.stringFormat = QStringLiteral("longDate");
    edits.hideExtension = true;
    edits.hideImageNumber = false;
    edits.fontSize = 9;
    QStringList dropped;
    EXPECT_EQ(S::applyStampEdits(edits, layer, &dropped),
              QStringLiteral("  <layer type=\"stamp\">\n    <string>longDate</string>\n"
                             "      <key>file&lt;name&gt;</key>\n"
                             "      <hideExtension>yes</hideExtension>\n"
                             "      <hideImageNumber>no</hideImageNumber>\n  </layer>\n"));
    EXPECT_EQ(dropped, QStringList{QStringLiteral("fontSize")});

    // A lone carriage return ends a line too: the closing tag after it still takes new elements.
    S::StampEdits key;
    // The line breaks already there stay carriage returns, but the added line ends with a line
    // feed, whatever the text around it uses.
    key.key = QStringLiteral("k");
    EXPECT_EQ(
        S::applyStampEdits(key, QStringLiteral("<layer>\r  <string>x</string>\r</layer>")).toStdString(),
        "<layer>\r  <string>x</string>\r    <key>k</key>\n</layer>");
}

TEST_F(QuorTemplateSerializerFiles, NoEditsKeepEveryByte) {
    // Holds what a round trip through an XML parser and writer would tend to normalise: a byte
    // order mark, CRLF line ends, tabs, a comment, an unknown element with a single-quoted
    // attribute, a non-ASCII letter and no final line break.
    const QByteArray odd = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- a comment -->\r\n<layout>\r\n"
                           "\t<layer type=\"image\" frame=\"{{0, 0}, {1, 1}}\">\r\n\t\t<key>k</key>\r\n"
                           "\t</layer>\r\n\t<unknown a='1'>caf\xC3\xA9</unknown>\r\n</layout>";
    const QString source = write(odd);
    const auto result = S::applyEdits(source, out(), {});
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    EXPECT_TRUE(result.value().isEmpty());
    EXPECT_EQ(readFile(out()), odd);

    // One frame edit changes exactly that attribute's value.
    ASSERT_TRUE(S::applyEdits(source, out(), {{0, QRectF(5, 6, 7, 8)}}));
    QByteArray expected = odd;
    expected.replace("{{0, 0}, {1, 1}}", "{{5, 6}, {7, 8}}");
    EXPECT_EQ(readFile(out()), expected);
}

TEST_F(QuorTemplateSerializerFiles, EditsApplyByIndexAndWriteInPlace) {
    const QString source = write(threeLayers);
    S::TextboxEdits text;
    text.string = QStringLiteral("Bye & <ciao>");
    text.fontSize = 16;
    S::StampEdits stamp;
    stamp.key = QStringLiteral("date");
    // Source and target are the same path, so the input must be read completely before it is
    // replaced. The file path edit for layer 2 has nowhere to go, since a stamp has no filepath
    // element, and is the one edit expected in the dropped list.
    const auto result = S::applyEdits(source, source, {{2, QRectF(0, 0, 1, 1)}},
                                      {{0, QStringLiteral("new.jpg")}, {2, QStringLiteral("none")}},
                                      {{1, -7}}, {{1, text}}, {{2, stamp}});
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    ASSERT_EQ(result.value().size(), 1);
    EXPECT_EQ(result.value()[0].index, 2);
    EXPECT_EQ(result.value()[0].field, QStringLiteral("filepath"));

    QByteArray expected = threeLayers;
    expected.replace("<filepath>old.jpg</filepath>", "<filepath>new.jpg</filepath>");
    // z-index key 1 names the second layer that carries a zindex: the stamp.
    expected.replace("zindex=\"3\"", "zindex=\"-7\"");
    expected.replace("{{2, 2}, {30, 30}}", "{{0, 0}, {1, 1}}");
    expected.replace("<string>Hello</string>", "<string>Bye &amp; &lt;ciao&gt;</string>");
    expected.replace("<font size=\"12\">Futura", "<font size=\"16\">Futura");
    expected.replace("<font>Helvetica</font>\n    </layer>",
                     "<font>Helvetica</font>\n        <key>date</key>\n    </layer>");
    EXPECT_EQ(readFile(source), expected);

    // What was written reads back.
    QuorTemplateParser parser;
    const auto parsed = parser.parse(source);
    ASSERT_TRUE(parsed);
    // std::get throws if the payload holds another kind of layer, so these lines check the layer's
    // type as well as its text.
    EXPECT_EQ(std::get<QuorTextboxLayer>(parsed->layers[1].payload).string, QStringLiteral("Bye & <ciao>"));
    EXPECT_EQ(std::get<QuorStampLayer>(parsed->layers[2].payload).key, QStringLiteral("date"));
}

TEST_F(QuorTemplateSerializerFiles, CountMismatchWritesNothing) {
    const QString source = write(threeLayers);
    // Known content in the target shows afterwards that none of the refused edits wrote to it.
    writeFile(out(), "untouched");
    const struct {
        // Valid indexes run from 0 to found - 1, so index 3 fails with 3 layers. The z-index case
        // is counted against the 2 layers that carry a zindex, which is why key 2 already fails
        // there. In the third case -1 does not affect the reported maximum, which is 3.
        S::EditResult result;
        qint64 found;
        qint64 requested;
    } cases[] = {
        {S::applyEdits(source, out(), {}, {{3, QStringLiteral("x")}}, {}, {}, {}), 3, 3},
        {S::applyEdits(source, out(), {}, {}, {{2, 1}}, {}, {}), 2, 2},
        {S::applyEdits(source, out(), {{-1, QRectF()}, {3, QRectF()}}), 3, 3},
        {S::applyEdits(source, out(), {}, {}, {}, {{4, S::TextboxEdits{}}}, {}), 3, 4},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().kind, S::SerializerError::Kind::layerCountMismatch);
        EXPECT_EQ(c.result.error().found, c.found);
        EXPECT_EQ(c.result.error().requestedMaxIndex, c.requested);
    }
    EXPECT_EQ(cases[0].result.error().errorDescription(),
              QStringLiteral("XML has 3 <layer> elements but edit references index 3"));
    EXPECT_EQ(readFile(out()), "untouched");
}

TEST_F(QuorTemplateSerializerFiles, UnwritableValuesFailBeforeWriting) {
    const QString source = write(threeLayers);
    writeFile(out(), "untouched");
    S::TextboxEdits nanColor;
    // Colours are checked for finite components before writing. Clamping covers finite values
    // outside 0 to 1, but a NaN or an infinity has to fail the whole call.
    nanColor.color = QuorColor::srgb(std::nan(""), 0, 0, 1);
    S::StampEdits infShadow;
    infShadow.shadow =
        QuorShadowAttrs{true, 1, QuorColor::srgb(0, std::numeric_limits<double>::infinity(), 0, 1), {}};
    // All calls run while this array is being filled, before the first check. The second frame is
    // finite, but 1e19 is past the 64-bit limit.
    const S::EditResult results[] = {
        S::applyEdits(source, out(), {{0, QRectF(0, 0, std::nan(""), 1)}}),
        S::applyEdits(source, out(), {{0, QRectF(1e19, 0, 1, 1)}}),
        S::applyEdits(source, out(), {}, {}, {}, {{1, nanColor}}, {}),
        S::applyEdits(source, out(), {}, {}, {}, {}, {{2, infShadow}}),
    };
    for (const auto &result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, S::SerializerError::Kind::invalidValue);
        EXPECT_TRUE(result.error().errorDescription().startsWith(QStringLiteral("Cannot write ")));
    }
    // The message names both the field and the layer index, so a caller can tell which of many
    // edits was refused.
    EXPECT_TRUE(results[0].error().errorDescription().contains(QStringLiteral("frame of layer 0")));
    EXPECT_TRUE(results[3].error().errorDescription().contains(QStringLiteral("shadow color of layer 2")));
    EXPECT_EQ(readFile(out()), "untouched");
}

TEST_F(QuorTemplateSerializerFiles, DroppedEditsAreListedAndLogged) {
    // Must exist before applyEdits runs, or the messages about dropped edits would be missed.
    LogCapture log;
    S::TextboxEdits edits;
    edits.string = QStringLiteral("x");
    edits.rotation = 3;
    const QByteArray oneLine = "<layout>\n<layer type=\"textbox\"><string>a</string></layer>\n</layout>\n";
    const QString compact = write(oneLine, QStringLiteral("c.xml"));
    // A negative index is dropped and listed, unlike an index past the end, which fails the call.
    // The string is replaced in place, but rotation would need a new line before a closing tag
    // that shares its line.
    const auto result = S::applyEdits(compact, out(), {{-1, QRectF()}}, {}, {}, {{0, edits}}, {});
    ASSERT_TRUE(result);
    ASSERT_EQ(result.value().size(), 2);
    EXPECT_EQ(result.value()[0],
              (S::DroppedEdit{-1, QStringLiteral("frame"), QStringLiteral("no layer has a negative index")}));
    EXPECT_EQ(result.value()[1].field, QStringLiteral("rotation"));
    EXPECT_EQ(readFile(out()), "<layout>\n<layer type=\"textbox\"><string>x</string></layer>\n</layout>\n");
    // Each dropped edit gives one message, in the order of the returned list: the frame first,
    // then the rotation.
    EXPECT_EQ(log.messages(QStringLiteral("quor")).size(), 2);
    EXPECT_TRUE(log.messages(QStringLiteral("quor"))
                    .value(1)
                    .contains(QStringLiteral("layer 0: rotation edit not written")));
}

TEST_F(QuorTemplateSerializerFiles, SelfClosingLayerKeepsItsNeighbour) {
    // The first layer ends at its own "/>". A search for the next closing layer tag would run into
    // the textbox, so an edit of layer 0 could change "keep" and a removal could take both layers.
    const QByteArray xml =
        "<layout>\n    <layer type=\"image\" frame=\"{{0, 0}, {1, 1}}\"/>\n"
        "    <layer type=\"textbox\">\n        <string>keep</string>\n    </layer>\n</layout>\n";
    const QString source = write(xml);
    S::TextboxEdits edits;
    edits.string = QStringLiteral("changed");
    edits.rotation = 5;
    const auto result = S::applyEdits(source, out(), {}, {{0, QStringLiteral("p")}}, {}, {{0, edits}}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(readFile(out()), xml);
    EXPECT_EQ(result.value().size(), 3); // filepath, string, rotation: the self-closing layer has no room

    // removeLayer returns an error or nothing, so false means success here. The layer's
    // indentation and line break go with it, leaving no blank line.
    ASSERT_FALSE(S::removeLayer(source, out(), 0));
    EXPECT_EQ(readFile(out()), "<layout>\n    <layer type=\"textbox\">\n        <string>keep</string>\n"
                               "    </layer>\n</layout>\n");
    // The source still holds both layers, because the first removal wrote to the other file, so
    // index 1 is still the textbox.
    ASSERT_FALSE(S::removeLayer(source, out(), 1));
    EXPECT_EQ(readFile(out()),
              "<layout>\n    <layer type=\"image\" frame=\"{{0, 0}, {1, 1}}\"/>\n</layout>\n");
}

TEST_F(QuorTemplateSerializerFiles, ReadAndWriteFailures) {
    const auto missing = S::applyEdits(dir.filePath(QStringLiteral("none.xml")), out(), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, S::SerializerError::Kind::cannotReadSource);
    EXPECT_TRUE(missing.error().errorDescription().startsWith(
        QStringLiteral("Could not read source XML at ") + dir.filePath(QStringLiteral("none.xml")) +
        QStringLiteral(": ")));

    // Not UTF-8, or a sequence cut short at the end: refused rather than rewritten without those bytes.
    for (const QByteArray &bytes :
         {QByteArray("<layout>caf\xE9</layout>"), QByteArray("<layout/>\xEF\xBB")}) {
        // In the first case E9 announces a three-byte sequence but an ASCII character follows; in
        // the second the file ends after two bytes of three. Even a call without edits refuses
        // such a file.
        const QString notUtf8 = write(bytes, QStringLiteral("l.xml"));
        const auto result = S::applyEdits(notUtf8, out(), {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, S::SerializerError::Kind::cannotReadSource);
        EXPECT_TRUE(
            result.error().errorDescription().endsWith(QStringLiteral(": the file is not valid UTF-8")));
    }

    const QString source = write(threeLayers);
    // The parent folder does not exist and is not created on the caller's behalf, so the write
    // fails.
    const QString blocked = dir.filePath(QStringLiteral("no-such-folder/out.xml"));
    const auto unwritable = S::applyEdits(source, blocked, {});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().kind, S::SerializerError::Kind::writeFailed);
    EXPECT_TRUE(unwritable.error().errorDescription().startsWith(QStringLiteral("Failed to write ") +
                                                                 blocked + QStringLiteral(": ")));
    EXPECT_FALSE(QFileInfo::exists(blocked));
}

TEST_F(QuorTemplateSerializerFiles, CommentedLayerTakesAnIndex) {
    // Layers are counted in the text, comments included, so the commented layer is index 0 and the
    // live one is index 1. Callers have to count the same way, or an edit lands on the wrong
    // layer.
    const QByteArray xml = "<layout>\n<!-- <layer type=\"image\"><filepath>a</filepath></layer> -->\n"
                           "<layer type=\"image\"><filepath>b</filepath></layer>\n</layout>\n";
    const QString source = write(xml);
    ASSERT_TRUE(S::applyEdits(source, out(), {}, {{1, QStringLiteral("c")}}, {}, {}, {}));
    QByteArray expected = xml;
    expected.replace("<filepath>b</filepath>", "<filepath>c</filepath>");
    EXPECT_EQ(readFile(out()), expected);
}
