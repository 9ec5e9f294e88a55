// The padlock, the AdminOnly frame, the unlock sheet and the password sheet, driven headless.
#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Admin/AdminLockMonitors.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Admin/AdminPasswordSheet.h"
#include "UI/Admin/AdminUnlockSheet.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeClock.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs the lock's widgets without a user: clicks and keys go in through QTest, and the results are
// read from the widgets, the lock and the captured log. The widgets get the lock by reference and
// follow its signals, so most tests change the lock on one side and check the other. A locked
// padlock only raises the lock's showingUnlock flag, and a registered host window then presents
// the sheet. Administrator answers and some closings arrive through the event loop, so those tests
// wait with qWaitFor before they look.
const QString kPassword = QStringLiteral("hunter22");

class AdminViewsTest : public TempHomeTest {
protected:
    // Starts without a password. A test that needs a locked setup calls makeLock(true) as its
    // first step, before it builds any widget: the call destroys the earlier lock, and a widget
    // made on that one would be left with a dangling reference.
    void SetUp() override { makeLock(); }
    void makeLock(bool withPassword = false) {
        // The record has to be in the store before the lock is made, or the new lock would start
        // in the state without a password.
        if (withPassword)
            store->record = AdminPasswordRecord::make(kPassword, 1000);
        lock = std::make_unique<AdminLock>(store, authorizer, clock);
    }

    std::shared_ptr<MemoryAdminPasswordStore> store = std::make_shared<MemoryAdminPasswordStore>();
    std::shared_ptr<FakeAdminAuthorizer> authorizer = std::make_shared<FakeAdminAuthorizer>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<AdminLock> lock;
    LogCapture log;
};

// Searches the whole tree below root and compares the full caption, including the "…" character.
// Gives nullptr when no button matches.
QPushButton *buttonNamed(QWidget *root, const QString &text) {
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Uses isVisibleTo instead of isVisible, so a label counts when it would show along with root,
// even if root itself is not on screen. A label that was hidden on purpose does not count.
bool showsText(QWidget *root, const QString &text) {
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    return false;
}

TEST_F(AdminViewsTest, adminOnlyFollowsTheLockWithoutARestart) {
    auto *open = new QPushButton("Choose…");
    AdminOnly openFrame(open, *lock);
    EXPECT_TRUE(open->isEnabled()) << "no password: nothing is locked";

    // Setting a password leaves the lock open, so it takes the explicit lock call to disable the
    // contents.
    ASSERT_TRUE(lock->setPassword(kPassword));
    lock->lock("lock clicked");
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(openFrame.toolTip(), "Locked — click 🔒 to make changes");
    ASSERT_TRUE(lock->unlock(kPassword));
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(openFrame.toolTip().isEmpty());
    lock->lock("lock clicked");
    EXPECT_FALSE(open->isEnabled());
    lock->removePassword(); // refused while locked
    EXPECT_FALSE(open->isEnabled());
}

TEST_F(AdminViewsTest, adminOnlyStartsDisabledOnALockedSetupAndKeepsTheContentsOwnState) {
    makeLock(true);
    auto *control = new QPushButton("Choose…");
    // Set before the frame takes the button over, so the frame meets contents that are already
    // disabled for another reason.
    control->setEnabled(false); // the host's own reason
    AdminOnly frame(control, *lock);
    EXPECT_FALSE(control->isEnabled());
    ASSERT_TRUE(lock->unlock(kPassword));
    // The control is usable only when the lock permits it and the host has not disabled it.
    // Unlocking lifts the first condition alone, so code in the frame must not simply enable its
    // contents.
    EXPECT_FALSE(control->isEnabled()) << "the host's own disabling stays";
    control->setEnabled(true);
    EXPECT_TRUE(control->isEnabled());
}

TEST_F(AdminViewsTest, withoutAPasswordThePadlockOffersToSetOne) {
    AdminLockButton padlock(true, nullptr, *lock);
    // isVisible is false for any child of a window that is not shown. Without this call the label
    // check below would pass for the wrong reason.
    padlock.show();
    EXPECT_EQ(padlock.symbolName(), "lock.open");
    EXPECT_EQ(padlock.button()->toolTip(), "No admin password — click to set one");
    // The first constructor argument asks for the text, yet the label stays hidden, because
    // without a password there is nothing to explain.
    EXPECT_FALSE(padlock.textLabel()->isVisible());

    padlock.button()->click();
    ASSERT_TRUE(padlock.isOffering());
    QFrame *offer = padlock.offerPopup();
    EXPECT_TRUE(showsText(offer, "Lock these settings?"));
    EXPECT_TRUE(
        showsText(offer, "With an admin password, operators can watch the backups and click Backup Now, but "
                         "can't change folders, rules or the schedule. Setting one needs an administrator."));
    buttonNamed(offer, "Not Now")->click();
    EXPECT_FALSE(padlock.isOffering());
    EXPECT_EQ(log.lines(), QStringList{"settings|padlock: set admin password? — not now"});
}

// The offer hangs below the padlock where the screen has room, and stands above it in a window at
// the foot of the screen (by a taskbar at the bottom), always inside the screen's free area.
TEST_F(AdminViewsTest, theOfferOpensOnTheSideWithRoom) {
    // The part of the screen that is free of taskbars and docks, which can be smaller than the
    // screen itself.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool atTheFoot : {false, true}) {
        SCOPED_TRACE(atTheFoot ? "at the foot of the screen" : "at the top of the screen");
        AdminLockButton padlock(false, nullptr, *lock);
        padlock.show();
        // QRect::bottom() is the last row inside, hence the + 1. For an area of rows 0 to 799 and
        // a window 30 high, y is 799 + 1 - 30 = 770, and the window covers rows 770 to 799.
        const int y = atTheFoot ? area.bottom() + 1 - padlock.frameGeometry().height() : area.top() + 40;
        padlock.move(area.left() + 40, y);
        // Lets the move take effect before the click, since the offer is placed from the padlock's
        // position on the screen.
        QCoreApplication::processEvents();
        padlock.button()->click();
        ASSERT_TRUE(padlock.isOffering());
        const QRect offer = padlock.offerPopup()->frameGeometry();
        // The button's own geometry is relative to its parent, while the popup's is in screen
        // coordinates. Both must be in the same system to be compared.
        const QRect button(padlock.button()->mapToGlobal(QPoint(0, 0)), padlock.button()->size());
        EXPECT_TRUE(area.contains(offer)) << offer.top() << "–" << offer.bottom() << " in " << area.bottom();
        // Touching without a gap or an overlap: if the button starts at row 770, the offer's last
        // row is 769.
        if (atTheFoot)
            EXPECT_EQ(offer.bottom(), button.top() - 1) << "above the padlock";
        else
            EXPECT_EQ(offer.top(), button.bottom() + 1) << "below the padlock";
        QTest::keyClick(padlock.offerPopup(), Qt::Key_Escape);
    }
}

