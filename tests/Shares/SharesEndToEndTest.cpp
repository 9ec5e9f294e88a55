// SMB shares from the application alone, against a real Samba server on 127.0.0.1 and the real GVfs
// on a private session bus, through the full window offscreen: a share added as a source by its
// address (connected with the login dialog, its folder chosen in the folder dialog) and backed up;
// and a share whose password changed after its login was kept in the keyring: the run says the login
// was refused, "Mount Now" asks for the new one, and the run after that works.
#include "Monitor/ShareMounter.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/FakeUserNotifier.h"
#include "Platform/GioShareMountService.h"
#include "Platform/GvfsKeyring.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/SystemClock.h"
#include "Platform/TcpPortProbe.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/ShareSidebarDelegate.h"
#include "UI/MainWindow/AddSourceCard.h"
#include "UI/MainWindow/DiagnosticsTabView.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/Shares/ShareAddressDialog.h"
#include "UI/Shares/ShareLoginDialog.h"
#include "UI/Shares/ShareLoginPrompt.h"

#include "GvfsSession.h"
#include "SambaServer.h"
#include "ShareServers.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrl>

#include <sys/stat.h>
#include <utime.h>

#include <future>

namespace {

// Everything the tests of one process share: GIO keeps the first session bus it meets.
// Generous: a loaded two-core machine, smbd and GVfs starting on demand, and GVfs's FUSE daemon, which
// takes most of a minute to answer a look at the folder of a share that is not mounted.
constexpr int kWaitMs = 240000;

template <typename T> T *shown() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *found = qobject_cast<T *>(widget);
        if (found && found->isVisible())
            return found;
    }
    return nullptr;
}

template <typename T> T *waitForShown() {
    T *found = nullptr;
    EventLoopWait::until([&found] { return (found = shown<T>()) != nullptr; }, kWaitMs);
    return found;
}

void answer(ShareLoginDialog *dialog, const QString &user, const QString &password, bool remember) {
    auto *userField = dialog->findChild<QLineEdit *>(QStringLiteral("user"));
    if (userField->isVisible())
        userField->setText(user);
    dialog->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
    dialog->findChild<QCheckBox *>(QStringLiteral("remember"))->setChecked(remember);
    dialog->findChild<QPushButton *>(QStringLiteral("connect"))->click();
}

QAction *action(QMenu *menu, const QString &text) {
    for (QAction *item : menu->actions()) {
        if (item->text() == text)
            return item;
    }
    return nullptr;
}

