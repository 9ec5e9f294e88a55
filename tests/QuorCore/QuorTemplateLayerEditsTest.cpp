/*
 * Adds layers to template files and removes them through QuorTemplateSerializer, then compares the
 * output byte for byte, because the edits must leave the surrounding text as it was. The calls
 * return an optional error, so ASSERT_FALSE means success. Tests write a source file in a
 * temporary directory and send the result either to a second file or back onto the source, where
 * later edits build on earlier ones.
 */
#include "QuorCore/QuorTemplateParser.h"
#include "QuorCore/QuorTemplateSerializer.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace S = QuorTemplateSerializer;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

class QuorTemplateLayerEdits : public ::testing::Test {
protected:
    // Reuses one file name, so a second call in the same test replaces the earlier source.
    QString write(const QByteArray &content) {
        const QString path = dir.filePath(QStringLiteral("t.xml"));
        writeFile(path, content);
        return path;
    }
    QString out() const { return dir.filePath(QStringLiteral("out.xml")); }
    // The fixture is built anew for each test, so each gets its own directory, removed when the
    // fixture goes.
    QTemporaryDir dir;
};

// The end tag is indented by two spaces so that tests can tell an indent derived from it from a
// fixed one.
const QByteArray indentedLayout = "<layout size=\"{10, 10}\">\n  </layout>\n";

} // namespace

TEST_F(QuorTemplateLayerEdits, GraphicBlockFollowsTheLayoutIndent) {
    const QString source = write(indentedLayout);
    // The end tag's two spaces plus four give six for the layer and ten for its children. Frame
    // values are rounded to whole numbers, 10.4 to 10 and 10.6 to 11. Quotes stay unescaped
    // because the path is element text, and the false flag writes no element.
    ASSERT_FALSE(S::addGraphicLayer(source, out(), QRectF(0, 0, 10.4, 10.6), -2,
                                    QStringLiteral("a&b \"c\".png"), false, true));
    EXPECT_EQ(readFile(out()), "<layout size=\"{10, 10}\">\n"
                               "      <layer type=\"graphic\" frame=\"{{0, 0}, {10, 11}}\" zindex=\"-2\">\n"
                               "          <filepath>a&amp;b \"c\".png</filepath>\n"
                               "          <hasReplaceableContent>yes</hasReplaceableContent>\n"
                               "      </layer>\n"
                               "  </layout>\n");
    // With both flags false the block is just the start tag, filepath and end tag.
    ASSERT_FALSE(S::addGraphicLayer(source, out(), QRectF(0, 0, 1, 1), 0, QStringLiteral("p"), false, false));
    EXPECT_EQ(readFile(out()).count('\n'), 5); // opening line, three block lines, closing line
}

TEST_F(QuorTemplateLayerEdits, FixedIndentBlocksStackAboveTheLayoutEnd) {
    const QString source = write(indentedLayout);
    // Source and output are the same file, so each call reads what the last one wrote and places
    // its block after the earlier ones, just before the end tag. These blocks use eight and twelve
    // spaces whatever the layout's own indent is.
    ASSERT_FALSE(
        S::addImageLayer(source, source, QRectF(1, 2, 3, 4), 1, QStringLiteral("k"), QStringLiteral("f")));
    ASSERT_FALSE(S::addTextboxLayer(source, source, QRectF(0, 0, 5, 5), 2, QStringLiteral("<Hi>"),
                                    QStringLiteral("Futura"), 12.5, QStringLiteral("#FF0000FF"),
                                    QStringLiteral("center")));
    ASSERT_FALSE(S::addStampLayer(source, source, QRectF(0, 0, 5, 5), 3, QStringLiteral("date"),
                                  QStringLiteral("shortDate"), QStringLiteral("Helvetica"), 16,
                                  QStringLiteral("#000000FF"), QStringLiteral("a&b")));
    EXPECT_EQ(readFile(source), "<layout size=\"{10, 10}\">\n"
                                "        <layer type=\"image\" frame=\"{{1, 2}, {3, 4}}\" zindex=\"1\">\n"
                                "            <key>k</key>\n"
                                "            <filepath>f</filepath>\n"
                                "        </layer>\n"
                                "        <layer type=\"textbox\" frame=\"{{0, 0}, {5, 5}}\" zindex=\"2\">\n"
                                "            <string>&lt;Hi&gt;</string>\n"
                                "            <font size=\"12.5\">Futura</font>\n"
                                "            <color>#FF0000FF</color>\n"
                                "            <textAlignment>center</textAlignment>\n"
                                "        </layer>\n"
                                "        <layer type=\"stamp\" frame=\"{{0, 0}, {5, 5}}\" zindex=\"3\">\n"
                                "            <key>date</key>\n"
                                "            <string>shortDate</string>\n"
                                "            <font size=\"16\">Helvetica</font>\n"
                                "            <color>#000000FF</color>\n"
                                "            <textAlignment>a&amp;b</textAlignment>\n"
                                "        </layer>\n"
                                "  </layout>\n");
    // Reading the file back shows that the escaped text returns as it was passed in.
    QuorTemplateParser parser;
    const auto parsed = parser.parse(source);
    ASSERT_TRUE(parsed);
    // Stops on a wrong count, since the lines below index the list.
    ASSERT_EQ(parsed->layers.size(), 3);
    EXPECT_EQ(std::get<QuorTextboxLayer>(parsed->layers[1].payload).string, QStringLiteral("<Hi>"));
    EXPECT_EQ(std::get<QuorStampLayer>(parsed->layers[2].payload).textAlignment, QStringLiteral("a&b"));
}

