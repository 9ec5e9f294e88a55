// The folder rows of the Main tab, their popovers, the add-source card and the rules card, over a
// live model: what each row says, what its controls do and what they refuse.
#include "WindowFixture.h"

#include "TestFiles.h"

#include "UI/Admin/AdminOnly.h"
#include "UI/Common/ConnectionTag.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FolderStatusDot.h"
#include "UI/Common/NumberField.h"
#include "UI/DiskSpace/DiskSpaceGauge.h"
#include "UI/MainWindow/AddSourceCard.h"
#include "UI/MainWindow/FolderRowView.h"
#include "UI/MainWindow/KeptCopiesButton.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MainWindow/RenameSlotPopover.h"
#include "UI/MainWindow/SavesToPopover.h"
#include "UI/SSH/SSHStationSheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Separators come back as a dash, so one string list can pin a whole menu: its texts, their order
// and its grouping.
QStringList actionTexts(QMenu *menu) {
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Matches the whole text and returns the first hit, or nullptr. Most callers use the result at
// once and so rely on the entry being there; the rename test reads the null itself as proof that
// an entry is absent.
QAction *action(QMenu *menu, const QString &text) {
    for (QAction *item : menu->actions()) {
        if (item->text() == text)
            return item;
    }
    return nullptr;
}

// Presets a destination and one source, then leaves build() to each test, so that a test can set
// hooks such as measureDisk or realSSHSheet before the window is made.
class FolderRowTest : public WindowFixture {
protected:
    // The base set-up has to come first, because makeFolder and presetSlots belong to the fixture
    // it prepares.
    void SetUp() override {
        WindowFixture::SetUp();
        archive = makeFolder(QStringLiteral("Archive"));
        capture = makeFolder(QStringLiteral("Capture"));
        presetSlots(archive, capture);
    }
    // The cast gives nullptr when some other tab is showing, and neither row() nor the tests check
    // for that. They count on the Main tab being the current one after build().
    MainTabView *tab() const { return qobject_cast<MainTabView *>(content()->tabContent()); }
    FolderRowView *row(const SlotID &id) const { return tab()->row(id); }
    // Adds a third source, switched on, at a folder of its own.
    SlotID addWebSource() {
        // Only the path is filled in; the slot's other values stay at their defaults. The folder
        // is named "Web Export", which the clash check in the "Saves to" test depends on.
        FolderSlot web;
        web.path = makeFolder(QStringLiteral("Web Export"));
        model->settings().setSlot(web, SlotID::source2());
        // Lets the tab catch up with the new slot, so that callers can ask for its row straight
        // after this returns.
        settle();
        return SlotID::source2();
    }

    // Paths of the preset folders: archive belongs to the destination slot, capture to source1.
    // Expected texts are put together from them, since they differ from run to run.
    QString archive;
    QString capture;
};

// The destination and the first source must both exist, so their rows offer no way to switch them
// off or drop them. The loop checks what the two share, the lines after it where they differ.
TEST_F(FolderRowTest, fixedRowsCannotBeSwitchedOffOrRemoved) {
    build();
    for (const SlotID &id : {SlotID::destination(), SlotID::source1()}) {
        FolderRowView *fixed = row(id);
        ASSERT_NE(fixed, nullptr) << id.raw.toStdString();
        EXPECT_FALSE(fixed->includeBox()->isEnabled());
        EXPECT_TRUE(fixed->includeBox()->isChecked());
        // Always on, and drawn so: as a ticked box one could click, not a greyed one.
        QCheckBox twin(fixed->includeBox()->text(), fixed->includeBox()->parentWidget());
        // The twin has the same text, parent and geometry, so inherited font, palette and style
        // match too, and a difference between the two pictures points to how the disabled state is
        // drawn. It lives on the stack and leaves its parent at the end of each pass.
        twin.setChecked(true);
        twin.setGeometry(fixed->includeBox()->geometry());
        EXPECT_EQ(fixed->includeBox()->grab().toImage(), twin.grab().toImage());
        // A fixed row has no trash button at all, rather than a hidden or disabled one.
        EXPECT_EQ(fixed->trashButton(), nullptr);
        // The menu is made anew on each call and deleted by the caller. "Use Default Name" is
        // absent here because neither row has been renamed.
        QMenu *menu = fixed->makeHeaderMenu();
        EXPECT_EQ(actionTexts(menu), QStringList{QStringLiteral("Rename…")});
        delete menu;
    }
    EXPECT_EQ(row(SlotID::destination())->includeBox()->text(), QStringLiteral("Destination Backup Folder"));
    EXPECT_EQ(WidgetTree::shownToolTip(row(SlotID::destination())->includeBox()),
              QStringLiteral("Destination is always enabled. Right-click to rename."));
    EXPECT_EQ(row(SlotID::source1())->includeBox()->text(), QStringLiteral("Backup Main Images Folder"));
    EXPECT_EQ(row(SlotID::source1())->locationBox()->text(), capture);
    EXPECT_EQ(WidgetTree::shownToolTip(row(SlotID::source1())->locationBox()), capture);
    EXPECT_TRUE(row(SlotID::source1())->tag()->isVisibleTo(window.get()));
    EXPECT_EQ(row(SlotID::source1())->tag()->text(), QStringLiteral("This computer"));
    // The symbol's name is a dynamic property. If it were not set, property() would give an
    // invalid value and the comparison would see an empty string.
    EXPECT_EQ(row(SlotID::source1())->tag()->property("symbol").toString(), QStringLiteral("internaldrive"));
    // The destination shows no "Saves to" line; a source does.
    EXPECT_EQ(row(SlotID::destination())->savesToLine(), nullptr);
    EXPECT_TRUE(row(SlotID::source1())->savesToLine()->isVisibleTo(window.get()));
    // With no "Saves to" name set, a source saves under the destination in a folder named after
    // its own: the archive path plus "/Capture".
    EXPECT_EQ(row(SlotID::source1())->savesToPathLabel()->text(), archive + QStringLiteral("/Capture"));
    EXPECT_EQ(row(SlotID::destination())->changeButton()->text(), QStringLiteral("Change…"));
    // No menu here means that the destination's button goes straight to the folder dialog, while a
    // source first asks what kind of place it is.
    EXPECT_EQ(row(SlotID::destination())->changeMenu(), nullptr);
    ASSERT_NE(row(SlotID::source1())->changeMenu(), nullptr);
    EXPECT_EQ(
        actionTexts(row(SlotID::source1())->changeMenu()),
        (QStringList{QStringLiteral("Computer over SSH (no mounting)…"),
                     QStringLiteral("Folder or Mounted Share…"), QStringLiteral("Computer on Network…")}));
    EXPECT_EQ(row(SlotID::source1())->revealButton()->toolTip(), QStringLiteral("Show in File Manager"));
    QTest::mouseClick(row(SlotID::source1())->revealButton(), Qt::LeftButton);
    // Comparing the whole list also proves that one click asks for one folder only.
    EXPECT_EQ(revealer->shownFolders(), QStringList{capture});
}

TEST_F(FolderRowTest, theStatusDotFollowsTheFolderMonitor) {
    build();
    FolderStatusDot *dot = row(SlotID::source1())->statusDot();
    // The first look at the folder ends in its own time, so the test waits for green instead of
    // expecting it right after build().
    ASSERT_TRUE(waitUntil([&] { return dot->rule().colour == FolderStatusDotRule::Colour::green; }))
        << dot->toolTip().toStdString();
    EXPECT_EQ(dot->toolTip(), QStringLiteral("Available"));
    // The status is set on the monitor directly, so the row is tested without having to make a
    // real folder vanish.
    model->monitor().setStatus(SlotID::source1(),
                               FolderMonitor::Status::unavailable(QStringLiteral("<b>gone</b>")));
    settle();
    EXPECT_EQ(dot->rule().colour, FolderStatusDotRule::Colour::red);
    // Outside text in a tooltip is shown as typed, not as markup; after a reason that ends in a mark
    // rather than a word, the date comes first.
    EXPECT_TRUE(WidgetTree::shownToolTip(dot).startsWith(QStringLiteral("Not available since ")))
        << WidgetTree::shownToolTip(dot).toStdString();
    // The reason ends in ">", which is not a word, so the tooltip reads "Not available since", the
    // date, a colon and then the reason. Only its start and end are compared, because the date
    // between them varies.
    EXPECT_TRUE(WidgetTree::shownToolTip(dot).endsWith(QStringLiteral(": <b>gone</b>")))
        << WidgetTree::shownToolTip(dot).toStdString();
}

TEST_F(FolderRowTest, removableSourceRowsAndTheirRemoval) {
    build();
    const SlotID web = addWebSource();
    FolderRowView *webRow = row(web);
    ASSERT_NE(webRow, nullptr);
    // The rows of source1 and the new slot; the destination's row is not counted among the
    // sources.
    EXPECT_EQ(tab()->sourceRows().size(), 2);
    EXPECT_TRUE(webRow->includeBox()->isEnabled());
    // The row goes by its slot's label, "ForWeb", and not by its folder, "Web Export". The removal
    // question further down uses both.
    EXPECT_EQ(WidgetTree::shownToolTip(webRow->includeBox()),
              QStringLiteral("Include ForWeb in backups. Right-click to rename."));
    ASSERT_NE(webRow->trashButton(), nullptr);
    EXPECT_EQ(webRow->trashButton()->toolTip(), QStringLiteral("Remove this source…"));
    EXPECT_EQ(webRow->trashButton()->property("symbol").toString(), QStringLiteral("trash"));
    QMenu *menu = webRow->makeHeaderMenu();
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Rename…"), QStringLiteral("—"),
                                              QStringLiteral("Remove Source…")}));
    delete menu;

    // Switching it off disables its location line but not its header.
    QTest::mouseClick(webRow->includeBox(), Qt::LeftButton);
    settle();
    // The click has to reach the stored settings, not just the box. The box itself stays enabled,
    // or the source could not be switched on again.
    EXPECT_FALSE(model->settings().slot(web).enabled);
    EXPECT_FALSE(webRow->locationLine()->isEnabled());
    EXPECT_FALSE(webRow->revealButton()->isEnabled());
    EXPECT_TRUE(webRow->includeBox()->isEnabled());

    // While a run runs, removal is refused twice: the controls are off and the model says no.
    QSignalSpy finished(model.get(), &AppModel::runFinished);
    // The spy is connected before the run starts. Connected afterwards, it could miss the end of a
    // short run, and the wait below would time out.
    model->startRun(RunTrigger::manual);
    ASSERT_TRUE(model->isRunning());
    // There is no settle() between the start and these checks: the controls must be off as soon as
    // startRun() returns, and settling could let the run finish first.
    EXPECT_FALSE(webRow->trashButton()->isEnabled());
    EXPECT_EQ(webRow->trashButton()->toolTip(),
              QStringLiteral("Can’t remove a source while a backup is running"));
    menu = webRow->makeHeaderMenu();
    EXPECT_FALSE(action(menu, QStringLiteral("Remove Source…"))->isEnabled());
    delete menu;
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // The trash button has to be enabled again before the next click, as a disabled button ignores
    // the mouse.
    settle();

    QTest::mouseClick(webRow->trashButton(), Qt::LeftButton);
    // The click returns while the question is still open, so the test can read it and press a
    // button itself.
    QMessageBox *dialog = webRow->removalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Stop backing up “ForWeb”?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("Files already backed up in ") + archive +
                  QStringLiteral("/Web Export are kept. Nothing on the station is touched."));
    // A message box label left to detect its own format could render a folder name or label
    // holding tags as markup. Each label that shows one of the two names must therefore be set to
    // plain text.
    for (auto *label : dialog->findChildren<QLabel *>()) {
        if (label->text().contains(QStringLiteral("Web Export")) ||
            label->text().contains(QStringLiteral("ForWeb"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // The button is found by its text and then checked for its role, so neither can change
    // unnoticed.
    QAbstractButton *remove = nullptr;
    for (QAbstractButton *button : dialog->buttons()) {
        if (button->text() == QStringLiteral("Remove Source"))
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(dialog->buttonRole(remove), QMessageBox::DestructiveRole);
    remove->click();
    settle();
    // Both sides are checked: the row has left the tab and the slot has left the settings.
    EXPECT_EQ(tab()->sourceRows().size(), 1);
    EXPECT_FALSE(model->settings().sourceIDs().contains(web));
}

TEST_F(FolderRowTest, renamePopoverSavesAndDefaults) {
    build();
    FolderRowView *source = row(SlotID::source1());
    source->openRename();
    RenameSlotPopover *popover = source->renamePopover();
    ASSERT_NE(popover, nullptr);
    // findText() gives a result whose widget is null when the text is not found, so the pointer
    // alone serves as the check.
    EXPECT_TRUE(WidgetTree::findText(popover, QStringLiteral("Label for this folder")).widget);
    EXPECT_EQ(popover->field()->text(), QStringLiteral("Backup Main Images Folder"));
    // The field starts with the current label and the placeholder holds the default. They are
    // equal here only because the folder has not been renamed yet.
    EXPECT_EQ(popover->field()->placeholderText(), QStringLiteral("Backup Main Images Folder"));
    EXPECT_TRUE(WidgetTree::findText(popover, QStringLiteral("Default: Backup Main Images Folder")).widget);
    EXPECT_EQ(popover->defaultButton()->toolTip(), QStringLiteral("Go back to “Backup Main Images Folder”"));

    // A label with an ampersand and markup is a title as typed.
    popover->field()->setText(QStringLiteral("  Studio <b>A</b> & B  "));
    QTest::keyClick(popover->field(), Qt::Key_Return);
    settle();
    // The two spaces at either end are trimmed; the tags, the ampersand and the spaces inside stay
    // as typed.
    EXPECT_EQ(model->labels().label(SlotID::source1()), QStringLiteral("Studio <b>A</b> & B"));
    // A check box takes a lone ampersand in its text as a shortcut mark, so the title is read
    // through textOf() and not with text().
    EXPECT_EQ(WidgetTree::textOf(source->includeBox()), QStringLiteral("Studio <b>A</b> & B"));
    EXPECT_EQ(source->renamePopover(), nullptr);
    QMenu *menu = source->makeHeaderMenu();
    // A non-null action is enough: the entry is offered only while the label differs from the
    // default.
    EXPECT_TRUE(action(menu, QStringLiteral("Use Default Name")));
    delete menu;

    // Spaces only go back to the default; "Use Default Name" then disappears.
    source->openRename();
    source->renamePopover()->field()->setText(QStringLiteral("   "));
    // Calls save() directly, where the first rename went through the Return key; both lead to the
    // same trimming.
    source->renamePopover()->save();
    settle();
    EXPECT_EQ(model->labels().label(SlotID::source1()), QStringLiteral("Backup Main Images Folder"));
    menu = source->makeHeaderMenu();
    EXPECT_FALSE(action(menu, QStringLiteral("Use Default Name")));
    delete menu;
}

TEST_F(FolderRowTest, savesToPopoverChecksTheNameAndStoresItTrimmed) {
    build();
    // Needed only for the last refused name below, which clashes with this source's "Web Export"
    // folder.
    const SlotID web = addWebSource();
    FolderRowView *source = row(SlotID::source1());
    QTest::mouseClick(source->editSavesToButton(), Qt::LeftButton);
    SavesToPopover *popover = source->savesToPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->field()->text(), QStringLiteral("Capture"));
    EXPECT_EQ(popover->field()->placeholderText(), QStringLiteral("Capture"));
    EXPECT_EQ(popover->note()->text(),
              QStringLiteral("Inside ") + archive +
                  QStringLiteral(". Files already backed up stay in the old folder."));
    EXPECT_EQ(popover->folderNameButton()->toolTip(),
              QStringLiteral("“Capture” — the source folder’s own name"));

    // One refused input with the note it must bring up; canSave is the expected state of the Save
    // button.
    struct Case {
        QString text;
        QString note;
        bool canSave;
    };
    // Each entry breaks a different rule: nothing left after trimming, a path separator, a leading
    // dot, and a name already in use. The last is typed in lower case to show that "web export"
    // and "Web Export" count as the same folder.
    const Case cases[] = {
        {QStringLiteral("  "), QStringLiteral("The name needs a folder name."), false},
        {QStringLiteral("a/b"), QStringLiteral("The name can’t contain / or :."), false},
        {QStringLiteral(".x"), QStringLiteral("The name can’t start with a dot (it would be hidden)."),
         false},
        {QStringLiteral("web export"), QStringLiteral("Another source already saves there."), false},
    };
    for (const Case &c : cases) {
        popover->field()->setText(c.text);
        EXPECT_EQ(popover->note()->text(), c.note) << c.text.toStdString();
        EXPECT_EQ(popover->saveButton()->isEnabled(), c.canSave);
        // Return is a second way to save beside the button, so it has to be refused as well. The
        // popover staying open is the sign that nothing was saved.
        QTest::keyClick(popover->field(), Qt::Key_Return);
        EXPECT_NE(source->savesToPopover(), nullptr) << "Return saves nothing while a problem shows";
    }
    const FolderSlot before = model->settings().slot(SlotID::source1());
    popover->field()->setText(QStringLiteral("  Shoots 2026 \t"));
    ASSERT_TRUE(popover->saveButton()->isEnabled());
    // Lets outstanding work finish before the spy is attached, so that the signals counted next
    // come from the save.
    settle();
    QSignalSpy checks(&model->monitor(), &FolderMonitor::inFlightChanged);
    QTest::mouseClick(popover->saveButton(), Qt::LeftButton);
    // Counted before settle(), so the monitor must have begun its new look during the click itself
    // and not at some later round.
    EXPECT_GT(checks.count(), 0) << "a changed slot is looked at again at once";
    settle();
    // "  Shoots 2026 \t" loses the spaces and the tab at its ends but keeps the space inside, and
    // the path line then shows the archive path plus "/Shoots 2026".
    EXPECT_EQ(model->settings().slot(SlotID::source1()).subfolder, QStringLiteral("Shoots 2026"));
    EXPECT_EQ(source->savesToPathLabel()->text(), archive + QStringLiteral("/Shoots 2026"));
    // Only the subfolder was edited, so comparing slots has to take it into account for the two to
    // differ.
    EXPECT_NE(before, model->settings().slot(SlotID::source1()));
    // Only the slot's presence matters here; its ID is not needed again.
    Q_UNUSED(web);
}

TEST_F(FolderRowTest, changingAFolderThroughTheDialog) {
    build();
    FolderRowView *destination = row(SlotID::destination());
    // Cancelled: nothing changes.
    nextFolder.reset();
    destination->chooseFolder();
    // nextFolder is the answer the folder dialog will give. Left empty it counts as a cancel, and
    // the stored path must stay as it was.
    EXPECT_EQ(model->settings().slot(SlotID::destination()).path, archive);
    // The dialog's message is the row's label, which tells the user which folder is being chosen.
    EXPECT_EQ(folderDialogMessages.last(), QStringLiteral("Destination Backup Folder"));

    const QString other = makeFolder(QStringLiteral("Other Archive"));
    nextFolder = other;
    QTest::mouseClick(destination->changeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->settings().slot(SlotID::destination()).path, other);
    EXPECT_EQ(destination->locationBox()->text(), other);
    // messages() returns a list, so contains() looks for one whole entry equal to this text, not
    // for a part of a longer line.
    EXPECT_TRUE(logs.messages(QStringLiteral("setup"))
                    .contains(QStringLiteral("picked ") + other + QStringLiteral(" share=local")));
}

TEST_F(FolderRowTest, theDiskGaugeShowsOnceTheSpaceIsKnown) {
    build();
    DiskSpaceGauge *gauge = row(SlotID::destination())->gauge();
    ASSERT_NE(gauge, nullptr);
    // Free space comes first, then the total. Sizes are counted in decimal units, so
    // 500,000,000,000 bytes read as "500 GB".
    model->health().applyDiskSpace(DiskSpace{500'000'000'000, 1'000'000'000'000});
    settle();
    EXPECT_TRUE(gauge->isVisibleTo(window.get()));
    EXPECT_EQ(gauge->style(), DiskSpaceGauge::Style::bar);
    EXPECT_TRUE(gauge->caption().startsWith(QStringLiteral("500 GB free of")))
        << gauge->caption().toStdString();

    // Under it, what stations' replaced files take of that disk and where they are kept.
    QLabel *kept = row(SlotID::destination())->keptFilesLabel();
    ASSERT_NE(kept, nullptr);
    // With no kept files reported the line exists but stays hidden, although the disk space is
    // already known.
    EXPECT_FALSE(kept->isVisibleTo(window.get()));
    // The sizes are added up, 18 MB and 2 MB giving 20 MB. The first folder is named and the rest
    // are only counted, hence "and 1 more folder".
    model->health().setKeptFiles({{QStringLiteral("/Backups/Shared/.kestrune-replaced"), 18'000'000},
                                  {QStringLiteral("/Backups/Cam/.kestrune-replaced"), 2'000'000}});
    settle();
    EXPECT_TRUE(kept->isVisibleTo(window.get()));
    EXPECT_EQ(kept->text(), QStringLiteral("Files that sends replaced: 20 MB, kept in "
                                           "/Backups/Shared/.kestrune-replaced and 1 more folder"));
    // An empty list hides the line again instead of showing a total of zero.
    model->health().setKeptFiles({});
    settle();
    EXPECT_FALSE(kept->isVisibleTo(window.get()));
}

// Under the kept files' line, their removal: it says how many copies the archive holds too and how much
// they take before anything goes; cancelled, nothing goes; agreed, only those copies go.
TEST_F(FolderRowTest, keptCopiesAlsoInTheArchiveGoOnlyAfterTheCountAndSize) {
    build();
    const QString shared = makeFolder(QStringLiteral("Shared"));
    const QString keptRun = shared + QStringLiteral("/.kestrune-replaced/2026-12-01_101010_studiob_77");
    // IMG_0001.CR3 has the same 3000 bytes in the archive and among the kept files, so its kept
    // copy may go. IMG_0002.CR3 exists only among the kept files and must outlive both answers.
    TestFiles::writeFile(shared + QStringLiteral("/IMG_0001.CR3"), QByteArray(3000, 'A'));
    TestFiles::writeFile(keptRun + QStringLiteral("/IMG_0001.CR3"), QByteArray(3000, 'A'));
    TestFiles::writeFile(keptRun + QStringLiteral("/IMG_0002.CR3"), QByteArray(5000, 'B'));
    model->health().applyDiskSpace(DiskSpace{500'000'000'000, 1'000'000'000'000});
    // The 8000 bytes are the two kept files together, 3000 and 5000.
    model->health().setKeptFiles({{shared + QStringLiteral("/.kestrune-replaced"), 8000}});
    settle();
    KeptCopiesButton *copies = row(SlotID::destination())->keptCopiesButton();
    ASSERT_NE(copies, nullptr);
    ASSERT_TRUE(copies->isVisibleTo(window.get()));
    EXPECT_EQ(copies->button()->text(), QStringLiteral("Remove Copies Also in the Archive…"));

    // Cancelling comes first because it must leave all files in place, which the second pass then
    // needs. The other way round there would be no copy left to ask about.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "cancelled");
        QTest::mouseClick(copies->button(), Qt::LeftButton);
        // The question does not come up with the click but once the kept files have been compared
        // with the archive, so the test waits for it.
        ASSERT_TRUE(waitUntil([&] { return copies->question() != nullptr; }));
        QMessageBox *question = copies->question();
        // One of the two kept files is also in the archive, so the title speaks of 1 copy and its
        // 3 KB, while the text below gives the whole, 2 files and 8 KB.
        EXPECT_EQ(question->text(), QStringLiteral("Remove 1 kept copy (3 KB)?"));
        EXPECT_TRUE(question->informativeText().startsWith(QStringLiteral(
            "The kept folders hold 2 files (8 KB) that stations' sends replaced. The bytes of 1 "
            "file are also in the archive")))
            << question->informativeText().toStdString();
        EXPECT_TRUE(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0001.CR3")))
            << "nothing goes before the answer";
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : question->buttons()) {
            // The answer is picked by its role, so the cancel button's wording, which may vary by
            // platform or language, does not matter.
            const QMessageBox::ButtonRole wanted =
                agree ? QMessageBox::DestructiveRole : QMessageBox::RejectRole;
            if (question->buttonRole(button) == wanted)
                answer = button;
        }
        ASSERT_NE(answer, nullptr);
        if (agree) {
            EXPECT_EQ(answer->text(), QStringLiteral("Remove 1 kept copy"));
        }
        QTest::mouseClick(answer, Qt::LeftButton);
        if (agree) {
            ASSERT_TRUE(waitUntil([&] { return copies->outcome() != nullptr; }));
            EXPECT_EQ(copies->outcome()->text(), QStringLiteral("Removed 1 kept copy (3 KB)."));
        }
        settle();
        // The kept copy is still there after a cancel and gone after agreement. The two files
        // checked next must be there either way.
        EXPECT_EQ(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0001.CR3")), !agree);
        EXPECT_TRUE(QFileInfo::exists(keptRun + QStringLiteral("/IMG_0002.CR3")));
        EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("/IMG_0001.CR3")));
        // The old question has to be gone before the next pass, or that pass's wait would find it
        // and press a button on the wrong one.
        ASSERT_TRUE(waitUntil([&] { return copies->question() == nullptr; }));
    }
}

TEST_F(FolderRowTest, theDiskGaugeAfterChangeShowsTheNewDisk) {
    const QString large = makeFolder(QStringLiteral("Large Disk"));
    // Set before build(), so that the very first measurement already uses it. The path is captured
    // by value because the hook belongs to the fixture and can be called after this function's
    // locals are gone. It is cleaned so that both sides of the comparison have the same form.
    measureDisk = [large](const QString &path) {
        return path == QDir::cleanPath(large) ? DiskSpace{6'000'000'000, 8'000'000'000}
                                              : DiskSpace{1'000'000'000, 2'000'000'000};
    };
    build();
    DiskSpaceGauge *gauge = row(SlotID::destination())->gauge();
    ASSERT_NE(gauge, nullptr);
    // Both conditions count: a hidden gauge that still holds an old caption does not count as
    // showing it.
    const auto shows = [&](const QString &caption) {
        return gauge->isVisibleTo(window.get()) && gauge->caption().startsWith(caption);
    };
    // The old disk's numbers must really be on show first; otherwise the check that they vanish
    // after the change would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("1 GB free of 2 GB")); }, 5000))
        << gauge->caption().toStdString();

    nextFolder = large;
    QTest::mouseClick(row(SlotID::destination())->changeButton(), Qt::LeftButton);
    settle();
    // Passes whether the gauge is hidden for now or already shows the new disk. What it rules out
    // is the old numbers standing beside the new folder until the next measurement.
    EXPECT_FALSE(shows(QStringLiteral("1 GB free of 2 GB"))) << "the old disk's numbers stay after Change…";
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("6 GB free of 8 GB")); }, 5000))
        << gauge->caption().toStdString();
}

TEST_F(FolderRowTest, addSourceCardAddsFoldersAndSSHSources) {
    build();
    AddSourceCard *card = tab()->addSourceCard();
    EXPECT_EQ(card->menuButton()->text(), QStringLiteral("Add Remote Source"));
    EXPECT_EQ(card->menuButton()->property("symbol").toString(), QStringLiteral("plus"));
    EXPECT_EQ(card->frame()->toolTip(), AddSourceCard::help);
    EXPECT_EQ(actionTexts(card->menu()), (QStringList{QStringLiteral("Computer over SSH (no mounting)…"),
                                                      QStringLiteral("Folder or Mounted Share…"),
                                                      QStringLiteral("Computer on Network…")}));

    // A cancelled dialog adds nothing; the dialog names the slot "Backup Source".
    nextFolder.reset();
    action(card->menu(), QStringLiteral("Folder or Mounted Share…"))->trigger();
    EXPECT_EQ(folderDialogMessages.last(), QStringLiteral("Backup Source"));
    EXPECT_EQ(model->settings().sourceIDs().size(), 1);

    // The same folder twice gives two sources, each with a "Saves to" name of its own.
    nextFolder = capture;
    action(card->menu(), QStringLiteral("Folder or Mounted Share…"))->trigger();
    action(card->menu(), QStringLiteral("Folder or Mounted Share…"))->trigger();
    settle();
    const QList<SlotID> ids = model->settings().sourceIDs();
    ASSERT_EQ(ids.size(), 3);
    QSet<QString> names;
    // mid(1) skips source1, whose name "capture" is added by hand after the loop. Names go in
    // lower case, so two that differ only in case would fall together and leave fewer than 3 in
    // the set.
    for (const SlotID &id : ids.mid(1)) {
        EXPECT_TRUE(model->settings().slot(id).enabled);
        names.insert(model->settings().slot(id).savesToName().toLower());
    }
    names.insert(QStringLiteral("capture"));
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(tab()->sourceRows().size(), 3);

    // The SSH sheet opens with "New source"; its choice becomes a source with the SSH badge.
    action(card->menu(), QStringLiteral("Computer over SSH (no mounting)…"))->trigger();
    ASSERT_EQ(sshSheetTitles, QStringList{QStringLiteral("New source")});
    FolderSlot chosen;
    chosen.kind = FolderSlot::Kind::ssh;
    chosen.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio-2.example"), std::nullopt,
                           QStringLiteral("Studio 2"), QStringLiteral("/Users/me/Capture")};
    // Passes the slot to the callback kept from the sheet's opening, just as a finished choice
    // would.
    lastSSHChoose(chosen);
    settle();
    // A new source goes to the end of the list, so the last ID is the one just added.
    const SlotID sshID = model->settings().sourceIDs().last();
    FolderRowView *sshRow = row(sshID);
    ASSERT_NE(sshRow, nullptr);
    EXPECT_EQ(sshRow->tag()->text(), QStringLiteral("SSH"));
    // The location shows the station's display name, "Studio 2", in place of its host name.
    EXPECT_EQ(sshRow->locationBox()->text(), QStringLiteral("me@Studio 2:/Users/me/Capture"));
    EXPECT_EQ(WidgetTree::shownToolTip(sshRow->locationBox()),
              QStringLiteral("Over SSH — nothing is mounted"));
    EXPECT_FALSE(sshRow->revealButton()->isEnabled());
    EXPECT_EQ(sshRow->revealButton()->toolTip(),
              QStringLiteral("Over SSH — the folder is on another computer"));
    // The default label joins the station's name and the last part of the remote path,
    // "/Users/me/Capture".
    EXPECT_EQ(sshRow->includeBox()->text(), QStringLiteral("Studio 2 – Capture"));
    grab(QStringLiteral("main-sources"));

    // A row's own "Computer over SSH" item opens the sheet titled with its label.
    row(SlotID::source1())->openSSHSheet();
    EXPECT_EQ(sshSheetTitles.last(), QStringLiteral("Backup Main Images Folder"));
}

