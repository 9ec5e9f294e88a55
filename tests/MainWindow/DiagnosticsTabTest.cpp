// The test-mode tab over a live model: per-slot lines from the folder monitor, the browser's
// stations and events, and the Knock and Test Login results.
#include "WindowFixture.h"

#include "Platform/FakeServiceBrowser.h"
#include "SSH/ThisComputersHostKeys.h"
#include "UI/Common/PillTabs.h"
#include "UI/MainWindow/DiagnosticsTabView.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Tests call build() first, then change slots through the live model, so they exercise a tab that
// has to follow its model and not only one filled at the start.
class DiagnosticsTabTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        preset.insert(QStringLiteral("showDiagnostics"), true);
        // The empty path leaves source 1 without a folder, which the first test reads as “(no
        // folder)”; sources 2 and 3 are left for the tests to fill.
        presetSlots(makeFolder(QStringLiteral("Archive")), QString());
    }
    // Opens the tab, lets pending events run, then hands out the view. The result is null if the
    // content is some other view, hence the ASSERT_NE after most calls. Call it again after
    // switching tabs instead of keeping the earlier pointer.
    DiagnosticsTabView *diagnostics() {
        content()->setTab(ContentView::Tab::diagnostics);
        settle();
        return qobject_cast<DiagnosticsTabView *>(content()->tabContent());
    }
    // Writes to the live settings, so build() must have run. The slot gets no path of its own; the
    // remote folder is part of the SSH target.
    void setSSHSource(const SlotID &id) {
        FolderSlot ssh;
        ssh.kind = FolderSlot::Kind::ssh;
        ssh.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio.example"), std::nullopt,
                            QStringLiteral("Studio"), QStringLiteral("/Users/me/Capture")};
        model->settings().setSlot(ssh, id);
    }
    // Finds a slot's row by its object name, the prefix plus the raw slot id, and gives null when
    // there is none. Tests look the row up afresh after a change, so they do not depend on the
    // same widget surviving the update.
    QWidget *entry(DiagnosticsTabView *tab, const SlotID &id) {
        return tab->findChild<QWidget *>(QStringLiteral("diagnostics:") + id.raw);
    }
};

