// Reading property lists from disk: both forms read alike, and shapes that would crash or stall the
// reader are refused with a reason instead.
#include "Platform/PropertyList.h"

#include "PlistBytes.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

TEST(PropertyList, TheBinaryFormReadsLikeTheXmlForm) {
    const QVariantMap values{
        {QStringLiteral("text"), QStringLiteral("Grüße 📷 <&>")},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("uint64max"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("double"), 7.25},
        {QStringLiteral("yes"), true},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(23, 58, 7), QTimeZone::utc())},
        {QStringLiteral("list"),
         QVariantList{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariantList{qint64(1)}}}}},
    };
    QTemporaryDir dir;
    const QString xmlPath = dir.filePath(QStringLiteral("in.plist"));
    const QString binaryPath = dir.filePath(QStringLiteral("out.plist"));
    TestFiles::writeFile(xmlPath, PropertyList::toXml(values));
    QProcess plistutil;
    plistutil.start(QStringLiteral("/usr/bin/plistutil"),
                    {QStringLiteral("-i"), xmlPath, QStringLiteral("-o"), binaryPath, QStringLiteral("-f"),
                     QStringLiteral("bin")});
    ASSERT_TRUE(plistutil.waitForFinished(30000)) << "plistutil did not run";
    ASSERT_EQ(plistutil.exitCode(), 0) << plistutil.readAllStandardError().toStdString();
    const QByteArray binary = TestFiles::readFile(binaryPath);
    ASSERT_TRUE(binary.startsWith("bplist00"));

    const auto fromXml = PropertyList::parse(TestFiles::readFile(xmlPath));
    const auto fromBinary = PropertyList::parse(binary);
    ASSERT_TRUE(fromXml.has_value());
    ASSERT_TRUE(fromBinary.has_value());
    EXPECT_EQ(*fromXml, values);
    EXPECT_EQ(*fromBinary, values);
}

TEST(PropertyList, NestingIsReadUpToTheLimitAndRefusedBeyondIt) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        auto make = [binary](int arrays) {
            return binary ? PlistBytes::nestedArraysBinary(arrays) : PlistBytes::nestedArraysXml(arrays);
        };
        // The dictionary and 127 arrays: 128 levels.
        const auto deepest = PropertyList::parse(make(127));
        ASSERT_TRUE(deepest.has_value());
        QVariant inner = deepest->value(QStringLiteral("a"));
        int arrays = 0;
        while (inner.typeId() == QMetaType::QVariantList && arrays < 1000) {
            ++arrays;
            const QVariantList list = inner.toList();
            inner = list.isEmpty() ? QVariant() : list.first();
        }
        EXPECT_EQ(arrays, 127);

        for (const int tooMany : {128, 30000}) {
            QString problem;
            EXPECT_FALSE(PropertyList::parse(make(tooMany), &problem).has_value()) << tooMany;
            EXPECT_EQ(problem, QStringLiteral("nested more than 128 levels deep"));
        }
    }
}