TEST_F(AdminViewsTest, escapeInTheOfferMeansNotNow) {
    AdminLockButton padlock(false, nullptr, *lock);
    padlock.show();
    padlock.button()->click();
    ASSERT_TRUE(padlock.isOffering());
    QTest::keyClick(padlock.offerPopup(), Qt::Key_Escape);
    EXPECT_FALSE(padlock.isOffering());
    // Escape must leave the same log line as the "Not Now" button, so a dismissed offer is
    // recorded whichever way it was closed.
    EXPECT_EQ(log.lines(), QStringList{"settings|padlock: set admin password? — not now"});
}

TEST_F(AdminViewsTest, aHostPresentsTheUnlockSheetWhenTheLockAsksForIt) {
    makeLock(true);
    QMainWindow window;
    window.setObjectName("main");
    window.show();
    // This host is registered like the window but never shown. It must not answer the request, or
    // two sheets would compete for the same lock.
    QWidget hiddenHost;
    AdminUnlockSheet::presentOnRequest(&window, *lock);
    AdminUnlockSheet::presentOnRequest(&hiddenHost, *lock);
    AdminLockButton padlock(true, nullptr, *lock, &window);
    padlock.button()->click();
    ASSERT_TRUE(AdminUnlockSheet::presented());
    AdminUnlockSheet *sheet = AdminUnlockSheet::presented();
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(window.findChildren<AdminUnlockSheet *>().size(), 1) << "one sheet, however many hosts";
    QTest::keyClicks(sheet->passwordField(), kPassword);
    sheet->unlockButton()->click();
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_FALSE(lock->showingUnlock());
    // The sheet does not go away inside the click, only once events are processed, while the
    // lock's state above is already final.
    EXPECT_TRUE(QTest::qWaitFor([] { return !AdminUnlockSheet::presented(); }, 60000));
}

