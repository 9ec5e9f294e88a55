/*
 * Drives the Remote Station's full window through clicks, keys and direct model changes, then
 * compares the shown texts with the stored settings, the log lines and the calls counted by the
 * fixture. A test first calls build(), may pair the station and store folders, and the tests of
 * the view then call show(), which puts a fresh view on the shared model into its own window. The
 * fixture's engine does no sending here: a test sets link, phase and progress on the model itself
 * and watches the widgets follow. In most places settle() stands between a change and the reading
 * of the widgets, since part of the page is brought up to date later.
 */
#include "RemoteWindowFixture.h"

#include "App/NotificationCenter.h"
#include "Records/TimeTexts.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/BusyStatusLine.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/RemoteStation/AddSendFolderCard.h"
#include "UI/RemoteStation/ArrivalEditor.h"
#include "UI/RemoteStation/RemoteSendButton.h"
#include "UI/RemoteStation/RemoteStationAdvancedTab.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationMainTab.h"
#include "UI/RemoteStation/RemoteStationStatusArea.h"
#include "UI/RemoteStation/RemoteStationWindow.h"
#include "UI/RemoteStation/RemoteStationWindows.h"
#include "UI/RemoteStation/RulesCard.h"
#include "UI/RemoteStation/SendFolderCard.h"
#include "UI/RemoteStation/SendToCard.h"

#include "UI/Common/Tints.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Link = RemoteStationModel::Link;
using Phase = RemoteStationModel::Phase;

// Holds the window under test. The tab content can be replaced while a test runs, so tabs are
// looked up through the view at each use and not stored.
class FullWindow : public RemoteWindowFixture {
protected:
    // The full view in its own window frame, shown offscreen.
    void show() {
        window = std::make_unique<RemoteStationWindow>();
        // The window becomes the parent and owner of the view. build() must have run before,
        // because the model is dereferenced here.
        view = new RemoteStationFullView(*model, services, window.get());
        window->setContent(view);
        window->show();
        settle();
    }
    // The view refers to the fixture's model and services, so the window and everything in it goes
    // first.
    void TearDown() override {
        window.reset();
        RemoteWindowFixture::TearDown();
    }
    // The cast gives null while the other tab is on show, so a test that has just switched tabs
    // asserts the result before using it.
    RemoteStationMainTab *mainTab() const { return qobject_cast<RemoteStationMainTab *>(view->tabContent()); }
    RemoteStationAdvancedTab *advancedTab() const {
        return qobject_cast<RemoteStationAdvancedTab *>(view->tabContent());
    }
    QString tree() const { return WidgetTree::toString(window.get()); }
    // The key event goes to the target itself, not to whatever has the focus. A test that depends
    // on the focus, such as one about a field being edited, has to call setFocus() first.
    void pressReturn(QWidget *target) {
        QTest::keyClick(target, Qt::Key_Return);
        settle(2);
    }

    std::unique_ptr<RemoteStationWindow> window;
    // Owned by the window and not cleared with it: after window.reset() it dangles until the next
    // show() sets it again.
    RemoteStationFullView *view = nullptr;
};

// Nothing is paired or stored here, so this fixes the starting state: Set Up is offered alone, the
// cards that need no folder are present, and sending is blocked with a reason.
TEST_F(FullWindow, ANewStationShowsSetUpTheRulesAndOnlyTheAddCard) {
    build();
    show();
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->minimumSize(), QSize(660, 600));
    EXPECT_TRUE(view->versionLabel()->text().startsWith("Kestrune v"));
    // An assertion, because the next two lines index into the list and would read past its end if
    // a tab were absent.
    ASSERT_EQ(view->tabBar()->items().size(), 2);
    EXPECT_EQ(view->tabBar()->items()[0].title, "Main");
    EXPECT_EQ(view->tabBar()->items()[1].title, "Advanced");
    ASSERT_NE(mainTab(), nullptr);
    SendToCard *sendTo = mainTab()->sendToCard();
    // No badge names a Backup Station before one is chosen.
    ASSERT_NE(sendTo->findChild<QLabel *>("roleBadge"), nullptr);
    // The window is already shown, so a false isVisible() means that the badge itself is hidden
    // and not merely that its parents are.
    EXPECT_FALSE(sendTo->findChild<QLabel *>("roleBadge")->isVisible());
    EXPECT_TRUE(sendTo->setUpButton()->isVisible());
    EXPECT_FALSE(sendTo->changeButton()->isVisible());
    EXPECT_FALSE(sendTo->testButton()->isVisible());
    EXPECT_FALSE(sendTo->details()->isVisible());
    EXPECT_EQ(sendTo->explanationLabel()->text(), SendToCard::explanation);
    EXPECT_TRUE(mainTab()->rulesCard()->isVisible());
    EXPECT_TRUE(mainTab()->folderCards().isEmpty());
    EXPECT_EQ(mainTab()->addCard()->addButton()->text(), "Add Folder to Send");
    EXPECT_EQ(mainTab()->addCard()->addButton()->property("symbol").toString(), "plus");

    EXPECT_TRUE(view->statusArea()->showsWarning());
    EXPECT_EQ(view->statusArea()->warningLabel()->text(), "No Backup Station chosen yet — Send To ▸ Set Up…");
    EXPECT_EQ(view->sendButton()->text(), "Send Now");
    EXPECT_FALSE(view->sendButton()->isEnabled());
    // The reason for the disabled button is told twice, in the status area and in the tooltip, and
    // both must use the same words.
    EXPECT_EQ(WidgetTree::shownToolTip(view->sendButton()),
              "No Backup Station chosen yet — Send To ▸ Set Up…");
    EXPECT_EQ(view->panelSizeButton()->symbol(), "arrow.down.right.and.arrow.up.left");
    EXPECT_EQ(view->panelSizeButton()->toolTip(), RemoteStationFullView::panelSizeHelp);
    grab(window.get(), "remote-full-new");
}