TEST_F(DiagnosticsTabTest, showsWhatTheMonitorAndTheBrowserKnow) {
    build();
    ASSERT_EQ(content()->tabBar()->pills().size(), 3) << "test mode is on from the first frame";
    FolderSlot share;
    share.path = makeFolder(QStringLiteral("mnt/photos"));
    share.shareURL = QStringLiteral("smb://192.168.1.20/photos");
    model->settings().setSlot(share, SlotID::source2());
    // A copy of the first share, so path and kind are equal and only the address differs. A plain
    // IP address can't be matched to a discovered name and reads “n/a”; a _smb._tcp.local name
    // can, and reads “NOT listed” until the browser reports it.
    FolderSlot bonjour = share;
    bonjour.shareURL = QStringLiteral("smb://Studio%202._smb._tcp.local/photos");
    model->settings().setSlot(bonjour, SlotID::source3());

    DiagnosticsTabView *tab = diagnostics();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->foldersBox()->title(), QStringLiteral("Folders"));
    EXPECT_EQ(tab->stationsBox()->title(),
              QStringLiteral("File-sharing computers on the network (Avahi _smb._tcp) — 0"));
    EXPECT_EQ(tab->eventsBox()->title(), QStringLiteral("Comings and goings"));
    EXPECT_TRUE(WidgetTree::findText(
                    tab->stationsBox(),
                    QStringLiteral("Not browsing yet — waiting for network discovery (Avahi) to answer"))
                    .widget);
    EXPECT_TRUE(WidgetTree::findText(tab->eventsBox(), QStringLiteral("None yet.")).widget);

    // A slot without a folder: "(no folder)" and no buttons.
    QWidget *source1 = entry(tab, SlotID::source1());
    ASSERT_NE(source1, nullptr);
    EXPECT_TRUE(WidgetTree::findText(source1, QStringLiteral("(no folder)")).widget);
    EXPECT_TRUE(source1->findChildren<QPushButton *>().isEmpty());
    EXPECT_TRUE(WidgetTree::findText(source1, QStringLiteral("Main Images")).widget);

    QWidget *address = entry(tab, SlotID::source2());
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(
        WidgetTree::findText(address, QStringLiteral("smb://192.168.1.20/photos  ·  network discovery: n/a "
                                                     "(address, not a network discovery name)"))
            .widget);
    EXPECT_TRUE(WidgetTree::findWithText<QPushButton>(address, QStringLiteral("Knock")));
    EXPECT_TRUE(WidgetTree::findWithText<QPushButton>(address, QStringLiteral("Mount Now")));
    // Test Login belongs to SSH sources; a share offers Knock and Mount Now instead.
    EXPECT_FALSE(WidgetTree::findWithText<QPushButton>(address, QStringLiteral("Test Login")));
    EXPECT_TRUE(
        WidgetTree::findText(
            entry(tab, SlotID::source3()),
            QStringLiteral("smb://Studio%202._smb._tcp.local/photos  ·  network discovery: NOT listed"))
            .widget);

    // The browser lists the station: the same line reads "listed" without any action, the station's
    // row is semibold (its name is in use), and its coming is an event.
    model->monitor().stations().resultsChanged(
        {FoundService{QStringLiteral("Studio 2"), QStringLiteral("_smb._tcp"), QStringLiteral("local.")},
         FoundService{QStringLiteral("Kitchen"), QStringLiteral("_smb._tcp"), QStringLiteral("local.")}});
    settle();
    EXPECT_TRUE(WidgetTree::findText(
                    entry(tab, SlotID::source3()),
                    QStringLiteral("smb://Studio%202._smb._tcp.local/photos  ·  network discovery: listed"))
                    .widget);
    EXPECT_EQ(tab->stationsBox()->title(),
              QStringLiteral("File-sharing computers on the network (Avahi _smb._tcp) — 2"));
    // The row's object name carries the station name in lower case, while the label inside keeps
    // “Studio 2” as announced.
    auto *studio = tab->stationsBox()->findChild<QWidget *>(QStringLiteral("station:studio 2"));
    ASSERT_NE(studio, nullptr);
    auto *name = studio->findChild<QLabel *>(QStringLiteral("stationName"));
    EXPECT_EQ(name->text(), QStringLiteral("Studio 2"));
    // Source 3's address holds “Studio%202”, which decodes to “Studio 2” (%20 is the space, the
    // last 2 belongs to the name), so this station counts as in use. No slot names Kitchen, so its
    // flag stays false.
    EXPECT_TRUE(name->property("inUse").toBool());
    auto *kitchen = tab->stationsBox()->findChild<QWidget *>(QStringLiteral("station:kitchen"));
    ASSERT_NE(kitchen, nullptr);
    EXPECT_FALSE(kitchen->findChild<QLabel *>(QStringLiteral("stationName"))->property("inUse").toBool());
    QStringList events;
    for (auto *label : tab->eventsBox()->findChildren<QLabel *>(QStringLiteral("eventText")))
        events << label->text();
    // Both stations arrive in one call, so the order of their lines is not part of the check.
    // Comparing the whole sorted list still catches a missing, doubled or extra event.
    events.sort();
    EXPECT_EQ(events, (QStringList{QStringLiteral("Kitchen appeared"), QStringLiteral("Studio 2 appeared")}));

    // Mount failures and a mount in progress.
    model->monitor().mountFailed(SlotID::source2(), QStringLiteral("no route"));
    settle();
    // Only part of the line is compared, because the count stands among other text about the slot.
    // One mountFailed() call must give exactly one failure.
    EXPECT_TRUE(
        WidgetTree::showsTextContaining(entry(tab, SlotID::source2()), QStringLiteral("mount failures: 1")));
    grab(QStringLiteral("diagnostics-folders"));
}

// The fingerprints a person compares when another computer meets this one for the first time.
TEST_F(DiagnosticsTabTest, showsThisComputersSSHHostKeyFingerprints) {
    build();
    DiagnosticsTabView *tab = diagnostics();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->hostKeysBox()->title(), QStringLiteral("This computer’s SSH host keys"));
    // Reads the keys of the machine the test runs on, so the expectation follows that machine:
    // with no keys the box must say so, otherwise each key must appear as text() words it.
    const QList<ThisComputersHostKeys::Key> keys = ThisComputersHostKeys::read();
    if (keys.isEmpty()) {
        EXPECT_TRUE(WidgetTree::findText(
                        tab->hostKeysBox(),
                        QStringLiteral("none in /etc/ssh — this computer's SSH server is not installed"))
                        .widget);
    }
    for (const ThisComputersHostKeys::Key &key : keys) {
        EXPECT_TRUE(key.fingerprint.startsWith(QStringLiteral("SHA256:")));
        EXPECT_TRUE(WidgetTree::findText(tab->hostKeysBox(), ThisComputersHostKeys::text(key)).widget)
            << key.path.toStdString();
    }
}

