/*
 * Drives the sheet that pairs a Remote Station with a Backup Station through its three steps (pick
 * a computer, log in, choose a folder) and checks what it shows, logs, stores and hands to the
 * engine. The base fixture puts scripted fakes under discovery and supplies the factory for the
 * folder browser, so a test publishes services, walks to the step it needs and then answers or
 * finishes things by hand. One derived fixture withholds the answer to a name lookup; two more log
 * in to a running sshd, the last of them with the real browser and send engine. Host-key and
 * name-in-use questions block whoever asks, so tests ask them on separate threads, which TearDown
 * joins before the sheet is destroyed.
 */
#include "LabelLines.h"
#include "RemoteWindowFixture.h"

#include "../RemoteStation/BackupStationAccount.h"
#include "ChildTestRun.h"
#include "EventLoopWait.h"
#include "HostKeyBoxCase.h"
#include "RealFingerprints.h"
#include "SshServer.h"
#include "TestFiles.h"
#include "WholeText.h"

#include "Copy/ArchiveDestinationDisk.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHProcess.h"
#include "SSH/StationLogin.h"
#include "Settings/HostIdentity.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationAddresses.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/Symbols.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/RemoteStation/SendToCard.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/RemoteFolderBrowser.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <netdb.h>

namespace {

using Step = RemoteStationPairSheetModel::Step;
using TrevantaKit::SFTPSession;

// The sheet over a scripted discovery and a recording engine; its folder browser is made by the
// test.
class PairSheet : public RemoteWindowFixture {
protected:
    // Fills in the services that open() later hands to the sheet's constructor. A derived fixture
    // or a test that wants other services changes them after this has run and before it calls
    // open().
    void SetUp() override {
        RemoteWindowFixture::SetUp();
        build();
        // Each sheet gets a discovery of its own over the same fakes, so publish() also works for
        // a second sheet opened later in one test.
        services.makeDiscovery = [this] {
            return std::make_unique<TrevantaKit::ServerDiscovery>(browser, probe, resolver);
        };
        // A browser that logs in nowhere unless a test gives it a server.
        services.pairing.makeBrowser = [this](const SSHTarget &target, const QString &password,
                                              SFTPSession::HostKeyConfirmation confirm) {
            // The target is recorded as the sheet passed it, before the host is replaced below.
            // That is why tests can expect "backup.local" here although the login goes to this
            // computer.
            browserTargets << target;
            browserPasswords << password;
            lastConfirm = confirm;
            SSHTarget where = target;
            // Only ever this computer: the test's server, or a closed port.
            where.host = QStringLiteral("127.0.0.1");
            if (serverPort) {
                where.user = serverUser;
                where.port = serverPort;
            } else {
                where.port = 1;
            }
            // The typed password is recorded above but not passed on. Against a test's server the
            // login therefore has to succeed by key, and without a server it fails at the closed
            // port.
            auto made = std::make_unique<RemoteFolderBrowserModel>(where, std::nullopt);
            made->setHostKeyConfirmation(confirm);
            return made;
        };
        // Takes the place of reading receive.json: it counts the lookups and returns the folder
        // the test chose, or nothing when receiveDestination is unset. A test that wants a folder
        // found sets it before the login starts.
        services.pairing.backupFolderOn = [this](TrevantaKit::TransferSession &) {
            ++lookups;
            return receiveDestination;
        };
    }
    // Each join returns once the question asked on that thread has been answered. Joining comes
    // first because destroying a std::thread that is still joinable ends the program, and the
    // sheet goes before the base fixture clears up because it was built on the fixture's model.
    void TearDown() override {
        for (std::thread &asker : askers)
            asker.join();
        sheet.reset();
        RemoteWindowFixture::TearDown();
    }
    // Lists a service under this name and waits until discovery has resolved its host name. It
    // needs an open sheet, since it reads the sheet's own discovery. Publishing a name again gives
    // it the new address but no second entry.
    void publish(const QString &name, const QString &host, quint16 port) {
        resolver->script(name, ResolvedService{host, QString(), port});
        if (!published.contains(name))
            published << name;
        // The fake browser takes the complete list each time, so the names published earlier have
        // to be sent along or they would leave the sheet's list.
        QList<FoundService> list;
        for (const QString &n : published)
            list.append({n, "_ssh._tcp", "local."});
        browser.publish("_ssh._tcp", list);
        ASSERT_TRUE(waitUntil([&] {
            for (const auto &server : sheet->model().discovery().servers())
                if (server.id == name && server.hostname)
                    return true;
            return false;
        }));
    }
    // A test that opens a second sheet resets the first one beforehand. Otherwise the new sheet
    // would be constructed while the old one still exists, because the assignment destroys the old
    // one only afterwards.
    void open() {
        sheet = std::make_unique<RemoteStationPairSheet>(*model, services);
        sheet->show();
        settle();
    }
    // Finds the row by its first column, the service name. If no row has that name the selection
    // stays as it was, and if two had it the later one would win.
    void select(const QString &name) {
        QTreeWidget *list = sheet->serverList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                list->setCurrentItem(list->topLevelItem(i));
        settle(1);
    }
    // Replaces the field's text as a person would, so every edit reaches the sheet.
    void type(QLineEdit *field, const QString &text) {
        field->setFocus();
        // An empty field gets no Delete key, so a test that types into a fresh field causes only
        // the edits of its own text.
        if (!field->text().isEmpty()) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
        }
        QTest::keyClicks(field, text);
        settle(1);
    }
    // Step 1 and 2 filled in; Next pressed.
    void toFolderStep(const QString &password = QStringLiteral("pw")) {
        // Goes from a freshly opened sheet to the folder step. The station name is left as the
        // sheet filled it in, so tests that depend on it type it themselves. An ASSERT that fails
        // in here leaves only this helper, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        publish("Backup Mac", "backup.local", 22);
        select("Backup Mac");
        sheet->nextButton()->click();
        type(sheet->userField(), "ann");
        type(sheet->passwordField(), password);
        sheet->nextButton()->click();
        settle();
        ASSERT_EQ(sheet->model().step(), Step::folder);
    }
    // Asks the host-key question on a thread of its own, as a login does.
    void askHostKey(std::atomic<int> &answer,
                    const QString &fingerprint = QStringLiteral("SHA256:abcDEF123")) {
        // -1 stands for no answer yet, 1 for trust and 0 for refusal. The thread writes through a
        // reference, so the caller's variable has to live until the question is answered.
        answer = -1;
        // Taken from the browser made last, so a login must have started before this is called.
        // The copy keeps this question tied to that login even if a later one replaces
        // lastConfirm.
        SFTPSession::HostKeyConfirmation confirm = lastConfirm;
        // The confirmation returns only after the box is answered. Called on the test's own thread
        // it would stop the event loop that has to show the box and deliver the click.
        askers.emplace_back([confirm, &answer, fingerprint] {
            answer =
                confirm(SFTPSession::HostKeyPrompt{"backup.local", 22, "ssh-ed25519", fingerprint}) ? 1 : 0;
        });
    }
    // Closing hides the sheet but does not destroy it, so tests can still read its model and
    // labels afterwards.
    bool closed() const { return !sheet->isVisible(); }

    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    // The names published so far, each once and in order of first use. publish() sends all of them
    // every time.
    QStringList published;
    QList<SSHTarget> browserTargets;
    QStringList browserPasswords;
    SFTPSession::HostKeyConfirmation lastConfirm;
    // The backup folder that the scripted lookup reports. Unset means the other computer has none,
    // as when it has no receive.json.
    std::optional<QString> receiveDestination;
    // Counts the lookups of the backup folder. Atomic, so the count holds on whichever thread the
    // lookup runs.
    std::atomic<int> lookups{0};
    QString serverUser;
    std::optional<qint64> serverPort;
    std::vector<std::thread> askers;
    // Declared after the fakes that its discovery refers to, so it would be destroyed before them.
    std::unique_ptr<RemoteStationPairSheet> sheet;
};

// Follows the first step from an empty list to a picked computer, and into the login step. Next
// stays disabled until a row is selected, and Back and Send Here are hidden because there is
// nothing to go back to or send into yet.
TEST_F(PairSheet, StepOnePicksADiscoveredMac) {
    open();
    EXPECT_EQ(sheet->captionLabel()->text(), "Step 1 of 3 — which computer");
    EXPECT_EQ(sheet->steps()->currentWidget()->objectName(), "pickStep");
    EXPECT_EQ(sheet->size(), QSize(520, 470));
    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    EXPECT_EQ(sheet->emptyListLabel()->text(),
              QStringLiteral("Looking for computers with an SSH server on…") +
                  StationLogin::notListedAdvice());
    // Over the list, no line breaks inside one of the command's paths.
    for (const QString &line : LabelLines::brokenInsideAWord(sheet->emptyListLabel()))
        EXPECT_FALSE(line.endsWith(QLatin1Char('/'))) << "broken inside a path: " << line.toStdString();
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    EXPECT_FALSE(sheet->backButton()->isVisible());
    EXPECT_FALSE(sheet->sendHereButton()->isVisible());
    EXPECT_TRUE(sheet->model().discovery().isScanning());

    publish("Backup Mac", "backup.local", 22);
    publish("Edit Suite", "edit.local", 2222);
    EXPECT_FALSE(sheet->emptyListLabel()->isVisible());
    // Two services under different names give two rows, each counted once, although publish() sent
    // the first of them twice.
    ASSERT_EQ(sheet->serverList()->topLevelItemCount(), 2);
    EXPECT_EQ(sheet->serverList()->topLevelItem(0)->data(0, Qt::UserRole + 1).toString(), "server.rack");
    select("Backup Mac");
    EXPECT_TRUE(sheet->nextButton()->isEnabled());
    EXPECT_TRUE(sheet->nextButton()->isDefault());
    sheet->nextButton()->click();
    settle();
    EXPECT_EQ(sheet->model().step(), Step::login);
    EXPECT_EQ(sheet->captionLabel()->text(), "Step 2 of 3 — log in");
    EXPECT_EQ(sheet->loginTitle()->text(), "Log in to Backup Mac");
    EXPECT_EQ(sheet->userField()->placeholderText(), "account on Backup Mac");
    EXPECT_EQ(sheet->passwordField()->placeholderText(), "used once, never saved");
    EXPECT_EQ(sheet->userField()->text(), "") << "a first pairing starts with an empty user";
    EXPECT_EQ(sheet->stationNameField()->text(), "Studio Mac") << "the computer's name";
    // The login step keeps the size of the first step. Only the folder step is larger, at 760 by
    // 640.
    EXPECT_EQ(sheet->size(), QSize(520, 470));
}

