// Every window and every step of every sheet of the launched application, on every screen the desktop
// of the run gives (under native sway every size at every scale, the output changed while the
// application runs): no widget over another, none past what holds it, no text cut, no page that
// scrolls sideways, and each window's frame inside what the desktop's panels and bars leave free.
#include "EventLoopWait.h"
#include "LayoutWalk.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "X11LaunchedApp.h"
#include "X11Panel.h"

#include "BackupStationAccount.h"
#include "SshServer.h"

#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "SSH/SSHStationSheetModel.h"
#include "Settings/FolderSlot.h"
#include "UI/App/WindowShell.h"
#include "UI/Common/PillTabs.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/SSHStationSheet.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using LayoutWalk::confirmingAdministrator;
using LayoutWalk::fullWindow;
using LayoutWalk::onEveryScreen;

// The daily-time sheet the Advanced tab opens, on every screen, then closed without a change.
void timeSheet(QWidget *window, const QString &what) {
    QPushButton *open = nullptr;
    for (const QString &name : {QStringLiteral("setupDailyTime"), QStringLiteral("changeTime")})
        if (auto *button = window->findChild<QPushButton *>(name); button && button->isVisible())
            open = button;
    ASSERT_NE(open, nullptr) << "the Advanced tab's button for the daily time";
    open->click();
    ScheduleTimeSheet *sheet = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<ScheduleTimeSheet *>(top); found && found->isVisible())
                    sheet = found;
            return sheet != nullptr;
        },
        10000));
    onEveryScreen(sheet, what + QStringLiteral(", daily-time sheet"));
    sheet->discardButton()->click();
    EXPECT_TRUE(EventLoopWait::until([&] { return !sheet->isVisible(); }, 10000));
}

// The sheets the Advanced tab's buttons open, each on every screen, then closed without a change.
void advancedSheets(QWidget *window, const QString &what) {
    for (const QString &text : {QStringLiteral("Transfer Settings…"), QStringLiteral("Set Admin Password…"),
                                QStringLiteral("Change Role…")}) {
        QPushButton *open = nullptr;
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == text)
                open = button;
        if (!open)
            continue;
        QList<QWidget *> before;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                before << top;
        open->click();
        QDialog *sheet = nullptr;
        EXPECT_TRUE(EventLoopWait::until(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *dialog = qobject_cast<QDialog *>(top);
                        dialog && dialog->isVisible() && !before.contains(top))
                        sheet = dialog;
                return sheet != nullptr;
            },
            10000))
            << "\"" << text.toStdString() << "\" opens a sheet";
        if (!sheet)
            continue;
        onEveryScreen(sheet, what + QStringLiteral(", the sheet of \"") + text + QLatin1Char('"'));
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(EventLoopWait::until([&] { return !sheet->isVisible(); }, 10000)) << text.toStdString();
    }
}

// Every tab of the full window, each on every screen, and the daily-time sheet of the Advanced tab.
void everyTab(QWidget *window, const QString &what) {
    auto *tabs = window->findChild<PillTabs *>();
    ASSERT_NE(tabs, nullptr);
    const QList<PillTabButton *> pills = tabs->pills();
    ASSERT_GE(pills.size(), 2) << "the Main and Advanced tabs";
    for (PillTabButton *pill : pills) {
        pill->click();
        EventLoopWait::settle();
        onEveryScreen(window, what + QStringLiteral(", ") + pill->text() + QStringLiteral(" tab"),
                      pill == pills.first());
        if (pill->text() == QLatin1String("Advanced")) {
            timeSheet(window, what);
            advancedSheets(window, what);
        }
    }
    pills.first()->click();
}

void type(QLineEdit *field, const QString &text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    EventLoopWait::settle(1);
}

