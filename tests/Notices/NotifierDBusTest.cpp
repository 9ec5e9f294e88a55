// Notices over D-Bus against a small notification server of the test's own, on a private bus that
// the test starts with dbus-daemon.
#include "Notices/Notifier.h"
#include "Platform/DBusUserNotifier.h"

#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {
// SetUp skips each test of the fixture when nothing executable lies at this path, so a machine
// without D-Bus reports skips rather than failures.
const QString kDaemon = QStringLiteral("/usr/bin/dbus-daemon");
} // namespace

// Keeps what a desktop would show: the notices by number, and every call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // Called from the test thread while the slots run on the server thread, hence the lock here
    // and in each reader below.
    void setCapabilities(const QStringList &capabilities) {
        QMutexLocker lock(&mutex_);
        capabilities_ = capabilities;
    }
    // Returns a copy taken under the lock, so a test can go on reading it while later calls change
    // the map.
    QMap<uint, Notice> shown() const {
        QMutexLocker lock(&mutex_);
        return shown_;
    }
    QList<uint> replacedIDs() const {
        QMutexLocker lock(&mutex_);
        return replacedIDs_;
    }
    QList<uint> closed() const {
        QMutexLocker lock(&mutex_);
        return closed_;
    }

public slots:
    QStringList GetCapabilities() {
        QMutexLocker lock(&mutex_);
        return capabilities_;
    }
    // A notice keeps its number only when replacesId is not 0 and is still shown; otherwise it
    // gets the next number. The first call with 0 gives 1, a second with 1 gives 1 again, and
    // after 1 is closed a call with 1 gives 2. Because lastID_ is raised before use, 0 is not
    // handed out and can keep its D-Bus meaning of "replaces nothing".
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int) {
        QMutexLocker lock(&mutex_);
        // Keeps the number as the caller sent it, before the choice below, so a test can tell a
        // replacement from a new notice.
        replacedIDs_.append(replacesId);
        const uint id = replacesId != 0 && shown_.contains(replacesId) ? replacesId : ++lastID_;
        shown_.insert(id, Notice{summary, body, hints});
        return id;
    }
    // Records the call even when the number is not shown, so closed() counts requests and not
    // successful removals.
    void CloseNotification(uint id) {
        QMutexLocker lock(&mutex_);
        closed_.append(id);
        shown_.remove(id);
    }

private:
    // Mutable so that the const readers can lock it.
    mutable QMutex mutex_;
    QStringList capabilities_{QStringLiteral("body"), QStringLiteral("body-markup")};
    QMap<uint, Notice> shown_;
    QList<uint> replacedIDs_;
    QList<uint> closed_;
    uint lastID_ = 0;
};

class NotifierDBusTest : public TempHomeTest {
protected:
    // The order matters: the daemon must print its address before anything can connect, and the
    // server must own its name before a test posts. The ASSERT macros leave SetUp early, so
    // TearDown has to cope with a half-built fixture.
    void SetUp() override {
        if (!QFileInfo(kDaemon).isExecutable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // With --nofork the daemon stays the direct child of this QProcess, so TearDown can end
        // it. With --print-address=1 the address goes to standard output, where readLine finds it.
        daemon.setProgram(kDaemon);
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000)) << daemon.errorString().toStdString();
        // Up to 50 waits of 100 ms, about 5 s in all, until a whole line is there; a partial
        // address would not connect.
        for (int i = 0; i < 50 && !daemon.canReadLine(); ++i)
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";