void writePhoto(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    // A day old: well past any minimum age.
    const time_t old = time(nullptr) - 86400;
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SharesEndToEnd : public WindowFixture {
protected:
    static void SetUpTestSuite() { ShareServers::shared().start(true); }
    static void TearDownTestSuite() { ShareServers::shared().stop(); }

    void SetUp() override {
        WindowFixture::SetUp();
        if (!ShareServers::shared().skipReason.isEmpty())
            GTEST_SKIP() << ShareServers::shared().skipReason.toStdString();
        // GVfs serves its FUSE folder in the runtime folder of the session it was started in; this
        // test's own HOME must not move it.
        qputenv("XDG_RUNTIME_DIR", ShareServers::shared().runtime);
        platform.shareMounts = mounts;
        platform.portProbe = std::make_shared<TcpPortProbe>();
        // The monitor's waits (the reconnect before a run) run on the real clock here.
        platform.clock = std::make_shared<SystemClock>();
        notifier = std::make_shared<FakeUserNotifier>();
        platform.userNotifier = notifier;
        realFolderDialog = true;
        preset.insert(QStringLiteral("showDiagnostics"), true);
        archive = makeFolder(QStringLiteral("Archive"));
        presetSlots(archive, makeFolder(QStringLiteral("Card")));
        ShareMounter::installLoginPrompt(prompt);
    }
    void TearDown() override {
        ShareMounter::installLoginPrompt(nullptr);
        if (ShareServers::shared().samba)
            mounts->unmount(samba().shareURL());
        WindowFixture::TearDown();
    }

    SambaServer &samba() { return *ShareServers::shared().samba; }
    GvfsSession &session() { return *ShareServers::shared().session; }
    QString shareFolderOnThisComputer() {
        return session().fuseFolder() +
               QStringLiteral("/smb-share:port=%1,server=127.0.0.1,share=photos").arg(samba().port());
    }

    MainTabView *mainTab() {
        content()->setTab(ContentView::Tab::main);
        settle();
        return qobject_cast<MainTabView *>(content()->tabContent());
    }

    // Runs a backup now and waits for its end (or for its refusal, which ends it too).
    void backUp() {
        QSignalSpy finished(model.get(), &AppModel::runFinished);
        model->requestRun(RunTrigger::manual);
        ASSERT_TRUE(waitUntil(
            [this, &finished] {
                return finished.count() > 0 || (!model->isPreparing() && !model->isRunning());
            },
            kWaitMs))
            << "the run never ended: " << model->statusLine().toStdString();
        ASSERT_EQ(finished.count(), 1) << "no run: " << model->statusLine().toStdString();
    }
    // Waits for a mount started on another thread, answering its login questions with "Remember".
    ShareMounter::Result mountRemembering(std::future<ShareMounter::Result> &pending) {
        QPointer<ShareLoginDialog> answered;
        const bool done = waitUntil(
            [&] {
                ShareLoginDialog *dialog = shown<ShareLoginDialog>();
                if (dialog && dialog != answered) {
                    answered = dialog;
                    answer(dialog, samba().userName(), samba().password(), true);
                }
                return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            },
            kWaitMs);
        return done ? pending.get() : ShareMounter::Result::failed(QStringLiteral("no answer in time"));
    }
    QStringList backupLines() const { return logs.messages(QStringLiteral("backup")); }

    // The share mounted once with "Remember" (by its address, or by another one), and its folder (the
    // share itself, or one inside it) recorded as a source that is available.
    SlotID addMountedShare(const QString &address = {}, const QString &inside = {}) {
        const QString url = address.isEmpty() ? samba().shareURL() : address;
        auto first =
            std::async(std::launch::async, [this, url] { return ShareMounter::mount(*mounts, url, true); });
        const ShareMounter::Result mounted = mountRemembering(first);
        EXPECT_TRUE(mounted.mounted) << mounted.failure.toStdString();
        if (!mounted.mounted)
            return {};
        const QString folder = inside.isEmpty() ? mounted.mountPoint : mounted.mountPoint + inside;
        // GVfs's FUSE folder shows a share mounted anew only after a moment.
        EXPECT_TRUE(waitUntil([&folder] { return QFileInfo::exists(folder); }, kWaitMs))
            << folder.toStdString();
        model->addSource(model->monitor().pickedSlot(folder, true));
        const SlotID share = model->settings().sourceIDs().last();
        EXPECT_TRUE(waitUntil([&] { return model->monitor().statusOf(share) == FolderMonitor::Status::ok(); },
                              kWaitMs))
            << model->monitor().statusOf(share).reason.toStdString();
        return share;
    }
    // The server's owner gives the account a new password, starting with `lead`.
    void changePassword(const QString &lead) {
        ASSERT_TRUE(samba().changePassword(lead + samba().password().mid(1).toLower()))
            << samba().reason().toStdString();
    }
    // An unattended run: the application's own mount never asks, and the run, the status and the
    // notice say the kept login was refused.
    void expectRunSaysLoginRefused(const SlotID &share) {
        backUp();
        const QString refused =
            QStringLiteral("login refused — the share no longer accepts the login kept in the "
                           "keyring; give the new one with Change… ▾ Computer on Network…");
        EXPECT_EQ(model->monitor().statusOf(share).reason, QStringLiteral("share not mounted — ") + refused)
            << logs.messages(QStringLiteral("monitor")).join(QLatin1Char('\n')).toStdString();
        bool said = false;
        for (const QString &line : backupLines())
            said |= line.contains(QStringLiteral("FAILED")) && line.contains(refused);
        EXPECT_TRUE(said) << backupLines().join(QLatin1Char('\n')).toStdString();
        for (const QString &line : backupLines())
            EXPECT_FALSE(line.contains(QStringLiteral("source not available: "))) << line.toStdString();
        bool noticed = false;
        for (const FakeUserNotifier::Notification &notice : notifier->posts())
            noticed |= notice.body.startsWith(QStringLiteral("Share not mounted — ") + refused);
        EXPECT_TRUE(noticed) << "the notice says the login was refused";
        EXPECT_EQ(shown<ShareLoginDialog>(), nullptr) << "nobody was asked";
    }
    // "Mount Now", a person's action, asks, starting from the name kept for the share and saying the
    // kept login was refused; the new password, kept, brings the share back.
    void mountNowAnsweringTheNewPassword(const SlotID &share) {
        content()->setTab(ContentView::Tab::diagnostics);
        settle();
        auto *diagnostics = qobject_cast<DiagnosticsTabView *>(content()->tabContent());
        ASSERT_NE(diagnostics, nullptr);
        QWidget *entry = diagnostics->findChild<QWidget *>(QStringLiteral("diagnostics:") + share.raw);
        ASSERT_NE(entry, nullptr);
        QPushButton *mountNow = nullptr;
        for (QPushButton *button : entry->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Mount Now"))
                mountNow = button;
        }
        ASSERT_NE(mountNow, nullptr);
        mountNow->click();
        ShareLoginDialog *login = waitForShown<ShareLoginDialog>();
        ASSERT_NE(login, nullptr) << "Mount Now did not ask";
        EXPECT_EQ(login->findChild<QLineEdit *>(QStringLiteral("user"))->text(), samba().userName());
        EXPECT_TRUE(login->findChild<QLabel *>(QStringLiteral("refused"))->isVisible());
        answer(login, samba().userName(), samba().password(), true);
        ASSERT_TRUE(waitUntil([&] { return model->monitor().statusOf(share) == FolderMonitor::Status::ok(); },
                              kWaitMs))
            << model->monitor().statusOf(share).reason.toStdString();
    }
    // With the new password kept, the next run collects what was there and what came since.
    void expectNextRunCollects(const SlotID &share, const QString &earlier, const QByteArray &earlierBytes) {
        const QString later = QFileInfo(earlier).path() + QStringLiteral("/later.jpg");
        writePhoto(samba().shareFolder() + later, QByteArray("later"));
        logs.clear();
        backUp();
        const QString saved = archive + QLatin1Char('/') + model->settings().slot(share).savesToName();
        EXPECT_EQ(contents(saved + earlier), earlierBytes)
            << backupLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(contents(saved + later), QByteArray("later"));
    }

    std::shared_ptr<GioShareMountService> mounts = std::make_shared<GioShareMountService>(
        std::make_shared<QtProcessRunner>(), std::make_shared<FakeServiceResolver>(),
        QStringLiteral("/usr/bin/gio"), &GvfsKeyring::storedUser);
    std::shared_ptr<ShareLoginPrompt> prompt = std::make_shared<ShareLoginPrompt>();
    std::shared_ptr<FakeUserNotifier> notifier;
    QString archive;
};

} // namespace

