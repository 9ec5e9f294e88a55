// Mounting shares again: the back-off, stations off the network, the knock before a mount, a share
// that comes back at another folder, and the rename hint.
#include "Monitor/ShareMounter.h"
#include "MonitorFixture.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/MountTable.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QString kStudioShare = QStringLiteral("smb://Studio-Mac._smb._tcp.local/Photos");
const QString kStudioPath =
    QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos/Cam A");
const QString kNotMounted = QStringLiteral("share not mounted");

MountResult mountedAt(const QString &point) {
    return {point, std::nullopt};
}
MountResult failedWith(MountError::Kind kind) {
    return {{}, MountError{kind, QStringLiteral("gio says no")}};
}
} // namespace

class ShareRemountTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        probeAnswers.insert(kStudioPath, {Status::unavailable(kNotMounted), {}});
    }
};

TEST_F(ShareRemountTest, FailedMountsBackOffThirtySixtyOneTwentyThreeHundredThenSixHundredSeconds) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    mounts->scriptMount(kStudioShare, failedWith(MountError::Kind::unreachable));

    const QList<int> expected = {30, 60, 120, 300, 600, 600};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        logs->clear();
        const QDateTime tried = clock->now();
        m.check(SlotID::source1());
        settle();
        ASSERT_EQ(mounts->mountCalls().size(), i + 1);
        EXPECT_EQ(m.mountFailures().value(SlotID::source1()), i + 1);
        EXPECT_EQ(m.nextMountTry().value(SlotID::source1()), tried.addSecs(expected[i]));
        EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                        .contains(QStringLiteral(
                                      "Main Images: mount failed (station not reachable); next try in %1 s")
                                      .arg(expected[i])))
            << logs->messages(QStringLiteral("monitor")).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m.statusOf(SlotID::source1()),
                  Status::unavailable(QStringLiteral("share not mounted — station not reachable")));

        // Examinations during the pause start nothing and keep the text.
        clock->advance(std::chrono::seconds(expected[i] - 1));
        m.check(SlotID::source1());
        settle();
        EXPECT_EQ(mounts->mountCalls().size(), i + 1);
        EXPECT_EQ(m.statusOf(SlotID::source1()),
                  Status::unavailable(QStringLiteral("share not mounted — station not reachable")));
        clock->advance(1s);
    }
}

TEST_F(ShareRemountTest, OnlyAPersonsMountNowMayAskForALogin) {
    struct Declining : MountLoginPrompt {
        std::optional<MountLoginAnswer> ask(const MountLoginQuestion &) override { return std::nullopt; }
    };
    ShareMounter::installLoginPrompt(std::make_shared<Declining>());
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    mounts->scriptMount(kStudioShare, failedWith(MountError::Kind::storedRefused));

    // The monitor's own mount, and the retry before a run: nobody is asked.
    m.check(SlotID::source1());
    settle();
    m.retryNow(SlotID::source1());
    settle();
    EXPECT_EQ(mounts->promptsGiven(), (QList<bool>{false, false}));
    EXPECT_EQ(
        m.statusOf(SlotID::source1()),
        Status::unavailable(QStringLiteral("share not mounted — login refused — the share no longer accepts "
                                           "the login kept in the keyring; give the new one with Change… ▾ "
                                           "Computer on Network…")));

    // "Mount Now": that one mount may ask, during its back-off too; the ones after it do not.
    m.mountNow(SlotID::source1());
    settle();
    m.retryNow(SlotID::source1());
    settle();
    EXPECT_EQ(mounts->promptsGiven(), (QList<bool>{false, false, true, false}));

    // A "Mount Now" that finds the share there already asks nobody later either.
    probeAnswers.insert(kStudioPath, {Status::ok(), {}});
    m.check(SlotID::source1());
    settle();
    ASSERT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    m.mountNow(SlotID::source1());
    settle();
    probeAnswers.insert(kStudioPath, {Status::unavailable(kNotMounted), {}});
    m.retryNow(SlotID::source1());
    settle();
    EXPECT_EQ(mounts->promptsGiven(), (QList<bool>{false, false, true, false, false}));
    ShareMounter::installLoginPrompt(nullptr);
}

