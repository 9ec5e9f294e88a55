// SMB shares against a real Samba server on 127.0.0.1 and the real GVfs on a private session bus:
// the login asked through the application's own prompt and kept in the keyring, the remount that
// finds it there, the real reasons of failed mounts, a share on a port other than 445 through every
// step, a backup with the delete rule from the mounted share, and a mounted share never taken for
// this computer's own disk, as an NTFS disk mounted through FUSE is.
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "EventLoopWait.h"
#include "Monitor/ShareMounter.h"
#include "Monitor/StationBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/GioShareMountService.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/TcpPortProbe.h"
#include "Settings/FolderSlot.h"
#include "Settings/VolumeLocality.h"
#include "UI/Shares/ShareLoginDialog.h"
#include "UI/Shares/ShareLoginPrompt.h"

#include "FuseDiskImage.h"
#include "GvfsSession.h"
#include "SambaServer.h"
#include "ShareServers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <future>
#include <memory>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

const QString kLoginNeeded =
    QStringLiteral("login needed — choose the station again with Change… ▾ Computer on Network…");

// Everything the tests of one process share: GIO keeps the first session bus it meets.
// Waits, serving the main thread's events, for the mount started on another thread.
template <typename T> std::optional<T> waitServing(std::future<T> &pending, int seconds = 120) {
    const QDeadlineTimer deadline(seconds * 1000);
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (deadline.hasExpired())
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.get();
}

ShareLoginDialog *shownDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<ShareLoginDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The login dialog the prompt shows, once it is up; null when none came within the time.
ShareLoginDialog *waitForDialog(int seconds = 60) {
    const QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ShareLoginDialog *dialog = shownDialog())
            return dialog;
    }
    return nullptr;
}

void answer(ShareLoginDialog *dialog, const QString &user, const QString &password, bool remember) {
    auto *userField = dialog->findChild<QLineEdit *>(QStringLiteral("user"));
    if (userField->isVisible())
        userField->setText(user);
    dialog->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
    dialog->findChild<QCheckBox *>(QStringLiteral("remember"))->setChecked(remember);
    dialog->findChild<QPushButton *>(QStringLiteral("connect"))->click();
}

class ShareServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ShareServers::shared().start(false); }
    static void TearDownTestSuite() { ShareServers::shared().stop(); }

    void SetUp() override {
        if (!ShareServers::shared().skipReason.isEmpty())
            GTEST_SKIP() << ShareServers::shared().skipReason.toStdString();
        ShareMounter::installLoginPrompt(prompt);
    }
    void TearDown() override {
        ShareMounter::installLoginPrompt(nullptr);
        if (ShareServers::shared().samba)
            service.unmount(samba().shareURL());
    }

    SambaServer &samba() { return *ShareServers::shared().samba; }
    GvfsSession &session() { return *ShareServers::shared().session; }

    // ShareMounter::mount on its own thread, as the application runs it.
    std::future<ShareMounter::Result> startMount(const QString &url, bool allowUI) {
        return std::async(std::launch::async,
                          [this, url, allowUI] { return ShareMounter::mount(service, url, allowUI); });
    }
    // Mounts with every login question answered with the server's login; a login already in the
    // keyring, or a server that is not there, asks nothing.
    ShareMounter::Result mountAnswering(const QString &url, bool remember) {
        auto pending = startMount(url, true);
        const QDeadlineTimer deadline(120000);
        QPointer<ShareLoginDialog> answered;
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (deadline.hasExpired())
                return ShareMounter::Result::failed(QStringLiteral("no answer in time"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ShareLoginDialog *dialog = shownDialog();
            if (dialog && dialog != answered) {
                answered = dialog;
                answer(dialog, samba().userName(), samba().password(), remember);
            }
        }
        return pending.get();
    }

    GioShareMountService service{std::make_shared<QtProcessRunner>(),
                                 std::make_shared<FakeServiceResolver>()};
    std::shared_ptr<ShareLoginPrompt> prompt = std::make_shared<ShareLoginPrompt>();
};

} // namespace