TEST_F(SharesEndToEnd, AShareAddedByItsAddressThroughTheSourceChooserIsBackedUp) {
    writePhoto(samba().shareFolder() + QStringLiteral("/2026-01-05/a.jpg"), QByteArray("\xff\xd8 first", 8));
    build();
    AddSourceCard *card = mainTab()->addSourceCard();
    ASSERT_NE(card, nullptr);
    QAction *network = action(card->menu(), QStringLiteral("Computer on Network…"));
    ASSERT_NE(network, nullptr);
    network->trigger();

    // The address, as a person types it.
    ShareAddressDialog *address = waitForShown<ShareAddressDialog>();
    ASSERT_NE(address, nullptr);
    address->findChild<QLineEdit *>(QStringLiteral("address"))
        ->setText(QStringLiteral("smb://127.0.0.1:%1/photos").arg(samba().port()));
    address->findChild<QPushButton *>(QStringLiteral("connect"))->click();

    // GVfs asks for the login; the person keeps it in the keyring.
    ShareLoginDialog *login = waitForShown<ShareLoginDialog>();
    ASSERT_NE(login, nullptr) << "no login dialog";
    EXPECT_TRUE(login->findChild<QLabel *>(QStringLiteral("title"))
                    ->text()
                    .contains(QStringLiteral("127.0.0.1:%1/photos").arg(samba().port())))
        << "the title names the port that answers";
    answer(login, samba().userName(), samba().password(), true);

    // Then the folder inside the share, in the folder dialog, which opens at the share itself and
    // lists the mounted share beside its places.
    QFileDialog *folders = waitForShown<QFileDialog>();
    ASSERT_NE(folders, nullptr) << "no folder dialog after connecting";
    const QString root = shareFolderOnThisComputer();
    EXPECT_EQ(folders->directory().absolutePath(), root);
    EXPECT_TRUE(folders->sidebarUrls().contains(QUrl::fromLocalFile(root)));
    // The place is named by share and server, not by GVfs's folder.
    auto *sidebar = folders->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    ASSERT_NE(qobject_cast<ShareSidebarDelegate *>(sidebar->itemDelegate()), nullptr);
    EXPECT_EQ(ShareSidebarDelegate::shareName(QUrl::fromLocalFile(root), session().fuseFolder()),
              QStringLiteral("photos on 127.0.0.1:%1").arg(samba().port()));
    QMetaObject::invokeMethod(folders, "accept");

    ASSERT_TRUE(waitUntil([this] { return model->settings().sourceIDs().size() == 2; }, kWaitMs));
    const SlotID added = model->settings().sourceIDs().last();
    const FolderSlot slot = model->settings().slot(added);
    EXPECT_EQ(slot.path, root);
    EXPECT_EQ(slot.shareURL, samba().shareURL());
    EXPECT_EQ(slot.savesToName(), QStringLiteral("photos"));
    // Its row shows the share as it was typed; the stored path stays GVfs's folder.
    QStringList shown;
    for (ElidedLabel *location : mainTab()->findChildren<ElidedLabel *>(QStringLiteral("location")))
        shown << location->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("smb://127.0.0.1:%1/photos").arg(samba().port())))
        << shown.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return model->monitor().statusOf(added) == FolderMonitor::Status::ok(); }, kWaitMs))
        << model->monitor().statusOf(added).reason.toStdString();

    backUp();
    EXPECT_EQ(contents(archive + QStringLiteral("/photos/2026-01-05/a.jpg")), QByteArray("\xff\xd8 first", 8))
        << backupLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SharesEndToEnd, AChangedPasswordSaysSoAndMountNowAsksForTheNewOne) {
    writePhoto(samba().shareFolder() + QStringLiteral("/2026-02-01/b.jpg"), QByteArray("second"));
    build();
    const SlotID share = addMountedShare();

    // The server's owner changes the password; the share goes away (a restart, say).
    changePassword(QStringLiteral("N"));
    ASSERT_TRUE(mounts->unmount(samba().shareURL()).ok);

    expectRunSaysLoginRefused(share);
    mountNowAnsweringTheNewPassword(share);
    expectNextRunCollects(share, QStringLiteral("/2026-02-01/b.jpg"), QByteArray("second"));
}