// Walks the link through its states by setting it on the model, then follows two tests of the link
// from the click to the answer.
TEST_F(FullWindow, TheSendToCardFollowsTheLink) {
    build();
    // An empty argument here leaves the Backup Station's folder unchosen, which is why the card
    // reads "(not chosen)" below. The plain pair() of other tests leads to
    // /Volumes/Archive/Studio.
    pair(QString());
    addStoredFolder(home.filePath("Pictures"));
    show();
    SendToCard *card = mainTab()->sendToCard();
    EXPECT_TRUE(card->findChild<QLabel *>("roleBadge")->isVisible());
    EXPECT_FALSE(card->setUpButton()->isVisible());
    EXPECT_TRUE(card->changeButton()->isVisible());
    EXPECT_EQ(card->nameLabel()->text(), "Backup Mac");
    EXPECT_EQ(card->folderLabel()->text(), "(not chosen)");
    EXPECT_EQ(card->asLabel()->text(), "“Studio”  ·  logs in as ann@backup.local");
    // One row per link state. The text is the card's link line and the headline is the status
    // area's warning, where an empty headline means no warning at all. For example, checking gives
    // "— Checking…", no warning and a disabled Test button, the one row where Test is off.
    const struct {
        Link link;
        QString text;
        QString headline;
        bool testEnabled;
    } cases[] = {
        {Link::unknown(), "— Not checked yet", "", true},
        {Link::checking(), "— Checking…", "", false},
        {Link::online(), "— Online — it accepts this station", "", true},
        {Link::keyRefused(), "— It no longer accepts this station — press Change… and log in again",
         "It no longer accepts this station — press Change… and log in again", true},
        {Link::offline(""), "— Not reachable", "Not reachable", true},
        {Link::notPaired(), "— No Backup Station chosen yet", "No Backup Station chosen yet", true},
    };
    for (const auto &c : cases) {
        // Setting the link is enough to drive the page: the model tells the card and the status
        // area, and no engine takes part.
        model->setLink(c.link);
        settle(1);
        EXPECT_EQ(card->linkLabel()->text(), c.text);
        EXPECT_EQ(card->testButton()->isEnabled(), c.testEnabled) << c.text.toStdString();
        EXPECT_EQ(card->linkDot()->symbol(), "circle.fill");
        EXPECT_EQ(view->statusArea()->showsWarning(), !c.headline.isEmpty()) << c.text.toStdString();
        if (!c.headline.isEmpty()) {
            EXPECT_EQ(view->statusArea()->warningLabel()->text(), c.headline);
        }
    }
    // The table ends with notPaired, so this checks the dot's colour for that last row. Reordering
    // the rows can change what is tested here.
    EXPECT_EQ(card->linkDot()->tint(), Tints::gray());
    model->setLink(Link::online());
    // There is no settle() in between, so the dot has to change colour within setLink() itself.
    EXPECT_EQ(card->linkDot()->tint(), Tints::green());

    card->testButton()->click();
    EXPECT_EQ(engine->tests, 1);
    EXPECT_TRUE(logs.messages("remote").contains("Test pressed — checking the link to Backup Mac"));
    EXPECT_FALSE(card->testButton()->isEnabled()) << "the engine set the link to checking";
    // The test answers visibly, also when the link ends where it was before.
    EXPECT_TRUE(card->testResultLabel()->isVisibleTo(window.get()));
    EXPECT_EQ(card->testResultLabel()->text(), "Testing the link…");
    // The link was online before the click and is online again now, so the link line ends as it
    // began. Only the result label shows that the test has run.
    model->setLink(Link::online());
    settle(1);
    // The time in the expected text comes from the fixture's clock, not from the system, so the
    // comparison cannot fail because a minute has passed.
    EXPECT_EQ(card->testResultLabel()->text(),
              SendToCard::testResultText(clock->now().toLocalTime().time(), Link::online()));
    EXPECT_TRUE(card->testResultLabel()->text().startsWith("Test at "));
    EXPECT_TRUE(card->testResultLabel()->text().endsWith(": Online — it accepts this station"));
    EXPECT_TRUE(logs.messages("remote").contains(card->testResultLabel()->text()));
    card->testButton()->click();
    model->setLink(Link::offline("port 22 not answering"));
    settle(1);
    // A reason given with offline() takes the place of the general words: here "port 22 not
    // answering" is shown, while the empty reason in the table gave "Not reachable".
    EXPECT_TRUE(card->testResultLabel()->text().endsWith(": port 22 not answering"));
    // Once a later check finds the link otherwise (the record mended, the computer back), the answer
    // of the test is out of date and goes; the link line says how it is now.
    EXPECT_TRUE(card->testResultLabel()->isVisibleTo(window.get()));
    model->setLink(Link::online());
    settle(1);
    EXPECT_FALSE(card->testResultLabel()->isVisibleTo(window.get()))
        << card->testResultLabel()->text().toStdString();
    model->recordFolderResults({{model->settings().folders.first().id, SendFolderSummary{}}});
    // The result recorded just before is only there for the picture, so that the folder card is
    // grabbed with its result line.
    settle(2);
    grab(window.get(), "remote-full-paired");
}