TEST_F(ShareServer, TheLoginAskedThroughThePromptIsKeptForTheRemount) {
    const QString url = samba().shareURL();

    // 1. Nothing stored and nobody to ask: the reason is the missing login, not a stray warning.
    auto silent = startMount(url, false);
    const auto unasked = waitServing(silent);
    ASSERT_TRUE(unasked);
    EXPECT_EQ(*unasked, ShareMounter::Result::failed(kLoginNeeded));

    // 2. A wrong password: the prompt comes back saying so; giving up there is a refused login.
    auto refused = startMount(url, true);
    ShareLoginDialog *first = waitForDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->findChild<QLabel *>(QStringLiteral("title"))
                    ->text()
                    .contains(QStringLiteral("127.0.0.1:%1/photos").arg(samba().port())))
        << "the title names the port that answers";
    EXPECT_FALSE(first->findChild<QLabel *>(QStringLiteral("refused"))->isVisible());
    EXPECT_TRUE(first->findChild<QCheckBox *>(QStringLiteral("remember"))->isVisible())
        << "the keyring answers, so the login can be kept";
    const QString typed = QStringLiteral("someone-else");
    answer(first, typed, QStringLiteral("not-the-password"), false);
    ShareLoginDialog *again = waitForDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->findChild<QLabel *>(QStringLiteral("refused"))->isVisible());
    if (again->findChild<QLineEdit *>(QStringLiteral("user"))->isVisible()) {
        EXPECT_EQ(again->findChild<QLineEdit *>(QStringLiteral("user"))->text(), typed)
            << "after a refusal the name starts as the one typed, not the local account";
    }
    again->reject();
    const auto wrong = waitServing(refused);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->failure, QStringLiteral("login failed — wrong user name or password"));
    EXPECT_TRUE(wrong->loginCancelled) << "the person gave up at the question";

    // 3. The right login, kept in the keyring.
    const ShareMounter::Result mounted = mountAnswering(url, true);
    ASSERT_TRUE(mounted.mounted) << mounted.failure.toStdString();
    if (session().fuseServed()) {
        EXPECT_EQ(mounted.mountPoint,
                  session().fuseFolder() +
                      QStringLiteral("/smb-share:port=%1,server=127.0.0.1,share=photos").arg(samba().port()));
    }

    // 4. Unmounted by hand, the share mounts again without asking anyone: GVfs finds the login.
    ASSERT_TRUE(service.unmount(url).ok);
    auto remount = startMount(url, false);
    const auto back = waitServing(remount);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->mounted) << back->failure.toStdString();
}

TEST_F(ShareServer, FailedMountsSayWhy) {
    struct Case {
        QString url;
        QString text;
    };
    const quint16 closed = SambaServer::freePort();
    const QList<Case> cases = {
        {QStringLiteral("smb://127.0.0.1:%1/photos").arg(closed),
         QStringLiteral("station not reachable (127.0.0.1, port %1)").arg(closed)},
        {QStringLiteral("smb://127.0.0.1:%1/no-such-share").arg(samba().port()),
         QStringLiteral("share not found on the station")},
    };
    for (const Case &c : cases) {
        const ShareMounter::Result result = mountAnswering(c.url, false);
        EXPECT_EQ(result, ShareMounter::Result::failed(c.text)) << c.url.toStdString();
    }
}

TEST_F(ShareServer, AFuseblkArchiveDiskIsThisComputersOwnAGvfsShareIsNot) {
    if (const QString why = session().fuseUnavailableReason(); !why.isEmpty())
        GTEST_SKIP() << "a mounted share needs a local folder here: " << why.toStdString();
    // Both are FUSE file systems to the kernel's file-system type. Every share GVfs mounts is a folder of
    // its one FUSE mount, which is asked here: a look into the share's own folder would leave GVfs's FUSE
    // daemon holding it for a moment after the unmount, and the next test's mount of the share would read
    // as input/output errors through it.
    const ShareMounter::Result mounted = mountAnswering(samba().shareURL(), false);
    ASSERT_TRUE(mounted.mounted) << mounted.failure.toStdString();
    ASSERT_TRUE(EventLoopWait::until([this] { return session().fuseServed(); }, 30000))
        << "GVfs's FUSE daemon did not start";
    EXPECT_FALSE(VolumeLocality::volumeIsLocal(session().fuseFolder()));

    const FuseDiskImage disk(FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice);
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << "no NTFS disk on a loop device here: " << disk.unavailableReason().toStdString();
    EXPECT_TRUE(VolumeLocality::volumeIsLocal(disk.mountPoint())) << disk.mountPoint().toStdString();
}