// With the folder step open: the account already lets in another station by the name this one asks
// for, so Send Here asks whether to replace it. Choose Another Name leaves the account as it was.
void namesakeQuestion(RemoteStationPairSheet *sheet, BackupStationAccount &account) {
    const QString name = sheet->stationNameField()->text();
    ASSERT_FALSE(name.isEmpty());
    TestFiles::writeFile(
        account.home() + QStringLiteral("/.ssh/authorized_keys"),
        QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGFub3RoZXIgc3RhdGlvbidzIGtleSBieSB0aGUgbmFtZQ "
                       "kestrune-station:%1\n")
            .arg(name)
            .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(account.home() + QStringLiteral("/.ssh/authorized_keys"),
                                      QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(account.giveHomeToAccount()) << account.reason().toStdString();
    sheet->model().setBrowserSelection(account.home() + QStringLiteral("/Backups"));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->sendHereButton()->isEnabled(); }, 10000));
    sheet->sendHereButton()->click();
    // The pairing's own connection may be asked about the host key again, as the login's was.
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            if (sheet->hostKeyBox()->isVisible())
                sheet->hostKeyBox()->trustButton()->click();
            return sheet->namesakeBox()->isVisible();
        },
        60000))
        << sheet->messageLabel()->text().toStdString();
    onEveryScreen(sheet, QStringLiteral("pairing sheet, the namesake question"));
    sheet->keepNamesakeButton()->click();
    EXPECT_TRUE(EventLoopWait::until([&] { return !sheet->namesakeBox()->isVisible(); }, 10000));
}

// After the namesake question: the account can no longer read its own keys, so the next Send Here
// fails, and the sheet says why (in a message of its own, not the one keeping the other station left).
void failedPairing(RemoteStationPairSheet *sheet, BackupStationAccount &account) {
    ASSERT_TRUE(QFile::setPermissions(account.home() + QStringLiteral("/.ssh/authorized_keys"), {}));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->sendHereButton()->isEnabled(); }, 10000));
    const QString before = sheet->messageLabel()->text();
    sheet->sendHereButton()->click();
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            if (sheet->hostKeyBox()->isVisible())
                sheet->hostKeyBox()->trustButton()->click();
            return sheet->sendHereButton()->isEnabled() && sheet->messageLabel()->isVisible() &&
                   sheet->messageLabel()->text() != before;
        },
        60000))
        << sheet->messageLabel()->text().toStdString();
    onEveryScreen(sheet, QStringLiteral("pairing sheet, a failed pairing"));
}

// Two Remote Stations that send here and have stopped checking in: a red line each in the window.
TEST_F(NothingOverlapsOrIsCut, TheBackupStationsWindowWithTwoStations) {
    QTemporaryDir archive;
    ASSERT_TRUE(archive.isValid());
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const QString &station : {QStringLiteral("Studio Left"), QStringLiteral("Studio Right")}) {
        const PushCheckIn record{station,
                                 station + QStringLiteral(" computer"),
                                 longAgo.addSecs(-60),
                                 longAgo,
                                 3,
                                 3000,
                                 0,
                                 true,
                                 QStringLiteral("1.0 (7)")};
        TestFiles::writeFile(archive.filePath(station + QStringLiteral("/.kestrune-stations/") + station +
                                              QStringLiteral(".json")),
                             record.encoded());
    }
    FolderSlot destination = FolderSlot::fresh(SlotID::destination());
    destination.path = archive.path();
    QVariantMap settings = X11LaunchedApp::roleSettings(false);
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    settings.insert(QStringLiteral("slots"),
                    FolderSlot::encodeList({destination, FolderSlot::fresh(SlotID::source1())}));
    app.launch(settings, [](Platform &platform) { platform.adminAuthorizer = confirmingAdministrator(); });
    QWidget *window = fullWindow(app);
    ASSERT_NE(window, nullptr);
    // Each station has its own red line.
    const auto shows = [window](const QString &name) {
        for (const QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(name))
                return true;
        return false;
    };
    EXPECT_TRUE(EventLoopWait::until(
        [&] { return shows(QStringLiteral("Studio Left")) && shows(QStringLiteral("Studio Right")); },
        10000));
    everyTab(window, QStringLiteral("Backup Station window"));
}

// The panel-size window each kind of station can start with.
TEST_F(NothingOverlapsOrIsCut, ThePanelSizeWindowOfEitherStation) {
    for (const bool remote : {false, true}) {
        QVariantMap settings = X11LaunchedApp::roleSettings(remote);
        settings.insert(QStringLiteral("startWindow"), QStringLiteral("small"));
        app.launch(settings);
        QWidget *window = nullptr;
        ASSERT_TRUE(EventLoopWait::until(
            [&] { return (window = app->windows()->popOutWindow()) && window->isVisible(); }, 20000));
        onEveryScreen(window, remote ? QStringLiteral("Remote Station's panel-size window")
                                     : QStringLiteral("Backup Station's panel-size window"));
        app.quit();
    }
}

