/*
 * Checks how ArchiveSettings reads, repairs, changes and reports its list of folder slots. The
 * first group puts raw values under "slots" and starts the settings on them, to see what is
 * repaired, kept aside and written back. The second works on a running list through its lookups,
 * changes and name suggestions. The last one compares the lines that a change leaves for the log.
 * storedSlots() shows the written list and slotList() the one in memory, and after a start the two
 * have to agree.
 */
#include "Platform/MountTable.h"
#include "SettingsFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

bool isUpperUUID(const QString &text) {
    // Static, so the pattern is compiled once. The anchors at both ends make the whole text count,
    // and small letters are refused.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}

QStringList idTexts(const QList<FolderSlot> &list) {
    QStringList ids;
    // A slot without an id still takes its place in the result, so positions in the two lists
    // match.
    for (const FolderSlot &slot : list)
        ids.append(slot.id ? slot.id->raw : QStringLiteral("<none>"));
    return ids;
}

FolderSlot withID(FolderSlot slot, const QString &id) {
    slot.id = SlotID{id};
    return slot;
}

} // namespace

using SlotListTest = SettingsFixture;

// MARK: - Reading and repair

TEST_F(SlotListTest, EmptyArrayGivesTheFirstStartListButIsNoFirstLaunch) {
    // The key exists, so this isn't a first launch, although the list is filled as on one. The
    // filled list is also written back.
    preload({{QStringLiteral("slots"), QByteArray("[]")}});
    ArchiveSettings &s = make();
    EXPECT_FALSE(s.isFirstLaunch());
    EXPECT_EQ(s.slotList(), ArchiveSettings::firstStartSlots());
    EXPECT_EQ(storedSlots(), s.slotList());
}

TEST_F(SlotListTest, UnreadableDataIsKeptAsideAndLogged) {
    // In the first case the first entry is fine, but the unknown kind in the second makes the
    // whole list unreadable; no part of it is used. The last case has the wrong type and never
    // gets as far as JSON.
    const struct {
        QVariant stored;
    } cases[] = {
        {QByteArray(R"([{"kind":"mounted","enabled":true,"path":"/a"},{"kind":"cloud","enabled":true}])")},
        {QByteArray("not json")},
        {QStringLiteral("a text, not data")},
    };
    for (const auto &c : cases) {
        // The log is emptied for each case, or the count of exactly one message would fail from
        // the second case on.
        logs->clear();
        preload({{QStringLiteral("slots"), c.stored}});
        ArchiveSettings &s = make();
        EXPECT_FALSE(s.isFirstLaunch());
        EXPECT_EQ(s.slotList(), ArchiveSettings::firstStartSlots());
        // The value is kept exactly as it was, type included. The start list has by then replaced
        // it under "slots", so this copy is the one left to recover from.
        EXPECT_EQ(defaults->object(ArchiveSettings::unreadableSlotsKey), c.stored);
        const QStringList errors = logs->messages(QStringLiteral("settings"));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().contains(QStringLiteral("slots.unreadable")));
        EXPECT_EQ(storedSlots(), s.slotList());
    }
}

TEST_F(SlotListTest, FolderPathsOutsideTheBasicPlaneSurviveStoreAndReload) {
    // The slot list is written back at every start, so a character lost here is lost for good.
    const QString path = QStringLiteral("/media/📷 Archiv");
    const QString subfolder = QStringLiteral("𝄞 Proben");
    // Takes the place of the fixture's own store, so the text goes through the format that the
    // standard store uses.
    defaults = UserDefaults::openStandard(QStringLiteral("com.orlenza.Kestrune"));
    {
        ArchiveSettings &s = make();
        QList<FolderSlot> list = s.slotList();
        list.append(localSlot(path, subfolder));
        s.setSlotList(list);
    }
    // Each start reads what the one before wrote back, so several rounds also catch damage that
    // only shows after repeated writing.
    for (int start = 0; start < 3; ++start) {
        // The labels share ownership of the store, so they are dropped with the settings before it
        // is opened anew; the next list has to come from what was written.
        settings.reset();
        labels.reset();
        defaults = UserDefaults::openStandard(QStringLiteral("com.orlenza.Kestrune"));
        ArchiveSettings &s = make();
        ASSERT_FALSE(s.slotList().isEmpty());
        EXPECT_EQ(s.slotList().last().path, path) << "start " << start;
        EXPECT_EQ(s.slotList().last().subfolder, subfolder) << "start " << start;
    }
}