TEST_F(FolderRowTest, lockedSetupLocksTheRulesChangeControlsAndTheCard) {
    build();
    // The lock is a shared object outside the window. The test changes it directly, and the tab
    // has to follow without being rebuilt.
    AdminLock &lock = AdminLock::shared();
    ASSERT_TRUE(lock.setPassword(QStringLiteral("studio42")));
    lock.lock(QStringLiteral("test"));
    settle();
    EXPECT_FALSE(tab()->minutesField()->isEnabled());
    EXPECT_FALSE(tab()->deleteBox()->isEnabled());
    EXPECT_FALSE(tab()->previewButton()->isEnabled());
    EXPECT_FALSE(tab()->addSourceCard()->menuButton()->isEnabled());
    EXPECT_FALSE(row(SlotID::source1())->changeButton()->isEnabled());
    // Lines that only report stay live.
    EXPECT_TRUE(row(SlotID::source1())->revealButton()->isEnabled());
    bool lockTip = false;
    // It is enough that one widget somewhere in the tab explains the lock; which one carries the
    // tooltip is left open.
    for (const WidgetNode &node : WidgetTree::dump(tab()))
        lockTip = lockTip || node.toolTip == AdminOnly::lockedHelp;
    EXPECT_TRUE(lockTip);
    grab(QStringLiteral("main-locked"));
    ASSERT_TRUE(lock.unlock(QStringLiteral("studio42")));
    settle();
    // Unlocking has to bring the controls back in the same window, so the locked state is not a
    // one-way change.
    EXPECT_TRUE(tab()->minutesField()->isEnabled());
}

