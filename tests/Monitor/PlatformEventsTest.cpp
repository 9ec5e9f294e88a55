// The mount table's comings and goings and the folder watch, on real files in a temporary folder.
#include "Platform/InotifyFolderWatcher.h"
#include "Platform/MountTable.h"

#include "LogCapture.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {
// Ends with its newline, so tests can append further mounts to it. Writing it alone makes every
// other mount vanish from the table.
const QByteArray kRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

using TestFiles::writeFile;

// A listing of GVfs's folder that hangs, as a look at a share whose server stopped answering does,
// until the test lets it go (or 30 s pass).
class HangingListing {
public:
    MountTable::GvfsLister lister() {
        // The lister holds the state by shared pointer and not through this, so a listing still
        // running on another thread keeps valid data after the HangingListing is gone.
        return [state = state_](const QString &) {
            std::unique_lock lock(state->mutex);
            // Counted before the wait, so calls() includes a listing that is still hanging.
            ++state->calls;
            // The wait gives up the mutex, so the test can call setShares(), calls() or release()
            // meanwhile. The shares are read after it, so a late setShares() still shows in the
            // result.
            if (state->hangs)
                state->released.wait_for(lock, std::chrono::seconds(30), [&] { return !state->hangs; });
            return state->shares;
        };
    }
    void hang() {
        const std::lock_guard lock(state_->mutex);
        state_->hangs = true;
    }
    void release() {
        {
            // The flag changes under the mutex so that a waiter can't miss it between its check
            // and its sleep. The inner scope unlocks before the notify, so the woken thread finds
            // the mutex free.
            const std::lock_guard lock(state_->mutex);
            state_->hangs = false;
        }
        state_->released.notify_all();
    }
    void setShares(const QSet<QString> &shares) {
        const std::lock_guard lock(state_->mutex);
        state_->shares = shares;
    }
    int calls() const {
        const std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    ~HangingListing() { release(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool hangs = false;
        int calls = 0;
        QSet<QString> shares;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

qint64 msecsOf(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}
} // namespace

TEST(MountTableTest, ReadsMountPointsWithTheirEscapes) {
    // In the file the escape reads \040, octal for 32, which is a space: My\040Photos must come
    // out as "My Photos". The last line has too few fields to hold a mount point and must add
    // nothing to the list.
    const QByteArray info =
        kRoot + "40 22 0:45 / /media/My\\040Photos rw - cifs //nas/photos rw\n" +
        "41 22 0:46 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\nshort line\n";
    EXPECT_EQ(MountTable::parseMountPoints(info),
              (QStringList{QStringLiteral("/"), QStringLiteral("/media/My Photos"),
                           QStringLiteral("/run/user/1000/gvfs")}));
}

TEST(MountTableTest, SignalsWhatCameAndWentInTheKernelTableAndUnderGvfs) {
    TempHome home;
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("mountinfo"));
    const QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    ASSERT_TRUE(QDir().mkpath(gvfs));
    writeFile(info, kRoot + "40 22 0:45 / /media/old rw - cifs //nas/old rw\n");

    MountTable table(info, gvfs);
    QSignalSpy mounted(&table, &MountTable::mounted);
    QSignalSpy unmounted(&table, &MountTable::unmounted);
    EXPECT_TRUE(table.mountPoints().contains(QStringLiteral("/media/old")));

    // The rewrite drops /media/old and adds /media/new, and the new folder under gvfs adds a
    // share: two arrivals and one departure for a single rescan.
    writeFile(info, kRoot + "42 22 0:47 / /media/new rw - cifs //nas/new rw\n");
    const QString share = gvfs + QStringLiteral("/smb-share:server=nas,share=photos");
    ASSERT_TRUE(QDir().mkpath(share));
    table.rescan();
    // ASSERT, because at(0) and at(1) below would be out of range with fewer signals. The kernel's
    // mount is expected ahead of the GVfs share.
    ASSERT_EQ(mounted.size(), 2);
    EXPECT_EQ(mounted.at(0).at(0).toString(), QStringLiteral("/media/new"));
    EXPECT_EQ(mounted.at(1).at(0).toString(), share);
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), QStringLiteral("/media/old"));

    table.rescan();
    EXPECT_EQ(mounted.size(), 2) << "nothing changed, nothing signalled";
}