TEST_F(SlotListTest, RepairAssignsFreeIdsAndNeverDuplicates) {
    QList<FolderSlot> six;
    // None of the six has an id, so the position decides: the first becomes the destination, the
    // next three the fixed sources, and the last two get fresh UUIDs that must differ.
    for (int i = 0; i < 6; ++i)
        six.append(localSlot(QStringLiteral("/s%1").arg(i)));
    const QStringList ids = idTexts(ArchiveSettings::normalizedSlots(six));
    EXPECT_EQ(ids.mid(0, 4), QStringList({"destination", "source1", "source2", "source3"}));
    EXPECT_TRUE(isUpperUUID(ids.at(4)) && isUpperUUID(ids.at(5)) && ids.at(4) != ids.at(5));

    // The position's id is taken by a later slot: the slot without id gets a new one instead.
    const QList<FolderSlot> clash{localSlot(QStringLiteral("/a")),
                                  withID(localSlot(QStringLiteral("/b")), "source1"),
                                  withID(localSlot(QStringLiteral("/dest")), "destination")};
    // "/a" stands where the destination belongs, but "/dest" already has that id. So "/dest" keeps
    // it and moves to the front, "/b" stays source1 and "/a" gets a new id. All three survive.
    const QList<FolderSlot> repaired = ArchiveSettings::normalizedSlots(clash);
    const QStringList repairedIDs = idTexts(repaired);
    EXPECT_EQ(repairedIDs.at(0), "destination");
    EXPECT_EQ(repaired.at(0).path, QStringLiteral("/dest"));
    EXPECT_EQ(repairedIDs.count("destination"), 1);
    EXPECT_EQ(repairedIDs.count("source1"), 1);
    EXPECT_EQ(repairedIDs.size(), 3);
}

TEST_F(SlotListTest, RepairMovesALaterDestinationToTheFront) {
    const QList<FolderSlot> stored{withID(localSlot(QStringLiteral("/src")), "source1"),
                                   withID(localSlot(QStringLiteral("/Volumes/Archive")), "destination")};
    // Stored with the source first, as position 0 isn't certain to hold the destination in stored
    // data. After the start it has to, and the source follows with its path unchanged.
    preload({{QStringLiteral("slots"), FolderSlot::encodeList(stored)}});
    ArchiveSettings &s = make();
    ASSERT_EQ(s.slotList().size(), 2);
    EXPECT_EQ(s.slotList().at(0).id, SlotID::destination());
    EXPECT_EQ(s.slotList().at(0).path, QStringLiteral("/Volumes/Archive"));
    EXPECT_EQ(s.slotList().at(1).path, QStringLiteral("/src"));
}

TEST_F(SlotListTest, RepairAddsMissingFixedSlotsAndSwitchesThemOn) {
    FolderSlot destination = withID(localSlot(QStringLiteral("/d")), "destination");
    destination.enabled = false;
    FolderSlot off = withID(localSlot(QStringLiteral("/x")), "source2");
    off.enabled = false;
    preload({{QStringLiteral("slots"), FolderSlot::encodeList({destination, off})}});
    ArchiveSettings &s = make();
    // source1 was missing and is put in at its place between the two stored slots.
    EXPECT_EQ(idTexts(s.slotList()), QStringList({"destination", "source1", "source2"}));
    // Destination and source1 can't be off: the stored destination was, and is switched on.
    // source2 may be off, so the repair leaves it alone.
    EXPECT_TRUE(s.slotList().at(0).enabled);
    EXPECT_TRUE(s.slotList().at(1).enabled);
    EXPECT_FALSE(s.slotList().at(2).enabled);
    EXPECT_EQ(storedSlots(), s.slotList());

    // The same rule for a source1 that is stored but off. Reading storedSlots() shows that the
    // correction is written back and not just held in memory.
    FolderSlot source1Off = withID(localSlot(QStringLiteral("/m")), "source1");
    source1Off.enabled = false;
    preload({{QStringLiteral("slots"), FolderSlot::encodeList({destination, source1Off})}});
    make();
    EXPECT_TRUE(storedSlots().at(1).enabled);
}

// MARK: - Operations