// Without the discovery daemon the list says so instead of looking for ever; browsing starts again by
// itself, and a station published once the daemon runs is listed with its resolved address.
TEST_F(PairSheet, WithoutTheDiscoveryDaemonTheListSaysSoAndFindsAStationLater) {
    open();
    browser.failForWantOfDaemon("Daemon not running");
    ASSERT_TRUE(waitUntil([&] {
        return sheet->emptyListLabel()->text().startsWith(
            "Network discovery (Avahi) isn't running on this computer.");
    }));
    // And how to start it, as the README says.
    EXPECT_TRUE(sheet->emptyListLabel()->text().endsWith("\nsudo systemctl enable --now avahi-daemon"))
        << sheet->emptyListLabel()->text().toStdString();
    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    // Discovery keeps two browses open. Both have to be running again before the station is
    // published, so that finding it shows that browsing recovered without the sheet being
    // reopened.
    ASSERT_TRUE(waitUntil([&] {
        const auto browses = browser.liveBrowses();
        return browses.size() == 2 && browses[0]->isRunning() && browses[1]->isRunning();
    })) << "browsing starts again";
    publish("Backup Station kbackup", "kbackup.local", 2222);
    EXPECT_FALSE(sheet->emptyListLabel()->isVisible());
    ASSERT_EQ(sheet->serverList()->topLevelItemCount(), 1);
    const TrevantaKit::DiscoveredServer found = sheet->model().discovery().servers().first();
    EXPECT_EQ(found.connectHost(), "kbackup.local");
    EXPECT_EQ(found.connectPort(), 2222);
}

// After a name conflict two computers announce one name ("StudioA", and the other renamed "StudioA #2"):
// each row shows its host name, and the one this station is paired with is marked.
TEST_F(PairSheet, RowsShowTheirHostNamesAndThePairedOneIsMarked) {
    // The stored display name "StudioA" equals the first row's name, while the stored host belongs
    // to the second row. Matching by display name would mark the wrong row. The host also differs
    // from the announced one in letter case and by the dot at its end, which must not matter.
    model->updateSettings([](RemoteStationSettings &s) {
        s.backupStation = BackupStationTarget{
            QStringLiteral("ann"),     QStringLiteral("StudioA-2.local."),    std::nullopt,
            QStringLiteral("StudioA"), QStringLiteral("/srv/Backups/Studio"), QStringLiteral("Studio")};
    });
    open();
    publish("StudioA", "studioa.local", 22);
    publish("StudioA #2", "studioa-2.local", 22);
    QTreeWidget *list = sheet->serverList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The rows are kept by name, so the test does not depend on the order in which the list sorts
    // them.
    QHash<QString, QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        // Name, host name and mark; the liveness column follows the knocks.
        rows.insert(row->text(0), {row->text(0), row->text(1), row->text(3)});
    }
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_EQ(rows.value("StudioA"), (QStringList{"StudioA", "studioa.local", ""}));
    EXPECT_EQ(rows.value("StudioA #2"), (QStringList{"StudioA #2", "studioa-2.local", "paired"}));
    EXPECT_EQ(sheet->model().pairedServerID(), QStringLiteral("StudioA #2"));

    // Unpaired, no row is marked.
    model->updateSettings([](RemoteStationSettings &s) { s.backupStation.reset(); });
    // Publishing once more gives the sheet a fresh discovery update before the marks are read
    // again.
    publish("StudioA", "studioa.local", 22);
    settle();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_EQ(list->topLevelItem(i)->text(3), "") << i;
}

// Checks the rule for recognising the paired computer as a plain function, without a sheet. The
// service name and the stored display name are "Backup" in every case, so neither can decide the
// result; host name and port do.
TEST(PairSheetRules, ThePairedServerIsTheOneItsNameAndPortReach) {
    const auto server = [](std::optional<QString> hostname, std::optional<int> port) {
        TrevantaKit::DiscoveredServer made;
        made.id = QStringLiteral("Backup");
        made.hostname = std::move(hostname);
        made.port = port;
        return made;
    };
    const auto target = [](const QString &host, std::optional<qint64> port) {
        return BackupStationTarget{
            QStringLiteral("ann"),   host, port, QStringLiteral("Backup"), QStringLiteral("/b"),
            QStringLiteral("Studio")};
    };
    struct Case {
        const char *label;
        TrevantaKit::DiscoveredServer server;
        BackupStationTarget target;
        bool paired;
    };
    // A missing port counts as 22 on either side: a server at 22 matches a target without a port,
    // and a server without one matches a target at 22. A server at 2222 matches only when the
    // target says 2222 too. In the last case no host name has been resolved, so nothing matches,
    // even though the service name followed by ".local" would give the target's host.
    const QList<Case> cases{
        {"same name and port", server("backup.local", 22), target("backup.local", std::nullopt), true},
        {"letter case and the root's dot", server("Backup.local.", std::nullopt), target("backup.LOCAL", 22),
         true},
        {"another computer's name", server("backup-2.local", 22), target("backup.local", std::nullopt),
         false},
        {"another port", server("backup.local", 2222), target("backup.local", std::nullopt), false},
        {"the same other port", server("backup.local", 2222), target("backup.local", 2222), true},
        {"not resolved yet", server(std::nullopt, 22), target("Backup.local", std::nullopt), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteStationPairSheetModel::isPairedServer(c.server, c.target), c.paired) << c.label;
}

// User and station name are judged without the spaces around them, so "  \t" and " " count as
// empty while " ann " is accepted. The password is taken literally: two spaces are a valid
// password, and only an empty one holds Next back.
TEST_F(PairSheet, StepTwoNeedsAUserAPasswordAndAName) {
    open();
    publish("Backup Mac", "backup.local", 22);
    select("Backup Mac");
    sheet->nextButton()->click();
    settle();
    const struct {
        QString user;
        QString password;
        QString name;
        bool next;
    } cases[] = {
        {"", "pw", "Studio", false}, {"  \t", "pw", "Studio", false}, {"ann", "", "Studio", false},
        {"ann", "pw", " ", false},   {"ann", "  ", "Studio", true},   {" ann ", "pw", "Studio", true},
    };
    for (const auto &c : cases) {
        type(sheet->userField(), c.user);
        type(sheet->passwordField(), c.password);
        type(sheet->stationNameField(), c.name);
        EXPECT_EQ(sheet->nextButton()->isEnabled(), c.next)
            << c.user.toStdString() << "/" << c.name.toStdString();
    }
    // Return in the password field goes on only like Next.
    type(sheet->passwordField(), "");
    // The user and the name from the last case are still in their fields and valid, so the empty
    // password alone keeps the sheet on this step.
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    settle(1);
    EXPECT_EQ(sheet->model().step(), Step::login);

    type(sheet->passwordField(), "secret");
    sheet->backButton()->click();
    settle();
    EXPECT_EQ(sheet->model().step(), Step::pick);
    EXPECT_EQ(sheet->model().password(), "") << "Back forgets the password";
    // The selection survives Back, so the person can press Next at once without picking the
    // computer again.
    EXPECT_EQ(sheet->model().selection(), std::optional<QString>("Backup Mac")) << "the Mac stays selected";

    sheet->cancelButton()->click();
    settle();
    EXPECT_TRUE(closed());
    // The log line names the step by its caption. It is step 1 here because Back was pressed
    // before Cancel.
    EXPECT_TRUE(
        logs.messages("remote").contains("Send To setup cancelled at step Step 1 of 3 — which computer"));
    EXPECT_FALSE(sheet->model().discovery().isScanning()) << "discovery stops with the sheet";
}

// A name the Backup Station can't take is refused where it is typed, before the login: a hidden
// record's dot, and a length that would make the names the receive helper derives from it too long
// for a file name (counted in bytes, as the disk counts them).
TEST_F(PairSheet, AStationNameTheBackupStationCantTakeIsRefusedWhereItIsTyped) {
    open();
    publish("Backup Mac", "backup.local", 22);
    select("Backup Mac");
    sheet->nextButton()->click();
    settle();
    type(sheet->userField(), "ann");
    type(sheet->passwordField(), "pw");
    const QString tooLong = QStringLiteral("Can’t use it: the station name is too long (at most 200 bytes — "
                                           "fewer letters with accents or of other scripts).");
    // An empty problem means the name is accepted. The limit counts UTF-8 bytes: é takes two, so
    // 100 of them make 200 bytes and pass, while 101 make 202 and are refused. Spaces around the
    // name are left out first, so 200 letters followed by two spaces still pass, and "  .Studio"
    // is refused for its dot.
    const struct {
        QString name;
        QString problem;
    } cases[] = {
        {".Studio", "Can’t use it: the station name can't start with a dot."},
        {"  .Studio", "Can’t use it: the station name can't start with a dot."},
        {"..", "Can’t use it: the station name can't start with a dot."},
        {"Stu/dio", "Can’t use it: the station name can't contain /."},
        {QString(200, QLatin1Char('a')), QString()},
        {QString(200, QLatin1Char('a')) + QStringLiteral("  "), QString()},
        {QString(201, QLatin1Char('a')), tooLong},
        {QString(100, QChar(0x00E9)), QString()},
        {QString(101, QChar(0x00E9)), tooLong},
        {QStringLiteral("Studio.B"), QString()},
    };
    // As typed, letters beyond ASCII included.
    const auto enter = [&](const QString &name) {
        QLineEdit *field = sheet->stationNameField();
        field->setFocus();
        // Selecting and deleting first means each case starts from an empty field, whatever the
        // previous case left there.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        // Inserted as one edit, because simulated key clicks are meant for plain ASCII and would
        // not bring é into the field dependably.
        field->insert(name);
        settle(1);
    };
    for (const auto &c : cases) {
        // Some names are 200 characters long, so a failure is labelled with the first 20 and the
        // length, which is what tells the cases apart.
        SCOPED_TRACE(c.name.left(20).toStdString() + " (" + std::to_string(c.name.size()) + ")");
        enter(c.name);
        // The model holds the name exactly as typed, including spaces around it. They are set
        // aside only when the name is judged.
        EXPECT_EQ(sheet->model().stationName(), c.name);
        EXPECT_EQ(sheet->nextButton()->isEnabled(), c.problem.isEmpty());
        EXPECT_EQ(sheet->nameProblemLabel()->text(), c.problem);
        EXPECT_EQ(sheet->nameProblemLabel()->isVisibleTo(sheet.get()), !c.problem.isEmpty());
    }
    type(sheet->stationNameField(), ".Studio");
    // Return is a second way to go on besides the button. User and password are valid here, so the
    // refusal can only come from the name.
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    settle(1);
    EXPECT_EQ(sheet->model().step(), Step::login) << "no login with a name that can't be used";
}

// With a pairing stored, the login step starts from its user and station name, where a first
// pairing starts with an empty user and the computer's name. The password field stays empty
// because the password is not part of what is stored.
TEST_F(PairSheet, AnExistingPairingFillsInTheUserAndTheName) {
    pair();
    open();
    publish("Backup Mac", "backup.local", 22);
    select("Backup Mac");
    sheet->nextButton()->click();
    settle();
    EXPECT_EQ(sheet->userField()->text(), "ann");
    EXPECT_EQ(sheet->stationNameField()->text(), "Studio");
    EXPECT_EQ(sheet->passwordField()->text(), "");
}

// Follows one login through three host-key questions: accepted, refused, and still open when the
// sheet is cancelled. Between them they cover each way in which the blocked asker can be let go.
TEST_F(PairSheet, TheLoginOfStepThreeAsksAboutANewHostKeyFirst) {
    open();
    // The spaces around the password are there to show trimming: if any step removed them, the
    // recorded password would no longer equal "  pw ".
    ASSERT_NO_FATAL_FAILURE(toFolderStep("  pw "));
    EXPECT_EQ(sheet->size(), QSize(760, 640));
    EXPECT_EQ(sheet->captionLabel()->text(), "Step 3 of 3 — which folder");
    ASSERT_EQ(browserTargets.size(), 1);
    EXPECT_EQ(browserTargets[0].user, "ann");
    EXPECT_EQ(browserTargets[0].host, "backup.local");
    // The service was published at port 22, but the target carries no port, so a default port is
    // stored as absent and not as 22.
    EXPECT_EQ(browserTargets[0].port, std::nullopt) << "port 22 is the default";
    EXPECT_EQ(browserTargets[0].displayName, "Backup Mac");
    EXPECT_EQ(browserPasswords[0], "  pw ") << "the password goes as typed";
    EXPECT_TRUE(logs.messages("remote").contains(
        "Send To setup: logging in to Backup Mac as ann to choose the folder"));
    EXPECT_FALSE(sheet->hostKeyBox()->isVisible());

    std::atomic<int> answer;
    askHostKey(answer);
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
    EXPECT_TRUE(sheet->hostKeyBox()->newKey()->text().contains("SHA256:abcDEF123"));
    EXPECT_TRUE(sheet->hostKeyBox()->text()->text().contains("ssh-ed25519"));
    // Lets the event loop run for a while with the box open, so an answer given without a click
    // would have time to show up.
    settle(3);
    EXPECT_EQ(answer.load(), -1) << "nothing goes on before the person answers";
    sheet->hostKeyBox()->trustButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 1);
    EXPECT_FALSE(sheet->hostKeyBox()->isVisible());

    // The same confirmation is asked a second time. The earlier Trust must not answer it, so the
    // box has to appear again.
    askHostKey(answer);
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
    sheet->hostKeyBox()->distrustButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 0);

    // A question still open when the sheet goes is refused.
    askHostKey(answer);
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
    sheet->cancelButton()->click();
    // The asking thread must be released when the sheet goes, otherwise the join in TearDown would
    // wait for it.
    ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }, 60000));
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(closed());
    EXPECT_EQ(sheet->model().password(), "") << "the password goes with the sheet";
    EXPECT_EQ(sheet->model().browser(), nullptr);
    // The spaces belong to the searched text. A bare "pw" could also turn up inside some unrelated
    // word or path.
    for (const QString &line : logs.lines())
        EXPECT_FALSE(line.contains("  pw ")) << line.toStdString();
}

