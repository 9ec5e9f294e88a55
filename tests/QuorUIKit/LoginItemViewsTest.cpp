/*
 * Tests the two widgets that switch an app's start at login, along with the status texts and rules
 * behind them. Most tests use a fake login item whose status and failures they set by hand, then
 * click or refresh the widget and check what it shows. The widgets report the status read back
 * from the item, not the click itself, which is why a change made on the item alone must appear
 * after a refresh. The messages sent to the log callback are collected and compared, and the last
 * test writes a real autostart entry in a private home folder.
 */
#include "KitGrab.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeLoginItem.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "QuorUIKit/LoginItemPanel.h"
#include "QuorUIKit/LoginItemToggle.h"
#include "QuorUIKit/LoginItems.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(LoginItems, StatusTexts) {
    // Register is off only when the item is already enabled, and unregister only when it is not
    // registered. Values outside 0 to 3, such as 7 and -2, keep their number in the name, have no
    // explanation and leave both buttons usable, so that an unfamiliar status does not lock the
    // user out.
    const struct {
        int raw;
        const char *name;
        bool explained;
        LoginItems::DotColor dot;
        bool registerOn, unregisterOn;
    } cases[] = {
        {0, ".notRegistered", true, LoginItems::DotColor::secondary, true, false},
        {1, ".enabled", true, LoginItems::DotColor::green, false, true},
        {2, ".requiresApproval", true, LoginItems::DotColor::orange, true, true},
        {3, ".notFound", true, LoginItems::DotColor::red, true, true},
        {7, "unknown (7)", false, LoginItems::DotColor::secondary, true, true},
        {-2, "unknown (-2)", false, LoginItems::DotColor::secondary, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LoginItems::statusName(c.raw), QString::fromLatin1(c.name));
        EXPECT_EQ(LoginItems::statusExplanation(c.raw).has_value(), c.explained) << c.raw;
        EXPECT_EQ(LoginItems::dotColor(c.raw), c.dot) << c.raw;
        EXPECT_EQ(LoginItems::registerEnabled(c.raw), c.registerOn) << c.raw;
        EXPECT_EQ(LoginItems::unregisterEnabled(c.raw), c.unregisterOn) << c.raw;
    }
    EXPECT_EQ(LoginItems::statusExplanation(0),
              QStringLiteral("Not registered. This is also where you land after unregister()."));
    // The character 2014 is the em dash, which the explanation has to contain.
    EXPECT_TRUE(LoginItems::statusExplanation(2)->contains(QChar(0x2014)));
    EXPECT_TRUE(LoginItems::statusExplanation(3)->contains(QStringLiteral("can't")));
    // Ties the enum to the raw numbers of the table above, where 1 is enabled and 0 not
    // registered.
    EXPECT_EQ(LoginItems::rawValue(LoginItem::Status::enabled), 1);
    EXPECT_EQ(LoginItems::rawValue(LoginItem::Status::notRegistered), 0);
}

TEST(LoginItems, ApplicationsPrefixIsLiteral) {
    EXPECT_TRUE(LoginItems::isInApplications(QStringLiteral("/Applications/Kestrune")));
    // The prefix ends in a slash and is matched with case. That rules out a folder whose name
    // merely begins the same, the bare folder itself and the lower-case spelling.
    EXPECT_FALSE(LoginItems::isInApplications(QStringLiteral("/ApplicationsOld/Kestrune")));
    EXPECT_FALSE(LoginItems::isInApplications(QStringLiteral("/Applications")));
    EXPECT_FALSE(LoginItems::isInApplications(QStringLiteral("/applications/Kestrune")));
    EXPECT_FALSE(LoginItems::isInApplications(QStringLiteral("/home/me/build/kestrune")));
}

class LoginItemViews : public TempHomeTest {
protected:
    // Shared with the widget under test, so a test can change the status behind the widget's back.
    std::shared_ptr<FakeLoginItem> item = std::make_shared<FakeLoginItem>();
    QStringList logged;
    // Collects each message in order. It captures the fixture, which outlives the widgets because
    // they are local to the test bodies.
    LoginItemPanel::OnLog onLog = [this](const QString &line) { logged << line; };

    // Finds a button by its visible text, so rewording a label breaks the tests that look for it.
    static QPushButton *button(QWidget &view, const QString &text) {
        return WidgetTree::findWithText<QPushButton>(&view, text);
    }
};