TEST_F(SlotListTest, LookupAndStoreUnderAnId) {
    ArchiveSettings &s = make();
    // Asking for an id that isn't listed gives a slot with that id, switched off and without a
    // folder. The lookup doesn't add it: the list still has two entries.
    const FolderSlot fallback = s.slot(SlotID::source3());
    EXPECT_EQ(fallback.id, SlotID::source3());
    EXPECT_FALSE(fallback.enabled);
    EXPECT_FALSE(fallback.isConfigured());
    EXPECT_EQ(s.slotList().size(), 2);

    s.setSlot(localSlot(QStringLiteral("/p"), QStringLiteral("Keep")), SlotID::source1());
    // No "Saves to" name in the new slot means "keep the stored one", so "Keep" survives the
    // change of folder. An empty name, as in the next call, clears it, and the name then comes
    // from the last part of the path, "q".
    s.setSlot(localSlot(QStringLiteral("/q")), SlotID::source1());
    EXPECT_EQ(s.slot(SlotID::source1()).subfolder, QStringLiteral("Keep"));
    s.setSlot(localSlot(QStringLiteral("/q"), QString()), SlotID::source1());
    EXPECT_EQ(s.slot(SlotID::source1()).subfolder, QString());
    EXPECT_EQ(s.slot(SlotID::source1()).savesToName(), "q");

    // Storing under an id that isn't listed adds it to the list.
    s.setSlot(localSlot(QStringLiteral("/r")), SlotID::source2());
    EXPECT_EQ(s.slotIDs(), QList<SlotID>({SlotID::destination(), SlotID::source1(), SlotID::source2()}));
    EXPECT_EQ(s.sourceIDs(), QList<SlotID>({SlotID::source1(), SlotID::source2()}));
    // True with source2 in the list, though its slot was built by localSlot(). The removal test
    // expects false for a list without source2.
    EXPECT_TRUE(s.hasSSHSource());
}

TEST_F(SlotListTest, RemovingProtectedOrAbsentIds) {
    ArchiveSettings &s = makeWithHook();
    QSignalSpy spy(&s, &ArchiveSettings::slotListChanged);
    // Starting the settings may save as well, so the count is taken afterwards and only the
    // differences matter.
    const int saves = storage->saveCount();
    s.removeSlot(SlotID::source1());
    s.removeSlot(SlotID::destination());
    EXPECT_EQ(storage->saveCount(), saves);
    EXPECT_EQ(spy.count(), 0);
    // An absent id that isn't protected still leads to one save and one signal, but to no change
    // line, because no source was taken away. The protected ids above cause none of these.
    s.removeSlot(SlotID::source3());
    EXPECT_EQ(storage->saveCount(), saves + 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(s.hasSSHSource());
}

TEST_F(SlotListTest, SuggestedSubfolders) {
    ArchiveSettings &s = make();
    s.setSlot(localSlot(QStringLiteral("/Volumes/Card/Shots"), QStringLiteral("Photos")), SlotID::source1());
    // "photos" collides with "Photos", as case is ignored, so the place is added in brackets. Once
    // that is taken too, a number follows, starting at 2 and rising until the name is free.
    EXPECT_EQ(s.suggestedSubfolder(localSlot(QStringLiteral("/Users/me/photos"))), "photos (This computer)");
    s.appendSlot(localSlot(QStringLiteral("/x"), QStringLiteral("photos (this computer)")),
                 SlotID::makeNew());
    EXPECT_EQ(s.suggestedSubfolder(localSlot(QStringLiteral("/Users/me/photos"))),
              "photos (This computer) 2");
    s.appendSlot(localSlot(QStringLiteral("/y"), QStringLiteral("photos (This computer) 2")),
                 SlotID::makeNew());
    EXPECT_EQ(s.suggestedSubfolder(localSlot(QStringLiteral("/Users/me/photos"))),
              "photos (This computer) 3");
    // A colon isn't allowed in these names, so it becomes a dash. A name that is free and allowed
    // is suggested unchanged.
    EXPECT_EQ(s.suggestedSubfolder(localSlot(QStringLiteral("/Users/me/a:b"))), "a-b");
    EXPECT_EQ(s.suggestedSubfolder(localSlot(QStringLiteral("/Users/me/Fresh"))), "Fresh");

    FolderSlot share = localSlot(QStringLiteral("/mnt/Photos"));
    share.shareURL = QStringLiteral("smb://nas:445/x");
    // For a share the text in brackets is the host from its URL, without the port.
    EXPECT_EQ(s.suggestedSubfolder(share), "Photos (nas)");
}

TEST_F(SlotListTest, AGvfsShareSuggestsTheSharesOwnNameAsChangeDoes) {
    // Add Remote Source suggests a name; Change… keeps the slot's own and falls back to the folder's:
    // for the root of a mounted share both are the share's name.
    ArchiveSettings &s = make();
    FolderSlot share = localSlot(MountTable::defaultGvfsFolder() +
                                 QStringLiteral("/smb-share:port=4450,server=127.0.0.1,share=photos"));
    share.shareURL = QStringLiteral("smb://127.0.0.1:4450/photos");
    // The last part of the path is the long "smb-share:…" text, which would make a poor name and
    // holds a colon; the suggestion is the share's name alone.
    EXPECT_EQ(s.suggestedSubfolder(share), "photos");
    s.setSlot(share, SlotID::source1());
    EXPECT_EQ(s.slot(SlotID::source1()).savesToName(), "photos");
    EXPECT_EQ(s.suggestedSubfolder(share), "photos (127.0.0.1)") << "the name is taken now";
}

// MARK: - Change lines

class SlotChangeLines : public SettingsFixture {
protected:
    // Gives source1 a label and a folder to start from. The lines that this causes are cleared at
    // the end, so a test sees only those of its own changes.
    ArchiveSettings &prepare() {
        ArchiveSettings &s = makeWithHook();
        labels->setLabel(QStringLiteral("Cameras"), SlotID::source1());
        s.setSlot(localSlot(QStringLiteral("/Volumes/Card/DCIM")), SlotID::source1());
        lines.clear();
        return s;
    }
};

TEST_F(SlotChangeLines, FolderSavesToAndSwitching) {
    ArchiveSettings &s = prepare();
    // Both folders are called DCIM, so the "Saves to" name stays the same and only the folder line
    // appears.
    s.setSlot(localSlot(QStringLiteral("/Volumes/Card2/DCIM")), SlotID::source1());
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("Cameras folder: /Volumes/Card/DCIM \u2192 /Volumes/Card2/DCIM")});

    lines.clear();
    FolderSlot cleared;
    // One call, two lines: without a folder there is no name to derive either, so it goes from
    // "DCIM" to empty. A new FolderSlot is switched on, so there is no line about switching.
    s.setSlot(cleared, SlotID::source1());
    EXPECT_EQ(lines, QStringList({QStringLiteral("Cameras folder: /Volumes/Card2/DCIM \u2192 (none)"),
                                  QStringLiteral("Cameras saves to: \u201CDCIM\u201D \u2192 \u201C\u201D")}));

    lines.clear();
    FolderSlot off = s.slot(SlotID::source1());
    off.enabled = false;
    s.setSlot(off, SlotID::source1());
    off.enabled = true;
    s.setSlot(off, SlotID::source1());
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("Cameras: switched off"), QStringLiteral("Cameras: switched on")}));
}