// Trust is only the person's word: the login records the key after it, and may fail to. "Trusted" is
// logged once the record holds the key; a Trust whose key never reached the record says so instead.
TEST_F(PairSheet, ATrustedHostKeyIsLoggedAsTrustedOnlyOnceItIsOnRecord) {
    // Goes through the question twice, once with nothing written to the known-hosts record and
    // once with the matching key in it, and checks which of two log lines follows. Both times the
    // person presses Trust, so only the record makes the difference.
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    const QString trusted = QStringLiteral("Send To setup: host key of backup.local trusted");
    const QString notOnRecord =
        QStringLiteral("Send To setup: host key of backup.local isn’t on record, so it isn’t trusted");
    // The case without a record runs first, before this test has written a key for backup.local.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "never recorded");
        // Cleared for each round, so a line logged in the first round cannot satisfy the checks of
        // the second.
        logs.clear();
        QString fingerprint = QStringLiteral("SHA256:abcDEF123");
        if (recorded) {
            // What the login writes once the key is trusted.
            const QString key = home.filePath(QStringLiteral("serverKey"));
            ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ssh-keygen"),
                                        {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key}),
                      0);
            QProcess print;
            print.start(QStringLiteral("/usr/bin/ssh-keygen"), {"-l", "-f", key + ".pub"});
            ASSERT_TRUE(print.waitForFinished(20000));
            // ssh-keygen -l prints the key's length, then its fingerprint, then the comment and
            // type. Section 1 of the line split at spaces is the fingerprint, which has to be the
            // one the question shows for the recorded key to match.
            fingerprint = QString::fromUtf8(print.readAllStandardOutput()).section(QLatin1Char(' '), 1, 1);
            QDir().mkpath(SSHKey::folderPath());
            TestFiles::writeFile(SSHKey::knownHostsURL(),
                                 "backup.local " + TestFiles::readFile(key + ".pub"));
        }
        // The record is already written before the question is asked. Even so, the line about
        // trust must not appear until the login that asked has ended.
        std::atomic<int> answer;
        askHostKey(answer, fingerprint);
        ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
        sheet->hostKeyBox()->trustButton()->click();
        ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }));
        EXPECT_FALSE(logs.messages("remote").contains(trusted)) << "said before anything was recorded";
        // The login that asked ends: here, the person goes back.
        sheet->backButton()->click();
        // Exactly one outcome is expected in each round. The check after the wait also makes sure
        // that the line about trust is absent when nothing was recorded.
        const QString expected = recorded ? trusted : notOnRecord;
        EXPECT_TRUE(waitUntil([&] { return logs.messages("remote").contains(expected); }))
            << logs.messages("remote").join('\n').toStdString();
        EXPECT_EQ(logs.messages("remote").contains(trusted), recorded);
        // Back returned to the login step with its fields still filled in, so Next alone starts
        // another login. That login supplies the confirmation which the next round asks.
        sheet->nextButton()->click();
        settle();
        ASSERT_EQ(sheet->model().step(), Step::folder);
    }
}

