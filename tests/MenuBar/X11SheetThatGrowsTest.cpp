// Sheets that grow while they are open, as the running application opens them: its own launch over
// a fresh home folder, under a real window manager (openbox) with a real panel (trayer) at the top
// of the screen the run gives, at the scale the run gives. The Remote Station's pairing sheet grows
// from its login step to its folder step, where the Backup Station's host key turns out to differ
// from the recorded one; the Backup Station's source sheet grows at its login step when the same
// happens. Both are reached the way a person reaches them, against a real sshd on this computer. At
// the host-key question each sheet's frame lies in the work area as the X server has it, and the
// warning, both fingerprints and the answers are whole: inside the sheet or, where the screen is
// too small for all of it, scrolled to.
#include "X11FramedPlace.h"
#include "X11LaunchedApp.h"
#include "X11Panel.h"
#include "X11Server.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "WholeText.h"

#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/Platform.h"
#include "Platform/PropertyList.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "RemoteStation/StationRole.h"
#include "SSH/SSHKey.h"
#include "Settings/SlotID.h"
#include "TrevantaKit/StationAddresses.h"
#include "UI/App/KestruneApp.h"
#include "UI/App/WindowShell.h"
#include "UI/MainWindow/AddSourceCard.h"
#include "UI/MainWindow/FolderRowView.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/RemoteFolderBrowser.h"
#include "UI/SSH/SSHStationSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

constexpr int kSheetPanelThickness = 28;

// An ed25519 public key line of a key nobody uses: the key "on record" that the server's no longer
// matches.
QString otherKeyLine(const QString &folder) {
    const QString key = QDir(folder).filePath(QStringLiteral("recorded"));
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-C"), QString(), QStringLiteral("-f"), key});
    if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0)
        return {};
    return QString::fromUtf8(TestFiles::readFile(key + QStringLiteral(".pub"))).trimmed();
}