TEST_F(FolderRowTest, rulesCardEditsTheRules) {
    build();
    EXPECT_EQ(tab()->minutesField()->text(), QStringLiteral("0"));
    EXPECT_EQ(tab()->daysField()->text(), QStringLiteral("14"));
    EXPECT_FALSE(tab()->deleteBox()->isChecked());
    EXPECT_FALSE(tab()->daysField()->isEnabled()) << "the days field rests while deleting is off";
    // The tooltip is made from the number of days, so it has to change along with the field, as
    // checked again below once the days are 1.
    EXPECT_EQ(tab()->previewButton()->toolTip(), MainTabView::previewToolTip(14));
    EXPECT_TRUE(tab()->previewButton()->isEnabled());

    QTest::mouseClick(tab()->deleteBox(), Qt::LeftButton);
    EXPECT_TRUE(model->settings().deleteEnabled());
    EXPECT_TRUE(tab()->daysField()->isEnabled());
    // The field needs the focus first, since it is losing the focus that commits the text;
    // setText() alone does not. It can take the focus only now that ticking the box has enabled
    // it.
    tab()->daysField()->setFocus();
    tab()->daysField()->setText(QStringLiteral("0"));
    tab()->daysField()->clearFocus();
    EXPECT_EQ(model->settings().deleteAfterDays(), 1) << "leaving the field commits it, clamped";
    EXPECT_EQ(tab()->previewButton()->toolTip(), MainTabView::previewToolTip(1));

    // A click on empty space commits a field being edited.
    tab()->minutesField()->setFocus();
    tab()->minutesField()->setText(QStringLiteral("12.5"));
    // The point lies in the tab's top left corner, in empty space, so no control takes the click.
    QTest::mouseClick(tab()->widget(), Qt::LeftButton, {}, QPoint(2, 2));
    // Minutes are stored whole, and the half in 12.5 is rounded up to 13.
    EXPECT_EQ(model->settings().backupAfterMinutes(), 13);
    // The messages are joined into one text first, so that contains() can find a part of a line.
    EXPECT_TRUE(logs.messages(QStringLiteral("settings"))
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("back up files older than")));

    // No destination: no preview.
    FolderSlot destination = model->settings().slot(SlotID::destination());
    // Slots are handled as whole values: take a copy, clear its path, store it again. An unset
    // path, unlike an empty text, stands for no folder chosen.
    destination.path.reset();
    model->settings().setSlot(destination, SlotID::destination());
    settle();
    EXPECT_FALSE(tab()->previewButton()->isEnabled());
}

TEST_F(FolderRowTest, theAddSourceCardOpensTheSSHStationSheet) {
    // Makes the menu entry open the real sheet; the card's other test only looks at the recorded
    // title and callback. It is set before build() so that the window is made with it.
    realSSHSheet = true;
    build();
    QMenu *menu = tab()->addSourceCard()->menu();
    QAction *ssh = action(menu, QStringLiteral("Computer over SSH (no mounting)…"));
    ASSERT_TRUE(ssh->isEnabled());
    ssh->trigger();
    settle();
    SSHStationSheet *sheet = window->findChild<SSHStationSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->headerLabel()->text(), QStringLiteral("New source: a computer over SSH"));
    // Window modal, so the sheet blocks only the window it belongs to.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Closed without choosing: nothing is added.
    sheet->cancelButton()->click();
    settle();
    EXPECT_EQ(model->settings().sourceIDs().size(), 1);
    // findChild() finds hidden widgets too, so the sheet must have been destroyed and not merely
    // closed.
    EXPECT_EQ(window->findChild<SSHStationSheet *>(), nullptr);
}

} // namespace