TEST_F(SharesEndToEnd, APasswordChangedWhileTheShareStaysMountedSaysLoginRefusedAndMountNowAsks) {
    writePhoto(samba().shareFolder() + QStringLiteral("/2026-03-01/d.jpg"), QByteArray("fourth"));
    build();
    const SlotID share = addMountedShare();

    // The password changes and the server restarts while this computer keeps the share mounted: GVfs
    // keeps its mount, and every look inside it is refused from then on.
    changePassword(QStringLiteral("M"));
    ASSERT_TRUE(samba().restart()) << samba().reason().toStdString();
    ASSERT_TRUE(GvfsShareFolder::onPath(shareFolderOnThisComputer(), session().fuseFolder()));

    expectRunSaysLoginRefused(share);
    for (const QString &line : logs.messages(QStringLiteral("monitor")))
        EXPECT_FALSE(line.endsWith(QStringLiteral(": mounted at ")))
            << "a mount with no folder is no success";
    mountNowAnsweringTheNewPassword(share);
    expectNextRunCollects(share, QStringLiteral("/2026-03-01/d.jpg"), QByteArray("fourth"));
}

TEST_F(SharesEndToEnd, APasswordChangedWhileTheShareStaysMountedIsAskedForByTheAddressDialog) {
    build();
    auto first = std::async(std::launch::async,
                            [this] { return ShareMounter::mount(*mounts, samba().shareURL(), true); });
    ASSERT_TRUE(mountRemembering(first).mounted);
    changePassword(QStringLiteral("P"));
    ASSERT_TRUE(samba().restart()) << samba().reason().toStdString();

    // The same address again, as a person would type it to give the new login.
    AddSourceCard *card = mainTab()->addSourceCard();
    ASSERT_NE(card, nullptr);
    action(card->menu(), QStringLiteral("Computer on Network…"))->trigger();
    ShareAddressDialog *address = waitForShown<ShareAddressDialog>();
    ASSERT_NE(address, nullptr);
    address->findChild<QLineEdit *>(QStringLiteral("address"))->setText(samba().shareURL());
    address->findChild<QPushButton *>(QStringLiteral("connect"))->click();
    ShareLoginDialog *login = waitForShown<ShareLoginDialog>();
    ASSERT_NE(login, nullptr) << "the address dialog did not ask";
    EXPECT_TRUE(login->findChild<QLabel *>(QStringLiteral("refused"))->isVisible());
    answer(login, samba().userName(), samba().password(), true);

    QFileDialog *folders = waitForShown<QFileDialog>();
    ASSERT_NE(folders, nullptr) << "no folder dialog after connecting";
    EXPECT_EQ(folders->directory().absolutePath(), shareFolderOnThisComputer());
    QMetaObject::invokeMethod(folders, "reject");
}

