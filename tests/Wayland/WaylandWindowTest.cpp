// The application's own windows under a real Wayland compositor (headless sway, a bar at the top of a
// 1024×600 output): a client there learns neither its place nor the work area, only the size the
// compositor offers. Every window and sheet must fit that size, and every button must lie inside the
// output, or inside a scrolling area that does.
#include "EventLoopWait.h"
#include "SwayServer.h"
#include "X11LaunchedApp.h"

#include "BackupStationAccount.h"
#include "SshServer.h"

#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/Platform.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "RemoteStation/StationRole.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/SSH/HostKeyBox.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

QString describe(const QRect &r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QWidget *shownWindow(const std::function<bool(QWidget *)> &which) {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && which(window))
            return window;
    return nullptr;
}

// Waits until sway has mapped the window and the window has taken the size sway offers (or the time
// is up); sway's rectangle for it then.
std::optional<QRect> settledRect(QWidget *window) {
    std::optional<QRect> rect;
    int same = 0;
    QSize last;
    EventLoopWait::until(
        [&] {
            rect = SwayServer::shared().windowRect(window->windowTitle());
            if (!rect)
                return false;
            same = window->size() == last ? same + 1 : 0;
            last = window->size();
            return same >= 3;
        },
        10000);
    return rect;
}

// Every button a person may need, shown in the window, lies inside what sway shows of it and the
// output; one inside a scroll area counts where its scroll area does.
void expectWhole(QWidget *window, const QString &what) {
    SCOPED_TRACE(what.toStdString());
    ASSERT_NE(window, nullptr);
    const std::optional<QRect> given = settledRect(window);
    const std::optional<QRect> output = SwayServer::shared().outputRect();
    ASSERT_TRUE(given && output) << "sway does not know the window \"" << window->windowTitle().toStdString()
                                 << "\"";
    EXPECT_TRUE(output->contains(*given)) << describe(*given).toStdString();
    EXPECT_LE(window->width(), given->width()) << "wider than sway shows it";
    EXPECT_LE(window->height(), given->height()) << "taller than sway shows it";
    const QRect seen(QPoint(0, 0), window->size().boundedTo(given->size()));
    int buttons = 0;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window) || button->window() != window)
            continue;
        QWidget *holder = button;
        for (QWidget *up = button->parentWidget(); up && up != window; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QAbstractScrollArea *>(up);
                scroll && scroll->viewport()->isAncestorOf(button))
                holder = scroll;
        const QRect place(holder->mapTo(window, QPoint(0, 0)), holder->size());
        ++buttons;
        EXPECT_TRUE(seen.contains(place))
            << (button->text().isEmpty() ? button->objectName() : button->text()).toStdString() << " at "
            << describe(place).toStdString() << " in " << describe(seen).toStdString()
            << (holder != button ? " (its scroll area)" : "");
    }
    EXPECT_GT(buttons, 0);
}

class UnderWayland : public ::testing::Test {
protected:
    void TearDown() override { app.quit(); }
    X11LaunchedApp app;
};

QVariantMap fullWindowAtStart(bool remote) {
    QVariantMap settings = X11LaunchedApp::roleSettings(remote);
    settings.insert(QStringLiteral("startWindow"), QStringLiteral("full"));
    return settings;
}