// The source sheet from the Backup Station's window (Change… ▸ Computer over SSH) step by step against
// a real sshd: two computers listed, the login, the host-key question, a refused password and, with a
// real account (as root), the folder step listing that account's home.
TEST_F(NothingOverlapsOrIsCut, TheSourceSheetsEveryStep) {
    std::optional<BackupStationAccount> account;
    SshServer::Options options;
    if (!BackupStationAccount::unavailableReason()) {
        account.emplace();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        account->admitTo(options);
    }
    SshServer server(options);
    ASSERT_TRUE(server.start()) << server.reason().toStdString();
    if (account) {
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();
    }
    auto browser = std::make_shared<FakeServiceBrowser>();
    auto resolver = std::make_shared<FakeServiceResolver>();
    resolver->script(QStringLiteral("Studio Computer"),
                     ResolvedService{server.host(), server.host(), server.port()});
    QVariantMap settings = X11LaunchedApp::roleSettings(false);
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    app.launch(settings, [&](Platform &platform) {
        platform.serviceBrowser = browser;
        platform.serviceResolver = resolver;
    });
    QWidget *window = fullWindow(app);
    ASSERT_NE(window, nullptr);
    QAction *overSSH = nullptr;
    for (QMenu *menu : window->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (!overSSH && action->isEnabled() &&
                action->text() == QStringLiteral("Computer over SSH (no mounting)…"))
                overSSH = action;
    ASSERT_NE(overSSH, nullptr);
    overSSH->trigger();
    SSHStationSheet *sheet = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<SSHStationSheet *>(top); found && found->isVisible())
                    sheet = found;
            return sheet != nullptr;
        },
        10000));
    for (const QString &type : {QStringLiteral("_ssh._tcp"), QStringLiteral("_sftp-ssh._tcp")})
        browser->publish(type, {{QStringLiteral("Studio Computer"), type, QStringLiteral("local.")},
                                {QStringLiteral("Second Computer"), type, QStringLiteral("local.")}});
    QTreeWidget *list = sheet->serverList();
    ASSERT_TRUE(EventLoopWait::until([&] { return list->topLevelItemCount() > 1; }, 10000));
    onEveryScreen(sheet, QStringLiteral("source sheet, which computer"));
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(0).startsWith(QLatin1String("Studio Computer")))
            list->setCurrentItem(list->topLevelItem(row));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->nextButton()->isEnabled(); }, 10000));
    sheet->nextButton()->click();
    EventLoopWait::settle();
    type(sheet->userField(), account ? account->name() : server.userName());
    type(sheet->passwordField(), QStringLiteral("not the password"));
    onEveryScreen(sheet, QStringLiteral("source sheet, log in"));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->connectButton()->isEnabled(); }, 10000));
    sheet->connectButton()->click();
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->hostKeyBox()->isVisible(); }, 30000))
        << sheet->messageLabel()->text().toStdString();
    onEveryScreen(sheet, QStringLiteral("source sheet, host key"));
    sheet->hostKeyBox()->trustButton()->click();
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->messageLabel()->isVisible(); }, 30000));
    onEveryScreen(sheet, QStringLiteral("source sheet, a refused password"));
    if (!account)
        return;
    type(sheet->passwordField(), account->password());
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->connectButton()->isEnabled(); }, 10000));
    sheet->connectButton()->click();
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            if (sheet->hostKeyBox()->isVisible())
                sheet->hostKeyBox()->trustButton()->click();
            return sheet->model().browser() && sheet->model().browser()->path().has_value();
        },
        60000))
        << sheet->messageLabel()->text().toStdString();
    onEveryScreen(sheet, QStringLiteral("source sheet, which folder"));
}