// The person compares the fingerprint character by character: at the sheet's own size, with the
// desktop's fonts and with larger ones, every character of a real fingerprint (also one with no "/"
// to break a line at) and the last words of the question and of a changed key's warning are shown.
TEST_F(PairSheet, HostKeyFingerprintsWholeAtTheSheetsSizeWithAnyFont) {
    // Uses fingerprints of freshly made keys, one containing a slash and one without, because the
    // two wrap differently in a label.
    QTemporaryDir keys;
    const auto prints = RealFingerprints::make(keys.path());
    ASSERT_TRUE(prints) << "ssh-keygen made no keys";
    // The first two cases show a new key and have no earlier fingerprint; the last two show a
    // changed key with both prints. The cases named for large fonts carry sizes at the end, the
    // others carry zeros.
    const HostKeyBoxCase cases[] = {
        {"new key, no slash", false, QString(), prints->withoutSlash, 0, 0},
        {"new key, no slash, large fonts", false, QString(), prints->withoutSlash, 16, 26},
        {"changed key", true, prints->withSlash, prints->withoutSlash, 0, 0},
        {"changed key, large fonts", true, prints->withoutSlash, prints->withSlash, 14, 22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        open();
        // The fonts are set before the sheet reaches the folder step, so the size noted below
        // already belongs to the layout with these fonts.
        c.applyFonts(sheet.get(), sheet->hostKeyBox());
        ASSERT_NO_FATAL_FAILURE(toFolderStep());
        const QSize before = sheet->size();
        const SFTPSession::HostKeyPrompt prompt = c.prompt(QStringLiteral("backup.local"));
        std::atomic<int> answer{-1};
        // The confirmation and the prompt are copied into the thread, while the answer is written
        // through a reference to this round's variable. The question is therefore answered before
        // the round ends.
        askers.emplace_back([confirm = lastConfirm, prompt, &answer] { answer = confirm(prompt) ? 1 : 0; });
        ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
        settle();
        HostKeyBox *box = sheet->hostKeyBox();
        // Only the width is compared. The box may need more height for larger fonts, and a wider
        // sheet would make it easier to show everything than the case intends.
        EXPECT_EQ(sheet->width(), before.width()) << "the sheet keeps its width";
        c.expectWhole(box);
        // The closing sentence about the password belongs to the question for a new key. A changed
        // key brings a warning with other words.
        if (!c.changed) {
            EXPECT_TRUE(box->restText()->text().endsWith("only then is the password sent."));
        }
        box->distrustButton()->click();
        ASSERT_TRUE(waitUntil([&] { return answer.load() != -1; }));
        // Each case starts with a new sheet, so fonts and size from one case cannot carry over to
        // the next.
        sheet.reset();
        settle();
    }
}

// Sets the folder directly on the model, as a selection in the browser would, because this
// fixture's browser reaches no server. It checks the path where images will arrive, the own-folder
// switch, and the reasons that keep Send Here disabled.
TEST_F(PairSheet, StepThreeShowsTheChosenFolderAndItsProblems) {
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    RemoteStationPairSheetModel &m = sheet->model();
    // The ellipsis stands in the path's place until a folder is known, and Send Here waits for the
    // same thing.
    EXPECT_EQ(sheet->arrivesLabel()->text(), "…");
    EXPECT_FALSE(sheet->sendHereButton()->isEnabled());
    // The browser's hint names the button under it.
    auto *browser = sheet->findChild<RemoteFolderBrowser *>(QStringLiteral("folderBrowser"));
    ASSERT_TRUE(browser);
    EXPECT_EQ(sheet->sendHereButton()->text(), "Send Here");
    EXPECT_EQ(browser->hintLabel()->text(), "Double-click a folder to open it. Send Here takes the selected "
                                            "folder, or the folder shown above if none is selected.");
    EXPECT_FALSE(WidgetTree::showsTextContaining(sheet.get(), "Choose takes"));
    type(sheet->stationNameField(), "Studio");
    // The slash at the end is dropped from the path that is shown, so the station folder added
    // further down is joined with a single slash.
    m.setBrowserSelection(QStringLiteral("/Volumes/Archive/Images/"));
    settle(1);
    EXPECT_EQ(sheet->arrivesLabel()->text(), "/Volumes/Archive/Images");
    EXPECT_FALSE(sheet->problemRow()->isVisible()) << "no note before the lookup";
    EXPECT_TRUE(sheet->sendHereButton()->isEnabled());
    EXPECT_TRUE(sheet->sendHereButton()->isDefault());

    // Switched on, the station's name becomes one more folder level: /Volumes/Archive/Images turns
    // into /Volumes/Archive/Images/Studio. The switch's own text quotes the name as well, so it
    // has to follow what was typed.
    sheet->ownFolderToggle()->click();
    settle(1);
    EXPECT_EQ(sheet->ownFolderToggle()->text(),
              "Keep this station’s images apart, in a folder named “Studio” inside it");
    EXPECT_EQ(sheet->arrivesLabel()->text(), "/Volumes/Archive/Images/Studio");
    EXPECT_TRUE(logs.messages("remote").contains("Send To setup: own station folder on"));

    // The click after this turns the own folder off again, so the path that is judged is
    // /Library/Images itself.
    m.setBrowserSelection(QStringLiteral("/Library/Images"));
    sheet->ownFolderToggle()->click();
    settle(1);
    EXPECT_TRUE(sheet->problemRow()->isVisible());
    EXPECT_EQ(sheet->problemSymbol()->symbol(), "xmark.octagon");
    EXPECT_EQ(sheet->problemLabel()->text(),
              "That's a system folder. Choose one inside a user folder, /Users/Shared or a backup drive.");
    EXPECT_FALSE(sheet->sendHereButton()->isEnabled());
    m.setBrowserSelection(QStringLiteral("/Volumes/Archive/Images"));
    // The folder is a permitted one again, so the name is the only thing left to refuse.
    type(sheet->stationNameField(), "Stu/dio");
    EXPECT_EQ(sheet->problemLabel()->text(), "Can’t use it: the station name can't contain /.");
    EXPECT_FALSE(sheet->sendHereButton()->isEnabled());
    // Qt ignores a click on a disabled button. The empty list of pairings confirms that nothing
    // reached the engine by this way.
    sheet->sendHereButton()->click();
    EXPECT_TRUE(engine->pairings.isEmpty());
}

// The sheet grows from the small size to the folder step's size while it stands near the right
// edge, so it has to move to remain inside the available area.
TEST_F(PairSheet, TheGrownFolderStepStaysOnTheScreen) {
    open();
    // QRect::right() is left plus width minus one, so the move below adds 1 to get the edge
    // itself. On an area 1024 wide starting at 0, a sheet 520 wide is put at 494 and ends 10
    // pixels before the edge. Grown to 760 there, it would end at 1254.
    const QRect area = ScreenFit::availableArea(sheet.get());
    ASSERT_TRUE(area.isValid());
    // Near the right edge, where the small steps fit and the folder step would not.
    sheet->move(area.right() + 1 - RemoteStationPairSheet::smallSize.width() - 10, area.top() + 20);
    settle(1);
    // The frame fits before the step changes, so a part found outside later comes from the growth
    // alone.
    ASSERT_TRUE(area.contains(sheet->frameGeometry()));
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    settle();
    EXPECT_TRUE(area.contains(sheet->frameGeometry()))
        << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << " "
        << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height();
    EXPECT_GT(sheet->width(), RemoteStationPairSheet::smallSize.width()) << "the folder step is larger";
    for (QWidget *button : {sheet->sendHereButton(), sheet->backButton(), sheet->cancelButton()}) {
        // The button's corner is mapped to screen coordinates, because the available area is given
        // in them.
        const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(shown)) << button->objectName().toStdString();
    }
    EventLoopWait::saveGrab(sheet.get(), QStringLiteral("pair-sheet-folder-step"));
    // The picture has Send Here drawn inside the sheet: its button face differs from the sheet's
    // background along its middle.
    const QImage picture = sheet->grab().toImage();
    // The grabbed image is measured in device pixels, widget positions in logical ones. At a ratio
    // of 2, the background taken at x = 4 is read from image column 8.
    const double ratio = picture.devicePixelRatio();
    const QRect send(sheet->sendHereButton()->mapTo(sheet.get(), QPoint(0, 0)),
                     sheet->sendHereButton()->size());
    ASSERT_TRUE(QRect(QPoint(0, 0), sheet->size()).contains(send));
    // The background colour is taken near the left edge at the height of the button's middle, so
    // both come from the same row of the picture.
    const QColor ground = picture.pixelColor(int(4 * ratio), int(send.center().y() * ratio));
    int drawn = 0;
    for (int x = send.left(); x < send.right(); ++x)
        drawn += picture.pixelColor(int(x * ratio), int(send.center().y() * ratio)) != ground ? 1 : 0;
    // A button that was not drawn would leave the whole row in the background colour. A few
    // differing pixels are enough, since style and colours vary between desktops.
    EXPECT_GT(drawn, 3);
}

// Sends the same choice twice: the first pairing fails and leaves the sheet open for another try,
// the second succeeds and closes it. The recording engine does nothing by itself, so the test
// decides when and how each pairing ends.
TEST_F(PairSheet, PairingHandsTheChoiceToTheModelAndReportsAFailure) {
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep("  pw "));
    type(sheet->stationNameField(), "Studio");
    sheet->model().setBrowserSelection(QStringLiteral("/Volumes/Archive/Images"));
    settle(1);
    sheet->sendHereButton()->click();
    settle(1);
    ASSERT_EQ(engine->pairings.size(), 1);
    // A reference into the engine's list. It is last used before the second Send Here below, which
    // can add another entry and move the list's contents.
    const auto &pairing = engine->pairings.first();
    EXPECT_EQ(pairing.target, (BackupStationTarget{"ann", "backup.local", std::nullopt, "Backup Mac",
                                                   "/Volumes/Archive/Images", "Studio"}));
    EXPECT_EQ(pairing.password, "  pw ");
    ASSERT_NE(pairing.cancel, nullptr);
    EXPECT_TRUE(sheet->model().isBusy());
    EXPECT_TRUE(sheet->busyIndicator()->isVisible());
    EXPECT_FALSE(sheet->sendHereButton()->isEnabled());
    // Cancel and Back stay enabled while the pairing runs, so the person always has a way to leave
    // it. Only a second Send Here is held back.
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(sheet->backButton()->isEnabled());
    EXPECT_TRUE(logs.messages("remote").contains(
        "Send To setup: Backup Mac as ann, station “Studio”, folder /Volumes/Archive/Images"));

    // Ends the pairing with an error text. The sheet puts the computer's name in front of it, and
    // the log gets the same reason at error level.
    engine->finishPairing(QStringLiteral("the folder is not writable"));
    settle(1);
    EXPECT_FALSE(closed());
    EXPECT_EQ(sheet->messageLabel()->text(),
              "Couldn’t set up sending to Backup Mac: the folder is not writable");
    EXPECT_TRUE(
        logs.contains(LogLevel::error, "Send To setup with Backup Mac failed: the folder is not writable"));
    EXPECT_EQ(sheet->model().password(), "  pw ") << "kept for another try";
    EXPECT_EQ(model->settings().backupStation, std::nullopt);

    // Sends again without anything being typed, which works because the sheet has kept the
    // password and the folder.
    sheet->sendHereButton()->click();
    settle(1);
    // No error means success. The settings checked below are stored on the model's side, since the
    // engine here only records what it was asked.
    engine->finishPairing(std::nullopt);
    settle();
    EXPECT_TRUE(closed());
    EXPECT_TRUE(logs.messages("remote").contains("Send To set: Backup Mac › /Volumes/Archive/Images"));
    ASSERT_TRUE(model->settings().backupStation.has_value());
    EXPECT_EQ(model->settings().backupStation->remoteRoot, "/Volumes/Archive/Images");
    for (const QString &line : logs.lines())
        EXPECT_FALSE(line.contains("  pw ")) << line.toStdString();
}