class SheetThatGrows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (X11Server::shared().available() && QGuiApplication::platformName() == QLatin1String("xcb"))
            panel_ = std::make_unique<X11Panel>(X11Panel::Edge::top, kSheetPanelThickness);
    }
    static void TearDownTestSuite() { panel_.reset(); }

    void SetUp() override {
        if (!X11Server::shared().available() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server with a window manager (Xvfb, openbox) here";
        if (const auto why = SshServer::unavailableReason())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(panel_ && panel_->ok()) << "the panel (trayer) reserves the top edge";
        ASSERT_TRUE(server_.start()) << server_.reason().toStdString();
        const std::optional<QRect> area = X11Server::shared().workArea();
        ASSERT_TRUE(area) << "the window manager publishes its work area";
        workArea_ = *area;
    }

    void TearDown() override {
        app_.quit();
        server_.stop();
    }

    void launch(bool remote, bool keyOnRecord = true) {
        browser_ = std::make_shared<FakeServiceBrowser>();
        resolver_ = std::make_shared<FakeServiceResolver>();
        // The network's answer is the test's sshd, published as the discovery daemon would.
        app_.launch(X11LaunchedApp::roleSettings(remote), [this](Platform &platform) {
            platform.serviceBrowser = browser_;
            platform.serviceResolver = resolver_;
        });
        if (!keyOnRecord)
            return;
        // The computer was met before with another key.
        const QString line = otherKeyLine(keys_.path());
        ASSERT_FALSE(line.isEmpty()) << "ssh-keygen made the recorded key";
        QDir().mkpath(QFileInfo(SSHKey::knownHostsURL()).path());
        TestFiles::writeFile(SSHKey::knownHostsURL(),
                             (TrevantaKit::StationAddresses::hostKeyAlias(server_.host(), server_.port()) +
                              QLatin1Char(' ') + line + QLatin1Char('\n'))
                                 .toUtf8());
    }

    // The full window, as the tray opens it.
    QWidget *showFullWindow(bool remote) {
        if (remote) {
            if (!MenuBarEnvironment::shared().showFullWindow)
                return nullptr;
            MenuBarEnvironment::shared().showFullWindow();
        } else {
            if (!app_->statusIcon() || !app_->statusIcon()->trayIcon()->contextMenu())
                return nullptr;
            QMenu *menu = app_->statusIcon()->trayIcon()->contextMenu();
            emit menu->aboutToShow();
            for (QAction *action : menu->actions()) {
                if (action->text() == QLatin1String("Show Kestrune Window"))
                    action->trigger();
            }
        }
        QWidget *window = app_->windows()->mainWindow(false);
        if (!window || !EventLoopWait::until([window] { return window->isVisible(); }, 20000) ||
            !QTest::qWaitForWindowExposed(window, 20000))
            return nullptr;
        FramedPlace::settled(window);
        return window;
    }

    template <typename Sheet> static Sheet *shownSheet() {
        Sheet *found = nullptr;
        EventLoopWait::until(
            [&found] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    if (auto *sheet = qobject_cast<Sheet *>(window); sheet && sheet->isVisible())
                        found = sheet;
                }
                return found != nullptr;
            },
            20000);
        return found;
    }

    // The test's sshd, found on the network once the sheet looks; picked in the sheet's list.
    bool pickServer(QTreeWidget *list) {
        resolver_->script(QStringLiteral("Backup Station"),
                          ResolvedService{server_.host(), server_.host(), server_.port()});
        for (const QString &type : {QStringLiteral("_ssh._tcp"), QStringLiteral("_sftp-ssh._tcp")})
            browser_->publish(type, {{QStringLiteral("Backup Station"), type, QStringLiteral("local.")}});
        const bool listed = EventLoopWait::until([list] { return list->topLevelItemCount() > 0; }, 20000);
        if (!listed)
            return false;
        list->setCurrentItem(list->topLevelItem(0));
        EventLoopWait::settle(2);
        return true;
    }

    static void type(QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        EventLoopWait::settle(1);
    }

    // Scrolled as a person scrolls to read it: the least that shows it whole.
    static void scrollTo(QScrollArea *scroll, QWidget *widget) {
        const int top = widget->mapTo(scroll->widget(), QPoint(0, 0)).y();
        QScrollBar *bar = scroll->verticalScrollBar();
        const int least = top + widget->height() - scroll->viewport()->height();
        bar->setValue(std::clamp(bar->value(), std::min(least, top), top));
    }

    // The sheet's frame in the work area, and each of the texts and buttons whole: inside the sheet
    // where it stands on the screen, scrolled to where the sheet scrolls.
    void expectInsideAndWhole(QWidget *sheet, HostKeyBox *box, const QList<QWidget *> &buttons) {
        const std::optional<FramedPlace> place = FramedPlace::settled(sheet);
        ASSERT_TRUE(place) << "the window manager framed the sheet";
        EXPECT_TRUE(workArea_.contains(place->frame))
            << "frame " << FramedPlace::text(place->frame).toStdString() << " in the work area "
            << FramedPlace::text(workArea_).toStdString();
        const double ratio = sheet->devicePixelRatioF();
        const auto onScreen = [&](QWidget *widget) {
            const QPoint at = widget->mapTo(sheet, QPoint(0, 0));
            return QRect(place->client.topLeft() + QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                         QSize(qRound(widget->width() * ratio), qRound(widget->height() * ratio)));
        };
        QList<QWidget *> shown{box->text(), box->recordedKey(), box->newKey(), box->trustButton(),
                               box->distrustButton()};
        shown << buttons;
        for (QWidget *widget : shown) {
            const std::string name =
                (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                : widget->objectName())
                    .toStdString();
            ASSERT_TRUE(widget->isVisible()) << name;
            for (QWidget *up = widget->parentWidget(); up && up != sheet; up = up->parentWidget()) {
                if (auto *scroll = qobject_cast<QScrollArea *>(up))
                    scrollTo(scroll, widget);
            }
            EventLoopWait::settle(1);
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                EXPECT_EQ(WholeText::problems(label), QStringList()) << name;
            } else {
                EXPECT_EQ(WholeText::hiddenBy(widget, widget->rect()), QStringList()) << name;
            }
            EXPECT_TRUE(place->client.contains(onScreen(widget)))
                << name << " at " << FramedPlace::text(onScreen(widget)).toStdString()
                << " inside the sheet's " << FramedPlace::text(place->client).toStdString();
            EXPECT_TRUE(workArea_.contains(onScreen(widget)))
                << name << " at " << FramedPlace::text(onScreen(widget)).toStdString() << " in the work area";
        }
        EXPECT_TRUE(box->text()->text().endsWith(QLatin1String("until then every backup and send to it is "
                                                               "refused.")))
            << "the changed key's warning: " << box->text()->text().toStdString();
    }

    // The test's sshd picked at the sheet's first step, and its user name typed at the login step.
    template <typename Sheet> void reachLogin(Sheet *sheet) {
        ASSERT_TRUE(FramedPlace::settled(sheet));
        ASSERT_TRUE(pickServer(sheet->serverList())) << "the sshd is listed";
        ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->nextButton()->isEnabled(); }, 20000));
        sheet->nextButton()->click();
        EventLoopWait::settle();
        type(sheet->userField(), server_.userName());
    }

    // At the host-key question, the sheet inside the work area and whole (kept as a picture); then
    // the changed key is not trusted.
    template <typename Sheet> void expectHostKeyStepInside(Sheet *sheet, const QString &picture) {
        ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->hostKeyBox()->isVisible(); }, 60000))
            << sheet->messageLabel()->text().toStdString();
        ASSERT_FALSE(sheet->hostKeyBox()->recordedKey()->isHidden()) << "the key on record is shown";
        expectInsideAndWhole(sheet, sheet->hostKeyBox(), {sheet->cancelButton()});
        EventLoopWait::saveGrab(sheet, picture);
        sheet->hostKeyBox()->distrustButton()->click();
        EventLoopWait::settle();
    }

    // The source sheet as the Backup Station's first source row opens it (Change… ▸ Computer over SSH).
    SSHStationSheet *openSourceSheet(QWidget *full) {
        QAction *overSSH = nullptr;
        for (QMenu *menu : full->findChildren<QMenu *>()) {
            for (QAction *action : menu->actions()) {
                if (!overSSH && action->isEnabled() &&
                    action->text() == QStringLiteral("Computer over SSH (no mounting)…"))
                    overSSH = action;
            }
        }
        if (!overSSH)
            return nullptr;
        overSSH->trigger();
        return shownSheet<SSHStationSheet>();
    }

    // Where the widget stands in the sheet's scrolling body: inside the part in sight, not scrolled
    // away (nothing scrolled by the test).
    static bool inSightOfTheBody(QWidget *widget) {
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
                return scroll->viewport()->rect().contains(shown);
            }
        }
        return true;
    }

    // In sight as the sheet stands on the screen: inside the part of its body in view (nothing scrolled
    // by the test), inside the sheet and inside the work area.
    void expectInSight(QWidget *sheet, QWidget *widget) {
        const std::string name =
            (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                            : widget->objectName())
                .toStdString();
        const std::optional<FramedPlace> place = FramedPlace::settled(sheet);
        ASSERT_TRUE(place) << "the window manager framed the sheet";
        ASSERT_TRUE(widget->isVisible()) << name;
        EXPECT_TRUE(inSightOfTheBody(widget)) << name << " is scrolled out of sight";
        const double ratio = sheet->devicePixelRatioF();
        const QPoint at = widget->mapTo(sheet, QPoint(0, 0));
        const QRect onScreen(place->client.topLeft() + QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                             QSize(qRound(widget->width() * ratio), qRound(widget->height() * ratio)));
        EXPECT_TRUE(place->client.contains(onScreen))
            << name << " at " << FramedPlace::text(onScreen).toStdString() << " inside the sheet's "
            << FramedPlace::text(place->client).toStdString();
        EXPECT_TRUE(workArea_.contains(onScreen)) << name << " in the work area";
    }

    // The pairing sheet as Send To ▸ Set Up… opens it, led through its login step to the folder step,
    // where a host-key question waits `hostKeyLimit` seconds for its answer.
    RemoteStationPairSheet *
    pairingAtTheFolderStep(QWidget *full,
                           int hostKeyLimit = RemoteStationPairSheetModel::hostKeyAnswerSeconds) {
        auto *setUp = full->findChild<QPushButton *>(QStringLiteral("setUp"));
        if (!setUp || !setUp->isVisible())
            return nullptr;
        setUp->click();
        auto *sheet = shownSheet<RemoteStationPairSheet>();
        if (!sheet)
            return nullptr;
        sheet->model().setHostKeyAnswerLimit(hostKeyLimit);
        reachLogin(sheet);
        type(sheet->passwordField(), QStringLiteral("not sent"));
        type(sheet->stationNameField(), QStringLiteral("Studio"));
        if (::testing::Test::HasFatalFailure() || !sheet->nextButton()->isEnabled())
            return nullptr;
        sheet->nextButton()->click();
        return sheet;
    }

    // The widgets the sheet's focus goes to, in turn, from the first Tab press on (at most `presses`).
    static QList<QWidget *> tabChain(QWidget *window, QWidget *start, int presses) {
        QList<QWidget *> chain;
        start->setFocus(Qt::TabFocusReason);
        EventLoopWait::settle(1);
        for (int press = 0; press < presses; ++press) {
            QWidget *focused = window->focusWidget();
            if (!focused)
                break;
            QTest::keyClick(focused, Qt::Key_Tab);
            EventLoopWait::settle(1);
            if (QWidget *now = window->focusWidget())
                chain << now;
        }
        return chain;
    }

    static std::string names(const QList<QWidget *> &chain) {
        QStringList named;
        for (QWidget *widget : chain) {
            const auto *button = qobject_cast<QAbstractButton *>(widget);
            named << (button && !button->text().isEmpty() ? button->text()
                      : widget->objectName().isEmpty()
                          ? QString::fromLatin1(widget->metaObject()->className())
                          : widget->objectName());
        }
        return named.join(QStringLiteral(" → ")).toStdString();
    }

    static inline std::unique_ptr<X11Panel> panel_;
    SshServer server_;
    QTemporaryDir keys_;
    QRect workArea_;
    std::shared_ptr<FakeServiceBrowser> browser_;
    std::shared_ptr<FakeServiceResolver> resolver_;
    X11LaunchedApp app_;
};