TEST_F(DiagnosticsTabTest, notBrowsingNamesWhyDiscoveryIsNotListing) {
    build();
    DiagnosticsTabView *tab = diagnostics();
    ASSERT_NE(tab, nullptr);
    // The cast reaches the fake behind the platform's browser interface. The tab is already open
    // when the fake fails, so the reason has to appear by an update, not by building the tab
    // again.
    auto services = std::dynamic_pointer_cast<FakeServiceBrowser>(platform.serviceBrowser);
    ASSERT_TRUE(services);
    services->failForWantOfDaemon(QStringLiteral("Daemon not running"));
    settle();
    EXPECT_TRUE(WidgetTree::findText(tab->stationsBox(),
                                     QStringLiteral("Not browsing yet — network discovery (Avahi) isn't "
                                                    "running on this computer"))
                    .widget)
        << WidgetTree::toString(tab->stationsBox()).toStdString();
}

TEST_F(DiagnosticsTabTest, knockAndTestLoginShareOneResultLine) {
    build();
    FolderSlot share;
    share.path = makeFolder(QStringLiteral("mnt/photos"));
    share.shareURL = QStringLiteral("smb://192.168.1.20/photos");
    model->settings().setSlot(share, SlotID::source2());
    setSSHSource(SlotID::source3());
    DiagnosticsTabView *tab = diagnostics();

    QTest::mouseClick(
        WidgetTree::findWithText<QPushButton>(entry(tab, SlotID::source2()), QStringLiteral("Knock")),
        Qt::LeftButton);
    // Checked straight after the click, with no settle between: the click is delivered
    // synchronously, so the handler must have set the text by now. Running the event loop first
    // could let the final answer replace it.
    EXPECT_EQ(tab->knockResults().value(SlotID::source2()), QStringLiteral("knocking…"));
    ASSERT_TRUE(waitUntil(
        [&] { return tab->knockResults().value(SlotID::source2()) != QStringLiteral("knocking…"); }));
    settle();
    const QString knock = tab->knockResults().value(SlotID::source2());
    // Whether that address answers depends on the network around the test, so each of the three
    // outcomes is accepted and only the wording is checked.
    EXPECT_TRUE(knock.startsWith(QStringLiteral("no answer after ")) ||
                knock.startsWith(QStringLiteral("couldn't ask")) ||
                knock.startsWith(QStringLiteral("answered in ")))
        << knock.toStdString();
    EXPECT_TRUE(
        WidgetTree::findText(entry(tab, SlotID::source2()), QStringLiteral("knock: ") + knock).widget);

    // The login result lands in the same map as a knock, keyed by slot, and is shown behind the
    // same “knock: ” prefix.
    QPushButton *login =
        WidgetTree::findWithText<QPushButton>(entry(tab, SlotID::source3()), QStringLiteral("Test Login"));
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(tab->knockResults().value(SlotID::source3()), QStringLiteral("logging in…"));
    ASSERT_TRUE(waitUntil(
        [&] { return tab->knockResults().value(SlotID::source3()) != QStringLiteral("logging in…"); }));
    settle();
    const QString result = tab->knockResults().value(SlotID::source3());
    // The time taken varies, so only the words around the number are compared.
    EXPECT_TRUE(result.startsWith(QStringLiteral("login works (")) && result.endsWith(QStringLiteral(" ms)")))
        << result.toStdString();
    EXPECT_TRUE(
        WidgetTree::findText(entry(tab, SlotID::source3()), QStringLiteral("knock: ") + result).widget);

    // Leaving the tab and coming back clears every result.
    content()->setTab(ContentView::Tab::main);
    // The view is fetched anew, since the old pointer may not outlive the change of tab.
    EXPECT_TRUE(diagnostics()->knockResults().isEmpty());
}

} // namespace