// Another station already sends there under this name: the pairing waits for the person's word, shown
// with that station's last check-in and computer; "Choose Another Name" keeps its key, and a sheet that
// goes answers for nobody.
TEST_F(PairSheet, AStationNameInUseIsAskedAboutBeforeItsKeyIsReplaced) {
    // The engine receives a confirmation along with the pairing and would call it when it finds
    // the name in use. Here the test calls it three times: answered with keep, answered with
    // replace, and left open until the pairing ends.
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    type(sheet->stationNameField(), "Studio");
    sheet->model().setBrowserSelection(QStringLiteral("/Volumes/Archive/Images"));
    settle(1);
    sheet->sendHereButton()->click();
    settle(1);
    ASSERT_EQ(engine->pairings.size(), 1);
    // Copied out of the recorded pairing, so the threads below can go on using it independently of
    // the engine's list.
    const RemoteStationEngine::NamesakeConfirmation confirm = engine->pairings.first().replaceNamesakes;
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(sheet->namesakeBox()->isVisible());

    const QDateTime checkIn = QDateTime::currentDateTime().addSecs(-3600);
    // The other station is called "studio" where this one is "Studio". The question shows the
    // other's own spelling, together with its check-in time and its computer.
    const QList<BackupStationPairing::Namesake> namesakes{
        {"studio", "/Volumes/Archive/Images", checkIn, "studio-b-one", "line"}};
    std::atomic<int> answer{-1};
    // Resets the answer and asks from a new thread, since the confirmation blocks until the sheet
    // has an answer. Each earlier question has been answered by the time this is used again, so
    // only one thread writes to the variable.
    const auto ask = [&] {
        answer = -1;
        askers.emplace_back([confirm, namesakes, &answer] { answer = confirm(namesakes) ? 1 : 0; });
    };
    ask();
    ASSERT_TRUE(waitUntil([&] { return sheet->namesakeBox()->isVisible(); }));
    EXPECT_EQ(sheet->namesakeLabel()->text(),
              "Another station already sends to Backup Mac as “studio” (last check-in " +
                  QLocale().toString(checkIn, QLocale::ShortFormat) +
                  ", from studio-b-one) with a key of its own. Replace it with this station? It then can’t "
                  "send there any more. Or choose another name for this station.");
    EXPECT_EQ(sheet->keepNamesakeButton()->text(), "Choose Another Name");
    sheet->keepNamesakeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(sheet->namesakeBox()->isVisible());

    ask();
    ASSERT_TRUE(waitUntil([&] { return sheet->namesakeBox()->isVisible(); }));
    sheet->replaceNamesakeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 1);

    ask();
    ASSERT_TRUE(waitUntil([&] { return sheet->namesakeBox()->isVisible(); }));
    // The pairing ends while the question is still on show. The box has to go and the waiting
    // thread has to get a no, so nobody's key is replaced without a click.
    engine->finishPairing(QStringLiteral("it ended"));
    settle(1);
    EXPECT_FALSE(sheet->namesakeBox()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return answer != -1; })) << "a question left open ends with the pairing";
    EXPECT_EQ(answer, 0);
}

// Cancel during a pairing is only a request: the sheet raises the cancel flag and waits for the
// engine's result. The two halves give the two possible results, stopped in time and already done.
TEST_F(PairSheet, CancelStopsAPairingOrSaysItHadFinished) {
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    sheet->model().setBrowserSelection(QStringLiteral("/Volumes/Archive/Images"));
    settle(1);

    // Stopped in time: nothing is stored and the sheet goes.
    sheet->sendHereButton()->click();
    settle(1);
    ASSERT_EQ(engine->pairings.size(), 1);
    std::shared_ptr<CancelFlag> flag = engine->pairings.first().cancel;
    sheet->cancelButton()->click();
    settle(1);
    EXPECT_TRUE(flag->isCancelled());
    EXPECT_FALSE(closed()) << "the sheet waits for the pairing to stop";
    EXPECT_EQ(sheet->messageLabel()->text(), "Stopping the setup…");
    // The engine's own text for a cancelled pairing is recognised as such: the sheet closes and no
    // failure is logged, unlike any other error text.
    engine->finishPairing(RSyncSendEngine::pairingCancelledText);
    settle();
    EXPECT_TRUE(closed());
    EXPECT_EQ(model->settings().backupStation, std::nullopt);
    EXPECT_FALSE(
        logs.contains(LogLevel::error, "Send To setup with Backup Mac failed: setting up was cancelled"));

    // Too late: the Backup Station's side was done, so the pairing is stored and the sheet says so.
    sheet.reset();
    // Emptied so that the list holds only the pairing of the second sheet.
    engine->pairings.clear();
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    sheet->model().setBrowserSelection(QStringLiteral("/Volumes/Archive/Images"));
    settle(1);
    sheet->sendHereButton()->click();
    settle(1);
    sheet->cancelButton()->click();
    settle(1);
    // Success arrives after Cancel was pressed. The pairing has been stored by then, so closing
    // silently would leave the person believing that it was stopped.
    engine->finishPairing(std::nullopt);
    settle();
    EXPECT_FALSE(closed());
    EXPECT_TRUE(
        sheet->messageLabel()->text().startsWith("Setting up had already finished when Cancel was pressed"));
    // Nothing is left to cancel, so the same button now only closes the sheet.
    EXPECT_EQ(sheet->cancelButton()->text(), "Close");
    EXPECT_FALSE(sheet->sendHereButton()->isEnabled());
    ASSERT_TRUE(model->settings().backupStation.has_value());
    sheet->cancelButton()->click();
    settle();
    EXPECT_TRUE(closed());
}

// The discovery daemon's answer for a host name, held until the test lets it go, as while the other
// computer's daemon restarts and nothing answers for its name. Every question and its limit is kept.
class HeldHostResolver : public ServiceResolver {
public:
    // Only questions about host names matter in these tests. A service lookup made through this
    // resolver gets no result.
    ServiceResolution resolve(const QString &, const QString &, const QString &,
                              std::chrono::milliseconds) override {
        return {std::nullopt, QStringLiteral("no such service")};
    }
    // Notes the question before it waits, so the test can read asked() and lastLimit() while the
    // caller is still blocked; waiting on the condition variable gives up the lock. The caller's
    // limit is recorded but not obeyed, so the caller has to end its own wait. Once an answer has
    // been released, later questions get it at once.
    HostNameResolution resolveHostName(const QString &hostName, std::chrono::milliseconds limit) override {
        std::unique_lock<std::mutex> locked(lock_);
        asked_ << hostName;
        lastLimit_ = limit;
        // Bounded, so that a test that never lets go still ends.
        released_.wait_for(locked, std::chrono::seconds(30), [&] { return answer_.has_value(); });
        // Reached without an answer only after the 30 seconds, and then it reports a timeout.
        return answer_.value_or(HostNameResolution{{}, QStringLiteral("Timeout reached")});
    }
    // The first answer stays. The release in TearDown therefore frees a question that is still
    // waiting but does not change what a test has already released.
    void release(const HostNameResolution &answer) {
        const std::lock_guard<std::mutex> locked(lock_);
        if (!answer_)
            answer_ = answer;
        released_.notify_all();
    }
    QStringList asked() const {
        const std::lock_guard<std::mutex> locked(lock_);
        return asked_;
    }
    std::chrono::milliseconds lastLimit() const {
        const std::lock_guard<std::mutex> locked(lock_);
        return lastLimit_;
    }

private:
    // Guards the answer, the questions and the limit, which the lookup's thread and the test's
    // thread both use. It is mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    std::condition_variable released_;
    // Unset while answers are withheld. Once set it is never cleared.
    std::optional<HostNameResolution> answer_;
    QStringList asked_;
    std::chrono::milliseconds lastLimit_{0};
};

// Names are looked up through a discovery daemon that holds its answers; the system's resolver knows
// none. The folder browser logs in to the name discovery gave, on a port where nothing listens.
class PairSheetLookUp : public PairSheet {
protected:
    // Runs after the base SetUp because it replaces the browser factory that was set there. The
    // shared StationAddresses object is used by the whole process, so TearDown has to put it back.
    void SetUp() override {
        PairSheet::SetUp();
        TrevantaKit::StationAddresses::setShared(
            std::make_shared<TrevantaKit::StationAddresses>(held, [](const QString &) {
                // EAI_NONAME is how getaddrinfo reports an unknown name. With the system's
                // resolver always giving this, only the withheld answer can produce an address.
                return TrevantaKit::StationAddresses::SystemAnswer{EAI_NONAME, {}};
            }));
        services.pairing.makeBrowser = [this](const SSHTarget &target, const QString &password,
                                              SFTPSession::HostKeyConfirmation confirm) {
            browserTargets << target;
            SSHTarget where = target;
            where.port = 1;
            // Unlike the base fixture's factory, this one keeps the host name that discovery gave
            // and passes the password on. Only the port is changed.
            auto made = std::make_unique<RemoteFolderBrowserModel>(where, password);
            made->setHostKeyConfirmation(confirm);
            return made;
        };
    }
    // The release comes first so that a lookup still waiting returns at once instead of after its
    // 30 seconds. The shared addresses are removed last, when the sheet that uses them is gone.
    void TearDown() override {
        held->release({{}, QStringLiteral("Timeout reached")});
        PairSheet::TearDown();
        TrevantaKit::StationAddresses::setShared(nullptr);
    }
    // Steps 1 and 2 filled in and Next pressed; the daemon has the question.
    void nextToTheLookUp() {
        // Discovery gives an address too, so its knock asks nobody for the name.
        resolver->script("Backup Mac", ResolvedService{"backup.local", "127.0.0.1", 22});
        // Published directly and not through publish(), which scripts its services without an
        // address.
        browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
        ASSERT_TRUE(waitUntil([&] {
            const auto servers = sheet->model().discovery().servers();
            return !servers.isEmpty() && servers.first().hostname.has_value();
        }));
        select("Backup Mac");
        sheet->nextButton()->click();
        type(sheet->userField(), "ann");
        type(sheet->passwordField(), "pw");
        sheet->nextButton()->click();
        // Waiting for the first question makes sure that the lookup is under way before a test
        // looks at the sheet or releases an answer.
        ASSERT_TRUE(waitUntil([&] { return !held->asked().isEmpty(); }, 5000));
        settle();
        EXPECT_EQ(held->asked(), QStringList{"backup.local"});
    }