// The Remote Station's window, then the pairing sheet from its Send To card step by step against a
// real sshd: two Backup Stations listed, the login, the host-key question, a refused password and,
// with a real account (as root), the folder step listing that account's home, the question about
// another station by the same name and a pairing that fails.
TEST_F(NothingOverlapsOrIsCut, TheRemoteStationsWindowAndEveryStepOfThePairingSheet) {
    std::optional<BackupStationAccount> account;
    SshServer::Options options;
    if (!BackupStationAccount::unavailableReason()) {
        account.emplace();
        ASSERT_TRUE(account->create()) << account->reason().toStdString();
        account->admitTo(options);
    }
    SshServer server(options);
    ASSERT_TRUE(server.start()) << server.reason().toStdString();
    if (account) {
        ASSERT_TRUE(QDir().mkpath(account->home() + QStringLiteral("/Backups")));
        ASSERT_TRUE(account->giveHomeToAccount()) << account->reason().toStdString();
    }
    auto browser = std::make_shared<FakeServiceBrowser>();
    auto resolver = std::make_shared<FakeServiceResolver>();
    resolver->script(QStringLiteral("Backup Station"),
                     ResolvedService{server.host(), QString(), server.port()});
    QVariantMap settings = X11LaunchedApp::roleSettings(true);
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    app.launch(settings, [&](Platform &platform) {
        platform.serviceBrowser = browser;
        platform.serviceResolver = resolver;
        platform.adminAuthorizer = confirmingAdministrator();
    });
    QWidget *window = fullWindow(app);
    ASSERT_NE(window, nullptr);
    everyTab(window, QStringLiteral("Remote Station window"));

    auto *setUp = window->findChild<QPushButton *>(QStringLiteral("setUp"));
    ASSERT_NE(setUp, nullptr);
    setUp->click();
    RemoteStationPairSheet *sheet = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return (sheet = window->findChild<RemoteStationPairSheet *>()) && sheet->isVisible(); },
        10000));
    auto *caption = sheet->findChild<QLabel *>(QStringLiteral("stepCaption"));
    ASSERT_NE(caption, nullptr);
    browser->publish(
        QStringLiteral("_ssh._tcp"),
        {{QStringLiteral("Backup Station"), QStringLiteral("_ssh._tcp"), QStringLiteral("local.")},
         {QStringLiteral("Second Backup Station"), QStringLiteral("_ssh._tcp"), QStringLiteral("local.")}});
    QTreeWidget *list = sheet->serverList();
    ASSERT_TRUE(EventLoopWait::until([&] { return list->topLevelItemCount() > 1; }, 10000));
    onEveryScreen(sheet, QStringLiteral("pairing sheet, which computer"));
    EXPECT_EQ(caption->text(), QStringLiteral("Step 1 of 3 — which computer"));

    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(0).startsWith(QLatin1String("Backup Station")))
            list->setCurrentItem(list->topLevelItem(row));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->nextButton()->isEnabled(); }, 10000));
    sheet->nextButton()->click();
    EventLoopWait::settle();
    EXPECT_EQ(caption->text(), QStringLiteral("Step 2 of 3 — log in"));
    onEveryScreen(sheet, QStringLiteral("pairing sheet, log in"));

    type(sheet->userField(), account ? account->name() : server.userName());
    type(sheet->passwordField(), QStringLiteral("not the password"));
    sheet->nextButton()->click();
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->hostKeyBox()->isVisible(); }, 30000));
    // The login is not over while the question is asked: the folders are not shown yet.
    EXPECT_EQ(caption->text(), QStringLiteral("Step 2 of 3 — log in"));
    onEveryScreen(sheet, QStringLiteral("pairing sheet, host key"));
    sheet->hostKeyBox()->trustButton()->click();
    // A refused password is said on the login step, where it is typed again.
    const auto error = [&] {
        return sheet->model().step() == RemoteStationPairSheetModel::Step::login
                   ? sheet->model().message().value_or(QString())
                   : QString();
    };
    ASSERT_TRUE(EventLoopWait::until([&] { return !error().isEmpty(); }, 30000));
    EXPECT_EQ(caption->text(), QStringLiteral("Step 2 of 3 — log in"));
    onEveryScreen(sheet, QStringLiteral("pairing sheet, a refused password"));

    if (!account) {
        std::fprintf(stderr, "the listed folder step needs root (a test account with a password)\n");
        return;
    }
    type(sheet->passwordField(), account->password());
    sheet->nextButton()->click();
    ASSERT_TRUE(EventLoopWait::until(
        [&] {
            if (sheet->hostKeyBox()->isVisible())
                sheet->hostKeyBox()->trustButton()->click();
            return sheet->model().browser() && sheet->model().browser()->path().has_value();
        },
        60000))
        << error().toStdString();
    onEveryScreen(sheet, QStringLiteral("pairing sheet, which folder"));
    namesakeQuestion(sheet, *account);
    failedPairing(sheet, *account);
}

} // namespace