// The Test button is off while the link is checked. The focus it had must not go on down the page to
// the rules' minutes field, where the next key would change the send rule: it waits, and comes back to
// the button once the test is over.
TEST_F(FullWindow, AfterTestTheFocusIsBackOnTheTestButtonAndNoKeyChangesARule) {
    build();
    pair();
    show();
    // A widget reports hasFocus() only in the active window, so the focus checks below would fail
    // if the test did not wait for the activation.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SendToCard *card = mainTab()->sendToCard();
    auto *minutes = window->findChild<QWidget *>(QStringLiteral("olderThanMinutes"));
    ASSERT_TRUE(minutes);
    // Kept from before the first key, so that any later change to the rule shows up against it.
    const int olderThan = model->settings().olderThanMinutes;
    // The second round shows that the focus is given back each time and that nothing left from the
    // first test stands in the way.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        card->testButton()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(card->testButton()->hasFocus());
        QTest::keyClick(card->testButton(), Qt::Key_Space);
        settle(1);
        ASSERT_EQ(engine->tests, round + 1);
        ASSERT_FALSE(card->testButton()->isEnabled()) << "checking";
        QWidget *focused = QApplication::focusWidget();
        // The focus may sit on a widget inside the number field, so being an ancestor of the
        // focused widget counts as well as being it.
        EXPECT_FALSE(focused && (focused == minutes || minutes->isAncestorOf(focused)))
            << "the focus went to the minutes field";
        // Types where a person's keys would land: into the focused widget, or into the window if
        // nothing has the focus. The digit followed by Return is what would edit and commit the
        // minutes if the field had taken the focus.
        QTest::keyClicks(focused ? focused : window.get(), QStringLiteral("5"));
        QTest::keyClick(focused ? focused : window.get(), Qt::Key_Return);
        settle(1);
        EXPECT_EQ(model->settings().olderThanMinutes, olderThan) << "a key changed the send rule";
        // Ends the test of the link. The button is enabled again, and only then can it take the
        // focus back.
        model->setLink(Link::online());
        settle(1);
        EXPECT_TRUE(card->testButton()->hasFocus())
            << "focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
    }
}