    std::shared_ptr<HeldHostResolver> held = std::make_shared<HeldHostResolver>();
};

// While the lookup runs the sheet names what it waits for, and when the lookup fails it turns this
// into advice. The two states exclude each other: progress with the busy indicator, or the
// message.
TEST_F(PairSheetLookUp, ANameNobodyAnswersForSaysWhatItWaitsForThenThatItWasNotFound) {
    open();
    ASSERT_NO_FATAL_FAILURE(nextToTheLookUp());
    EXPECT_TRUE(WidgetTree::showsTextContaining(sheet.get(), "Looking up Backup Mac on the network…"));
    EXPECT_TRUE(sheet->busyIndicator()->isVisible());
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
    EXPECT_LE(held->lastLimit(), std::chrono::seconds(10)) << "the daemon's own two questions, no longer";

    // The daemon gives up at its limit: the sheet says what that means and what to do.
    held->release({{}, QStringLiteral("Timeout reached")});
    ASSERT_TRUE(waitUntil([&] { return sheet->messageLabel()->isVisible(); }, 5000));
    EXPECT_EQ(sheet->messageLabel()->text(),
              "Backup Mac wasn’t found on the network. Check that it is switched on and on the same network "
              "as this computer; one that has just restarted can take a moment to be found. Then go Back "
              "and press Next to try again.");
    EXPECT_FALSE(WidgetTree::showsTextContaining(sheet.get(), "Looking up"));
    // The daemon's own wording is not shown, since it would tell the person nothing about what to
    // do.
    EXPECT_FALSE(WidgetTree::showsTextContaining(sheet.get(), "Timeout reached"));
    EXPECT_FALSE(sheet->busyIndicator()->isVisible());
    EXPECT_FALSE(sheet->model().browser()->isLoading()) << "nothing tries to log in to a name not found";
}

TEST_F(PairSheetLookUp, TheSheetsLimitEndsTheWaitAndAFoundNameIsNotAskedForAgain) {
    // The daemon never answers in time: the sheet's own limit ends the wait.
    services.pairing.lookUpLimit = std::chrono::milliseconds(50);
    // The limit has to be in the services before this call, which hands them to the sheet.
    open();
    ASSERT_NO_FATAL_FAILURE(nextToTheLookUp());
    EXPECT_EQ(held->lastLimit(), std::chrono::milliseconds(50));
    // The resolver is still holding its question at this point, so it is the sheet that ended the
    // wait and not an answer.
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().isLookingUp(); }, 5000));
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith("Backup Mac wasn’t found on the network."))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_FALSE(sheet->progressLabel()->isVisible());
    EXPECT_EQ(sheet->model().progressText(), std::nullopt);
    EXPECT_TRUE(logs.messages("remote").contains(
        "Send To setup: Backup Mac wasn't found on the network: no answer within the limit"));

    // An answer after the sheet gave up changes nothing.
    held->release({{QStringLiteral("127.0.0.1")}, {}});
    // Gives the late answer time to arrive. The sheet has already given this lookup up, so no
    // login may start from it and the message has to stay.
    settle();
    EXPECT_FALSE(sheet->model().browser()->isLoading());
    EXPECT_TRUE(sheet->messageLabel()->isVisible());

    // Back and Next again: the name is found, and the login goes there without asking again.
    sheet->backButton()->click();
    sheet->nextButton()->click();
    // Read before the event loop runs again. The released answer is available at once now, so the
    // lookup could be over after the next round of events.
    EXPECT_EQ(sheet->model().progressText(), std::optional<QString>("Looking up Backup Mac on the network…"));
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
    RemoteFolderBrowserModel *login = sheet->model().browser();
    ASSERT_TRUE(login);
    ASSERT_TRUE(waitUntil([&] { return login->error().has_value(); }, 10000)) << "nothing listens on port 1";
    EXPECT_FALSE(sheet->model().isLookingUp());
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
    // One question for each press of Next. The login itself added none, so it used the address
    // that the lookup had found.
    EXPECT_EQ(held->asked(), (QStringList{"backup.local", "backup.local"}));
}

// The selection is kept by name, so Next can be pressed while discovery no longer lists that name.
// The sheet then stays on the login step with everything filled in, and the same button works once
// the computer is listed again.
TEST_F(PairSheetLookUp, NextWhileTheComputerIsGoneFromTheListSaysSo) {
    open();
    resolver->script("Backup Mac", ResolvedService{"backup.local", "127.0.0.1", 22});
    browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().discovery().servers().isEmpty(); }));
    select("Backup Mac");
    sheet->nextButton()->click();
    type(sheet->userField(), "ann");
    type(sheet->passwordField(), "pw");
    // Its daemon restarts: the computer leaves the list for a while.
    browser.publish("_ssh._tcp", {});
    // The sheet has to have seen the empty list before Next is pressed, or it would still find the
    // computer and go on.
    ASSERT_TRUE(waitUntil([&] { return sheet->model().discovery().servers().isEmpty(); }));
    sheet->nextButton()->click();
    settle(1);
    EXPECT_EQ(sheet->model().step(), Step::login);
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_EQ(sheet->messageLabel()->text(),
              "Backup Mac isn’t listed on the network at the moment; one that has just restarted can take a "
              "moment to be found. Press Next again in a moment.");

    browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().discovery().servers().isEmpty(); }));
    sheet->nextButton()->click();
    // The step changes with the click itself, and the message from the failed attempt goes at the
    // same moment.
    EXPECT_EQ(sheet->model().step(), Step::folder);
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
}

// Opens the sheet from the card twice, once through Set Up and, with a pairing stored, through
// Change. It is closed once with Cancel and once by rejecting the dialog, as the Escape key does,
// and the card must notice both.
TEST_F(PairSheet, TheSendToCardOpensTheSheetAndKnowsWhenItCloses) {
    SendToCard card(*model, services);
    card.show();
    card.setUpButton()->click();
    settle();
    EXPECT_TRUE(logs.messages("remote").contains("Send To ▸ Set Up… opened"));
    ASSERT_TRUE(card.isSettingUp());
    card.sheet()->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card.isSettingUp(); }));
    pair();
    settle(1);
    card.changeButton()->click();
    settle();
    EXPECT_TRUE(logs.messages("remote").contains("Send To ▸ Change… opened"));
    card.sheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return !card.isSettingUp(); }));
}

// Against a real sshd: the browser looks up receive.json and lists the folder there.
class PairSheetOverSSH : public PairSheet {
protected:
    // A skip in SetUp keeps the test's body from running, while TearDown still runs. The base
    // SetUp comes first, so TearDown finds what it expects in either case.
    void SetUp() override {
        PairSheet::SetUp();
        if (const auto why = SshServer::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        START_SSH_SERVER_OR_SKIP(server);
        // The browser factory passes no password, so the server must accept the master key or the
        // login would be refused.
        server.authorize(SSHKey::masterPublicKey().toUtf8());
        // Setting user and port turns the factory towards this server. It does so without a change
        // to the factory, which reads both each time it makes a browser.
        serverUser = server.userName();
        serverPort = server.port();
        // The browser logs in with the master key, which meets only a key on record: put the server's
        // there as the login step does once a person trusted its fingerprint.
        QDir().mkpath(SSHKey::folderPath());
        QFile record(SSHKey::knownHostsURL());
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Append));
        // The key is recorded under the alias for this address and port, since the login looks it
        // up by that alias. Appending leaves any earlier entries in place.
        record.write(ChildTestRun::knownHostsLines(
            TrevantaKit::StationAddresses::hostKeyAlias(QStringLiteral("127.0.0.1"), serverPort),
            server.folder()));
        record.close();
        // The station folder inside gives the browser something to list.
        destination = server.dataFolder() + QStringLiteral("/Backups");
        QDir().mkpath(destination + QStringLiteral("/Studio"));
    }
    SshServer server;
    QString destination;
};

// The lookup's folder becomes the one the browser opens first, and the sheet then explains what
// choosing it means. Since it is the folder that the Backup Station backs up into, the note is
// information and not a problem.
TEST_F(PairSheetOverSSH, TheBrowserOpensWhereTheBackupStationBacksUp) {
    receiveDestination = destination;
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->model().browser() && sheet->model().browser()->path() == destination; }));
    ASSERT_TRUE(waitUntil([&] { return sheet->model().lookedForBackupFolder(); }));
    ASSERT_NE(sheet->browserView(), nullptr);
    // One login leads to one lookup, although the sheet has shown the folder's listing as well.
    EXPECT_EQ(lookups.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return sheet->browserView()->table()->topLevelItemCount() > 0; }));
    EXPECT_TRUE(sheet->browserView()->table()->focusPolicy() & Qt::TabFocus)
        << "a listed folder is a Tab stop";
    EXPECT_TRUE(logs.messages("remote").contains("Send To setup: Backup Mac backs up into " + destination));
    type(sheet->stationNameField(), "Studio");
    EXPECT_EQ(sheet->arrivesLabel()->text(), destination);
    EXPECT_TRUE(sheet->problemRow()->isVisible());
    EXPECT_EQ(sheet->problemSymbol()->symbol(), "info.circle");
    EXPECT_EQ(sheet->problemLabel()->text(),
              "Backup Mac backs up into " + destination +
                  ", so it will list this station. Stations that choose the same folder all send into it.");
    grab(sheet.get(), "remote-pair-folder");

    // Back and Next again: a new login and a new lookup; the own-folder switch is reset by it.
    sheet->ownFolderToggle()->click();
    sheet->backButton()->click();
    settle();
    // Back drops the browser together with its login at once. The path and the listing belong to
    // that login and must not be offered again.
    EXPECT_EQ(sheet->model().browser(), nullptr);
    sheet->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->model().lookedForBackupFolder(); }));
    EXPECT_EQ(lookups.load(), 2);
    EXPECT_FALSE(sheet->model().ownFolder());
}