TEST_F(SharesEndToEnd, OnAServedShareTheShareCountsAndServiceNamesResolve) {
    build();
    auto first = std::async(std::launch::async,
                            [this] { return ShareMounter::mount(*mounts, samba().shareURL(), true); });
    const ShareMounter::Result mounted = mountRemembering(first);
    ASSERT_TRUE(mounted.mounted) << mounted.failure.toStdString();
    const QString folder = mounted.mountPoint;
    // GVfs's FUSE daemon may still be busy with a look at the folder made while it was not mounted.
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(waitUntil([&folder] { return QFileInfo(folder).isDir(); }, kWaitMs)) << folder.toStdString();
    const auto realID = ShareMounter::folderID(folder);
    ASSERT_TRUE(realID);
    // GVfs numbers folders afresh at every mount: another number is no sign of another folder.
    EXPECT_EQ(ShareMounter::identityProblem(folder, samba().shareURL(), *realID + 1), std::nullopt);
    const QString archiveShare = QStringLiteral("smb://127.0.0.1:%1/archive").arg(samba().port());
    EXPECT_EQ(ShareMounter::identityProblem(folder, archiveShare, std::nullopt),
              QStringLiteral("on the wrong share (127.0.0.1/photos instead of 127.0.0.1/archive)"));

    // A share recorded by the service name its computer announces is mounted by GVfs under the host
    // that name stands for.
    const QString recorded =
        QStringLiteral("smb://Studio%20Mac._smb._tcp.local:%1/photos").arg(samba().port());
    ShareMounter::installServiceResolver(nullptr);
    EXPECT_TRUE(ShareMounter::identityProblem(folder, recorded, std::nullopt).has_value());
    auto resolver = std::make_shared<FakeServiceResolver>();
    resolver->script(QStringLiteral("Studio Mac"),
                     {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), samba().port()});
    ShareMounter::installServiceResolver(resolver);
    EXPECT_EQ(ShareMounter::identityProblem(folder, recorded, std::nullopt), std::nullopt);
    EXPECT_TRUE(ShareMounter::identityProblem(
                    folder, QStringLiteral("smb://Studio%20Mac._smb._tcp.local/Archive"), std::nullopt)
                    .has_value());
    ShareMounter::installServiceResolver(nullptr);
}