TEST_F(ShareRemountTest, AStationOffTheNetworkIsNotMountedUntilItComesBack) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    mounts->scriptMount(kStudioShare, failedWith(MountError::Kind::unreachable));
    m.start();
    publishStations({QStringLiteral("Other Mac")});
    settle();

    EXPECT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("station is off (not on the network)")));
    EXPECT_TRUE(mounts->mountCalls().isEmpty());
    EXPECT_TRUE(m.mountFailures().isEmpty());
    EXPECT_TRUE(knocks.isEmpty());

    // A back-off from earlier is forgotten when the station comes back, and the slot is mounted.
    m.mountFailed(SlotID::source1(), QStringLiteral("station not reachable"));
    ASSERT_TRUE(m.nextMountTry().contains(SlotID::source1()));
    mounts->scriptMount(
        kStudioShare,
        mountedAt(QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos")));
    probeAnswers.insert(kStudioPath, {Status::ok(), {}});
    publishStations({QStringLiteral("Other Mac"), QStringLiteral("Studio-Mac")});
    settle();
    // The examination found the share not mounted before the mount; the scripted probe now says ok.
    EXPECT_EQ(mounts->mountCalls().size(), 0) << "the examination found the folder already there";
    EXPECT_EQ(m.statusOf(SlotID::source1()), Status::ok());
    EXPECT_TRUE(m.mountFailures().isEmpty());
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral("network discovery: studio-mac appeared")));
}

TEST_F(ShareRemountTest, AReturningStationGetsItsShareMountedAtOnce) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    m.start();
    publishStations({});
    settle();
    m.mountFailed(SlotID::source1(), QStringLiteral("station not reachable"));
    const QString point =
        QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos");
    mounts->scriptMount(kStudioShare, mountedAt(point));

    publishStations({QStringLiteral("Studio-Mac")});
    settle();
    EXPECT_EQ(mounts->mountCalls(), QStringList{kStudioShare});
    EXPECT_EQ(knocks, QStringList{kStudioShare});
    EXPECT_TRUE(logs->messages(QStringLiteral("monitor"))
                    .contains(QStringLiteral("Main Images: mounted at ") + point));
    EXPECT_TRUE(m.mounting().isEmpty());
}

// Two folders on one share: once a mount of the share succeeds, the other folder's failure count
// (what Diagnostics shows as "mount failures: n") starts again and the folder is looked at at once.
TEST_F(ShareRemountTest, AMountedShareResetsTheFailuresOfItsOtherFolders) {
    FolderMonitor &m = makeMonitor();
    const QString camB =
        QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos/Cam B");
    probeAnswers.insert(camB, {Status::unavailable(kNotMounted), {}});
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    setShareSlot(SlotID::source2(), camB, kStudioShare);
    m.mountFailed(SlotID::source2(), QStringLiteral("station not reachable"));
    ASSERT_EQ(m.mountFailures().value(SlotID::source2()), 1);
    // Another share of the same server, found not answering while it restarted; and one of another
    // server, which stays in its pause.
    const QString archive = QStringLiteral("smb://studio-mac._smb._tcp.local/Archive");
    const QString archivePath =
        QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=archive");
    setShareSlot(SlotID::source3(), archivePath, archive);
    probeAnswers.insert(archivePath, {Status::ok(), {}});
    m.mountFailed(SlotID::source3(), QStringLiteral("station not answering (Connection refused)"));
    const SlotID elsewhere(QStringLiteral("elsewhere"));
    setShareSlot(elsewhere, QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=photos"),
                 QStringLiteral("smb://nas/photos"));
    m.mountFailed(elsewhere, QStringLiteral("station not answering (Connection refused)"));

    mounts->scriptMount(
        kStudioShare,
        mountedAt(QStringLiteral("/run/user/1000/gvfs/smb-share:server=studio-mac.local,share=photos")));
    // Cam B is there once the share is mounted; Cam A's own folder is not (it was moved away).
    probeAnswers.insert(camB, {Status::ok(), {}});
    m.check(SlotID::source1());
    settle();
    ASSERT_EQ(mounts->mountCalls(), QStringList{kStudioShare});
    EXPECT_FALSE(m.mountFailures().contains(SlotID::source2()));
    EXPECT_FALSE(m.nextMountTry().contains(SlotID::source2()));
    EXPECT_EQ(m.statusOf(SlotID::source2()), Status::ok()) << "looked at again without waiting";
    EXPECT_FALSE(m.mountFailures().contains(SlotID::source3()));
    EXPECT_EQ(m.statusOf(SlotID::source3()), Status::ok()) << "the server answers: looked at again";
    EXPECT_EQ(m.mountFailures().value(elsewhere), 1);
}