// A folder that other stations already send into (their check-in records are there) says so before
// the pairing, by their names, and points at the own-folder switch; a folder of its own says nothing.
TEST_F(PairSheetOverSSH, AFolderOtherStationsSendIntoNamesThem) {
    // Station records are files named after their station in this hidden folder, one for each
    // station that has checked in.
    const QString checkins = destination + QStringLiteral("/.kestrune-stations");
    // Only "Cam 10" and "Cam 2" count as other stations. "studio.json" is this station itself
    // apart from letter case, the two names with a leading dot are not station records, and the
    // folder made below is named like a record but is no file.
    for (const char *record : {"Cam 10.json", "Cam 2.json", "studio.json", ".checkin.77.tmp", ".Hidden.json"})
        TestFiles::writeFile(checkins + QLatin1Char('/') + QString::fromLatin1(record), "{}");
    ASSERT_TRUE(QDir().mkpath(checkins + QStringLiteral("/Folder.json")));
    receiveDestination = destination;
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    type(sheet->stationNameField(), "Studio");
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->model().browser() && sheet->model().browser()->path() == destination; }));
    ASSERT_TRUE(waitUntil([&] { return sheet->sharedFolderRow()->isVisible(); }));
    // Numbers within the names are compared as numbers, so "Cam 2" comes before "Cam 10". Compared
    // letter by letter it would be the other way round.
    EXPECT_EQ(sheet->model().stationsInChosenFolder(), (QStringList{"Cam 2", "Cam 10"}));
    EXPECT_EQ(sheet->sharedFolderLabel()->text(),
              "The stations “Cam 2” and “Cam 10” already send into this folder: files of the same name from "
              "their cameras and this one would meet there. Switch on “Keep this station’s images apart” to "
              "give “Studio” a folder of its own.");
    EXPECT_TRUE(sheet->sendHereButton()->isEnabled()) << "a warning, not a refusal";
    EXPECT_TRUE(logs.messages("remote").contains("Send To setup: " + destination +
                                                 " already receives from Cam 2, Cam 10"));

    sheet->ownFolderToggle()->click();
    settle(1);
    EXPECT_EQ(sheet->arrivesLabel()->text(), destination + "/Studio");
    EXPECT_FALSE(sheet->sharedFolderRow()->isVisible());
    // Checked again after the events have run, so a listing that arrives late cannot bring back a
    // warning about the folder that is no longer chosen.
    settle();
    EXPECT_FALSE(sheet->sharedFolderRow()->isVisible()) << "nobody sends into the station's own folder";

    // One station there reads as one.
    QFile::remove(checkins + QStringLiteral("/Cam 10.json"));
    // Switching the own folder off chooses the shared folder again. The warning has to reflect the
    // record removed just before, so the sheet must look into the folder anew.
    sheet->ownFolderToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->sharedFolderRow()->isVisible(); }));
    EXPECT_TRUE(
        sheet->sharedFolderLabel()->text().startsWith("The station “Cam 2” already sends into this folder"))
        << sheet->sharedFolderLabel()->text().toStdString();
}

// receiveDestination stays unset, so the lookup finds no backup folder. The browser then opens at
// the folder of the stored pairing, which applies because its host is the one that toFolderStep()
// publishes.
TEST_F(PairSheetOverSSH, WithoutReceiveJsonACurrentPairingToTheSameHostGivesTheFirstFolder) {
    const QString earlier = destination + QStringLiteral("/Studio");
    model->updateSettings([&](RemoteStationSettings &s) {
        s.backupStation =
            BackupStationTarget{"ann", "backup.local", std::nullopt, "Backup Mac", earlier, "Studio"};
    });
    open();
    ASSERT_NO_FATAL_FAILURE(toFolderStep());
    ASSERT_TRUE(
        waitUntil([&] { return sheet->model().browser() && sheet->model().browser()->path() == earlier; }));
    ASSERT_TRUE(waitUntil([&] { return sheet->model().lookedForBackupFolder(); }));
    EXPECT_TRUE(logs.messages("remote").contains(
        "Send To setup: Backup Mac has no Kestrune backup folder (no receive.json)"));
    // The missing record does not prevent pairing. The note only says what the person gives up:
    // this station will not be listed there.
    EXPECT_EQ(sheet->problemLabel()->text(), "Backup Mac isn’t running Kestrune as a Backup Station, so it "
                                             "won’t list this station or warn when it "
                                             "goes quiet. The files still arrive.");
}

// The whole way, as a person would: a real account on a real sshd, the real browser with its password
// login and host-key question, receive.json, and the real pairing.
class PairSheetEndToEnd : public PairSheet {
protected:
    // Builds the far side first (account, server, backup folder), then the real engine on this
    // side. Both reasons to skip are checked before anything is created.
    void SetUp() override {
        PairSheet::SetUp();
        if (const auto why = BackupStationAccount::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        if (const auto why = SshServer::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        account = std::make_unique<BackupStationAccount>();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        SshServer::Options options;
        // The account adds what it needs to the options, so this has to happen before the server
        // is constructed from them.
        account->admitTo(options);
        server = std::make_unique<SshServer>(options);
        START_SSH_SERVER_OR_SKIP(*server);
        // The pairing and the key login run real programs, so the process runner and the
        // computer's name are set for the whole process here and removed in TearDown.
        SSHProcess::setRunner(std::make_shared<QtProcessRunner>());
        HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
        destination = account->home() + QStringLiteral("/Backups");
        ASSERT_TRUE(QDir().mkpath(destination));
        ReceiveInfo::publish(destination, QStringLiteral("Kestrune v1.0 (1)"), account->home());
        // Comes after the folders and receive.json have been written. They were made by the test's
        // own user, and the account must own them to read and write there after its login.
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();

        // The engine gets the same station key and the same known-hosts file that SSHKey names. A
        // host key accepted in the sheet is therefore already on record when the engine connects.
        RSyncSendEngine::Configuration configuration;
        configuration.keyPath = SSHKey::stationKeyURL();
        configuration.knownHostsPath = SSHKey::knownHostsURL();
        configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
        configuration.helperScript = [] { return BackupStationPairing::builtInHelperScript(); };
        configuration.portProbe = std::make_shared<TcpPortProbe>();
        // Not a test of pairing's login limit: room for a loaded machine's sshd.
        configuration.pairingConnectSeconds = 180;
        // Replaces the recording engine of the base fixture, so pairings in these tests change the
        // account's files.
        model->setEngine(std::make_shared<RSyncSendEngine>(configuration));
        // The real browser and the real receive.json lookup.
        services.pairing = {};
    }
    // The sheet goes first, while the process runner and the server that its logins use are still
    // there. The server is absent if SetUp skipped or failed early, hence the check before it is
    // stopped.
    void TearDown() override {
        sheet.reset();
        HostIdentity::setShared(nullptr);
        SSHProcess::setRunner(nullptr);
        if (server)
            server->stop();
        PairSheet::TearDown();
    }

    // The login step filled in as a person fills it, for the station of that name, and gone on from.
    void logIn(const QString &stationName) {
        // Expects the first step with the computer already selected. It returns right after
        // pressing Next and does not wait for the login, so the caller waits for the host-key
        // question or for the listing.
        sheet->nextButton()->click();
        type(sheet->userField(), account->name());
        type(sheet->passwordField(), account->password());
        type(sheet->stationNameField(), stationName);
        sheet->nextButton()->click();
    }

    // The first contact's host key trusted, and the account's backup folder listed.
    void trustHostKey() {
        // Works only for a first contact: with the key already on record the question never
        // appears and this wait would run out.
        ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }, 60000));
        sheet->hostKeyBox()->trustButton()->click();
        ASSERT_TRUE(waitUntil([&] { return sheet->model().browser()->path() == destination; }, 60000))
            << sheet->messageLabel()->text().toStdString();
    }

    // Send Here, until the sheet closes on the pairing.
    void sendHere() {
        // If Send Here is disabled, the failure shows the sheet's own reason for it.
        ASSERT_TRUE(sheet->sendHereButton()->isEnabled()) << sheet->problemLabel()->text().toStdString();
        sheet->sendHereButton()->click();
        // A host key already confirmed is not asked again; answer anyway if it is.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The condition also acts: each time it is evaluated with the box open, it presses
                // Trust. Without this, a repeated question would block the pairing until the time
                // limit.
                if (sheet->hostKeyBox()->isVisible())
                    sheet->hostKeyBox()->trustButton()->click();
                // A pairing that fails leaves the sheet open but no longer busy, so the wait ends
                // at once. The check below then reports the sheet's message instead of a plain
                // timeout.
                return closed() || !sheet->model().isBusy();
            },
            120000));
        ASSERT_TRUE(closed()) << sheet->messageLabel()->text().toStdString();
    }

    std::unique_ptr<BackupStationAccount> account;
    std::unique_ptr<SshServer> server;
    QString destination;
};

