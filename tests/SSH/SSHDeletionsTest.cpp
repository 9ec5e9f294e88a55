#include "StationFixture.h"

#include "Copy/CancelFlag.h"
#include "LogCapture.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHPauses.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <dirent.h>

namespace {

// Every thread of this process seen while it watches, by id, read from /proc/self/task again and again:
// a thread that lives for one request and ends is still seen in passing, most of the time.
class DeletionThreadWatch {
public:
    DeletionThreadWatch() : watcher_([this] { watch(); }) {}
    ~DeletionThreadWatch() { stop(); }
    DeletionThreadWatch(const DeletionThreadWatch &) = delete;
    DeletionThreadWatch &operator=(const DeletionThreadWatch &) = delete;

    static QSet<int> present() {
        QSet<int> ids;
        if (DIR *tasks = ::opendir("/proc/self/task")) {
            while (const dirent *entry = ::readdir(tasks)) {
                if (entry->d_name[0] != '.')
                    ids.insert(std::atoi(entry->d_name));
            }
            ::closedir(tasks);
        }
        return ids;
    }
    QSet<int> seen() {
        stop();
        return seen_;
    }

private:
    void watch() {
        QElapsedTimer running;
        running.start();
        while (!stopping_ && running.elapsed() < 300000) {
            const QSet<int> now = present();
            {
                std::lock_guard guard(lock_);
                seen_.unite(now);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void stop() {
        stopping_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }

    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    QSet<int> seen_;
    std::thread watcher_;
};

QStringList namesBelowForDeletions(const QString &folder) {
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

class PipelinedDeletions : public StationFixture {
protected:
    // A station photo and its backup of the same size and date, the backup's bytes as given.
    void backedUp(const QString &rel, const QByteArray &stationBytes, const QByteArray &archiveBytes) {
        TestFiles::writeFile(onStation(rel), stationBytes);
        setModified(onStation(rel), daysAgo(40));
        TestFiles::writeFile(inArchive(rel), archiveBytes);
        setModified(inArchive(rel), daysAgo(40));
    }
    void TearDown() override {
        SSHPauses::setHook({});
        StationFixture::TearDown();
    }
};

// A day's photos, all backed up, deleted in one run: the looks and the deletions go over the session's
// own thread, many requests at a time, and still only what was confirmed goes. Files changed on the
// station just before their look, and one whose backup holds other bytes, stay.
TEST_F(PipelinedDeletions, DeletesWithoutAThreadPerFileAndOnlyWhatWasConfirmed) {
    constexpr int kFolders = 10;
    constexpr int kPerFolder = 52;
    QSet<QString> staying;
    QHash<QString, QByteArray> bytesOf;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int photo = 0; photo < kPerFolder; ++photo) {
            const QString rel =
                QStringLiteral("2026/%1/IMG_%2.JPG").arg(folder).arg(photo, 4, 10, QLatin1Char('0'));
            const QByteArray bytes = QByteArray::number(folder * 1000 + photo).repeated(20);
            backedUp(rel, bytes, bytes);
            bytesOf.insert(rel, bytes);
        }
    }
    // The same size and date as its backup, other bytes: the comparison by content keeps it.
    backedUp(QStringLiteral("2026/3/IMG_9000.JPG"), "station bytes", "archive bytes");
    staying << QStringLiteral("2026/3/IMG_9000.JPG");
    // Each changed on the station just before its own look, in the middle of a round of looks.
    const QHash<QString, std::function<void(const QString &)>> changes{
        {QStringLiteral("2026/2/IMG_0017.JPG"),
         [](const QString &path) { TestFiles::writeFile(path, "grown well past its old size"); }},
        {QStringLiteral("2026/5/IMG_0040.JPG"),
         [this](const QString &path) { setModified(path, daysAgo(39)); }},
        {QStringLiteral("2026/7/IMG_0001.JPG"),
         [](const QString &path) {
             QFile::remove(path);
             QFile::link(QStringLiteral("/etc/hostname"), path);
         }},
    };
    for (auto change = changes.cbegin(); change != changes.cend(); ++change)
        staying << change.key();
    SSHPauses::setHook([this, changes](SSHPauses::Pause at, const QString &rel) {
        if (at == SSHPauses::Pause::beforeDelete && changes.contains(rel))
            changes.value(rel)(onStation(rel));
    });

    SFTPStationFiles files(target());
    CancelFlag noStop;
    const QSet<int> before = DeletionThreadWatch::present();
    DeletionThreadWatch watch;
    const CopySummary summary = collectOverSSH(QStringLiteral("Studio"), files, QStringLiteral("Cam"),
                                               archive, CopyRules{10, 30, now}, noStop, {}, nullptr);
    const QSet<int> started = watch.seen() - before;

    EXPECT_EQ(summary.failure, std::nullopt);
    // The one whose bytes are not its backup's is not counted unchanged.
    EXPECT_EQ(summary.unchanged, kFolders * kPerFolder);
    EXPECT_EQ(summary.deleted, kFolders * kPerFolder - 3);
    EXPECT_EQ(summary.errors, 1) << "the file that became a link";
    EXPECT_EQ(summary.foldersRemoved, kFolders - 4) << "the folders that keep a file stay";
    // The watch's own thread is one of them.
    EXPECT_LT(started.size(), 20) << "threads started during the run";
    const QStringList left = namesBelowForDeletions(station);
    EXPECT_EQ(QSet<QString>(left.cbegin(), left.cend()), staying);
    // What went from the station had a backup of the same bytes, and that backup is still there.
    for (auto photo = bytesOf.cbegin(); photo != bytesOf.cend(); ++photo) {
        if (staying.contains(photo.key()))
            continue;
        EXPECT_EQ(TestFiles::readFile(inArchive(photo.key())), photo.value()) << photo.key().toStdString();
    }
}

// The station folder over SFTP, with one file taken away on the station right after the looks that
// found it: its deletion, sent with the others of its window, is refused.
class VanishingAfterLook : public StationFiles {
public:
    VanishingAfterLook(SFTPStationFiles &inner, QString path) : inner_(inner), path_(std::move(path)) {}
    const SSHTarget &target() const override { return inner_.target(); }
    QList<StationEntry> listFiles(QStringList *unusable, QStringList *unlisted) override {
        return inner_.listFiles(unusable, unlisted);
    }
    StationFileState check(const QString &rel) override { return inner_.check(rel); }
    std::optional<QString> folderProblem(const QString &folderRel) override {
        return inner_.folderProblem(folderRel);
    }
    void forgetFolders() override { inner_.forgetFolders(); }
    void deleteFile(const QString &rel) override { inner_.deleteFile(rel); }
    bool removeFolderIfEmpty(const QString &rel, QString *refused) override {
        return inner_.removeFolderIfEmpty(rel, refused);
    }
    QList<StationFileLook> checkEach(const QStringList &rels) override {
        QList<StationFileLook> looks = inner_.checkEach(rels);
        QFile::remove(path_);
        return looks;
    }
    QList<std::exception_ptr> deleteEach(const QStringList &rels) override { return inner_.deleteEach(rels); }

private:
    SFTPStationFiles &inner_;
    QString path_;
};

// Each deletion of a window has its own answer: the one the station refuses is that file's error, and
// the others of its window still go.
TEST_F(PipelinedDeletions, ADeletionRefusedInItsWindowFailsThatFileAlone) {
    for (int photo = 0; photo < 40; ++photo) {
        const QByteArray bytes = QByteArray::number(photo).repeated(30);
        backedUp(QStringLiteral("day/IMG_%1.JPG").arg(photo, 2, 10, QLatin1Char('0')), bytes, bytes);
    }
    SFTPStationFiles real(target());
    VanishingAfterLook files(real, onStation(QStringLiteral("day/IMG_05.JPG")));
    CancelFlag noStop;
    LogCapture log;
    const CopySummary summary = collectOverSSH(QStringLiteral("Studio"), files, QStringLiteral("Cam"),
                                               archive, CopyRules{10, 30, now}, noStop, {}, nullptr);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.deleted, 39);
    EXPECT_EQ(summary.errors, 1);
    const QStringList failed = log.messages(QStringLiteral("ssh")).filter(QStringLiteral("delete failed"));
    ASSERT_EQ(failed.size(), 1) << failed.join('\n').toStdString();
    EXPECT_TRUE(failed.first().startsWith(QStringLiteral("Studio: delete failed day/IMG_05.JPG: ")))
        << failed.first().toStdString();
    EXPECT_EQ(namesBelowForDeletions(station), QStringList()) << "every other photo went";
    EXPECT_EQ(summary.foldersRemoved, 1);
}

} // namespace
