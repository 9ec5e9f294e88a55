/*
 * Checks how SlotLabels finds the long and the short name of a slot, and what it stores, logs and
 * signals when a name changes. Names given by the user are kept under "slotLabels" and default
 * names of added slots under "slotDefaultLabels", and the tests read both keys directly.
 * makeLabels() has to run first in each test, as it builds the store and the labels on top of it.
 */
#include "SettingsFixture.h"

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "Platform/FakeAdminAuthorizer.h"

#include <QSignalSpy>

namespace {

class SlotLabelsTest : public SettingsFixture {
protected:
    // The stored values go in before the store is opened, so the labels start with them as they
    // would after a restart. The reference points into the labels member and is good only until
    // that is replaced.
    SlotLabels &makeLabels(const QVariantMap &stored = {}) {
        preload(stored);
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
        labels = std::make_unique<SlotLabels>(defaults);
        labels->setChangeLogger([this](const QString &line) { labelLines.append(line); });
        return *labels;
    }
};

} // namespace

TEST_F(SlotLabelsTest, FixedAndAddedDefaults) {
    SlotLabels &l = makeLabels();
    const SlotID added = SlotID::makeNew();
    const struct {
        SlotID id;
        const char *label;
        const char *shortLabel;
    } cases[] = {
        {SlotID::destination(), "Destination Backup Folder", "Destination"},
        {SlotID::source1(), "Backup Main Images Folder", "Main Images"},
        {SlotID::source2(), "Backup ForWebFolder", "ForWeb"},
        {SlotID::source3(), "Backup ComposedImagesFolder", "ComposedImages"},
        {added, "Backup Source", "Source"},
    };
    // For the fixed slots the short form loses "Folder" as well as "Backup"; an id made by
    // makeNew() falls back to "Backup Source".
    for (const auto &c : cases) {
        EXPECT_EQ(l.label(c.id), QString::fromUtf8(c.label));
        EXPECT_EQ(l.shortLabel(c.id), QString::fromUtf8(c.shortLabel));
    }
    l.setDefaultLabel(QStringLiteral("Backup Cameras"), added);
    EXPECT_EQ(l.shortLabel(added), "Cameras");
    l.setDefaultLabel(QStringLiteral("Card Reader"), added);
    EXPECT_EQ(l.shortLabel(added), "Card Reader");
    // "Backup " is cut from the front only if something remains. Here nothing would, so the short
    // form is the whole text, and the store keeps the space at the end: default labels aren't
    // trimmed.
    l.setDefaultLabel(QStringLiteral("Backup "), added);
    EXPECT_EQ(l.shortLabel(added), "Backup ");
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("slotDefaultLabels"))->value(added.raw), "Backup ");
    // Setting a default label writes no change line; that is kept for names the user gives.
    EXPECT_TRUE(labelLines.isEmpty());
}

TEST_F(SlotLabelsTest, StorageKeysAndUserLabels) {
    SlotLabels &l =
        makeLabels({{QStringLiteral("slotDefaultLabels"), QVariantMap{{QStringLiteral("0"), "Other"}}}});
    // The stored default "Other" under "0" has no effect, as a fixed slot keeps its built-in
    // default.
    EXPECT_EQ(l.label(SlotID::destination()), "Destination Backup Folder");

    l.setLabel(QStringLiteral("Backup Shots"), SlotID::source1());
    const QVariantMap stored = *defaults->dictionaryForKey(QStringLiteral("slotLabels"));
    // source1 is stored under "1" and not under its id text, while an added slot, further down,
    // uses its raw id. Changing either key would lose names already stored.
    EXPECT_EQ(stored, QVariantMap({{QStringLiteral("1"), QStringLiteral("Backup Shots")}}));
    EXPECT_EQ(l.shortLabel(SlotID::source1()), "Shots");

    const SlotID added = SlotID::makeNew();
    // A label from the user is trimmed at both ends before it is stored, tabs and line breaks
    // included.
    l.setLabel(QStringLiteral(" \tCards\n"), added);
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("slotLabels"))->value(added.raw), "Cards");
}