// The complete course with a folder of the station's own: question, listing, choice, pairing. In
// the end the stored folder includes the station's name, and the link is online.
TEST_F(PairSheetEndToEnd, PairsAfterTheHostKeyIsConfirmed) {
    open();
    publish("Backup Mac", "127.0.0.1", server->port());
    select("Backup Mac");
    logIn(QStringLiteral("Studio"));
    // First contact: the fingerprint shows, and nothing is listed until it is trusted.
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }, 60000));
    EXPECT_TRUE(sheet->hostKeyBox()->newKey()->text().startsWith("SHA256:"));
    // The browser has no path at all while the question is open, so it has not listed anything
    // yet.
    EXPECT_FALSE(sheet->model().browser()->path().has_value());
    sheet->hostKeyBox()->trustButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->model().lookedForBackupFolder(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return sheet->model().browser()->path() == destination; }, 60000));
    EXPECT_EQ(sheet->model().backupFolder(), std::optional<QString>(destination));
    sheet->ownFolderToggle()->click();
    settle(1);
    EXPECT_EQ(sheet->arrivesLabel()->text(), destination + "/Studio");
    ASSERT_NO_FATAL_FAILURE(sendHere());
    ASSERT_TRUE(model->settings().backupStation.has_value());
    // The folder that is stored is the final one, with the station's name already added: the
    // backup folder followed by "/Studio".
    EXPECT_EQ(model->settings().backupStation->remoteRoot, destination + "/Studio");
    EXPECT_EQ(model->settings().backupStation->stationName, "Studio");
    EXPECT_EQ(model->link().kind, RemoteStationModel::Link::Kind::online);
    for (const QString &line : logs.lines())
        EXPECT_FALSE(line.contains(account->password())) << "no log line holds the password";
}

// A password the Backup Station refuses is said on the login step, where it is typed again: the sheet
// never goes on to the folder step with an empty list. The right one then goes on.
TEST_F(PairSheetEndToEnd, AWrongPasswordStaysOnTheLoginStepWithItsError) {
    open();
    publish("Backup Mac", "127.0.0.1", server->port());
    select("Backup Mac");
    sheet->nextButton()->click();
    type(sheet->userField(), account->name());
    // The host-key question still comes first, because in SSH the server proves its identity
    // before the password is sent.
    type(sheet->passwordField(), QStringLiteral("not the password"));
    type(sheet->stationNameField(), QStringLiteral("Studio"));
    sheet->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }, 60000));
    sheet->hostKeyBox()->trustButton()->click();
    // The sheet returns to the login step by itself. Both parts of the condition are needed, since
    // the step alone does not tell that the error has arrived.
    ASSERT_TRUE(
        waitUntil([&] { return sheet->model().step() == Step::login && sheet->model().message(); }, 60000))
        << sheet->captionLabel()->text().toStdString();
    settle(1);
    EXPECT_EQ(sheet->captionLabel()->text(), "Step 2 of 3 — log in");
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith("Authentication failed"))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_EQ(sheet->model().browser(), nullptr);
    EXPECT_FALSE(model->settings().backupStation.has_value());

    // User and station name are still filled in, so only the password is typed again. The host key
    // was recorded in the first attempt, so no question is expected this time.
    type(sheet->passwordField(), account->password());
    sheet->nextButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->model().browser() && sheet->model().browser()->path() == destination; }, 60000))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_EQ(sheet->captionLabel()->text(), "Step 3 of 3 — which folder");
    EXPECT_FALSE(sheet->model().message().has_value());
}

// At the folder step the sheet shows the disk the folder will be on. A folder that would be made new
// inside an empty folder of the system disk (as the mount point of a disk that is not plugged in looks)
// is asked about there: without the person's yes the pairing is refused in those words and makes
// nothing; with it, the pairing makes the folder.
TEST_F(PairSheetEndToEnd, TheSheetShowsTheDiskTheFolderWillBeOn) {
    // No record of the Backup Station's destination: its folder is any empty folder of the system disk.
    ASSERT_TRUE(QFile::remove(account->home() + QLatin1Char('/') + ArchiveDestinationDisk::recordPath));
    open();
    publish("Backup Mac", "127.0.0.1", server->port());
    select("Backup Mac");
    logIn(QStringLiteral("Studio"));
    ASSERT_NO_FATAL_FAILURE(trustHostKey());
    // With the own folder on, the target is a "Studio" folder that does not exist yet inside the
    // empty backup folder, which is exactly the case the sheet has to ask about.
    sheet->ownFolderToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->folderDiskLabel()->isVisible(); }, 60000));
    const QString shown = sheet->folderDiskLabel()->text();
    EXPECT_TRUE(
        shown.startsWith(QStringLiteral("The station folder will be on the system disk of Backup Mac (")))
        << shown.toStdString();
    // The amount of free space differs from computer to computer, so only the words around it are
    // compared.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" free)."))) << shown.toStdString();
    ASSERT_TRUE(waitUntil([&] { return sheet->newFolderQuestionLabel()->isVisible(); }, 60000));
    EXPECT_EQ(
        sheet->newFolderQuestionLabel()->text(),
        QStringLiteral("The station folder ") + destination +
            QStringLiteral("/Studio would be made new on the system disk of Backup Mac, inside the empty "
                           "folder ") +
            destination + QStringLiteral(" — if a disk belongs there, it is not connected now."));
    ASSERT_TRUE(sheet->makeNewFolderBox()->isVisible());
    EXPECT_FALSE(sheet->makeNewFolderBox()->isChecked());

    // Send Here is pressed with the box still unticked. The refusal comes from the pairing itself
    // and leaves the sheet open with its message.
    sheet->sendHereButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return !sheet->model().isBusy() && !sheet->messageLabel()->text().isEmpty(); }, 120000));
    EXPECT_TRUE(
        sheet->messageLabel()->text().contains(QStringLiteral("would be made new on the system disk")))
        << sheet->messageLabel()->text().toStdString();
    // Server and test share one computer, so the account's folders can be checked directly on the
    // disk.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Studio"))) << "nothing made";
    EXPECT_FALSE(model->settings().backupStation.has_value());

    sheet->makeNewFolderBox()->click();
    ASSERT_NO_FATAL_FAILURE(sendHere());
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Studio")).isDir());
    ASSERT_TRUE(model->settings().backupStation.has_value());
}

// A stock Debian resolves no ".local" names: the discovered Backup Station is reached at the address
// discovery resolved, shown and stored under its own name, and its host key is recorded under the
// address that the sends' ssh and rsync use from then on.
// The system resolver doesn't know the discovered name; the discovery daemon does. The name is
// stored, resolved again at each use, and the host key recorded under it.
TEST_F(PairSheetEndToEnd, PairsWithAStationWhoseNameOnlyDiscoveryResolves) {
    // Here the fixture's scripted resolver is the discovery daemon, and no replacement for the
    // system's lookup is given, unlike in the tests that withhold the answer.
    TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
    // Puts the shared addresses back on every way out of the test, including an ASSERT that
    // returns early.
    struct Unset {
        ~Unset() { TrevantaKit::StationAddresses::setShared(nullptr); }
    } unset;
    open();
    resolver->script("Backup Mac",
                     ResolvedService{"kestrune-unresolvable.local.", "127.0.0.1", server->port()});
    browser.publish("_ssh._tcp", {{"Backup Mac", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] {
        const auto servers = sheet->model().discovery().servers();
        return !servers.isEmpty() && servers.first().hostname.has_value();
    }));
    select("Backup Mac");
    logIn(QStringLiteral("Studio"));
    ASSERT_NO_FATAL_FAILURE(trustHostKey());
    sheet->ownFolderToggle()->click();
    settle(1);
    ASSERT_NO_FATAL_FAILURE(sendHere());
    ASSERT_TRUE(model->settings().backupStation.has_value());
    // The dot that ends the announced name is dropped before the name is stored.
    EXPECT_EQ(model->settings().backupStation->host, "kestrune-unresolvable.local");
    EXPECT_EQ(model->settings().backupStation->displayName, "Backup Mac");
    // The key belongs to the name and not to the address, so it is still found when the same
    // computer later turns up at another address.
    EXPECT_TRUE(SSHKey::isKnownHost("kestrune-unresolvable.local", server->port()));
    EXPECT_FALSE(SSHKey::isKnownHost("127.0.0.1", server->port()));
    EXPECT_EQ(model->link().kind, RemoteStationModel::Link::Kind::online)
        << "the key login after pairing worked";
}

// A station paired before under another name (its key's line in the account's authorized_keys says so)
// finds its own old record in the folder: the sheet does not warn it about itself, only about the
// station of another key.
TEST_F(PairSheetEndToEnd, TheStationUnderItsEarlierNameIsNoOtherStation) {
    const QString helper =
        account->home() + QStringLiteral("/Library/Application Support/Kestrune/receive-push");
    // This line carries this station's own public key but its old name, which is how the sheet can
    // tell that "Cam-Old" is the same station. The line after it has a different key and so stands
    // for another station.
    const QString ours = BackupStationPairing::restrictedLine(helper, QStringLiteral("Cam-Old"), destination,
                                                              SSHKey::keyBody(SSHKey::stationPublicKey()));
    const QString theirs = BackupStationPairing::restrictedLine(helper, QStringLiteral("Cam 2"), destination,
                                                                QStringLiteral("ssh-ed25519 AAAAtheirKey"));
    TestFiles::writeFile(account->home() + QStringLiteral("/.ssh/authorized_keys"),
                         (ours + QLatin1Char('\n') + theirs + QLatin1Char('\n')).toUtf8());
    // Both names have a check-in record in the folder. Judged by names alone, both would look like
    // other stations to one that now calls itself "Cam-New".
    for (const char *record : {"Cam-Old.json", "Cam 2.json"})
        TestFiles::writeFile(
            destination + QStringLiteral("/.kestrune-stations/") + QString::fromLatin1(record), "{}");
    // Handed over again, because SetUp did so before these files were written by the test's own
    // user.
    ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();

    open();
    publish("Backup Mac", "127.0.0.1", server->port());
    select("Backup Mac");
    logIn(QStringLiteral("Cam-New"));
    ASSERT_NO_FATAL_FAILURE(trustHostKey());
    ASSERT_TRUE(waitUntil([&] { return sheet->sharedFolderRow()->isVisible(); }, 60000));
    EXPECT_EQ(sheet->model().stationsInChosenFolder(), QStringList{"Cam 2"});
    EXPECT_TRUE(
        sheet->sharedFolderLabel()->text().startsWith("The station “Cam 2” already sends into this folder"))
        << sheet->sharedFolderLabel()->text().toStdString();
}

} // namespace