// The Remote Station's Send To ▸ Set Up…: from its login step (520 wide) to its folder step (760
// wide and taller), where the Backup Station's host key differs from the one on record.
TEST_F(SheetThatGrows, ThePairingSheetAtItsHostKeyStepLiesInsideTheWorkArea) {
    ASSERT_NO_FATAL_FAILURE(launch(true));
    QWidget *full = showFullWindow(true);
    ASSERT_TRUE(full) << "the full window shows";
    auto *setUp = full->findChild<QPushButton *>(QStringLiteral("setUp"));
    ASSERT_TRUE(setUp && setUp->isVisible());
    setUp->click();
    auto *sheet = shownSheet<RemoteStationPairSheet>();
    ASSERT_TRUE(sheet) << "Set Up… opens the pairing sheet";
    ASSERT_NO_FATAL_FAILURE(reachLogin(sheet));
    type(sheet->passwordField(), QStringLiteral("not sent"));
    type(sheet->stationNameField(), QStringLiteral("Studio"));
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    sheet->nextButton()->click();
    ASSERT_NO_FATAL_FAILURE(expectHostKeyStepInside(sheet, QStringLiteral("sheet-that-grows-pairing")));
}

// The Backup Station's source row ▸ Change… ▸ Computer over SSH: its login step grows to hold the
// changed key's warning and both fingerprints.
TEST_F(SheetThatGrows, TheSourceSheetAtItsHostKeyStepLiesInsideTheWorkArea) {
    ASSERT_NO_FATAL_FAILURE(launch(false));
    QWidget *full = showFullWindow(false);
    ASSERT_TRUE(full) << "the full window shows";
    // The first of the source rows' Change… menus, or the card that adds a source.
    QAction *overSSH = nullptr;
    QStringList offered;
    for (QMenu *menu : full->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            offered << action->text() +
                           (action->isEnabled() ? QStringLiteral(" (on)") : QStringLiteral(" (off)"));
            if (!overSSH && action->isEnabled() &&
                action->text() == QStringLiteral("Computer over SSH (no mounting)…"))
                overSSH = action;
        }
    }
    ASSERT_TRUE(overSSH) << "a source is offered from a computer over SSH: "
                         << offered.join(QStringLiteral(", ")).toStdString();
    overSSH->trigger();
    auto *sheet = shownSheet<SSHStationSheet>();
    ASSERT_TRUE(sheet) << "the source sheet opens";
    ASSERT_NO_FATAL_FAILURE(reachLogin(sheet));
    ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->connectButton()->isEnabled(); }, 20000));
    sheet->connectButton()->click();
    ASSERT_NO_FATAL_FAILURE(expectHostKeyStepInside(sheet, QStringLiteral("sheet-that-grows-source")));
}

