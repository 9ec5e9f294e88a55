/*
 * Drives the widgets that show and change this computer's role with real mouse and key events,
 * then reads back what they show. The fixture puts settings and a role store over one in-memory
 * storage, and show() builds a RoleChange and the section on top of them. A press on the button
 * leads to a sheet, an alert or nothing, depending on the fake authorizer's answer or a busy host,
 * which a test sets before pressing. Outcomes are read from the widgets, the host's recorded calls
 * and the stored role. The last test needs no fixture and builds the root widgets straight from
 * launch states.
 */
#include "FakeRoleHost.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/RoleChange.h"
#include "RemoteStation/StationRoleStore.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"
#include "UI/Placeholder/PlaceholderView.h"
#include "UI/Role/ChangeRoleSection.h"
#include "UI/Role/MainWindowRoot.h"
#include "UI/Role/PanelRoot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RoleViews : public TempHomeTest {
protected:
    void SetUp() override {
        storage = std::make_shared<MemoryDefaultsStorage>();
        defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
        labels = std::make_unique<SlotLabels>(defaults);
        settings = std::make_unique<ArchiveSettings>(defaults, nullptr, labels.get());
        // Built on the same storage object as the defaults, so a test can read through `defaults`
        // what a confirmed change stored.
        store = std::make_unique<StationRoleStore>(defaults, storage);
        authorizer = std::make_shared<FakeAdminAuthorizer>();
    }

    // Meant to be called once per test: a second call would replace `change` while the old
    // section, built on it, still exists.
    void show(StationRole current) {
        change = std::make_unique<RoleChange>(current, host, settings.get(), *store, authorizer);
        section = std::make_unique<ChangeRoleSection>(*change);
        section->resize(520, 120);
        section->show();
    }

    // Presses "Change Role…" and waits, bounded, for the administrator check to end.
    void pressChangeRole() {
        QTest::mouseClick(section->changeButton(), Qt::LeftButton);
        // Spins the event loop until the check ends, so 60 s is only the upper bound. On a timeout
        // the macro returns from this helper alone, and the calling test runs on.
        QTRY_VERIFY_WITH_TIMEOUT(!change->isCheckingAdministrator(), 60000);
        // Delivers what was queued as the check ended, so that a sheet or alert opened from a
        // posted event exists before the caller looks for it.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<StationRoleStore> store;
    std::shared_ptr<FakeAdminAuthorizer> authorizer;
    FakeRoleHost host;
    // Declaration order matters: members are destroyed in reverse, so the section goes before the
    // change it was built on, and the change before the host, store and settings handed to it.
    std::unique_ptr<RoleChange> change;
    std::unique_ptr<ChangeRoleSection> section;
};

TEST_F(RoleViews, sectionShowsTheCurrentRole) {
    show(StationRole::remoteStation);
    EXPECT_EQ(section->title(), QStringLiteral("This Computer's Role"));
    EXPECT_EQ(section->roleName(), QStringLiteral("Remote Station"));
    EXPECT_EQ(section->roleDescription(), QStringLiteral("Sends its images to a Backup Station."));
    EXPECT_EQ(section->changeButton()->text(), QStringLiteral("Change Role…"));
    EXPECT_TRUE(section->changeButton()->isEnabled());
    // grab() renders into a pixmap, so this runs the painting too; the 520 by 120 size from show()
    // keeps the pixmap from being empty.
    EXPECT_FALSE(section->grab().isNull());
}

TEST_F(RoleViews, confirmedChangeThroughTheSheet) {
    authorizer->setAnswer(true);
    show(StationRole::remoteStation);
    pressChangeRole();
    ConfirmRoleSheet *sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Make this computer a Backup Station?"));
    // Compared with the change's own text: this checks that the sheet passes it on, not how it is
    // worded.
    EXPECT_EQ(sheet->text(), change->confirmationText(StationRole::backupStation));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->applyButton()->text(), QStringLiteral("Change to Backup Station"));

    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    // The local `sheet` pointer is not used after the click; the section is asked afresh until it
    // has let the sheet go.
    QTRY_VERIFY_WITH_TIMEOUT(section->sheet() == nullptr, 60000);
    // The whole list is compared, so a second relaunch or any other recorded call would fail here.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("relaunch")});
    EXPECT_EQ(defaults->stringForKey(StationRoles::defaultsKey), QStringLiteral("backupStation"));
}

TEST_F(RoleViews, escapeCancelsTheSheet) {
    authorizer->setAnswer(true);
    show(StationRole::backupStation);
    pressChangeRole();
    ConfirmRoleSheet *sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Make this computer a Remote Station?"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(section->sheet() == nullptr, 60000);
    EXPECT_FALSE(change->confirming());
    EXPECT_TRUE(host.calls.isEmpty());
    // Asks whether anything was stored, not which role, so writing the current role back would
    // fail too.
    EXPECT_FALSE(defaults->hasStoredValue(StationRoles::defaultsKey));
}