        server = new NotificationServer;
        // The thread's event loop runs the slots, so calls are answered even while the test thread
        // is blocked and runs no loop of its own. The object must have no parent, as Qt does not
        // move a child to another thread.
        server->moveToThread(&serverThread);
        serverThread.start();
        QDBusConnection serverBus =
            QDBusConnection::connectToBus(address, QStringLiteral("kestrune-test-server"));
        ASSERT_TRUE(serverBus.isConnected()) << serverBus.lastError().message().toStdString();
        // ExportAllSlots puts only the slots on the bus; setCapabilities and the readers stay
        // local to the test.
        ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("kestrune-test-client")));
        ASSERT_TRUE(client->isConnected());
    }

    // GoogleTest also calls this after a skip or a failed assertion in SetUp, so the server may be
    // null, its thread not started and the daemon not running. The installed notifier and the
    // connections go first, while the server and the daemon still exist.
    void TearDown() override {
        Notifier::install(nullptr);
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrune-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrune-test-server"));
        // Deleted on its own thread before that thread stops: a queued deleteLater could still be
        // waiting when the thread's loop ends, and the server would leak.
        if (server && serverThread.isRunning()) {
            NotificationServer *doomed = server;
            QMetaObject::invokeMethod(
                server, [doomed] { delete doomed; }, Qt::BlockingQueuedConnection);
        } else {
            // The thread never started, so no other thread can be using the object; deleting null
            // does nothing.
            delete server;
        }
        server = nullptr;
        serverThread.quit();
        serverThread.wait(5000);
        if (daemon.state() != QProcess::NotRunning) {
            // Asks first and kills only after 3 s without an exit; the last wait lets QProcess
            // collect the ended child before it is destroyed.
            daemon.terminate();
            if (!daemon.waitForFinished(3000))
                daemon.kill();
            daemon.waitForFinished(3000);
        }
    }

    QProcess daemon;
    QString address;
    QThread serverThread;
    NotificationServer *server = nullptr;
    // A pointer because the connection can be made only once the daemon's address is known.
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(NotifierDBusTest, ANewNoticeReplacesTheOneWithTheSameIdentifier) {
    DBusUserNotifier notifier(*client, QStringLiteral("Kestrune"));
    notifier.post(QStringLiteral("run"), QStringLiteral("Backup did not run"), QStringLiteral("first"));
    notifier.post(QStringLiteral("run"), QStringLiteral("Backup had problems"), QStringLiteral("second"));

    const auto shown = server->shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().summary, QStringLiteral("Backup had problems"));
    EXPECT_EQ(shown.first().body, QStringLiteral("second"));
    // The first post replaces nothing and sends 0; the second must send the number the server gave
    // the first.
    EXPECT_EQ(server->replacedIDs(), (QList<uint>{0, shown.firstKey()}));
    EXPECT_TRUE(shown.first().hints.contains(QStringLiteral("sound-name")));
}

TEST_F(NotifierDBusTest, FolderNoticesStandSideBySideAndAreWithdrawnOneByOne) {
    Notifier::install(std::make_shared<DBusUserNotifier>(*client, QStringLiteral("Kestrune")));
    Notifier::post(Notifier::folderNoticeID(SlotID::source1()),
                   QStringLiteral("Main Images is not available"), QStringLiteral("Folder not found — /a"));
    Notifier::post(Notifier::folderNoticeID(SlotID::source2()), QStringLiteral("ForWeb is not available"),
                   QStringLiteral("Folder not found — /b"));
    ASSERT_EQ(server->shown().size(), 2);

    Notifier::removeFolderNotice(SlotID::source1());
    const auto shown = server->shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().summary, QStringLiteral("ForWeb is not available"));
    EXPECT_EQ(server->closed().size(), 1);

    // Withdrawing again, or a notice never posted, asks the server nothing.
    Notifier::removeFolderNotice(SlotID::source1());
    Notifier::removeFolderNotice(SlotID::source3());
    EXPECT_EQ(server->closed().size(), 1);

    // After a withdrawal the identifier starts a new notice.
    Notifier::post(Notifier::folderNoticeID(SlotID::source1()), QStringLiteral("Main Images is back"),
                   QStringLiteral("Available again."));
    // Sending 0 shows that the withdrawal also dropped the remembered server number.
    EXPECT_EQ(server->replacedIDs().last(), 0u);
    EXPECT_EQ(server->shown().size(), 2);
}

TEST_F(NotifierDBusTest, NamesFromTheNetworkShowAsPlainText) {
    const QString body = QStringLiteral("Station <b>Evil</b> & co — /a");
    {
        DBusUserNotifier notifier(*client, QStringLiteral("Kestrune"));
        notifier.post(QStringLiteral("folder-1"), QStringLiteral("t"), body);
        EXPECT_EQ(server->shown().first().body,
                  QStringLiteral("Station &lt;b&gt;Evil&lt;/b&gt; &amp; co — /a"));
    }
    // Without body-markup in the list the server would show entities literally, so the same body
    // must now arrive unescaped. A new notifier is made after the change, and its notice has the
    // higher number, which is why last() finds it.
    server->setCapabilities({QStringLiteral("body")});
    DBusUserNotifier plain(*client, QStringLiteral("Kestrune"));
    plain.post(QStringLiteral("folder-2"), QStringLiteral("t"), body);
    EXPECT_EQ(server->shown().last().body, body);
}

TEST_F(NotifierDBusTest, NoServerMeansNoNoticeAndNoHang) {
    // Gives up the service name while the server object lives on, so closed() can still be read
    // below.
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrune-test-server"));
    DBusUserNotifier notifier(*client, QStringLiteral("Kestrune"));
    notifier.post(QStringLiteral("run"), QStringLiteral("t"), QStringLiteral("b"));
    notifier.remove({QStringLiteral("run")});
    EXPECT_TRUE(server->closed().isEmpty());
}

#include "NotifierDBusTest.moc"