// A failed test or send with ssh's whole error output: the page shows the cause on one line, never
// wider than the page; Change…, Test and the folder's buttons stay in sight.
TEST_F(FullWindow, AFailedLinkShowsItsCauseWithinThePage) {
    build();
    pair();
    addStoredFolder(home.filePath("Pictures"));
    show();
    // The smallest allowed size leaves the text the least room, so a line that fits here fits in
    // every larger window.
    window->resize(window->minimumSize());
    settle();
    SendToCard *card = mainTab()->sendToCard();
    // Two messages in one, as ssh prints them: a warning about the key file, then the real cause.
    // The page has to skip the first and turn "Connection refused" on port 22 into "port 22
    // refused".
    const QString raw =
        "Warning: Identity file " + QDir::homePath() +
        "/Library/Application Support/Kestrune/ssh/id_ed25519 not accessible: No such file or "
        "directory.\nssh: connect to host 192.168.1.20 port 22: Connection refused";
    card->testButton()->click();
    model->setLink(Link::offline(raw));
    // Goes from one offline state to another with a much longer tail. The link line must still
    // begin with the short cause, and the answer of the test must stay and name the same cause.
    model->setLink(Link::offline(raw + " after a long wait on a slow network that went on and on and on"));
    settle(2);
    EXPECT_TRUE(card->linkLabel()->text().startsWith("— port 22 refused"))
        << card->linkLabel()->text().toStdString();
    EXPECT_FALSE(card->linkLabel()->text().contains("Identity file"));
    EXPECT_TRUE(card->testResultLabel()->text().contains(": port 22 refused"));
    // A card wider than the view would push its buttons out of sight, so the width is checked as
    // well as the scroll bars.
    EXPECT_LE(card->width(), view->width());
    for (auto *scroll : view->findChildren<QAbstractScrollArea *>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no sideways scrolling";
    for (QPushButton *button : {card->changeButton(), card->testButton()}) {
        ASSERT_TRUE(button->isVisibleTo(window.get()));
        // The button's place is converted to window coordinates and must lie wholly inside the
        // window. isVisibleTo() alone would also be true for a button that is scrolled or clipped
        // out of sight.
        const QRect place(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(place)) << button->text().toStdString();
    }
    grab(window.get(), "remote-full-link-failed");
}

// Checks both ways of changing tabs: a click on the pill and a notification that reaches the view
// from elsewhere in the program.
TEST_F(FullWindow, TabsAreBuiltAfreshAndTheMainTabComesBackOnRequest) {
    build();
    show();
    view->tabBar()->pill(int(RemoteStationFullView::Tab::advanced))->click();
    settle();
    ASSERT_NE(advancedTab(), nullptr);
    EXPECT_EQ(view->tab(), RemoteStationFullView::Tab::advanced);
    EXPECT_TRUE(WidgetTree::showsTextContaining(window.get(), "Send to the Backup Station every day at:"));
    // The post names no window, so the view has to be listening to the default center by itself.
    NotificationCenter::defaultCenter().post(NotificationCenter::showMainTab);
    settle();
    EXPECT_EQ(view->tab(), RemoteStationFullView::Tab::main);
    ASSERT_NE(mainTab(), nullptr);
    // The tab bar keeps its own selection, so it must follow a change of tab that did not start
    // with a click on it.
    EXPECT_EQ(view->tabBar()->selection(), int(RemoteStationFullView::Tab::main));
}

TEST_F(FullWindow, AClosedLockLocksEveryCardAndShrinksTheWindow) {
    build();
    pair();
    addStoredFolder(home.filePath("Pictures"));
    show();
    // Looks the parts up anew at each call, so the loops do not rely on pointers taken before the
    // lock changed. The folder card is taken with first(), so one folder must be stored
    // beforehand.
    const auto lockedParts = [this] {
        return QList<AdminOnly *>{mainTab()->sendToCard()->lockedContent(),
                                  mainTab()->rulesCard()->lockedContent(),
                                  mainTab()->folderCards().first()->findChild<AdminOnly *>(),
                                  mainTab()->addCard()->findChild<AdminOnly *>()};
    };
    for (AdminOnly *part : lockedParts()) {
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(part->isEnabled());
    }
    // Zero before the lock closes, so that the count checked further down can only come from the
    // locking.
    EXPECT_EQ(shrinkCalls, 0);
    lockWithPassword();
    settle();
    for (AdminOnly *part : lockedParts()) {
        EXPECT_FALSE(part->isEnabled()) << part->parentWidget()->objectName().toStdString();
        // The tooltip tells a person why the card does not react, so it has to come together with
        // the disabled state.
        EXPECT_EQ(part->toolTip(), AdminOnly::lockedHelp);
    }
    EXPECT_FALSE(mainTab()->addCard()->addButton()->isEnabled());
    EXPECT_FALSE(mainTab()->folderCards().first()->sendBox()->isEnabled());
    EXPECT_GE(shrinkCalls, 1) << "a locked full window turns into the panel-size window";
    // Watching and sending stay possible.
    EXPECT_TRUE(view->sendButton()->isEnabled());

    // The padlock asks for the unlock sheet on this window.
    view->lockButton()->padlockClicked();
    settle();
    // The lock is shared by the whole process, so the sheet and this flag are read from global
    // places and not from the window.
    EXPECT_TRUE(AdminLock::shared().showingUnlock());
    ASSERT_NE(AdminUnlockSheet::presented(), nullptr);
    // Dismissing the sheet must clear the flag too, not just close the sheet. The lock itself
    // stays closed.
    AdminUnlockSheet::presented()->reject();
    settle();
    EXPECT_FALSE(AdminLock::shared().showingUnlock());

    // The word has to be the one lockWithPassword() set. It is asserted because every check after
    // it needs an open lock.
    ASSERT_TRUE(AdminLock::shared().unlock("letmein"));
    settle();
    for (AdminOnly *part : lockedParts())
        EXPECT_TRUE(part->isEnabled());
}

// Follows one folder entry from adding to removal. Each step works on what the one before it
// stored, so the steps cannot be reordered freely.
TEST_F(FullWindow, FoldersAreAddedOnceSwitchedRenamedAndRemoved) {
    build();
    pair();
    show();
    AddSendFolderCard *add = mainTab()->addCard();
    // nextFolder is the answer the fixture's folder dialog gives next, and an empty optional
    // stands for Cancel.
    nextFolder = std::nullopt;
    add->addButton()->click();
    settle();
    EXPECT_TRUE(model->settings().folders.isEmpty()) << "a cancelled dialog adds nothing";

    const QString pictures = home.filePath("Pictures");
    nextFolder = pictures;
    add->addButton()->click();
    settle();
    ASSERT_EQ(model->settings().folders.size(), 1);
    // A copy and not a reference, because the id is compared again after the stored list has
    // changed several times.
    const SendFolder added = model->settings().folders.first();
    EXPECT_TRUE(added.enabled);
    EXPECT_EQ(added.arrivesAs, std::nullopt);
    EXPECT_EQ(added.bookmark, std::nullopt);
    EXPECT_TRUE(logs.messages("remote").contains("folder to send: " + pictures));
    EXPECT_TRUE(logs.messages("settings").contains("remote: added folder " + pictures));
    ASSERT_EQ(mainTab()->folderCards().size(), 1);
    SendFolderCard *card = mainTab()->folderCards().first();
    EXPECT_EQ(card->sendBox()->text(), "Send Pictures");
    EXPECT_EQ(card->pathLabel()->text(), pictures);
    EXPECT_EQ(card->arrivalLabel()->text(), "Backup Mac: /Volumes/Archive/Studio");
    EXPECT_FALSE(card->resultLabel()->isVisible());

    // The same folder again: one entry, a log line and a short note in the window.
    add->addButton()->click();
    settle();
    // nextFolder still holds Pictures, so the second click delivered the same path, and the list
    // must stay at one entry.
    EXPECT_EQ(model->settings().folders.size(), 1);
    EXPECT_TRUE(logs.messages("remote").contains("folder already in the list: " + pictures));
    EXPECT_TRUE(add->noteLabel()->isVisible());
    EXPECT_EQ(add->noteLabel()->text(), pictures + " is already in the list.");

    // Switched off: faded and logged by the name it goes by.
    card->sendBox()->click();
    settle();
    EXPECT_FALSE(model->settings().folders.first().enabled);
    // The card is fetched again after a settings change, because the tab may have built new cards
    // for the changed list.
    card = mainTab()->folderCards().first();
    EXPECT_DOUBLE_EQ(card->contentOpacity(), 0.6);
    EXPECT_TRUE(logs.messages("settings").contains("remote: send Pictures off"));

    // The arrival editor: "/" and ":" become "-".
    card->editButton()->click();
    settle();
    ASSERT_NE(card->arrivalEditor(), nullptr);
    EXPECT_TRUE(card->isEditingArrival());
    QLineEdit *field = card->arrivalEditor()->field();
    EXPECT_EQ(field->placeholderText(), "none — straight into the Backup Station folder");
    EXPECT_EQ(card->arrivalEditor()->useNameButton()->text(), "Use “Pictures”");
    // Characters that would split a path are replaced when the name is saved, so "a/b:c" is stored
    // as "a-b-c" and stays one folder level.
    QTest::keyClicks(field, "a/b:c");
    card->arrivalEditor()->saveButton()->click();
    settle();
    EXPECT_FALSE(card->isEditingArrival());
    EXPECT_EQ(model->settings().folders.first().arrivesAs, std::optional<QString>("a-b-c"));
    EXPECT_TRUE(logs.messages("settings").contains("remote: Pictures arrives in a folder named a-b-c"));
    card = mainTab()->folderCards().first();
    // The stored name is added to the Backup Station folder: /Volumes/Archive/Studio becomes
    // /Volumes/Archive/Studio/a-b-c. The check box also goes by the new name from here on.
    EXPECT_EQ(card->arrivalLabel()->text(), "Backup Mac: /Volumes/Archive/Studio/a-b-c");
    EXPECT_EQ(card->sendBox()->text(), "Send a-b-c");

    // ".." stores nothing; Return in the field saves.
    card->editButton()->click();
    settle();
    field = card->arrivalEditor()->field();
    EXPECT_EQ(field->text(), "a-b-c") << "the editor starts from the stored name";
    // The field starts with the stored name, so it is selected first. Otherwise the dots would be
    // added to it, giving "a-b-c..", and the case of a bare ".." would not be tested.
    field->selectAll();
    QTest::keyClicks(field, "..");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    // As a folder name ".." would lead out of the Backup Station folder, so it ends up as no name
    // at all and the earlier "a-b-c" is gone as well.
    EXPECT_EQ(model->settings().folders.first().arrivesAs, std::nullopt);
    EXPECT_TRUE(logs.messages("settings")
                    .contains("remote: Pictures arrives straight into the Backup Station folder"));

    // Cancel keeps the stored name.
    card = mainTab()->folderCards().first();
    card->editButton()->click();
    settle();
    // This button only fills the field. Nothing is stored before Save or Return, which is why
    // Cancel below can drop it.
    card->arrivalEditor()->useNameButton()->click();
    EXPECT_EQ(card->arrivalEditor()->field()->text(), "Pictures");
    card->arrivalEditor()->cancelButton()->click();
    settle();
    EXPECT_EQ(model->settings().folders.first().arrivesAs, std::nullopt);

    // Change… keeps the entry's id, switch and name; Show in Finder reveals the stored path.
    const QString other = home.filePath("Other");
    nextFolder = other;
    card->changeButton()->click();
    settle();
    // The dialog opens at the folder the entry has now, so a person starts from the old place.
    EXPECT_EQ(folderDialogStarts.last(), pictures);
    ASSERT_EQ(model->settings().folders.size(), 1);
    // The id stays while the path changes. Results are recorded by id, so the one recorded below
    // still finds this card.
    EXPECT_EQ(model->settings().folders.first().id, added.id);
    EXPECT_EQ(model->settings().folders.first().path, other);
    // The entry was switched off earlier in this test, and choosing another folder must not
    // quietly switch it on again.
    EXPECT_FALSE(model->settings().folders.first().enabled);
    EXPECT_TRUE(logs.messages("settings").contains("remote: folder changed to " + other));
    card = mainTab()->folderCards().first();
    card->revealButton()->click();
    // The whole list is compared, so this also shows that nothing before this click opened the
    // Finder.
    EXPECT_EQ(revealer->revealed(), QStringList{other});

    // A result shows on the card; removing drops the entry and nothing on disk.
    model->recordFolderResults({{added.id, SendFolderSummary{}}});
    settle(1);
    EXPECT_TRUE(card->resultLabel()->isVisible());
    EXPECT_TRUE(card->resultLabel()->text().startsWith("Last: sent 0"));
    EXPECT_EQ(card->removeButton()->toolTip(), SendFolderCard::removeHelp);
    card->removeButton()->click();
    settle();
    EXPECT_TRUE(model->settings().folders.isEmpty());
    EXPECT_TRUE(mainTab()->folderCards().isEmpty());
    EXPECT_TRUE(logs.messages("settings").contains("remote: removed folder " + other));
}

// Covers storing, logging and limits of the rules, and above all that Return in a number field
// commits the value without starting a send.
TEST_F(FullWindow, TheRulesCardStoresAndLogsEachChange) {
    build();
    pair();
    show();
    RulesCard *rules = mainTab()->rulesCard();
    // The age rule is shown ticked but cannot be unticked: only its minutes can be changed.
    EXPECT_FALSE(rules->ageBox()->isEnabled());
    EXPECT_TRUE(rules->ageBox()->isChecked());
    EXPECT_FALSE(rules->daysField()->isEnabled()) << "no days while deleting is off";
    EXPECT_EQ(rules->minutesField()->text(), "10");

    rules->deleteBox()->click();
    settle();
    EXPECT_TRUE(model->settings().deleteEnabled);
    EXPECT_TRUE(rules->daysField()->isEnabled());
    // The 14 days come from the settings as built, since this test has not touched the days yet.
    EXPECT_TRUE(logs.messages("settings").contains("remote: delete after sending on, after 14 days"));

    // Return commits the field and never reaches Send Now.
    addStoredFolder(home.filePath("Pictures"));
    settle();
    // Send Now has to be enabled for the next part to mean anything: with the button off, Return
    // could not send and the check would pass for the wrong reason.
    ASSERT_TRUE(view->sendButton()->isEnabled());
    rules->minutesField()->setFocus();
    rules->minutesField()->selectAll();
    QTest::keyClicks(rules->minutesField(), "5000");
    pressReturn(rules->minutesField());
    EXPECT_EQ(model->settings().olderThanMinutes, 1440) << "clamped into 0 to 1440";
    EXPECT_TRUE(engine->sends.isEmpty()) << "Return in a number field never sends";
    EXPECT_TRUE(logs.messages("settings").contains("remote: send files older than 1440 minutes"));

    rules->daysField()->setFocus();
    rules->daysField()->selectAll();
    QTest::keyClicks(rules->daysField(), "0");
    pressReturn(rules->daysField());
    // The lower limit: a typed 0 is raised to 1, and that corrected number is the one stored and
    // logged.
    EXPECT_EQ(model->settings().deleteAfterDays, 1);
    EXPECT_TRUE(logs.messages("settings").contains("remote: delete after 1 days"));
    EXPECT_TRUE(engine->sends.isEmpty());

    // Return with nothing being edited presses Send Now.
    rules->daysField()->clearFocus();
    // Takes the focus out of the field, so that the next Return belongs to the page and not to an
    // edit.
    view->setFocus();
    pressReturn(view);
    // Exactly one entry, so neither of the two earlier Returns has sent anything, even late.
    EXPECT_EQ(engine->sends, QStringList{"manual"});
    EXPECT_TRUE(logs.messages("remote").contains("Send Now pressed (full window)"));
}

// Steps the model through the phases of a send by hand. The status area and the button stay the
// same objects throughout, so the pointers taken at the start hold to the end.
TEST_F(FullWindow, TheStatusAreaAndTheSendButtonInEachState) {
    build();
    show();
    RemoteStationStatusArea *status = view->statusArea();
    RemoteSendButton *button = view->sendButton();

    // No Backup Station.
    EXPECT_TRUE(status->showsWarning());
    // An empty fraction means that there is no progress to show, which differs from 0.0, a send
    // that has just begun.
    EXPECT_FALSE(status->progressBar()->fraction().has_value());

    // Paired, a folder on, never sent.
    pair();
    addStoredFolder(home.filePath("Pictures"));
    settle(1);
    EXPECT_FALSE(status->showsWarning());
    EXPECT_EQ(status->activityLine()->text(), "Nothing sent yet · Next: not scheduled");
    EXPECT_FALSE(status->activityLine()->busy());
    // Never having sent is no hindrance: a paired station with a folder switched on is enough to
    // enable the button.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(WidgetTree::shownToolTip(button), "Send every folder to the Backup Station now");

    // Sending: the progress line and bar, and Stop.
    model->setPhase(Phase::sending());
    model->setProgressFraction(0.0);
    // Without a line from the engine the status area falls back to its own "Getting ready to
    // send…".
    model->setProgressLine(std::nullopt);
    settle(1);
    EXPECT_EQ(status->activityLine()->text(), "Getting ready to send…");
    EXPECT_TRUE(status->activityLine()->busy());
    model->setProgressLine(QStringLiteral("Connecting to Backup Mac…"));
    model->setProgressFraction(0.4);
    settle(1);
    EXPECT_EQ(status->activityLine()->text(), "Connecting to Backup Mac…");
    EXPECT_EQ(status->progressBar()->fraction(), std::optional<double>(0.4));
    EXPECT_EQ(button->text(), "Stop");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(WidgetTree::shownToolTip(button), "Stop after the file being sent now");
    view->setFocus();
    pressReturn(view);
    EXPECT_TRUE(engine->sends.isEmpty()) << "Return never presses Stop";
    button->click();
    // The count is one after the click, so the Return just before it did not reach Stop either.
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(logs.messages("remote").contains("Stop pressed (full window)"));

    // Stopping.
    model->setProgressLine(QStringLiteral("Stopping…"));
    // Only the progress line has changed and the phase is still sending, so the button keeps its
    // text until the phase moves on.
    settle(1);
    EXPECT_EQ(status->activityLine()->text(), "Stopping…");
    EXPECT_EQ(button->text(), "Stop");

    // Failed.
    model->setPhase(Phase::failed(QStringLiteral("Pictures: FAILED — gone")));
    // Phase and progress are set separately on the model, so the fraction and the line are cleared
    // here along with the change to failed.
    model->setProgressFraction(std::nullopt);
    model->setProgressLine(std::nullopt);
    settle(1);
    EXPECT_TRUE(status->showsWarning());
    EXPECT_EQ(status->warningLabel()->text(), "Last send failed: Pictures: FAILED — gone");
    EXPECT_FALSE(status->progressBar()->fraction().has_value());
    EXPECT_EQ(button->text(), "Send Now");
    // A failure is reported in the warning and in the tooltip but does not block the button, so
    // the send can be tried again at once.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(WidgetTree::shownToolTip(button), "Last send failed: Pictures: FAILED — gone");

    // Sent.
    model->setPhase(Phase::idle());
    // One hour before the fixture's clock. The text starts with "Today" only if that clock stands
    // later than one o'clock in the morning local time: at 00:30 the same step would land on the
    // day before.
    model->updateSettings([&](RemoteStationSettings &s) { s.lastSent = clock->now().addSecs(-3600); });
    settle(1);
    EXPECT_FALSE(status->showsWarning());
    EXPECT_TRUE(status->activityLine()->text().startsWith("Last sent: Today "));

    // A model without an engine only logs.
    model->setEngine(nullptr);
    button->click();
    // With the engine taken away the button can still be pressed. The click must end in a log line
    // and not in a call through a null pointer.
    EXPECT_TRUE(logs.messages("send").contains("Send Now: no send engine (not built yet)"));
}

// A window closes both when a person presses its close button and when the program quits, and only
// the first may be logged as a press.
TEST_F(FullWindow, QuittingIsNotLoggedAsTheCloseButton) {
    build();
    show();
    // Quitting closes every window.
    EXPECT_EQ(EventLoopWait::quitFromLoop(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(logs.messages("app").contains("✕ pressed (Remote Station full window)"));
    settle();
    // Quitting has closed the window but not destroyed it, so the same object can be shown again
    // and closed on its own.
    window->show();
    settle();
    window->close();
    // The count covers the whole test: one line from the single close, none from the quitting
    // before it.
    EXPECT_EQ(logs.messages("app").count("✕ pressed (Remote Station full window)"), 1);
}

TEST_F(FullWindow, QuitAndRelaunch) {
    build();
    show();
    view->quitButton()->click();
    EXPECT_EQ(quitCalls, 1);
    view->relaunchButton()->click();
    EXPECT_EQ(relaunchCalls, 1);
    // Still one: with a relaunch service at hand the view calls only that and does not ask for
    // quitting as well.
    EXPECT_EQ(quitCalls, 1);
    // A new window is made so that its view is built from services without a relaunch. The old
    // view pointer must not be used again before show().
    window.reset();
    services.relaunch = nullptr;
    show();
    view->relaunchButton()->click();
    EXPECT_EQ(quitCalls, 2) << "without a relaunch it quits";
    view->panelSizeButton()->click();
    EXPECT_EQ(shrinkCalls, 1);
    window->close();
    EXPECT_TRUE(logs.messages("app").contains("✕ pressed (Remote Station full window)"));
}

TEST_F(FullWindow, TheAdvancedTabKeepsTheDailySendAndTheLog) {
    // The preset has to be filled before build(), which makes the model from it. The time label
    // below shows that 1:30 arrived.
    preset.scheduleHour = 1;
    preset.scheduleMinute = 30;
    build();
    show();
    view->setTab(RemoteStationFullView::Tab::advanced);
    settle();
    RemoteStationAdvancedTab *tab = advancedTab();
    ASSERT_NE(tab, nullptr);
    // The daily send is off, yet its time is kept and shown, so switching it on later needs no new
    // choice.
    EXPECT_FALSE(tab->dailyToggle()->isChecked());
    EXPECT_EQ(tab->dailyTimeLabel()->text(), TimeTexts::scheduleTimeText(1, 30));
    EXPECT_EQ(tab->nextSendLabel()->text(), "Next send: (not scheduled)");
    EXPECT_EQ(tab->lastSendLabel()->text(), "Last send: (not yet)");
    ASSERT_NE(tab->logDaysRow(), nullptr);
    grab(window.get(), "remote-full-advanced");

    tab->dailyToggle()->click();
    settle(1);
    EXPECT_TRUE(model->settings().scheduleEnabled);
    EXPECT_TRUE(
        logs.messages("settings").contains("remote: daily send ON at " + TimeTexts::scheduleTimeText(1, 30)));
    // nextSend() gives an optional that is dereferenced unchecked, which relies on the daily send
    // having just been switched on.
    const QDateTime next = *model->settings().nextSend(clock->now());
    EXPECT_EQ(tab->nextSendLabel()->text(),
              "Next send: " + TimeTexts::timeText(next, TimeTexts::DateStyle::complete, false));

    tab->dailyToggle()->click();
    EXPECT_TRUE(logs.messages("settings").contains("remote: daily send OFF"));
    // The toggle was switched off just above, so the enabled schedule checked next can only come
    // from choosing a time.
    tab->setDailyTime(22, 5);
    EXPECT_TRUE(model->settings().scheduleEnabled) << "choosing a time turns the daily send on";
    EXPECT_EQ(model->settings().scheduleHour, 22);
    EXPECT_TRUE(
        logs.messages("settings").contains("remote: daily send at " + TimeTexts::scheduleTimeText(22, 5)));

    model->updateSettings([&](RemoteStationSettings &s) {
        s.lastSent = clock->now();
        s.lastSendSummary = QStringLiteral("1 folder, sent 2");
    });
    // The label joins time and summary with a dash. No settle() comes before it, so it has to
    // change during updateSettings().
    EXPECT_TRUE(tab->lastSendLabel()->text().endsWith(" — 1 folder, sent 2"));

    tab->showLogButton()->click();
    EXPECT_EQ(revealer->revealed(), QStringList{QDir::homePath() + "/Library/Logs/Quor/Kestrune.log"});

    // Locked: the schedule and the log days cannot be changed; Show Log still works.
    lockWithPassword();
    settle();
    EXPECT_FALSE(tab->scheduleSection()->isEnabled());
    EXPECT_FALSE(tab->logDaysRow()->isEnabled());
    EXPECT_TRUE(tab->showLogButton()->isEnabled());
    // Called on the tab directly, since the disabled section would not take a click. The daily
    // send is already on at 22:05, so only the log matters here: the line goes under "admin",
    // where the same kind of line went under "settings" before the lock.
    tab->setDailySendOn(true);
    EXPECT_TRUE(
        logs.messages("admin").contains("remote: daily send ON at " + TimeTexts::scheduleTimeText(22, 5)))
        << "with a password the lines are the admin's";
}

TEST_F(FullWindow, TheTaskbarToggleGoesThroughTheWindowShell) {
    build();
    WindowShell shell(AppRole::LaunchState{}, defaults);
    // Starts with the entry shown, so that the false checked below is a real change made through
    // the services.
    shell.applyDockIcon(true, false);
    const RemoteStationWindowServices real =
        RemoteStationWindows::servicesFor(*model, *app, platform, defaults, shell);
    // The call has to travel from the services into this shell, whose own record is read next. The
    // shell is a local that the services may refer to, so they are used only while it lives.
    real.applyDockIcon(false);
    EXPECT_EQ(shell.dockIconShown(), std::optional<bool>(false))
        << "windows the shell makes later take the same taskbar hint";
    EXPECT_TRUE(logs.messages("app").contains("taskbar entry off (tray only) — the default, never changed"));
}

} // namespace
