/*
 * Checks how metadata from a property list becomes labelled rows for display. Dictionaries built
 * in memory go through rowsOf, which writes them to disk as XML and reads them back with
 * metadataRows, so values pass through the real file format. The extra, composite and colour rows
 * are then compared with literal lists, in which order counts. Other tests call the row builders
 * directly or point the reader at files it can't use.
 */
#include "TestFiles.h"

#include "Platform/PropertyList.h"
#include "QuorCore/UnifiedPhotoInfo.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Has the shape of GoogleTest's printing hook, so a row in a failed comparison can read as (Scale,
// 1.5).
inline void PrintTo(const UnifiedPhotoInfo::Row &row, std::ostream *out) {
    *out << "(" << row.label.toStdString() << ", " << row.value.toStdString() << ")";
}

namespace {

using Rows = UnifiedPhotoInfo::Rows;

// The temporary directory goes away when this returns, so the rows must be complete by then and
// can't be read lazily from the path.
UnifiedPhotoInfo::MetadataRows rowsOf(const QVariantMap &root) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.plist");
    TestFiles::writeFile(path, PropertyList::toXml(root));
    return UnifiedPhotoInfo::metadataRows(path);
}

TEST(UnifiedPhotoInfoTest, ExtraRowsKeepTheirOrderAndPluralLabels) {
    // QVariantMap sorts by key, so the order written here is lost and the expected order has to
    // come from the row builder.
    const QVariantMap root{
        {"locationid", "L-7"},
        {"account", "a1,a2"},
        {"code", "X1, X2"},
        {"email", "one@example.org,two@example.org"},
        {"Location", "wrong spelling"},
    };
    // Location takes its value from "locationid"; the key "Location" is ignored. Several values
    // turn Email and Code into Emails and Codes, while Account keeps its label although "a1,a2"
    // holds two.
    EXPECT_EQ(rowsOf(root).extraRows, (Rows{{"Emails", "one@example.org,two@example.org"},
                                            {"Codes", "X1, X2"},
                                            {"Account", "a1,a2"},
                                            {"Location", "L-7"}}));
    // A single address keeps the singular label. The empty code and the account stored as a number
    // give no row.
    EXPECT_EQ(rowsOf({{"email", "me@example.org"}, {"code", ""}, {"account", 42}}).extraRows,
              (Rows{{"Email", "me@example.org"}}));
}

TEST(UnifiedPhotoInfoTest, CompositeRowsFromTheNestedDictionaryOrTheRoot) {
    struct Case {
        const char *name;
        QVariantMap root;
        Rows composite;
        Rows color;
    };
    const QVariantMap colors{{"warmth", "0.2"}, {"autoEnhance", "true"}, {"unknown", "x"}};
    // A title replaces the subfolder as soon as its key exists, even when empty, but without a
    // non-empty subfolder there are no rows at all. Adjustments must be text: "1.5" gives a Scale
    // row and the number 1.5 gives none, while an empty text still shows, as with Offset Y.
    const Case cases[] = {
        {"nested with title",
         {{"compositeMetaData", QVariantMap{{"template_subfolder", "Sub"},
                                            {"template_title", "Wedding"},
                                            {"adjustment_offsetY", ""},
                                            {"adjustment_scale", "1.5"},
                                            {"colorSettings", colors}}}},
         {{"Template", "Wedding"}, {"Scale", "1.5"}, {"Offset Y", ""}},
         {{"Auto Enhance", "true"}, {"Warmth", "0.2"}}},
        {"nested without title",
         {{"compositeMetaData", QVariantMap{{"template_subfolder", "Sub"}, {"adjustment_offsetX", "3"}}}},
         {{"Template", "Sub"}, {"Offset X", "3"}},
         {}},
        {"empty title is shown empty",
         {{"compositeMetaData", QVariantMap{{"template_subfolder", "Sub"}, {"template_title", ""}}}},
         {{"Template", ""}},
         {}},
        {"number scale is dropped",
         {{"compositeMetaData", QVariantMap{{"template_subfolder", "Sub"}, {"adjustment_scale", 1.5}}}},
         {{"Template", "Sub"}},
         {}},
        {"no subfolder, no rows",
         {{"compositeMetaData", QVariantMap{{"template_title", "T"}, {"adjustment_scale", "2"}}}},
         {},
         {}},
        {"empty subfolder, no rows",
         {{"compositeMetaData", QVariantMap{{"template_subfolder", ""}, {"adjustment_scale", "2"}}}},
         {},
         {}},
        {"root level, colours ignored",
         {{"template_subfolder", "Top"}, {"colorSettings", colors}},
         {{"Template", "Top"}},
         {}},
        {"colour value not text drops all colours",
         {{"compositeMetaData",
           QVariantMap{{"template_subfolder", "S"},
                       {"colorSettings", QVariantMap{{"warmth", "1"}, {"contrast", 2}}}}}},
         {{"Template", "S"}},
         {}},
        {"composite not a dictionary falls back to the root",
         {{"compositeMetaData", "text"}, {"template_subfolder", "Root"}},
         {{"Template", "Root"}},
         {}},
    };
    for (const Case &c : cases) {
        const auto rows = rowsOf(c.root);
        // The case name is streamed because the loop goes on after a failure and the values alone
        // wouldn't tell which case broke.
        EXPECT_EQ(rows.compositeRows, c.composite) << c.name;
        EXPECT_EQ(rows.colorRows, c.color) << c.name;
    }
}

TEST(UnifiedPhotoInfoTest, ColourRowsFollowTheFixedOrder) {
    // The map sorts its keys, "autoEnhance" first and "warmth" last, so the expected order below
    // can't come from iterating over it.
    QMap<QString, QString> all;
    for (const char *key : {"highlights", "shadows", "warmth", "saturation", "contrast", "brightness",
                            "subjectOnly", "autoEnhance"})
        all.insert(key, key);
    const Rows rows = UnifiedPhotoInfo::colorRowsFrom(all);
    QStringList labels;
    for (const auto &row : rows)
        labels << row.label;
    EXPECT_EQ(labels, QStringList({"Auto Enhance", "Subject Only", "Brightness", "Contrast", "Saturation",
                                   "Warmth", "Shadows", "Highlights"}));
    EXPECT_TRUE(UnifiedPhotoInfo::colorRowsFrom({}).isEmpty());
    EXPECT_TRUE(UnifiedPhotoInfo::compositeRowsFrom({}).isEmpty());
    // Only real strings survive: 1, true and the list are dropped rather than converted to text.
    EXPECT_EQ(UnifiedPhotoInfo::textValues({{"a", "x"}, {"b", 1}, {"c", true}, {"d", QVariantList{}}}),
              (QMap<QString, QString>{{"a", "x"}}));
}

TEST(UnifiedPhotoInfoTest, UnreadableFilesGiveEmptyLists) {
    QTemporaryDir dir;
    TestFiles::writeFile(dir.filePath("junk.plist"), "this is not a property list");
    // Well-formed property list, but its root is an array, so there is no dictionary to look keys
    // up in.
    TestFiles::writeFile(
        dir.filePath("array.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    // "missing.plist" is never written, which covers a file that can't be opened.
    for (const QString name : {"junk.plist", "array.plist", "missing.plist"}) {
        const auto rows = UnifiedPhotoInfo::metadataRows(dir.filePath(name));
        EXPECT_EQ(rows, UnifiedPhotoInfo::MetadataRows{}) << name.toStdString();
    }
}

} // namespace