TEST_F(SlotLabelsTest, EmptyOrDefaultTextRemovesTheLabel) {
    SlotLabels &l = makeLabels();
    for (const std::optional<QString> &text :
         {std::optional<QString>(QStringLiteral("   ")), std::optional<QString>(),
          std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("Backup Main Images Folder"))}) {
        // Each round stores a label first, so there is something to remove. Blank, missing and
        // empty text and the default's own wording all mean "no label of its own".
        l.setLabel(QStringLiteral("Temp"), SlotID::source1());
        l.setLabel(text, SlotID::source1());
        // Only the entry goes. The dictionary itself has to stay in the store, or reading it
        // through the optional would fail.
        EXPECT_FALSE(defaults->dictionaryForKey(QStringLiteral("slotLabels"))->contains(QStringLiteral("1")));
        EXPECT_EQ(l.shortLabel(SlotID::source1()), "Main Images");
    }
}

TEST_F(SlotLabelsTest, RenameLinesOnlyForVisibleChanges) {
    SlotLabels &l = makeLabels();
    QSignalSpy spy(&l, &SlotLabels::labelsChanged);
    l.setLabel(QStringLiteral("Cameras"), SlotID::source1());
    l.setLabel(QStringLiteral("Cameras"), SlotID::source1());
    l.setLabel(QStringLiteral("  Cameras "), SlotID::source1());
    EXPECT_EQ(labelLines, QStringList{QStringLiteral(
                              "label: \u201CBackup Main Images Folder\u201D \u2192 \u201CCameras\u201D")});
    // The second and third call end in the same visible name, since "  Cameras " is trimmed, so
    // one line is logged. The signal still comes for each call.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(SlotLabelsTest, RenameIsLoggedByTheAdminLock) {
    auto store = std::make_shared<MemoryAdminPasswordStore>();
    // logSettingChange() is called without an object, so the lock has to be installed as the
    // shared one before the label changes.
    AdminLock::installShared(
        std::make_unique<AdminLock>(store, std::make_shared<FakeAdminAuthorizer>(), clock));
    makeLabels();
    // Takes the place of the logger set by makeLabels(), so the line goes to the log and not into
    // labelLines.
    labels->setChangeLogger([](const QString &line) { AdminLock::logSettingChange(line); });
    labels->setLabel(QStringLiteral("Cameras"), SlotID::source1());
    EXPECT_EQ(logs->messages(QStringLiteral("settings")),
              QStringList{
                  QStringLiteral("label: \u201CBackup Main Images Folder\u201D \u2192 \u201CCameras\u201D")});
    // The shared lock outlives the test body unless it is taken out here. The check above is an
    // EXPECT, so this line is reached even when it fails.
    AdminLock::installShared(nullptr);
}

TEST_F(SlotLabelsTest, OneBadStoredEntryDropsOnlyItself) {
    SlotLabels &l = makeLabels(
        {{QStringLiteral("slotLabels"),
          QVariantMap{{QStringLiteral("1"), QStringLiteral("Cameras")}, {QStringLiteral("2"), qint64(7)}}},
         {QStringLiteral("slotDefaultLabels"), QStringLiteral("not a dictionary")}});
    // The number under "2" is dropped and that slot shows its default, while "Cameras" beside it
    // is kept. The other key holds no dictionary at all and reads as empty.
    EXPECT_EQ(l.label(SlotID::source1()), "Cameras");
    EXPECT_EQ(l.label(SlotID::source2()), "Backup ForWebFolder");
    EXPECT_TRUE(l.defaultLabels().isEmpty());
    // Two stored values are bad here, yet just one message is logged.
    EXPECT_EQ(logs->messages(QStringLiteral("settings")).size(), 1);
}

TEST_F(SlotLabelsTest, ResetWritesBothKeys) {
    SlotLabels &l = makeLabels();
    const SlotID added = SlotID::makeNew();
    // Nothing is stored for this slot yet, but a reset writes both dictionaries anyway.
    l.resetLabel(added);
    EXPECT_TRUE(defaults->hasStoredValue(QStringLiteral("slotLabels")));
    EXPECT_TRUE(defaults->hasStoredValue(QStringLiteral("slotDefaultLabels")));
    l.setDefaultLabel(QStringLiteral("Backup Cards"), added);
    l.setLabel(QStringLiteral("Mine"), added);
    l.resetLabel(added);
    // The reset removes the user's label and the default given to the slot, so the name falls back
    // past "Backup Cards" to the built-in one.
    EXPECT_EQ(l.label(added), "Backup Source");
    EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("slotLabels"))->isEmpty());
    EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("slotDefaultLabels"))->isEmpty());
}