TEST_F(ShareRemountTest, AShareAddressedByIPIsNeverCalledOffTheNetworkButIsKnockedFirst) {
    FolderMonitor &m = makeMonitor();
    const QString share = QStringLiteral("smb://192.168.1.20/Photos");
    setShareSlot(SlotID::source1(), kStudioPath, share);
    knockAnswers.insert(share, Knock::noAnswer(QStringLiteral("Connection refused")));
    m.start();
    publishStations({});
    settle();
    EXPECT_EQ(knocks, QStringList{share});
    EXPECT_TRUE(mounts->mountCalls().isEmpty());
    EXPECT_EQ(
        m.statusOf(SlotID::source1()),
        Status::unavailable(QStringLiteral("share not mounted — server not answering (Connection refused)")));
    EXPECT_EQ(m.mountFailures().value(SlotID::source1()), 1);
}

TEST_F(ShareRemountTest, AKnockTheSystemRefusesIsLoggedAndTheMountIsTried) {
    FolderMonitor &m = makeMonitor();
    const QString share = QStringLiteral("smb://me:s3cret@nas.local/Photos");
    setShareSlot(SlotID::source1(), kStudioPath, share);
    knockAnswers.insert(share, Knock::couldNotAsk(QStringLiteral("Operation not permitted")));
    mounts->scriptMount(share, failedWith(MountError::Kind::cancelled));
    m.check(SlotID::source1());
    settle();

    EXPECT_EQ(mounts->mountCalls(), QStringList{share});
    const QStringList lines = logs->messages(QStringLiteral("monitor"));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "Main Images: couldn't check the station first (Operation not permitted); mounting anyway")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Main Images: mounting smb://me@nas.local/Photos")));
    for (const LogEntry &entry : logs->entries())
        EXPECT_FALSE(entry.message.contains(QStringLiteral("s3cret"))) << entry.message.toStdString();
    EXPECT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("share not mounted — login needed — choose the station "
                                                 "again with Change… ▾ Computer on Network…")));
}

TEST_F(ShareRemountTest, AShareBackAtAnotherFolderMovesTheSlotThere) {
    QTemporaryDir dir;
    const QString oldPath =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio,share=photos/Cam A"));
    const QString newPoint =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio.local,share=photos"));
    ASSERT_TRUE(QDir().mkpath(newPoint + QStringLiteral("/Cam A")));

    FolderMonitor &m = makeMonitor();
    FolderSlot slot = FolderSlot::fresh(SlotID::source2());
    slot.path = oldPath;
    slot.shareURL = kStudioShare;
    slot.subfolder = QStringLiteral("Camera A");
    settings->setSlot(slot, SlotID::source2());
    probeAnswers.insert(oldPath, {Status::unavailable(kNotMounted), {}});
    probeAnswers.insert(newPoint + QStringLiteral("/Cam A"), {Status::ok(), {}});
    mounts->scriptMount(kStudioShare, mountedAt(newPoint));

    m.check(SlotID::source2());
    settle();

    const FolderSlot moved = settings->slot(SlotID::source2());
    EXPECT_EQ(moved.path, newPoint + QStringLiteral("/Cam A"));
    EXPECT_EQ(moved.id, SlotID::source2());
    EXPECT_EQ(moved.subfolder, QStringLiteral("Camera A"));
    EXPECT_TRUE(moved.enabled);
    EXPECT_EQ(moved.shareURL, kStudioShare) << "a picked folder without a share keeps the mounted one";
    EXPECT_TRUE(
        logs->messages(QStringLiteral("monitor"))
            .contains(QStringLiteral("ForWeb: folder is now at ") + newPoint + QStringLiteral("/Cam A")));
    EXPECT_EQ(m.statusOf(SlotID::source2()), Status::ok());
}

TEST_F(ShareRemountTest, AMovedSlotKeepsTheRecordedShareWhateverTheNewPlaceReports) {
    QTemporaryDir dir;
    const QString oldPath =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio,share=photos/Cam A"));
    const QString newPoint =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio.local,share=photos"));
    ASSERT_TRUE(QDir().mkpath(newPoint + QStringLiteral("/Cam A")));
    probeAnswers.insert(oldPath, {Status::unavailable(kNotMounted), {}});
    probeAnswers.insert(newPoint + QStringLiteral("/Cam A"), {Status::ok(), {}});
    mounts->scriptMount(kStudioShare, mountedAt(newPoint));

    // What a folder on a GVfs share reports is the host its service name resolved to; a place on
    // another share reports that share. Neither may replace the station the person chose.
    for (const QString &reported :
         {QStringLiteral("smb://studio.local/photos"), QStringLiteral("smb://other.local/archive")}) {
        FolderMonitor &m = makeMonitor();
        setShareSlot(SlotID::source1(), oldPath, kStudioShare);
        pickedShareURL = reported;
        m.check(SlotID::source1());
        settle();
        const FolderSlot moved = settings->slot(SlotID::source1());
        EXPECT_EQ(moved.path, newPoint + QStringLiteral("/Cam A")) << reported.toStdString();
        EXPECT_EQ(moved.shareURL, kStudioShare) << reported.toStdString();
        EXPECT_EQ(m.slotsOfStation(QStringLiteral("studio-mac")), QList<SlotID>{SlotID::source1()})
            << reported.toStdString();
    }
}