TEST_F(LoginItemViews, PanelRegistersAndReportsOutcome) {
    LoginItemPanel panel(item, onLog);
    panel.show();
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("statusName"))->text(),
              QStringLiteral(".notRegistered"));
    EXPECT_TRUE(WidgetTree::showsTextContaining(&panel, QStringLiteral("This is also where you land")));
    EXPECT_TRUE(button(panel, QStringLiteral("Register"))->isEnabled());
    EXPECT_FALSE(button(panel, QStringLiteral("Unregister"))->isEnabled());
    // The panel polls the status while it is visible; the end of this test checks that hiding it
    // stops the polling.
    EXPECT_TRUE(panel.polling());
    EXPECT_TRUE(panel.findChild<QWidget *>(QStringLiteral("notInApplications"))->isVisibleTo(&panel))
        << "nothing runs from /Applications/ here";

    QTest::mouseClick(button(panel, QStringLiteral("Register")), Qt::LeftButton);
    // This text says only that the call came back without an error. The status label is checked
    // separately, since it comes from the item.
    EXPECT_EQ(panel.lastAction(), QStringLiteral("register() returned without throwing."));
    EXPECT_FALSE(panel.lastError().has_value());
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("statusName"))->text(), QStringLiteral(".enabled"));
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("statusDot"))->property("dotColor").value<QColor>(),
              LoginItems::color(LoginItems::DotColor::green, QColor()));
    EXPECT_FALSE(button(panel, QStringLiteral("Register"))->isEnabled());
    EXPECT_EQ(logged, QStringList{QStringLiteral("Login item register succeeded.")});
    KitGrab::save(panel, "login-item-panel");

    // From here on the fake refuses changes, so the click below takes the failure path.
    item->setFailure(QStringLiteral("Could not remove the autostart entry"));
    QTest::mouseClick(button(panel, QStringLiteral("Unregister")), Qt::LeftButton);
    EXPECT_EQ(panel.lastError(), QStringLiteral("unregister() failed: Could not remove the autostart entry"));
    EXPECT_FALSE(panel.lastAction().has_value()) << "a failure clears the earlier success";
    EXPECT_TRUE(WidgetTree::showsTextContaining(&panel, QStringLiteral("unregister() failed")));
    // Stops the test here if the second message is missing, as the lines below index into the
    // list.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("Login item unregister failed: ")));
    EXPECT_TRUE(logged[1].contains(QStringLiteral("Could not remove the autostart entry")));

    // A change made elsewhere shows at the next read.
    item->setStatus(LoginItem::Status::requiresApproval);
    // Called directly so that the test need not wait for the next poll.
    panel.refreshStatus();
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("statusName"))->text(),
              QStringLiteral(".requiresApproval"));
    // An item awaiting approval can be registered again or removed, so both buttons are on, as in
    // the status table.
    EXPECT_TRUE(button(panel, QStringLiteral("Register"))->isEnabled());
    EXPECT_TRUE(button(panel, QStringLiteral("Unregister"))->isEnabled());
    EXPECT_TRUE(panel.lastError().has_value()) << "a refresh keeps the last outcome";

    panel.hide();
    EXPECT_FALSE(panel.polling());
}

TEST_F(LoginItemViews, PanelOpensTheAutostartFolder) {
    // Records the folders it is asked to show, so no file manager opens during the test.
    auto revealer = std::make_shared<FakeFileRevealer>();
    // The log callback is left out here; the panel works without one.
    LoginItemPanel panel(item);
    panel.setRevealer(revealer);
    panel.show();
    QTest::mouseClick(button(panel, QStringLiteral("Open Login Items in System Settings\u2026")),
                      Qt::LeftButton);
    // Whatever the label says, the button leads to the user's autostart folder.
    EXPECT_EQ(revealer->shownFolders(), QStringList{XdgAutostartLoginItem::userAutostartFolder()});
}

TEST_F(LoginItemViews, ToggleShowsTheStatusReadBack) {
    LoginItemToggle toggle(QStringLiteral("Open at login"), item, onLog);
    toggle.show();
    QCheckBox *box = toggle.toggle();
    EXPECT_FALSE(box->isChecked());
    // The row asking for approval stays hidden until the status calls for it.
    EXPECT_FALSE(toggle.findChild<QWidget *>(QStringLiteral("approvalRow"))->isVisibleTo(&toggle));

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    // One click must lead to exactly one registration; a second call would mean that updating the
    // box had set off the action again.
    EXPECT_EQ(item->turnOnCalls(), 1);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Login item registered.")});

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(logged.last(), QStringLiteral("Login item unregistered."));

    // The user switched it off elsewhere: the switch reads off and says so.
    item->setStatus(LoginItem::Status::requiresApproval);
    // Set up now for the key press further down: the refresh only reads the status and is not
    // affected.
    item->setFailure(QStringLiteral("switched off by the user"));
    toggle.refreshStatus();
    // Awaiting approval counts as off, because the app would not start at login.
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(toggle.findChild<QWidget *>(QStringLiteral("approvalRow"))->isVisibleTo(&toggle));
    EXPECT_TRUE(WidgetTree::showsTextContaining(&toggle, QStringLiteral("Turned off in System Settings.")));
    // The box is off, so the space key asks to switch it on. The fake refuses, and the box must go
    // back to the real status instead of staying checked.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked()) << "a failed switch-on returns to off";
    EXPECT_EQ(toggle.errorText(), QStringLiteral("switched off by the user"));
    EXPECT_TRUE(logged.last().startsWith(QStringLiteral("Login item register failed: ")));
    KitGrab::save(toggle, "login-item-toggle");
}

TEST_F(LoginItemViews, RealAutostartEntryUnderThePrivateHome) {
    // The entry goes into the private home, so the user's own autostart folder is left alone. The
    // callback supplies a fixed program path, which keeps the test independent of where its own
    // binary lies.
    auto real = std::make_shared<XdgAutostartLoginItem>(home.filePath(QStringLiteral(".config/autostart")),
                                                        [] { return QStringLiteral("/usr/bin/kestrune"); });
    LoginItemToggle toggle(QStringLiteral("Open at login"), real);
    toggle.show();
    QTest::mouseClick(toggle.toggle(), Qt::LeftButton);
    EXPECT_TRUE(toggle.toggle()->isChecked());
    // The checked box alone would not prove much here; the entry must also exist as a file.
    EXPECT_TRUE(QFile::exists(real->entryPath()));
    QTest::mouseClick(toggle.toggle(), Qt::LeftButton);
    // The box shows the status read back, so it turns off only once the item no longer reports
    // itself as enabled.
    EXPECT_FALSE(toggle.toggle()->isChecked());
}