TEST_F(SharesEndToEnd, OneShareAddedByTwoAddressesIsOneFolderAndTheRunIsRefused) {
    writePhoto(samba().shareFolder() + QStringLiteral("/2026-04-01/e.jpg"), QByteArray("fifth"));
    build();
    // A name and an address, or two addresses of one server: GVfs mounts the share twice.
    const SlotID byIPv4 = addMountedShare();
    const SlotID byIPv6 = addMountedShare(QStringLiteral("smb://[::1]:%1/photos").arg(samba().port()));
    ASSERT_NE(model->settings().slot(byIPv4).path, model->settings().slot(byIPv6).path);

    const SlotLabels &labels = model->settings().slotLabels();
    const QString sameFolder = labels.shortLabel(byIPv4) + QStringLiteral(" and ") +
                               labels.shortLabel(byIPv6) + QStringLiteral(" are the same folder.");
    EXPECT_TRUE(model->refusalReasons().contains(sameFolder))
        << model->refusalReasons().join('\n').toStdString();
    model->requestRun(RunTrigger::manual);
    ASSERT_TRUE(waitUntil([this] { return !model->isPreparing() && !model->isRunning(); }, kWaitMs));
    bool refused = false;
    for (const QString &line : backupLines())
        refused |= line.contains(QStringLiteral("run refused: ")) && line.contains(sameFolder);
    EXPECT_TRUE(refused) << backupLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral("/photos"))) << "nothing was copied";
    mounts->unmount(QStringLiteral("smb://[::1]:%1/photos").arg(samba().port()));
}

TEST_F(SharesEndToEnd, TwoSourcesOnOneShareBothSayLoginRefusedAfterAPasswordChange) {
    writePhoto(samba().shareFolder() + QStringLiteral("/cam-a/2026-05-01/f.jpg"), QByteArray("sixth"));
    writePhoto(samba().shareFolder() + QStringLiteral("/cam-b/2026-05-01/g.jpg"), QByteArray("seventh"));
    build();
    const SlotID first = addMountedShare({}, QStringLiteral("/cam-a"));
    const SlotID second = addMountedShare({}, QStringLiteral("/cam-b"));

    // Both find the stale mount at once; one repairs it, the other takes its answer.
    changePassword(QStringLiteral("R"));
    ASSERT_TRUE(samba().restart()) << samba().reason().toStdString();
    expectRunSaysLoginRefused(first);
    EXPECT_EQ(model->monitor().statusOf(second), model->monitor().statusOf(first));
    // Its notices name each folder as its row does, by the share's address.
    QStringList bodies;
    for (const FakeUserNotifier::Notification &notice : notifier->posts())
        bodies << notice.body;
    for (const char *folder : {"cam-a", "cam-b"}) {
        const QString address =
            QStringLiteral(" — smb://127.0.0.1:%1/photos/%2").arg(samba().port()).arg(folder);
        EXPECT_TRUE(std::any_of(bodies.cbegin(), bodies.cend(), [&address](const QString &body) {
            return body.endsWith(address);
        })) << bodies.join(QLatin1Char('\n')).toStdString();
    }
    // The new login, given once, leaves the share mounted for what follows.
    mountNowAnsweringTheNewPassword(first);
}