TEST_F(ShareRemountTest, AFolderChosenWhileTheMountRunsIsNotMovedBackToTheOldShare) {
    QTemporaryDir dir;
    const QString oldPath =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio,share=photos/Cam A"));
    const QString newPoint =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio.local,share=photos"));
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(newPoint + QStringLiteral("/Cam A")));
    ASSERT_TRUE(QDir().mkpath(chosen));
    probeAnswers.insert(oldPath, {Status::unavailable(kNotMounted), {}});
    mounts->scriptMount(kStudioShare, mountedAt(newPoint));

    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), oldPath, kStudioShare);
    m.check(SlotID::source1());
    // The probe runs and its result starts the mount, which waits.
    for (auto &job : workers.takeAll())
        job();
    ManualWorkers::deliver();
    ASSERT_EQ(workers.pendingCount(), 1);
    ASSERT_TRUE(m.mounting().contains(SlotID::source1()));

    setLocalSlot(SlotID::source1(), chosen);
    settle();

    const FolderSlot slot = settings->slot(SlotID::source1());
    EXPECT_EQ(slot.path, chosen);
    EXPECT_EQ(slot.shareURL, std::nullopt);
}

TEST_F(ShareRemountTest, AShareBackAtAnotherFolderWithoutTheSubfolderLeavesTheSlotAlone) {
    QTemporaryDir dir;
    const QString oldPath =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio,share=photos/Cam A"));
    const QString newPoint =
        (MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=studio.local,share=photos"));
    ASSERT_TRUE(QDir().mkpath(newPoint));

    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), oldPath, kStudioShare);
    probeAnswers.insert(oldPath, {Status::unavailable(kNotMounted), {}});
    mounts->scriptMount(kStudioShare, mountedAt(newPoint));
    m.check(SlotID::source1());
    settle();
    EXPECT_EQ(settings->slot(SlotID::source1()).path, oldPath);
    EXPECT_TRUE(pickedPaths.isEmpty());
}

TEST_F(ShareRemountTest, TheRenameHintNamesAStationWithTheSameNameAndANumber) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, kStudioShare);
    m.start();
    publishStations({QStringLiteral("Studio-Mac-2"), QStringLiteral("Studio-Mac (2) extra")});
    settle();
    EXPECT_EQ(m.renameHint(SlotID::source1()), QString());
    EXPECT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("station is off (not on the network)")));

    publishStations({QStringLiteral("Studio-Mac (2)")});
    m.check(SlotID::source1());
    settle();
    const QString hint = QStringLiteral(" — it may now be called “Studio-Mac (2)”; choose it again");
    EXPECT_EQ(m.renameHint(SlotID::source1()), hint);
    EXPECT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("station is off (not on the network)") + hint));

    // A failed mount's text never carries the hint.
    m.mountFailed(SlotID::source1(), QStringLiteral("station not reachable"));
    EXPECT_EQ(m.statusOf(SlotID::source1()),
              Status::unavailable(QStringLiteral("share not mounted — station not reachable")));

    // Nor does a slot without a share address.
    setLocalSlot(SlotID::source2(), QStringLiteral("/x"));
    EXPECT_EQ(m.renameHint(SlotID::source2()), QString());
}

TEST_F(ShareRemountTest, SlotsOfAStationAreTheSwitchedOnSharesWithItsName) {
    FolderMonitor &m = makeMonitor();
    setShareSlot(SlotID::source1(), kStudioPath, QStringLiteral("smb://STUDIO-MAC._SMB._TCP.local/A"));
    setShareSlot(SlotID::source2(), kStudioPath, QStringLiteral("smb://studio-mac.local/B"));
    setShareSlot(SlotID::source3(), kStudioPath, QStringLiteral("smb://Studio%2DMac._smb._tcp.local/C"));
    setShareSlot(SlotID::destination(), kStudioPath, QStringLiteral("smb://studio-mac._smb._tcp.local/D"));
    FolderSlot off = settings->slot(SlotID::destination());
    off.enabled = false;
    settings->setSlot(off, SlotID::destination());
    EXPECT_EQ(m.slotsOfStation(QStringLiteral("studio-mac")),
              (QList<SlotID>{SlotID::source1(), SlotID::source3()}));
}