TEST_F(SlotChangeLines, AddedAndRemovedSources) {
    ArchiveSettings &s = prepare();
    const SlotID added = SlotID::makeNew();
    // The default label is set before the slot is added, because the line names the source at that
    // moment; otherwise it would read "Source". The line shows the short form, without "Backup".
    labels->setDefaultLabel(QStringLiteral("Backup Cameras"), added);
    s.appendSlot(localSlot(QStringLiteral("/Users/me/Pictures"), QStringLiteral("Pictures")), added);
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "source added: Cameras \u2014 /Users/me/Pictures, saves to \u201CPictures\u201D")});
    lines.clear();
    s.removeSlot(added);
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "source removed: Cameras \u2014 /Users/me/Pictures (backed-up files kept)")});
}

TEST_F(SlotChangeLines, AssignedListsAndFieldsWithoutLines) {
    ArchiveSettings &s = prepare();
    QSignalSpy spy(&s, &ArchiveSettings::slotListChanged);
    // Assigning an equal list isn't a change and sends no signal.
    s.setSlotList(s.slotList());
    EXPECT_EQ(spy.count(), 0);
    QList<FolderSlot> list = s.slotList();
    // These two fields belong to the stored slot, so changing them sends the signal, but they give
    // no line for the log.
    list[1].bookmark = QByteArray("new bookmark");
    list[1].folderID = 42;
    s.setSlotList(list);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(lines.isEmpty());

    // Outside text in a location cannot break the log line.
    FolderSlot remote =
        sshSlot(QStringLiteral("studio.local"), QStringLiteral("/Pics"), QStringLiteral("Evil\nName"));
    s.setSlot(remote, SlotID::source1());
    // first() needs a line to be there, so an empty list has to end the test here.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_FALSE(lines.first().contains(QLatin1Char('\n')));
}