TEST_F(SharesEndToEnd, AFolderTheServerRefusesCannotBeReadAndItsShareIsNotMountedAgain) {
    // The server reads its files as an account that permission bits stop (the tests may run as root).
    const QString serverFolder = QFileInfo(samba().shareFolder()).path();
    const QString folder = samba().shareFolder() + QStringLiteral("/locked");
    writePhoto(folder + QStringLiteral("/2026-06-01/h.jpg"), QByteArray("eighth"));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther;
    const QFileDevice::Permissions before = QFile::permissions(serverFolder);
    ASSERT_TRUE(QFile::setPermissions(serverFolder, open));
    samba().setShareOptions(QStringLiteral("force user = nobody\n"));
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, open);
        samba().setShareOptions({});
        samba().restart();
        QFile::setPermissions(serverFolder, before);
    });
    ASSERT_TRUE(samba().restart()) << samba().reason().toStdString();
    build();
    const SlotID share = addMountedShare({}, QStringLiteral("/locked"));

    // From now on the server refuses that folder, while the rest of the share reads.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
    logs.clear();
    model->monitor().retryNow(share);
    const auto cannotRead =
        FolderMonitor::Status::unavailable(QStringLiteral("cannot read: Permission denied"));
    EXPECT_TRUE(waitUntil([&] { return model->monitor().statusOf(share) == cannotRead; }, kWaitMs))
        << model->monitor().statusOf(share).reason.toStdString();
    // Another pass says the same and leaves the share as it is.
    model->monitor().checkAll();
    EXPECT_TRUE(waitUntil([&] { return model->monitor().inFlight().isEmpty(); }, kWaitMs));
    EXPECT_EQ(model->monitor().statusOf(share), cannotRead);
    for (const QString &line : logs.messages(QStringLiteral("monitor")))
        EXPECT_FALSE(line.contains(QStringLiteral(": mounting "))) << line.toStdString();
}

TEST_F(SharesEndToEnd, AFolderGoneFromAMountedShareIsNotFoundAndItsShareIsNotMountedAgain) {
    writePhoto(samba().shareFolder() + QStringLiteral("/gone/2026-07-01/i.jpg"), QByteArray("ninth"));
    writePhoto(samba().shareFolder() + QStringLiteral("/kept/2026-07-01/j.jpg"), QByteArray("tenth"));
    build();
    const SlotID gone = addMountedShare({}, QStringLiteral("/gone"));
    const SlotID kept = addMountedShare({}, QStringLiteral("/kept"));

    // Someone on the server's side removes one folder; the share stays mounted and its other folder reads.
    ASSERT_TRUE(QDir(samba().shareFolder() + QStringLiteral("/gone")).removeRecursively());
    logs.clear();
    model->monitor().retryNow(gone);
    const auto notFound = FolderMonitor::Status::unavailable(QStringLiteral("folder not found"));
    EXPECT_TRUE(waitUntil([&] { return model->monitor().statusOf(gone) == notFound; }, kWaitMs))
        << model->monitor().statusOf(gone).reason.toStdString();
    model->monitor().checkAll();
    EXPECT_TRUE(waitUntil([&] { return model->monitor().inFlight().isEmpty(); }, kWaitMs));
    EXPECT_EQ(model->monitor().statusOf(gone), notFound);
    EXPECT_EQ(model->monitor().statusOf(kept), FolderMonitor::Status::ok());
    for (const QString &line : logs.messages(QStringLiteral("monitor")))
        EXPECT_FALSE(line.contains(QStringLiteral(": mounting "))) << line.toStdString();
}