TEST_F(AdminViewsTest, theSetPasswordSheetAppearsOnlyAfterAnAdministratorConfirmed) {
    AdminLockButton padlock(false, nullptr, *lock);
    padlock.show();
    authorizer->setAnswer(false);
    padlock.button()->click();
    buttonNamed(padlock.offerPopup(), "Set Password…")->click();
    // The second line is the refusal, so by then the answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().size() >= 2; }, 60000));
    // Nothing signals that a sheet will not appear, so events run a little longer to give a
    // wrongly opened one time to show up.
    QTest::qWait(50);
    EXPECT_FALSE(padlock.isSettingPassword());

    authorizer->setAnswer(true);
    padlock.button()->click();
    QTest::keyClick(padlock.offerPopup(), Qt::Key_Return); // "Set Password…" is the default
    ASSERT_TRUE(QTest::qWaitFor([&] { return padlock.isSettingPassword(); }, 60000));
    auto *sheet = padlock.passwordDialog()->findChild<AdminPasswordSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->mode(), AdminPasswordSheet::Mode::set);
    // Four characters, exactly the shortest password the sheet accepts.
    QTest::keyClicks(sheet->firstField(), "p4ss");
    QTest::keyClicks(sheet->secondField(), "p4ss");
    QTest::keyClick(sheet->secondField(), Qt::Key_Return);
    // The fields are emptied while saving, before the dialog closes, which happens later and is
    // waited for below.
    EXPECT_TRUE(sheet->firstField()->text().isEmpty()) << "the typed password is not kept";
    EXPECT_TRUE(lock->hasPassword());
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !padlock.isSettingPassword(); }, 60000));
    EXPECT_EQ(padlock.symbolName(), "lock.open.fill");
}

TEST_F(AdminViewsTest, thePadlockWithAPasswordOpensLocksAndExplains) {
    makeLock(true);
    AdminLockButton padlock(true, nullptr, *lock);
    padlock.show();
    EXPECT_EQ(padlock.symbolName(), "lock.fill");
    EXPECT_TRUE(padlock.textLabel()->isVisible());
    EXPECT_EQ(padlock.textLabel()->text(), "Click the lock to make changes.");
    EXPECT_EQ(padlock.button()->toolTip(), "Click the lock to make changes");

    padlock.button()->click();
    // No host is registered here, so the click shows only its direct effect: the request flag is
    // raised and no sheet opens.
    EXPECT_TRUE(lock->showingUnlock());

    // Unlocked directly on the lock and not through the padlock, so the new symbol and tooltip
    // below must come from the lock's signal.
    ASSERT_TRUE(lock->unlock(kPassword));
    EXPECT_EQ(padlock.symbolName(), "lock.open.fill");
    EXPECT_FALSE(padlock.textLabel()->isVisible());
    EXPECT_EQ(padlock.button()->toolTip(), "Click to lock — operators can then only watch and back up");
    log.clear();
    padlock.button()->click();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(log.lines(), QStringList{"admin|locked (lock clicked)"});
}

TEST_F(AdminViewsTest, aHostsLockedActionReplacesTheUnlockRequest) {
    makeLock(true);
    int asked = 0;
    // The second argument, nullptr in the other tests, is the host's own reaction to a click while
    // locked. When it is given, the padlock calls it and leaves showingUnlock alone.
    AdminLockButton padlock(
        false, [&] { ++asked; }, *lock);
    padlock.show();
    EXPECT_FALSE(padlock.textLabel()->isVisible()) << "no text unless the host asks for it";
    padlock.padlockClicked();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(lock->showingUnlock());
}

TEST_F(AdminViewsTest, theUnlockSheetPausesAfterAWrongPassword) {
    makeLock(true);
    AdminUnlockSheet sheet(*lock);
    sheet.show();
    EXPECT_FALSE(sheet.unlockButton()->isEnabled());
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    EXPECT_TRUE(log.entries().isEmpty()) << "Return in an empty field does nothing";

    QTest::keyClicks(sheet.passwordField(), "guess");
    EXPECT_TRUE(sheet.unlockButton()->isEnabled());
    sheet.unlockButton()->click();
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty()) << "emptied at once";
    EXPECT_TRUE(sheet.isChecking());
    // The field is emptied at once, but the "Wrong password." label waits until the pause is over.
    EXPECT_FALSE(sheet.wrongLabel()->isVisible());
    QTest::keyClicks(sheet.passwordField(), kPassword);
    EXPECT_FALSE(sheet.unlockButton()->isEnabled());
    // Called directly, because the disabled button would swallow a click. The field holds the
    // right password, so only the pause can be what keeps the lock closed.
    sheet.attemptUnlock();
    EXPECT_TRUE(lock->isLocked()) << "a second attempt within the second is ignored";
    // A single line, from the first guess: the second attempt never got as far as asking the lock.
    EXPECT_EQ(log.lines(), QStringList{"admin|wrong admin password"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isChecking(); }, 60000));
    EXPECT_TRUE(sheet.wrongLabel()->isVisible());
    EXPECT_EQ(sheet.wrongLabel()->text(), "Wrong password.");
    // The text typed during the pause is still in the field, so the button becomes usable again
    // without more typing.
    EXPECT_TRUE(sheet.unlockButton()->isEnabled());
}

