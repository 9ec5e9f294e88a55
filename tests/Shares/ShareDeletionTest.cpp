// Deletions from an SMB share, against a real Samba server on 127.0.0.1 mounted through the real GVfs on a
// private session bus: the copy engine runs on GVfs's folder for the share, whose change times tell
// nothing of an edit, so a photo is deleted only once its bytes are seen to match its backup; and a photo
// that the share shows under a name it made up is never deleted from it.
#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "Copy/DryRunCollector.h"
#include "Monitor/ShareMounter.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/GioShareMountService.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/ShareAddress.h"
#include "QuorLog/Log.h"

#include "GvfsSession.h"
#include "LogCapture.h"
#include "SambaServer.h"
#include "ShareServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class AnsweringPrompt : public MountLoginPrompt {
public:
    AnsweringPrompt(QString user, QString password)
        : user_(std::move(user)), password_(std::move(password)) {}
    std::optional<MountLoginAnswer> ask(const MountLoginQuestion &) override {
        return MountLoginAnswer{user_, {}, password_, false};
    }

private:
    QString user_;
    QString password_;
};

constexpr qint64 dayNs = 86'400'000'000'000LL;

void writePhoto(const QString &path, const QByteArray &bytes, qint64 mtimeNs) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const struct timespec times[2] = {{time_t(mtimeNs / 1'000'000'000), long(mtimeNs % 1'000'000'000)},
                                      {time_t(mtimeNs / 1'000'000'000), long(mtimeNs % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 4 KiB rewritten in the middle at the same size, its dates put back as `touch -r` does.
void editInPlace(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray edit(4096, 'E');
    EXPECT_EQ(::pwrite(fd, edit.constData(), size_t(edit.size()), before.st_size / 2 - 2048), edit.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

QStringList filesIn(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class ShareDeletion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ShareServers::shared().start(true); }
    static void TearDownTestSuite() {
        if (!mountPoint.isEmpty())
            service().unmount(mountPoint);
        mountPoint.clear();
        ShareServers::shared().stop();
    }
    // Mounted once for the suite: a share unmounted and mounted again at once may not answer yet.
    static GioShareMountService &service() {
        static GioShareMountService mounts{std::make_shared<QtProcessRunner>(),
                                           std::make_shared<FakeServiceResolver>()};
        return mounts;
    }

    void SetUp() override {
        if (!ShareServers::shared().skipReason.isEmpty())
            GTEST_SKIP() << ShareServers::shared().skipReason.toStdString();
        ASSERT_TRUE(work.isValid());
        // A folder of its own per test: GVfs may still remember what an earlier test had under a name.
        folder = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).left(12);
        card = samba().shareFolder() + QLatin1Char('/') + folder;
        QDir(card).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(card));
        archive = work.filePath(QStringLiteral("Archive"));
        ASSERT_TRUE(QDir().mkpath(archive));
        now = QDateTime::currentDateTimeUtc();
        nowNs = now.toMSecsSinceEpoch() * 1'000'000LL;
        if (mountPoint.isEmpty())
            mountPoint = mountShare();
        ASSERT_FALSE(mountPoint.isEmpty());
    }

    SambaServer &samba() { return *ShareServers::shared().samba; }

    QString mountShare() {
        AnsweringPrompt prompt(samba().userName(), samba().password());
        auto pending =
            std::async(std::launch::async, [&] { return service().mount(samba().shareURL(), &prompt); });
        const QDeadlineTimer deadline(240000);
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the share did not mount in time";
                pending.wait();
                return {};
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const MountResult result = pending.get();
        EXPECT_TRUE(result.ok()) << (result.error ? result.error->text.toStdString() : std::string());
        return result.ok() ? result.mountPoint : QString();
    }

    // One run of the copy engine on the share's folder "card", as a run of the application makes it.
    CopySummary run(std::optional<int> deleteAfterDays, DryRunCollector *collector = nullptr) {
        CopyJob job;
        job.name = QStringLiteral("Studio share");
        job.source = mountPoint + QLatin1Char('/') + folder;
        job.destinationRoot = archive;
        const std::optional<QString> share = ShareMounter::remountURL(job.source);
        EXPECT_TRUE(share.has_value()) << job.source.toStdString();
        if (share)
            job.expectedShare = ShareAddress::withoutPassword(*share);
        CopyRules rules;
        rules.minAgeMinutes = 0;
        rules.deleteAfterDays = deleteAfterDays;
        rules.now = now;
        CancelFlag cancel;
        return CopyEngine::run(
            job, rules, cancel, [](const TransferProgress &) {}, collector);
    }
    QString saved(const QString &rel) const {
        return archive + QLatin1Char('/') + folder + QLatin1Char('/') + rel;
    }
    // Where the run (of `now`) keeps the archive files it replaces.
    QString kept(const QString &rel) const {
        return archive + QStringLiteral("/.kestrune-replaced/") +
               now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QLatin1Char('_') + folder +
               QStringLiteral("_backup/") + folder + QLatin1Char('/') + rel;
    }

    QTemporaryDir work;
    QString folder;
    QString card;
    QString archive;
    static inline QString mountPoint;
    QDateTime now;
    qint64 nowNs = 0;
};

// 24 photos ten days old backed up while the delete rule (14 days) is not due; 12 of them then edited in
// place on the server. With the rule at 5 days the 12 untouched ones go; the 12 edited ones stay on the
// share, their new bytes archived and their old backups kept.
TEST_F(ShareDeletion, EditedInPlaceBetweenRunsStaysOnTheShare) {
    constexpr int photos = 24;
    auto rel = [](int i) { return QStringLiteral("DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')); };
    auto original = [](int i) {
        QByteArray bytes(64 * 1024 + i, char('a' + i % 26));
        bytes.prepend(QByteArray::number(i));
        return bytes;
    };
    for (int i = 0; i < photos; ++i)
        writePhoto(card + QLatin1Char('/') + rel(i), original(i), nowNs - 10 * dayNs);

    const CopySummary first = run(14);
    ASSERT_FALSE(first.failure) << first.failure->toStdString();
    ASSERT_EQ(first.copied, photos);
    ASSERT_EQ(first.deleted, 0);

    QMap<int, QByteArray> edited;
    for (int i = 0; i < photos; i += 2) {
        editInPlace(card + QLatin1Char('/') + rel(i));
        edited.insert(i, contents(card + QLatin1Char('/') + rel(i)));
        ASSERT_NE(edited[i], original(i));
    }
    LogCapture log;

    const CopySummary second = run(5);

    EXPECT_FALSE(second.failure);
    EXPECT_EQ(second.errors, 0);
    EXPECT_EQ(second.deleted, photos / 2) << log.allText().toStdString();
    EXPECT_EQ(second.copied, photos / 2);
    EXPECT_EQ(second.unchanged, photos / 2);
    for (int i = 0; i < photos; ++i) {
        const QString onServer = card + QLatin1Char('/') + rel(i);
        if (edited.contains(i)) {
            EXPECT_TRUE(contents(onServer) == edited[i]) << "stays on the share: " << rel(i).toStdString();
            EXPECT_TRUE(contents(saved(rel(i))) == edited[i])
                << "new bytes archived: " << rel(i).toStdString();
            EXPECT_TRUE(contents(kept(rel(i))) == original(i)) << "old backup kept: " << rel(i).toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(onServer)) << rel(i).toStdString();
            EXPECT_TRUE(contents(saved(rel(i))) == original(i)) << rel(i).toStdString();
        }
    }
}

// Samba shows "a:b.jpg" under a name it makes up ("A4WTMA~A.JPG"): the archive holds the photo under that
// name, its own name is only on the server, so it is never deleted from the share, however old; the run
// says which files stay, why, and how to have them deleted. Ordinary names with a "~" are deleted as any.
TEST_F(ShareDeletion, MadeUpNamesAreNeverDeleted) {
    const QStringList refused = {QStringLiteral("a:b.jpg"), QStringLiteral("what?.jpg"),
                                 QStringLiteral("CON.jpg"), QStringLiteral("q?d/in.jpg")};
    const QStringList ordinary = {QStringLiteral("IMG~1.JPG"), QStringLiteral("normal.jpg"),
                                  QStringLiteral("PHOTO~2/IMG_0001.JPG")};
    for (const QString &name : refused + ordinary)
        writePhoto(card + QLatin1Char('/') + name, name.toUtf8(), nowNs - 30 * dayNs);
    // What would be deleted, as the preview shows it: the ordinary names only.
    DryRunCollector preview;
    const CopySummary previewed = run(5, &preview);
    ASSERT_FALSE(previewed.failure) << previewed.failure->toStdString();
    QStringList wouldGo;
    for (const DryRunEntry &entry : preview.entries())
        if (entry.verdict == DryRunVerdict::wouldCopyThenDelete)
            wouldGo << entry.rel;
    wouldGo.sort();
    QStringList ordinarySorted = ordinary;
    ordinarySorted.sort();
    EXPECT_EQ(wouldGo, ordinarySorted);
    EXPECT_EQ(preview.entries().size(), refused.size() + ordinary.size());
    LogCapture log;

    const CopySummary first = run(5);

    ASSERT_FALSE(first.failure) << first.failure->toStdString() << log.allText().toStdString();
    EXPECT_EQ(first.errors, 0);
    EXPECT_EQ(first.copied, refused.size() + ordinary.size());
    EXPECT_EQ(first.deleted, ordinary.size());
    for (const QString &name : refused)
        EXPECT_EQ(contents(card + QLatin1Char('/') + name), name.toUtf8()) << "stays: " << name.toStdString();
    for (const QString &name : ordinary)
        EXPECT_FALSE(QFileInfo::exists(card + QLatin1Char('/') + name)) << name.toStdString();
    const QStringList archived = filesIn(archive + QLatin1Char('/') + folder);
    EXPECT_EQ(archived.size(), refused.size() + ordinary.size()) << archived.join(' ').toStdString();

    const QStringList told = log.messages(QStringLiteral("copy")).filter(QStringLiteral("stay on the share"));
    ASSERT_EQ(told.size(), 1) << log.allText().toStdString();
    const QString line = told.first();
    EXPECT_TRUE(
        line.startsWith(QStringLiteral("Studio share: 4 files old enough to delete stay on the share, "
                                       "because the share made up their names: their own names are only "
                                       "on the server")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("rename them on the server to names Windows allows")))
        << line.toStdString();
    // Named as the share shows them, so that a person can find them there.
    qsizetype named = 0;
    for (const QString &rel : archived)
        named += (rel.contains(QLatin1Char('~')) && !ordinary.contains(rel) && line.contains(rel)) ? 1 : 0;
    EXPECT_EQ(named, refused.size()) << line.toStdString();

    // Said again by each run that leaves them, and still never deleted.
    log.clear();
    const CopySummary again = run(5);
    EXPECT_EQ(again.deleted, 0);
    EXPECT_EQ(again.unchanged, refused.size());
    EXPECT_EQ(log.messages(QStringLiteral("copy")).filter(QStringLiteral("stay on the share")).size(), 1);
    for (const QString &name : refused)
        EXPECT_EQ(contents(card + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
}

} // namespace