// A computer met for the first time: when the source sheet's question comes, its two answers are in
// sight at once, with nothing scrolled by hand, and the sheet lies in the work area (on a small screen
// at a large scale too, where the login step's words would otherwise push them below the fold).
TEST_F(SheetThatGrows, TheSourceSheetShowsBothAnswersOfANewKeysQuestion) {
    ASSERT_NO_FATAL_FAILURE(launch(false, false));
    QWidget *full = showFullWindow(false);
    ASSERT_TRUE(full) << "the full window shows";
    SSHStationSheet *sheet = openSourceSheet(full);
    ASSERT_TRUE(sheet) << "the source sheet opens";
    ASSERT_NO_FATAL_FAILURE(reachLogin(sheet));
    type(sheet->passwordField(), QStringLiteral("not sent"));
    ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->connectButton()->isEnabled(); }, 20000));
    sheet->connectButton()->click();
    HostKeyBox *box = sheet->hostKeyBox();
    ASSERT_TRUE(EventLoopWait::until([box] { return box->isVisible(); }, 60000))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_TRUE(box->recordedKey()->isHidden()) << "a new key: nothing on record";
    const std::optional<FramedPlace> place = FramedPlace::settled(sheet);
    ASSERT_TRUE(place) << "the window manager framed the sheet";
    EventLoopWait::settle(4);
    EXPECT_TRUE(workArea_.contains(place->frame))
        << "frame " << FramedPlace::text(place->frame).toStdString() << " in the work area "
        << FramedPlace::text(workArea_).toStdString();
    for (QPushButton *answer : {box->trustButton(), box->distrustButton()}) {
        EXPECT_TRUE(answer->isEnabled()) << answer->text().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectInSight(sheet, answer));
    }
    EventLoopWait::saveGrab(sheet, QStringLiteral("sheet-new-key-answers"));
    box->distrustButton()->click();
    EventLoopWait::settle();
}