bool isFullWindow(QWidget *window) {
    return window->objectName() != QStringLiteral("remoteStationPairSheet") && window->minimumWidth() > 0 &&
           !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

TEST_F(UnderWayland, TheBackupStationsFullWindowIsWhole) {
    app.launch(fullWindowAtStart(false));
    QWidget *window = nullptr;
    ASSERT_TRUE(EventLoopWait::until([&] { return (window = shownWindow(isFullWindow)) != nullptr; }, 10000));
    expectWhole(window, QStringLiteral("Backup Station full window"));
}

// Replaces the field's text as a person would.
void type(QLineEdit *field, const QString &text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    EventLoopWait::settle(1);
}

// The pairing sheet opened from the Send To card, step by step up to a real sshd's host key and a
// refused password.
TEST_F(UnderWayland, TheRemoteStationsFullWindowAndEveryStepOfThePairingSheetAreWhole) {
    // A real account with a password on a real sshd (root makes one): the folder step lists its home.
    // Elsewhere the steps go as far as a refused password.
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
    app.launch(fullWindowAtStart(true), [&](Platform &platform) {
        platform.serviceBrowser = browser;
        platform.serviceResolver = resolver;
    });
    QWidget *window = nullptr;
    ASSERT_TRUE(EventLoopWait::until([&] { return (window = shownWindow(isFullWindow)) != nullptr; }, 10000));
    expectWhole(window, QStringLiteral("Remote Station full window"));

    auto *setUp = window->findChild<QPushButton *>(QStringLiteral("setUp"));
    ASSERT_NE(setUp, nullptr);
    setUp->click();
    RemoteStationPairSheet *sheet = nullptr;
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return (sheet = window->findChild<RemoteStationPairSheet *>()) && sheet->isVisible(); },
        10000));
    browser->publish(QStringLiteral("_ssh._tcp"), {{QStringLiteral("Backup Station"),
                                                    QStringLiteral("_ssh._tcp"), QStringLiteral("local.")}});
    QTreeWidget *list = sheet->serverList();
    ASSERT_TRUE(EventLoopWait::until([&] { return list->topLevelItemCount() > 0; }, 10000));
    expectWhole(sheet, QStringLiteral("pairing sheet, which Backup Station"));
    list->setCurrentItem(list->topLevelItem(0));
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->nextButton()->isEnabled(); }, 10000));
    sheet->nextButton()->click();
    EventLoopWait::settle();
    expectWhole(sheet, QStringLiteral("pairing sheet, login"));

    type(sheet->userField(), account ? account->name() : server.userName());
    type(sheet->passwordField(), QStringLiteral("not the password"));
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    sheet->nextButton()->click();
    ASSERT_TRUE(EventLoopWait::until([&] { return sheet->hostKeyBox()->isVisible(); }, 30000));
    expectWhole(sheet, QStringLiteral("pairing sheet, host key"));
    sheet->hostKeyBox()->trustButton()->click();
    // A refused password is said in words a person can act on, not the SSH library's.
    // A refused password is said on the login step, where it is typed again.
    const auto error = [&] {
        return sheet->model().step() == RemoteStationPairSheetModel::Step::login
                   ? sheet->model().message().value_or(QString())
                   : QString();
    };
    ASSERT_TRUE(EventLoopWait::until([&] { return !error().isEmpty(); }, 30000));
    EXPECT_EQ(error(),
              QStringLiteral("Authentication failed — the computer did not accept this user name and "
                             "password. Check both: the name of a user account on that computer, and "
                             "that account's own password."));
    EventLoopWait::settle();
    expectWhole(sheet, QStringLiteral("pairing sheet, login after a refused password"));

    if (!account) {
        std::fprintf(stderr, "the listed folder step needs root (a test account with a password)\n");
        return;
    }
    // The right password, and the folder step with the account's home listed.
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
    EventLoopWait::settle();
    expectWhole(sheet, QStringLiteral("pairing sheet, folder step with its listing"));
    // Where the files arrive is read without scrolling.
    QWidget *arrives = sheet->findChild<QWidget *>(QStringLiteral("filesArriveIn"));
    auto *body = sheet->findChild<QAbstractScrollArea *>(QStringLiteral("sheetBody"));
    ASSERT_TRUE(arrives && body);
    const QRect arrivesPlace(arrives->mapTo(body->viewport(), QPoint(0, 0)), arrives->size());
    EXPECT_TRUE(body->viewport()->rect().contains(arrivesPlace))
        << describe(arrivesPlace).toStdString() << " in " << describe(body->viewport()->rect()).toStdString();
}

} // namespace