TEST_F(AdminViewsTest, theRightPasswordClosesTheSheetAndRunsTheWaitingContinuation) {
    makeLock(true);
    int continued = 0;
    lock->setAfterUnlock([&] { ++continued; });
    // Raises the flag as a padlock click would, so the check at the end can see the sheet take it
    // down again.
    lock->setShowingUnlock(true);
    AdminUnlockSheet sheet(*lock);
    sheet.show();
    QTest::keyClicks(sheet.passwordField(), kPassword);
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(lock->showingUnlock());
}

TEST_F(AdminViewsTest, cancellingDropsTheWaitingContinuation) {
    makeLock(true);
    // The body is empty because only the presence of a continuation is checked.
    lock->setAfterUnlock([] {});
    lock->setShowingUnlock(true);
    AdminUnlockSheet sheet(*lock);
    sheet.show();
    sheet.cancelButton()->click();
    // Otherwise an action the user gave up on would run at the next unlock, perhaps much later.
    EXPECT_FALSE(lock->hasAfterUnlock());
    EXPECT_FALSE(lock->showingUnlock());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(AdminViewsTest, forgotLetsAnAdministratorSetANewPassword) {
    makeLock(true);
    AdminUnlockSheet sheet(*lock);
    sheet.show();
    authorizer->setAnswer(false);
    sheet.forgotButton()->click();
    // One line is enough to wait for: this route logs only the outcome, while setting a first
    // password from the padlock also logs the question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.entries().isEmpty(); }, 60000));
    EXPECT_EQ(log.lines(), QStringList{"admin|Forgot?: administrator check cancelled or failed"});
    EXPECT_FALSE(sheet.isResetting());
    EXPECT_EQ(authorizer->prompts(),
              QStringList{"Kestrune needs an administrator to set a new admin password."});

    log.clear();
    authorizer->setAnswer(true);
    sheet.forgotButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isResetting(); }, 60000));
    AdminPasswordSheet *reset = sheet.resetSheet();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->mode(), AdminPasswordSheet::Mode::reset);
    // The reset form appears inside the unlock sheet, not in a window of its own, so its title is
    // found below the same root.
    EXPECT_TRUE(showsText(&sheet, "Set a New Admin Password"));
    QTest::keyClicks(reset->firstField(), "n3w!");
    QTest::keyClicks(reset->secondField(), "n3w!");
    reset->saveButton()->click();
    EXPECT_EQ(log.lines(), (QStringList{"admin|admin password reset by an administrator",
                                        "admin|admin password changed"}));
    EXPECT_TRUE(lock->isUnlocked());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(store->record->matches("n3w!"));
}

TEST_F(AdminViewsTest, cancellingTheResetClosesTheWholeSheetAndKeepsTheContinuation) {
    makeLock(true);
    lock->setAfterUnlock([] {});
    authorizer->setAnswer(true);
    AdminUnlockSheet sheet(*lock);
    sheet.show();
    sheet.askAdministratorToReset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isResetting(); }, 60000));
    sheet.resetSheet()->cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(lock->isLocked());
    // Unlike a plain Cancel, which drops the continuation, giving up in the reset form leaves it
    // waiting.
    EXPECT_TRUE(lock->hasAfterUnlock());
}