// A question nobody answers in time has ended: it is gone from the pairing sheet, which says in sight
// that it waited and how to be asked again, and a press that comes late trusts and records nothing.
// Asked again, a Trust in time puts the key on record, and only then is it logged as trusted.
TEST_F(SheetThatGrows, AnEndedHostKeyQuestionIsGoneAndALatePressTrustsNothing) {
    ASSERT_NO_FATAL_FAILURE(launch(true, false));
    LogCapture logs;
    QWidget *full = showFullWindow(true);
    ASSERT_TRUE(full) << "the full window shows";
    RemoteStationPairSheet *sheet = pairingAtTheFolderStep(full, 2);
    ASSERT_TRUE(sheet) << "the pairing sheet reaches its folder step";
    HostKeyBox *box = sheet->hostKeyBox();
    ASSERT_TRUE(EventLoopWait::until([box] { return box->isVisible(); }, 60000))
        << sheet->messageLabel()->text().toStdString();

    ASSERT_TRUE(EventLoopWait::until([box] { return !box->isVisible(); }, 30000))
        << "the question is still asked after its limit";
    EXPECT_FALSE(sheet->model().pendingHostKey().has_value());
    RemoteFolderBrowser *browser = sheet->browserView();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(EventLoopWait::until([browser] { return browser->errorLabel()->isVisible(); }, 20000));
    const QString waited = browser->errorLabel()->text();
    EXPECT_TRUE(waited.contains(QStringLiteral(" waited 2 seconds and no answer came, so nothing was trusted "
                                               "and no password was sent. Press Back, then Next, to be "
                                               "asked again.")))
        << waited.toStdString();
    EventLoopWait::settle(4);
    ASSERT_NO_FATAL_FAILURE(expectInSight(sheet, browser->errorLabel()));
    EventLoopWait::saveGrab(sheet, QStringLiteral("sheet-host-key-question-ended"));

    // Pressed late, by the button or by a press still on its way to the sheet.
    box->trustButton()->click();
    sheet->model().answerHostKey(true);
    QTest::qWait(1500);
    EXPECT_FALSE(SSHKey::isKnownHost(server_.host(), server_.port())) << "a late Trust recorded the key";
    const QString trustedLine =
        QStringLiteral("Send To setup: host key of ") + server_.host() + QStringLiteral(" trusted");
    EXPECT_FALSE(logs.messages(QStringLiteral("remote")).contains(trustedLine))
        << logs.lines().join(QLatin1Char('\n')).toStdString();

    // Asked again the way the sheet says; trusted in time this once.
    sheet->model().setHostKeyAnswerLimit(RemoteStationPairSheetModel::hostKeyAnswerSeconds);
    sheet->backButton()->click();
    EventLoopWait::settle();
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    sheet->nextButton()->click();
    ASSERT_TRUE(EventLoopWait::until([box] { return box->isVisible(); }, 60000));
    box->trustButton()->click();
    ASSERT_TRUE(EventLoopWait::until(
        [&] { return logs.messages(QStringLiteral("remote")).contains(trustedLine); }, 60000))
        << logs.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SSHKey::isKnownHost(server_.host(), server_.port()));
}

