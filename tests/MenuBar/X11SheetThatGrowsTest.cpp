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
#include "QtPrinters.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "WholeText.h"

#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/Platform.h"
#include "Platform/PropertyList.h"
#include "RemoteStation/StationRole.h"
#include "SSH/SSHKey.h"
#include "TrevantaKit/StationAddresses.h"
#include "UI/App/KestruneApp.h"
#include "UI/App/WindowShell.h"
#include "UI/MenuBar/LaunchBeacon.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/StatusIcon.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/SSHStationSheet.h"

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

// The work area the window manager publishes, in the X server's pixels.
std::optional<QRect> serverWorkArea() {
    QString text;
    if (!X11Server::shared().runClient(QStringLiteral("/usr/bin/xprop"),
                                       {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, &text))
        return std::nullopt;
    const auto numbers =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
    if (!numbers.hasMatch())
        return std::nullopt;
    return QRect(numbers.captured(1).toInt(), numbers.captured(2).toInt(), numbers.captured(3).toInt(),
                 numbers.captured(4).toInt());
}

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
        const std::optional<QRect> area = serverWorkArea();
        ASSERT_TRUE(area) << "the window manager publishes its work area";
        workArea_ = *area;
    }

    void TearDown() override {
        app_.quit();
        server_.stop();
    }

    void launch(bool remote) {
        browser_ = std::make_shared<FakeServiceBrowser>();
        resolver_ = std::make_shared<FakeServiceResolver>();
        // The network's answer is the test's sshd, published as the discovery daemon would.
        app_.launch(X11LaunchedApp::roleSettings(remote), [this](Platform &platform) {
            platform.serviceBrowser = browser_;
            platform.serviceResolver = resolver_;
        });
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

} // namespace