// A login refused because the station's host key changed is the source's status, never a result
// printed under "available"; a login that works again ends it.
TEST_F(DiagnosticsTabTest, ChangedHostKeyTestLoginShowsOnTheSourceNotUnderAvailable) {
    build();
    setSSHSource(SlotID::source3());
    DiagnosticsTabView *tab = diagnostics();
    // Taken from the result type itself, so the checks follow its wording.
    const QString refusal = SSHStation::LoginResult::hostKeyChanged().message();
    // A failed ASSERT inside this lambda returns from the lambda only; the test goes on with the
    // checks after the call.
    auto testLogin = [&] {
        QPushButton *login = WidgetTree::findWithText<QPushButton>(entry(tab, SlotID::source3()),
                                                                   QStringLiteral("Test Login"));
        ASSERT_NE(login, nullptr);
        QTest::mouseClick(login, Qt::LeftButton);
        // A slot with no entry gives an empty string, which ends the wait too. That matters for a
        // refused login, which leaves its message in the status and not among the results.
        ASSERT_TRUE(waitUntil(
            [&] { return tab->knockResults().value(SlotID::source3()) != QStringLiteral("logging in…"); }));
        settle();
    };
    // A row without the label gives an empty string, so a missing status shows as a failed
    // comparison with the refusal and not as a null dereference.
    auto statusWord = [&] {
        const auto *word = entry(tab, SlotID::source3())->findChild<QLabel *>(QStringLiteral("statusWord"));
        return word ? word->text() : QString();
    };

    sshLoginResult = SSHStation::LoginResult::hostKeyChanged();
    testLogin();
    EXPECT_EQ(statusWord(), refusal);
    // The monitor must hold the same refusal the row shows, so the label is not merely painted by
    // the tab.
    EXPECT_EQ(model->monitor().statusOf(SlotID::source3()), FolderMonitor::Status::unavailable(refusal));

    // Same tab, same source: the successful login alone has to clear the refusal, in the row and
    // in the monitor.
    sshLoginResult = SSHStation::LoginResult::ok();
    testLogin();
    EXPECT_NE(statusWord(), refusal);
    EXPECT_FALSE(model->monitor().sshRefusal(SlotID::source3()));
}

TEST_F(DiagnosticsTabTest, aLongStatusWrapsAndKeepsMountNowInside) {
    build();
    FolderSlot share;
    share.path = makeFolder(QStringLiteral("mnt/photos"));
    share.shareURL = QStringLiteral("smb://192.168.1.20/photos");
    model->settings().setSlot(share, SlotID::source1());
    // Narrow on purpose and set before the tab opens: in a wide window the long status might fit
    // on one line and never need to wrap.
    window->resize(700, 600);
    DiagnosticsTabView *tab = diagnostics();
    ASSERT_NE(tab, nullptr);
    // Sets the status directly, so no mount has to fail to produce the long text.
    model->monitor().setStatus(
        SlotID::source1(),
        FolderMonitor::Status::unavailable(QStringLiteral(
            "share not mounted — login refused — the share no longer accepts the login kept in the "
            "keyring; give the new one with Change… ▾ Computer on Network…")));
    settle();
    // The variable hides the fixture's entry() from its own declaration on, so the lookup is
    // written out here.
    QWidget *entry = tab->findChild<QWidget *>(QStringLiteral("diagnostics:") + SlotID::source1().raw);
    ASSERT_NE(entry, nullptr);
    QPushButton *mount = nullptr;
    for (QPushButton *button : entry->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Mount Now"))
            mount = button;
    }
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(mount->isVisible());
    // The button's position is relative to its own parent, so mapTo() converts it to the row's
    // coordinates. QRect::right() is left + width - 1: a button at x 600, 90 wide, ends at 689 and
    // fits a row 690 wide.
    const QRect inEntry(mount->mapTo(entry, QPoint(0, 0)), mount->size());
    EXPECT_LE(inEntry.right(), entry->width()) << "Mount Now ends inside the entry";
    EXPECT_LE(entry->width(), tab->width()) << "the entry stays inside the tab";
    // Being inside the row is not enough, as a layout could get there by squeezing the button and
    // cutting its text.
    EXPECT_GE(mount->width(), mount->sizeHint().width()) << "the button keeps its whole text";
    // Nothing in the tab (this computer's host keys with their long fingerprints among them) widens
    // it past the window.
    for (QGroupBox *box : tab->findChildren<QGroupBox *>())
        EXPECT_LE(box->minimumSizeHint().width(), tab->width()) << box->title().toStdString();
}