// When the source sheet's question ends (here: Don't Trust), what the login ended with is in sight,
// not below the fold of a sheet held small.
TEST_F(SheetThatGrows, TheSourceSheetsResultIsInSightOnceItsQuestionEnds) {
    ASSERT_NO_FATAL_FAILURE(launch(false, false));
    QWidget *full = showFullWindow(false);
    ASSERT_TRUE(full) << "the full window shows";
    SSHStationSheet *sheet = openSourceSheet(full);
    ASSERT_TRUE(sheet) << "the source sheet opens";
    ASSERT_NO_FATAL_FAILURE(reachLogin(sheet));
    type(sheet->passwordField(), QStringLiteral("not sent"));
    ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->connectButton()->isEnabled(); }, 20000));
    sheet->connectButton()->click();
    HostKeyBox *box = sheet->hostKeyBox();
    ASSERT_TRUE(EventLoopWait::until([box] { return box->isVisible(); }, 60000))
        << sheet->messageLabel()->text().toStdString();
    EventLoopWait::settle(4);
    box->distrustButton()->click();
    ASSERT_TRUE(EventLoopWait::until([sheet] { return sheet->messageLabel()->isVisible(); }, 60000));
    EXPECT_TRUE(sheet->messageLabel()->text().contains(QStringLiteral("wasn't trusted")))
        << sheet->messageLabel()->text().toStdString();
    EventLoopWait::settle(4);
    ASSERT_NO_FATAL_FAILURE(expectInSight(sheet, sheet->messageLabel()));
    EventLoopWait::saveGrab(sheet, QStringLiteral("sheet-source-question-ended"));
}