TEST_F(RoleViews, aCancelledAdministratorDialogShowsNothing) {
    authorizer->setAnswer(false);
    show(StationRole::backupStation);
    pressChangeRole();
    EXPECT_EQ(section->sheet(), nullptr);
    EXPECT_EQ(section->alert(), nullptr);
}

// No polkit agent: the check cannot run, and the alert says why instead of nothing happening.
TEST_F(RoleViews, anAdministratorCheckThatCannotRunSaysWhy) {
    authorizer->setCouldNotAsk(QStringLiteral("No polkit authentication agent is running."));
    show(StationRole::backupStation);
    pressChangeRole();
    QTRY_VERIFY_WITH_TIMEOUT(section->alert() != nullptr, 5000);
    EXPECT_EQ(section->sheet(), nullptr);
    EXPECT_EQ(section->alert()->text(), QStringLiteral("Can't change the role now"));
    // A fixed sentence followed by the reason given to the authorizer above.
    EXPECT_EQ(
        section->alert()->informativeText(),
        QStringLiteral("The administrator check could not run. No polkit authentication agent is running."));
    QTest::mouseClick(section->alert()->buttons().first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(section->alert() == nullptr, 5000);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_FALSE(defaults->hasStoredValue(StationRoles::defaultsKey));
}

TEST_F(RoleViews, aRefusalShowsTheAlertUntilOK) {
    host.backupBusy = true;
    show(StationRole::backupStation);
    // Clicked directly, without pressChangeRole(): a busy host is refused before any administrator
    // check, so the alert must be there as soon as the click returns.
    QTest::mouseClick(section->changeButton(), Qt::LeftButton);
    QMessageBox *alert = section->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Can't change the role now"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("A backup is running. Change the role when it has finished."));
    // Has to stop the test on failure, since first() below needs a non-empty list.
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(section->alert() == nullptr, 60000);
    // Closing the alert must also clear the refusal held by the change, not just hide the widget.
    EXPECT_FALSE(change->refusal());
    EXPECT_TRUE(authorizer->prompts().isEmpty());
}

TEST(RoleRoots, contentFollowsTheRoleOfThisProcess) {
    // Gives an empty name for content that is no placeholder, so a wrong widget fails the
    // comparison instead of crashing. The name is returned by value because the roots below are
    // temporaries.
    const auto nameOf = [](QWidget *content) {
        auto *placeholder = qobject_cast<PlaceholderView *>(content);
        return placeholder ? placeholder->viewName() : QString();
    };
    // The third value decides for a remote station: true gives RemoteStationFullView, false falls
    // back to the ContentView that a backup station and an unchosen role get.
    const AppRole::LaunchState remote{StationRole::remoteStation, false, true};
    const AppRole::LaunchState remoteWithoutModel{StationRole::remoteStation, false, false};
    const AppRole::LaunchState backup{StationRole::backupStation, false, false};
    const AppRole::LaunchState unchosen{};

    EXPECT_EQ(nameOf(MainWindowRoot(remote).content()), QStringLiteral("RemoteStationFullView"));
    EXPECT_EQ(nameOf(MainWindowRoot(remoteWithoutModel).content()), QStringLiteral("ContentView"));
    EXPECT_EQ(nameOf(MainWindowRoot(backup).content()), QStringLiteral("ContentView"));
    EXPECT_EQ(nameOf(MainWindowRoot(unchosen).content()), QStringLiteral("ContentView"));

    EXPECT_EQ(nameOf(PanelRoot(remote, true).content()), QStringLiteral("RemoteStationPanelView"));
    EXPECT_EQ(nameOf(PanelRoot(backup, true).content()), QStringLiteral("StatusPanel"));
    // For a backup station the second argument picks the view: true gave StatusPanel above, false
    // gives PopOutStatusView.
    EXPECT_EQ(nameOf(PanelRoot(backup, false).content()), QStringLiteral("PopOutStatusView"));
    EXPECT_EQ(PanelRoot(backup, true).sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // Later subsystems hand in their own views.
    bool inPanelSeen = false;
    // The flag starts false and the panel is built with true, so it can only turn true if the
    // factory runs during construction and receives the panel's own argument.
    PanelRoot custom(remote, true, {nullptr, [&inPanelSeen](bool inPanel, QWidget *parent) -> QWidget * {
                                        inPanelSeen = inPanel;
                                        return new QLabel(QStringLiteral("panel"), parent);
                                    }});
    EXPECT_TRUE(inPanelSeen);
    EXPECT_EQ(qobject_cast<QLabel *>(custom.content())->text(), QStringLiteral("panel"));
}

} // namespace