TEST_F(QuorTemplateLayerEdits, AddingNeedsALayoutEndLine) {
    // The end tag must stand on a line of its own, with nothing but blanks before it: here it
    // shares a line with a layer, is absent, or follows an x.
    for (const QByteArray &xml : {QByteArray("<layout><layer/></layout>\n"), QByteArray("<layout>\n"),
                                  QByteArray("<layout>\n x</layout>\n")}) {
        const QString source = write(xml);
        // Filled beforehand so that a refused edit can be seen to leave the output file alone.
        writeFile(out(), "untouched");
        const auto error = S::addImageLayer(source, out(), QRectF(), 0, QString(), QString());
        ASSERT_TRUE(error) << xml.toStdString();
        EXPECT_EQ(error->kind, S::SerializerError::Kind::regexInitFailed);
        EXPECT_EQ(error->errorDescription(),
                  QStringLiteral("Internal: frame-attribute regex failed to compile"));
        EXPECT_EQ(readFile(out()), "untouched");
    }
    // The first of several layout-end lines takes the block.
    const QString twice = write("<a>\n</layout>\n</layout>\n");
    // The edit works on lines of text, not on a parsed tree, so this input needs no matching start
    // tag. The end tag has no indent, hence four spaces for the layer.
    ASSERT_FALSE(S::addGraphicLayer(twice, out(), QRectF(), 0, QStringLiteral("p"), false, false));
    EXPECT_TRUE(readFile(out()).startsWith("<a>\n    <layer type=\"graphic\""));
    EXPECT_TRUE(readFile(out()).endsWith("</layer>\n</layout>\n</layout>\n"));
}

TEST_F(QuorTemplateLayerEdits, NewLayersRefuseUnwritableFrames) {
    const QString source = write(indentedLayout);
    // An infinite width has no whole number to round to. As the output is the source itself, the
    // unchanged content shows that the frame is refused before anything is written.
    const auto error =
        S::addGraphicLayer(source, source, QRectF(0, 0, INFINITY, 1), 0, QString(), false, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, S::SerializerError::Kind::invalidValue);
    EXPECT_EQ(readFile(source), indentedLayout);
}

TEST_F(QuorTemplateLayerEdits, RemoveLayer) {
    const QByteArray three = "<layout>\n"
                             "    <layer type=\"image\">\n        <key>a</key>\n    </layer>\n"
                             "    <layer type=\"image\"><key>b</key></layer>\n"
                             "    <layer type=\"image\"><key>c</key></layer>\n"
                             "</layout>\n";
    const struct {
        // Counts layers from zero in document order. Removing one takes its indent and line break
        // along, even when it spans several lines, so no blank line is left.
        qint64 index;
        QByteArray expected;
    } cases[] = {
        {0, "<layout>\n    <layer type=\"image\"><key>b</key></layer>\n    <layer "
            "type=\"image\"><key>c</key></layer>\n</layout>\n"},
        {2, "<layout>\n    <layer type=\"image\">\n        <key>a</key>\n    </layer>\n"
            "    <layer type=\"image\"><key>b</key></layer>\n</layout>\n"},
    };
    const QString source = write(three);
    for (const auto &c : cases) {
        // Writes to the second file, so each case starts again from all three layers.
        ASSERT_FALSE(S::removeLayer(source, out(), c.index));
        EXPECT_EQ(readFile(out()), c.expected) << c.index;
    }
    // With three layers the valid indexes are 0 to 2; 3 is the first one past the end. The error
    // carries the real count and the index that was asked for.
    for (const qint64 index : {qint64(3), qint64(-1)}) {
        const auto error = S::removeLayer(source, out(), index);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, S::SerializerError::Kind::layerCountMismatch);
        EXPECT_EQ(error->found, 3);
        EXPECT_EQ(error->requestedMaxIndex, index);
    }

    // Text before the layer on its line and a CR LF after it stay.
    const QString crlf = write("<layout>x <layer/>\r\n</layout>");
    // Only the blank between x and the layer goes with it.
    ASSERT_FALSE(S::removeLayer(crlf, out(), 0));
    EXPECT_EQ(readFile(out()), "<layout>x\r\n</layout>");
    const QString only = write("<layout size=\"{1, 1}\">\n\t<layer type=\"graphic\"></layer>\n</layout>\n");
    // A tab indent is removed just as spaces are, along with the line feed.
    ASSERT_FALSE(S::removeLayer(only, out(), 0));
    EXPECT_EQ(readFile(out()), "<layout size=\"{1, 1}\">\n</layout>\n");
}