// The folder list of a login that ended without listing anything is empty: Tab passes it by.
TEST_F(SheetThatGrows, TabPassesTheEmptyFolderListOfAnEndedLoginBy) {
    ASSERT_NO_FATAL_FAILURE(launch(true, false));
    QWidget *full = showFullWindow(true);
    ASSERT_TRUE(full) << "the full window shows";
    RemoteStationPairSheet *sheet = pairingAtTheFolderStep(full);
    ASSERT_TRUE(sheet) << "the pairing sheet reaches its folder step";
    HostKeyBox *box = sheet->hostKeyBox();
    ASSERT_TRUE(EventLoopWait::until([box] { return box->isVisible(); }, 60000));
    box->distrustButton()->click();
    RemoteFolderBrowser *browser = sheet->browserView();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(EventLoopWait::until([browser] { return browser->errorLabel()->isVisible(); }, 60000));
    ASSERT_EQ(browser->table()->topLevelItemCount(), 0);
    const QList<QWidget *> chain = tabChain(sheet, sheet->cancelButton(), 12);
    EXPECT_FALSE(chain.contains(browser->table())) << "Tab stops at the empty list: " << names(chain);
    EXPECT_FALSE(chain.isEmpty()) << "Tab moves the focus at all";
}

// A computer list with nothing in it has nothing to pick and shows no mark where the focus is: Tab
// passes it by, on the pairing sheet and on the source sheet alike; once a computer is listed, Tab
// reaches the list again.
TEST_F(SheetThatGrows, TabPassesAnEmptyComputerListBy) {
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "the pairing sheet" : "the source sheet");
        ASSERT_NO_FATAL_FAILURE(launch(remote, false));
        QWidget *full = showFullWindow(remote);
        ASSERT_TRUE(full) << "the full window shows";
        QWidget *sheet = nullptr;
        QTreeWidget *list = nullptr;
        QPushButton *cancel = nullptr;
        if (remote) {
            auto *setUp = full->findChild<QPushButton *>(QStringLiteral("setUp"));
            ASSERT_TRUE(setUp && setUp->isVisible());
            setUp->click();
            auto *pairing = shownSheet<RemoteStationPairSheet>();
            ASSERT_TRUE(pairing) << "Set Up… opens the pairing sheet";
            sheet = pairing;
            list = pairing->serverList();
            cancel = pairing->cancelButton();
        } else {
            SSHStationSheet *source = openSourceSheet(full);
            ASSERT_TRUE(source) << "the source sheet opens";
            sheet = source;
            list = source->serverList();
            cancel = source->cancelButton();
        }
        ASSERT_TRUE(FramedPlace::settled(sheet));
        ASSERT_EQ(list->topLevelItemCount(), 0) << "nothing on the network yet";
        const QList<QWidget *> empty = tabChain(sheet, cancel, 12);
        EXPECT_FALSE(empty.contains(list)) << "Tab stops at the empty list: " << names(empty);
        EXPECT_FALSE(empty.isEmpty()) << "Tab moves the focus at all";

        ASSERT_TRUE(pickServer(list)) << "the sshd is listed";
        const QList<QWidget *> listed = tabChain(sheet, cancel, 12);
        EXPECT_TRUE(listed.contains(list)) << "Tab never reaches the listed computer: " << names(listed);
        cancel->click();
        EventLoopWait::settle();
        app_.quit();
    }
}