TEST(MountTableTest, AGvfsFolderThatDoesNotAnswerHoldsUpNeitherTheCallerNorTheKernelsMounts) {
    TempHome home;
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("mountinfo"));
    const QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    const QString first = gvfs + QStringLiteral("/smb-share:server=nas,share=a");
    const QString second = gvfs + QStringLiteral("/smb-share:server=nas,share=b");
    writeFile(info, kRoot);
    HangingListing listing;
    listing.setShares({first});
    MountTable table(info, gvfs, listing.lister());
    EXPECT_TRUE(table.mountPoints().contains(first));
    QSignalSpy mounted(&table, &MountTable::mounted);
    QSignalSpy unmounted(&table, &MountTable::unmounted);
    LogCapture logs;

    // The share's server stops answering while a volume comes and a second share is mounted.
    listing.hang();
    listing.setShares({first, second});
    writeFile(info, kRoot + "42 22 0:47 / /media/new rw - cifs //nas/new rw\n");
    // The rescan may wait up to listingWaitMs for the hanging listing; the extra 2000 ms is slack
    // for a slow machine.
    EXPECT_LT(msecsOf([&] { table.rescan(); }), MountTable::listingWaitMs + 2000);
    ASSERT_EQ(mounted.size(), 1) << "the kernel's mount is signalled at once";
    EXPECT_EQ(mounted.at(0).at(0).toString(), QStringLiteral("/media/new"));
    EXPECT_TRUE(table.gvfsListingOverdue());
    EXPECT_TRUE(table.mountPoints().contains(first)) << "the shares are taken as they were";
    EXPECT_TRUE(logs.lines().join('\n').contains(QStringLiteral("is not answering")))
        << logs.lines().join('\n').toStdString();

    // While the listing is out, a change waits for nothing and starts no second listing.
    writeFile(info, kRoot);
    // Tighter than the bound above: with a listing already overdue, the rescan must not wait for
    // it again.
    EXPECT_LT(msecsOf([&] { table.rescan(); }), 500);
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), QStringLiteral("/media/new"));
    // One listing came from the constructor and one from the first rescan; the second rescan added
    // none.
    EXPECT_EQ(listing.calls(), 2);

    // The server answers: the listing's news comes, and the folder is listed once more for the change
    // that came meanwhile.
    listing.release();
    // wait() runs the event loop, through which the late result arrives. Of the two shares listed
    // only the second is new, so it alone is signalled and the first is not reported as gone.
    ASSERT_TRUE(mounted.wait(10000));
    ASSERT_EQ(mounted.size(), 2);
    EXPECT_EQ(mounted.at(1).at(0).toString(), second);
    EXPECT_FALSE(table.gvfsListingOverdue());
    EXPECT_TRUE(logs.lines().join('\n').contains(QStringLiteral("answers again")));
    EXPECT_EQ(listing.calls(), 3);
    EXPECT_EQ(unmounted.size(), 1);
}

TEST(MountTableTest, SharesListedLateAtTheStartAreNoNews) {
    TempHome home;
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("mountinfo"));
    const QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    const QString share = gvfs + QStringLiteral("/smb-share:server=nas,share=a");
    writeFile(info, kRoot);
    HangingListing listing;
    listing.setShares({share});
    // Hanging before the table exists makes its very first listing late, so there is no earlier
    // set of shares to compare with.
    listing.hang();
    std::unique_ptr<MountTable> table;
    EXPECT_LT(msecsOf([&] { table = std::make_unique<MountTable>(info, gvfs, listing.lister()); }),
              MountTable::listingWaitMs + 2000);
    EXPECT_FALSE(table->mountPoints().contains(share));
    QSignalSpy mounted(table.get(), &MountTable::mounted);
    listing.release();
    // Polls the mount points, since no signal is expected that could be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->mountPoints().contains(share); }, 10000));
    EXPECT_TRUE(mounted.isEmpty());
}

TEST(FolderWatchTest, SignalsANewEntry) {
    TempHome home;
    QTemporaryDir dir;
    InotifyFolderWatcher watcher;
    EXPECT_EQ(watcher.watch(dir.filePath(QStringLiteral("missing"))), nullptr);
    auto watch = watcher.watch(dir.path());
    ASSERT_NE(watch, nullptr);
    // The spy is attached before the file is written, so the change can't slip by unseen.
    QSignalSpy changed(watch.get(), &FolderWatch::changed);
    writeFile(dir.filePath(QStringLiteral("checkin.json")), "{}");
    EXPECT_TRUE(changed.wait(5000));
}