// Samba shows a name Windows does not allow under a short name it makes up ("A4WTMA~A.JPG"): the photo
// is archived under that name, byte for byte, and the run says once which files arrived so, naming the
// first few; ordinary names with a "~" are the server's own. The run's lines name the share by its
// address, never by GVfs's folder for it.
TEST_F(SharesEndToEnd, NamesTheShareMadeUpAreToldOncePerRunAndTheShareByItsAddress) {
    const QStringList refused = {QStringLiteral("a:b.jpg"), QStringLiteral("what?.jpg"),
                                 QStringLiteral("CON.jpg"), QStringLiteral("dot.jpg."),
                                 QStringLiteral("x*y.cr3"), QStringLiteral("q?d/in.jpg")};
    const QStringList ordinary = {QStringLiteral("IMG~1.JPG"), QStringLiteral("photo~old.jpg"),
                                  QStringLiteral("normal.jpg"), QStringLiteral("PHOTO~2/IMG_0001.JPG")};
    for (const QString &name : refused + ordinary)
        writePhoto(samba().shareFolder() + QStringLiteral("/card/") + name, name.toUtf8());
    build();
    const SlotID share = addMountedShare({}, QStringLiteral("/card"));
    ASSERT_FALSE(share.raw.isEmpty());

    // What the share shows, read through GVfs: the made-up names are the ones the server does not hold.
    QMap<QByteArray, QString> shownFor;
    QDirIterator it(shareFolderOnThisComputer() + QStringLiteral("/card"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        shownFor.insert(contents(path),
                        QDir(shareFolderOnThisComputer() + QStringLiteral("/card")).relativeFilePath(path));
    }
    ASSERT_EQ(shownFor.size(), refused.size() + ordinary.size());
    for (const QString &name : ordinary)
        EXPECT_EQ(shownFor.value(name.toUtf8()), name) << "an ordinary name is shown as it is";

    logs.clear();
    backUp();
    const QString saved = archive + QLatin1Char('/') + model->settings().slot(share).savesToName();
    const QStringList copyLines = logs.messages(QStringLiteral("copy"));
    const QStringList told = copyLines.filter(QStringLiteral("arrived under names the share made up"));
    ASSERT_EQ(told.size(), 1) << copyLines.join(QLatin1Char('\n')).toStdString();
    const QString line = told.first();
    EXPECT_TRUE(line.startsWith(model->labels().shortLabel(share) +
                                QStringLiteral(": 6 files arrived under names the share made up")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" and 1 more"))) << line.toStdString();
    qsizetype named = 0;
    for (const QString &name : refused) {
        const QString shown = shownFor.value(name.toUtf8());
        ASSERT_FALSE(shown.isEmpty()) << name.toStdString();
        EXPECT_NE(shown, name) << "the server made up a name for " << name.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1Char('~'))) << shown.toStdString();
        // Archived under the name the share shows, byte for byte.
        EXPECT_EQ(contents(saved + QLatin1Char('/') + shown), name.toUtf8()) << shown.toStdString();
        named += line.contains(shown) ? 1 : 0;
    }
    EXPECT_EQ(named, 5) << line.toStdString();
    for (const QString &name : ordinary) {
        EXPECT_FALSE(line.contains(name)) << name.toStdString();
        EXPECT_EQ(contents(saved + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
    }

    // The run's lines name the share by its address.
    const QString address = QStringLiteral("smb://127.0.0.1:%1/photos/card").arg(samba().port());
    bool summarised = false;
    for (const QString &text : logs.messages(QStringLiteral("backup")) + copyLines) {
        EXPECT_FALSE(text.contains(QStringLiteral("smb-share:"))) << text.toStdString();
        summarised |= text.contains(QStringLiteral(" (") + address + QStringLiteral("): copied 10 "));
    }
    EXPECT_TRUE(summarised) << logs.allText().toStdString();

    // Said once per run: the next run brings nothing new, and says nothing of it.
    logs.clear();
    backUp();
    EXPECT_TRUE(logs.messages(QStringLiteral("copy")).filter(QStringLiteral("made up")).isEmpty())
        << logs.allText().toStdString();
}