// Tab goes down the Backup Station's full window as it reads: the destination's Change…, the rules, each
// source row's Change… in turn, and only then Add Remote Source below them.
TEST_F(SheetThatGrows, TabInTheFullWindowFollowsThePageDownwards) {
    ASSERT_NO_FATAL_FAILURE(launch(false, false));
    QWidget *full = showFullWindow(false);
    ASSERT_TRUE(full) << "the full window shows";
    auto *page = full->findChild<MainTabView *>();
    ASSERT_TRUE(page);
    QList<QWidget *> sections{page->row(SlotID::destination()), page->rulesCard()};
    for (FolderRowView *row : page->sourceRows())
        sections << row;
    sections << page->addSourceCard();
    ASSERT_GE(page->sourceRows().size(), 1) << "a fresh start has a source row";
    const auto sectionOf = [&sections](QWidget *widget) {
        for (int i = 0; i < sections.size(); ++i) {
            if (sections.at(i) && (sections.at(i) == widget || sections.at(i)->isAncestorOf(widget)))
                return i;
        }
        return -1;
    };
    QPushButton *start = page->row(SlotID::destination())->changeButton();
    ASSERT_TRUE(start && start->isEnabled());
    const QList<QWidget *> chain = tabChain(full, start, 40);
    int last = 0;
    bool reachedAdd = false;
    QList<QWidget *> walked{start};
    for (QWidget *widget : chain) {
        if (widget == start)
            break; // round the whole window once
        walked << widget;
        // The tabs and the bottom row stand outside the page.
        const int section = sectionOf(widget);
        if (section < 0)
            continue;
        EXPECT_GE(section, last) << "Tab goes back up the page: " << names(walked);
        last = std::max(last, section);
        reachedAdd |= page->addSourceCard()->isAncestorOf(widget);
    }
    EXPECT_TRUE(reachedAdd) << "Tab reaches Add Remote Source: " << names(walked);
    for (FolderRowView *row : page->sourceRows())
        EXPECT_TRUE(walked.contains(row->changeButton()))
            << "Tab reaches each source's Change…: " << names(walked);
}

// The Remote Station's tray icon says, in its tool tip, what its status says while nothing can be sent:
// a fresh start has no Backup Station, and a Backup Station that refuses every send is named as such.
TEST_F(SheetThatGrows, TheRemoteStationsTrayToolTipSaysWhyNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(launch(true, false));
    ASSERT_TRUE(app_->statusIcon() && app_->statusIcon()->isShown()) << "the icon is in the panel's tray";
    QSystemTrayIcon *tray = app_->statusIcon()->trayIcon();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Kestrune — No Backup Station chosen yet — Send To ▸ Set Up…"));
    RemoteStationModel *station = app_->remoteStation();
    ASSERT_TRUE(station);
    BackupStationTarget target;
    target.user = QStringLiteral("ann");
    target.host = QStringLiteral("backup.local");
    target.displayName = QStringLiteral("Backup Mac");
    target.remoteRoot = QStringLiteral("/srv/archive");
    target.stationName = QStringLiteral("Studio");
    station->updateSettings([&target](RemoteStationSettings &settings) { settings.backupStation = target; });
    station->setLink(RemoteStationModel::Link::keyRefused());
    station->setPhase(
        RemoteStationModel::Phase::failed(QStringLiteral("Backup Mac doesn’t accept this station’s key")));
    EventLoopWait::settle();
    EXPECT_EQ(tray->toolTip(),
              QStringLiteral("Kestrune — Last send failed: Backup Mac doesn’t accept this station’s key"));
    station->setPhase(RemoteStationModel::Phase::idle());
    station->setLink(RemoteStationModel::Link::online());
    EventLoopWait::settle();
    EXPECT_TRUE(tray->toolTip() == QStringLiteral("Kestrune") ||
                tray->toolTip().startsWith(QStringLiteral("Kestrune — No folder to send")))
        << tray->toolTip().toStdString();
}

} // namespace