TEST_F(AdminViewsTest, thePasswordSheetExplainsWhatIsMissing) {
    // What is typed in the two fields, the message expected (empty for none) and whether saving is
    // allowed. A second field that is still empty gives no "don't match" message, yet saving stays
    // off until both agree.
    struct Case {
        QString first;
        QString second;
        QString problem;
        bool canSave;
    };
    // Length counts characters as the user sees them. One 👍🏽 is two code points and four UTF-16
    // units, so three of them make a QString of size 12 and are still too short, while four are
    // enough.
    const Case cases[] = {
        {"abc", "", "At least 4 characters.", false},
        {"abcd", "", "", false},
        {"abcd", "abce", "The two don’t match.", false},
        {"abcd", "abcd", "", true},
        {"ñäöü", "ñäöü", "", true},
        {"👍🏽👍🏽👍🏽👍🏽", "👍🏽👍🏽👍🏽👍🏽", "", true},
        {"👍🏽👍🏽👍🏽", "👍🏽👍🏽👍🏽", "At least 4 characters.", false},
    };
    for (const Case &c : cases) {
        AdminPasswordSheet sheet(
            AdminPasswordSheet::Mode::change, [] {}, *lock);
        sheet.show();
        // setText sends textChanged just as typing does, but not textEdited, so the sheet has to
        // update its message and button from the former.
        sheet.firstField()->setText(c.first);
        sheet.secondField()->setText(c.second);
        EXPECT_EQ(sheet.problemLabel()->isVisible(), !c.problem.isEmpty()) << c.first.toStdString();
        if (!c.problem.isEmpty()) {
            EXPECT_EQ(sheet.problemLabel()->text(), c.problem) << c.first.toStdString();
        }
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave) << c.first.toStdString();
    }
    EXPECT_EQ(AdminPasswordSheet::title(AdminPasswordSheet::Mode::set), "Set an Admin Password");
    EXPECT_EQ(AdminPasswordSheet::title(AdminPasswordSheet::Mode::change), "Change the Admin Password");
    EXPECT_EQ(AdminPasswordSheet::explanation(AdminPasswordSheet::Mode::reset),
              "Operators will need the new password to change the setup.");
}

TEST_F(AdminViewsTest, aPasswordTheStoreRefusesKeepsTheSheetUp) {
    int closed = 0;
    AdminPasswordSheet sheet(
        AdminPasswordSheet::Mode::set, [&] { ++closed; }, *lock);
    store->failSaves = true;
    sheet.firstField()->setText("s3cret");
    sheet.secondField()->setText("s3cret");
    sheet.save();
    EXPECT_EQ(closed, 0);
    // After a refused save the typed text stays, so the user can try again without retyping. Only
    // a successful save empties the fields.
    EXPECT_EQ(sheet.firstField()->text(), "s3cret");
    store->failSaves = false;
    sheet.save();
    // The same sheet and the same text now succeed, and the close callback has run once.
    EXPECT_EQ(closed, 1);
    sheet.cancelButton()->click();
    EXPECT_EQ(closed, 2) << "Cancel closes without saving";
}

TEST_F(AdminViewsTest, theMonitorsSeeInputAndTheFullWindowClosing) {
    makeLock(true);
    // Gives true only when it really installs, so a second call cannot add another set of
    // monitors.
    ASSERT_TRUE(AdminLockMonitors::installMonitors(*lock));
    EXPECT_FALSE(AdminLockMonitors::installMonitors(*lock)) << "installed once";

    QMainWindow window;
    window.setObjectName("main");
    auto *field = new QLineEdit(&window);
    window.setCentralWidget(field);
    window.show();
    ASSERT_TRUE(lock->unlock(kPassword));

    // Puts the clock ahead of the time noted at the unlock. Without the step, old and new activity
    // times would be equal and the checks below would prove nothing.
    clock->advance(10s);
    QTest::mouseMove(field, QPoint(3, 3));
    EXPECT_LT(lock->lastActivity(), clock->now()) << "moving the mouse is no activity";
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(lock->lastActivity(), clock->now());
    clock->advance(10s);
    // The middle button does not restart the idle count, the right one does. The clock was moved
    // again first, so each click is judged on its own.
    QTest::mouseClick(field, Qt::MiddleButton);
    EXPECT_LT(lock->lastActivity(), clock->now());
    QTest::mouseClick(field, Qt::RightButton);
    EXPECT_EQ(lock->lastActivity(), clock->now());

    // Declared after its parent window and so destroyed before it. In the other order the window
    // would try to delete a child that lives on the stack.
    QDialog sheet(&window);
    sheet.setObjectName("main-sheet");
    sheet.show();
    sheet.close();
    EXPECT_TRUE(lock->isUnlocked()) << "a sheet of the main window closing leaves the lock open";
    QMainWindow other;
    other.setObjectName("popout");
    other.show();
    other.close();
    EXPECT_TRUE(lock->isUnlocked());
    // This window is named "main" and is neither a panel nor a sheet, so its closing is the one
    // that locks.
    window.close();
    EXPECT_TRUE(lock->isLocked());

    // Destroying the lock must take the monitors down with it. They would otherwise keep reporting
    // input to a lock that is gone, and a later installMonitors call would be refused.
    lock.reset();
    EXPECT_FALSE(AdminLockMonitors::isInstalled());
}

} // namespace