TEST_F(ShareServer, AShareOnItsOwnPortKeepsPortAndNameAndBacksUpWithTheDeleteRule) {
    if (const QString why = session().fuseUnavailableReason(); !why.isEmpty())
        GTEST_SKIP() << "a mounted share needs a local folder here: " << why.toStdString();
    // Two old photos in a dated folder; the delete rule may take them once their backup is confirmed.
    const QString dated = samba().shareFolder() + QStringLiteral("/2026-01-05");
    ASSERT_TRUE(QDir().mkpath(dated));
    const QByteArray first("\xff\xd8 first photo \x00\x01", 18);
    const QByteArray second(70000, 'x');
    for (const auto &[name, bytes] :
         {std::pair{QStringLiteral("a.jpg"), first}, std::pair{QStringLiteral("b.jpg"), second}}) {
        QFile file(dated + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        const time_t old = time(nullptr) - 30 * 86400;
        const utimbuf times{old, old};
        ASSERT_EQ(::utime(QFile::encodeName(file.fileName()).constData(), &times), 0);
    }

    const ShareMounter::Result mounted = mountAnswering(samba().shareURL(), false);
    ASSERT_TRUE(mounted.mounted) << mounted.failure.toStdString();
    ASSERT_TRUE(session().fuseServed()) << "GVfs's FUSE daemon did not start";
    const QString root = mounted.mountPoint;
    ASSERT_FALSE(root.isEmpty());
    // On a busy machine GVfs's FUSE daemon shows the share's folder a moment after the mount.
    ASSERT_TRUE(EventLoopWait::until([&root] { return QFileInfo(root).isDir(); }, 30000))
        << root.toStdString();

    // The share as chosen in the folder dialog: recorded with its port, named after the share.
    const std::optional<QString> recorded = ShareMounter::remountURL(root);
    ASSERT_TRUE(recorded) << root.toStdString();
    EXPECT_EQ(*recorded, samba().shareURL());
    FolderSlot chosen;
    chosen.path = root;
    EXPECT_EQ(chosen.folderName(), QStringLiteral("photos"));
    EXPECT_EQ(chosen.savesToName(), QStringLiteral("photos"));
    chosen.path = root + QStringLiteral("/2026-01-05");
    EXPECT_EQ(chosen.folderName(), QStringLiteral("2026-01-05"));

    // The reachability knock goes to the recorded port, where the server is.
    TcpPortProbe probe;
    FakeServiceResolver resolver;
    EXPECT_EQ(StationBrowser::knock(*recorded, 2.0, probe, resolver), StationBrowser::Knock::answered());

    // A backup of the share with the delete rule on.
    QTemporaryDir archive;
    CopyJob job;
    job.name = QStringLiteral("photos");
    job.source = root;
    job.destinationRoot = archive.path();
    job.expectedShare = recorded;
    job.folderName = QStringLiteral("photos");
    CopyRules rules;
    rules.deleteAfterDays = 14;
    rules.now = QDateTime::currentDateTimeUtc();
    CancelFlag cancel;
    const CopySummary summary = CopyEngine::run(job, rules, cancel, [](const TransferProgress &) {});
    EXPECT_FALSE(summary.failure) << summary.failure.value_or(QString()).toStdString();
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.deleted, 2);
    EXPECT_EQ(summary.errors, 0);
    for (const auto &[name, bytes] :
         {std::pair{QStringLiteral("a.jpg"), first}, std::pair{QStringLiteral("b.jpg"), second}}) {
        QFile copy(archive.filePath(QStringLiteral("photos/2026-01-05/") + name));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(copy.readAll(), bytes) << name.toStdString();
        EXPECT_FALSE(QFile::exists(dated + QLatin1Char('/') + name))
            << "deleted on the server once backed up";
    }
}