TEST(PropertyList, ShapesThatWouldCrashOrStallTheReaderAreRefused) {
    using PlistBytes::binary;
    using PlistBytes::ref;
    const struct {
        const char *what;
        QByteArray data;
        const char *problem;
    } cases[] = {
        {"a NUL inside a text",
         QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>x\0y</string></dict></plist>", 74),
         "a text holds a NUL byte"},
        {"a NUL inside a binary text",
         binary({char(0xD1) + ref(1) + ref(2),
                 "\x51"
                 "a",
                 QByteArray("\x53x\0y", 4)}),
         "a text holds a NUL byte"},
        // The library aborts on a key like this one, "a\0" in UTF-16.
        {"a NUL inside a binary key",
         binary({char(0xD1) + ref(1) + ref(2), QByteArray("\x62\0a\0\0", 5), "\x09"}),
         "a text holds a NUL byte"},
        // 42 small objects, each array holding the next one twice: 2^40 values once unfolded.
        {"shared objects that unfold without end", PlistBytes::nestedArraysBinary(40, true),
         "more than 20000 values"},
        {"an array that holds itself",
         binary({char(0xD1) + ref(1) + ref(2),
                 "\x51"
                 "a",
                 char(0xA1) + ref(2)}),
         "a binary property list that contains itself"},
        {"a reference past the last object",
         binary({char(0xD1) + ref(1) + ref(7), "\x51"
                                               "a"}),
         "malformed binary property list"},
        // Arrays hidden in a comment still count; closings there do not.
        {"nesting behind a comment",
         "<plist><dict><key>a</key><!-- " + QByteArray("</array>").repeated(200) + " -->" +
             QByteArray("<array>").repeated(200) + QByteArray("</array>").repeated(200) + "</dict></plist>",
         "nested more than 128 levels deep"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString problem;
        EXPECT_FALSE(PropertyList::parse(c.data, &problem).has_value());
        EXPECT_EQ(problem, QString::fromUtf8(c.problem));
    }
    // Shared objects are read as long as they unfold into few enough values: 2^14 arrays here.
    EXPECT_TRUE(PropertyList::parse(PlistBytes::nestedArraysBinary(14, true)).has_value());
    // Texts and data around the NUL case still read.
    const auto fine = PropertyList::parse(binary({char(0xD1) + ref(1) + ref(2),
                                                  "\x51"
                                                  "a",
                                                  QByteArray("\x43x\0y", 4)}));
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->value(QStringLiteral("a")).toByteArray(), QByteArray("x\0y", 3));
}

// The nesting check takes every opening and closing where the library's reader does: quoted
// attribute values that hold "<" or ">", names cut at a NUL byte, declarations whose quoted parts
// hold their own end marker, and texts whose comments or CDATA hold a closing tag. Each shape is
// read when shallow (so the reader nests it that way) and refused when deep, without crashing.
TEST(PropertyList, EveryWayTheReaderNestsIsCounted) {
    const struct {
        const char *what;
        QByteArray opening;
        QByteArray closing;
    } cases[] = {
        {"a quoted \"<\" in the tag", "<array a=\"<\">", "</array>"},
        {"a quoted \">\" in the tag", "<array a=\">\">", "</array>"},
        {"a quoted \"/\" before the end", "<array a=\"/\">", "</array >"},
        {"white space after the name", "<array\t\n>", "</array\r\n>"},
        {"a NUL byte after the name", QByteArray("<array\0x>", 9), QByteArray("</array\0y>", 10)},
        {"an instruction whose quote holds its end", "<array><?x \"?></array>\" ?>", "</array>"},
        {"a declaration whose quote holds its end", "<array><!DOCTYPE x [ \"]></array>\" ]>", "</array>"},
        {"a comment inside a text", "<array><string><!--</array>--></string>", "</array>"},
        {"CDATA inside a text", "<array><key><![CDATA[</array>]]></key>", "</array>"},
    };
    auto file = [](const QByteArray &opening, const QByteArray &closing, int levels) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>a</key>" +
               opening.repeated(levels) + closing.repeated(levels) + "</dict></plist>\n";
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto shallow = PropertyList::parse(file(c.opening, c.closing, 100));
        ASSERT_TRUE(shallow.has_value());
        QVariant inner = shallow->value(QStringLiteral("a"));
        int arrays = 0;
        while (inner.typeId() == QMetaType::QVariantList && arrays < 1000) {
            ++arrays;
            const QVariantList list = inner.toList();
            inner = list.isEmpty() ? QVariant() : list.last();
        }
        EXPECT_EQ(arrays, 100);

        for (const int levels : {128, 200000}) {
            QString problem;
            EXPECT_FALSE(PropertyList::parse(file(c.opening, c.closing, levels), &problem).has_value());
            EXPECT_EQ(problem, QStringLiteral("nested more than 128 levels deep")) << levels;
        }
    }
}
