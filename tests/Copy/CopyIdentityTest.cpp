// The disk changing under a running source: the archive unmounted or replaced, folders of the source or
// of the archive swapped for links, the source folder itself swapped for a link. In every case nothing
// is lost, nothing outside the source is touched, and the log or the summary says what happened.
#include "CopyTestSupport.h"

#include "Copy/BeneathRoot.h"
#include "Copy/CopyFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Pause = CopyFaults::Pause;

// Runs `action` the nth time the run reaches `point`; the run waits for it.
void pauseAt(Pause point, int nth, std::function<void()> action) {
    auto count = std::make_shared<int>(0);
    CopyFaults::setPauseHook([=](Pause reached, const std::string &) {
        if (reached == point && ++*count == nth)
            action();
    });
}

void makeLink(const QString &target, const QString &at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString() << ": " << std::strerror(errno);
}

void moveAway(const QString &from, const QString &to) {
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString() << ": " << std::strerror(errno);
}

QByteArray readBelow(int dirFd, const QString &rel) {
    Fd fd(::openat(dirFd, QFile::encodeName(rel).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList rootEntries() {
    return QDir(QStringLiteral("/"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const qint64 monthNs = 30 * nsPerDay;

// 1. The archive goes away while the run goes on: unmounted (lazily, so the held descriptors still
// write into the detached file system) or moved aside with an empty folder in its place.
enum class Loss { tmpfsUnmounted, bindUnmounted, folderMoved };

struct GoneCase {
    const char *name;
    Loss loss;
    Pause point;
    int nth;
    int deletedBefore;
};

class ArchiveGone : public CopyFixture, public ::testing::WithParamInterface<GoneCase> {
protected:
    void TearDown() override {
        if (mounted)
            ::umount2(QFile::encodeName(dst).constData(), MNT_DETACH);
        CopyFixture::TearDown();
    }
    bool mounted = false;
};

TEST_P(ArchiveGone, NothingMoreIsDeletedAndTheSourceFails) {
    const GoneCase c = GetParam();
    const QStringList files{"d1/a.jpg", "d1/b.jpg", "d2/c.jpg", "d2/e/f.jpg", "g.jpg", "h.jpg"};
    for (const QString &f : files)
        writeFile(s(f), "photo " + f.toUtf8(), nowNs - monthNs);
    const QByteArray dstBytes = QFile::encodeName(dst);
    const QString keeper = dir.filePath("ArchiveDisk");
    Fd held;
    if (c.loss == Loss::tmpfsUnmounted) {
        if (::mount("tmpfs", dstBytes.constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the moved-folder case stands in";
        mounted = true;
        // The detached file system stays readable through this after the unmount.
        held = Fd(::open(dstBytes.constData(), O_RDONLY | O_DIRECTORY));
    } else if (c.loss == Loss::bindUnmounted) {
        ASSERT_TRUE(QDir().mkpath(keeper));
        if (::mount(QFile::encodeName(keeper).constData(), dstBytes.constData(), nullptr, MS_BIND, nullptr) !=
            0)
            GTEST_SKIP() << "cannot bind-mount here (" << std::strerror(errno)
                         << "); the moved-folder case stands in";
        mounted = true;
    }
    pauseAt(c.point, c.nth, [&] {
        if (c.loss == Loss::folderMoved) {
            moveAway(dst, keeper);
            ASSERT_TRUE(QDir().mkpath(dst));
        } else {
            ASSERT_EQ(::umount2(dstBytes.constData(), MNT_DETACH), 0) << std::strerror(errno);
            mounted = false;
        }
    });

    const CopySummary summary = run(rules(0, 0));

    ASSERT_TRUE(summary.failure);
    EXPECT_EQ(*summary.failure, QStringLiteral("destination is gone: ") + dst +
                                    QStringLiteral(" is no longer the folder this run writes into "
                                                   "(unmounted or replaced)"));
    EXPECT_EQ(summary.deleted, c.deletedBefore);
    int inSource = 0;
    for (const QString &f : files) {
        const QByteArray content = "photo " + f.toUtf8();
        if (exists(s(f))) {
            inSource += 1;
            EXPECT_EQ(readAll(s(f)), content) << f.toStdString();
        } else if (held.valid()) {
            EXPECT_EQ(readBelow(held.get(), "Cam/" + f), content) << f.toStdString() << " lost";
        } else {
            EXPECT_EQ(readAll(keeper + "/Cam/" + f), content) << f.toStdString() << " lost";
        }
    }
    EXPECT_EQ(inSource, files.size() - c.deletedBefore);
    EXPECT_TRUE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "nothing is written where the archive was";
}

// The first two deletions are of the two files at the top, one folder's batch: the second of them checks
// the archive by the backup folder's full path, the third (in the next folder) the whole way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveGone,
    ::testing::Values(
        GoneCase{"tmpfsUnmountedBeforeTheCopies", Loss::tmpfsUnmounted, Pause::afterWalk, 1, 0},
        GoneCase{"tmpfsUnmountedWithinABatchOfDeletions", Loss::tmpfsUnmounted, Pause::beforeDelete, 2, 1},
        GoneCase{"tmpfsUnmountedBetweenBatches", Loss::tmpfsUnmounted, Pause::beforeDelete, 3, 2},
        GoneCase{"bindMountUnmountedWithinABatch", Loss::bindUnmounted, Pause::beforeDelete, 2, 1},
        GoneCase{"folderMovedBeforeTheCopies", Loss::folderMoved, Pause::afterWalk, 1, 0},
        GoneCase{"folderMovedWithinABatch", Loss::folderMoved, Pause::beforeDelete, 2, 1},
        GoneCase{"folderMovedBetweenBatches", Loss::folderMoved, Pause::beforeDelete, 3, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// 2. A folder (or file) inside the source is swapped after the walk, for a link to a folder outside that
// holds a file of the same name, size and date, or for another folder or file of that kind.
enum class Swap { folderForLink, folderForOtherFolder, fileForOtherFile };

struct SwapCase {
    const char *name;
    Swap swap;
    Pause point;
    bool chain;
    int errors;
    bool copiedBeforeTheSwap;
    const char *line;
};

class SourceSwap : public CopyFixture, public ::testing::WithParamInterface<SwapCase> {
protected:
    void TearDown() override {
        BeneathRoot::forceComponentChain(false);
        CopyFixture::TearDown();
    }
};

TEST_P(SourceSwap, NothingOutsideTheSourceIsCopiedOrDeleted) {
    const SwapCase c = GetParam();
    BeneathRoot::forceComponentChain(c.chain);
    const qint64 old = nowNs - monthNs;
    writeFile(s("top.jpg"), "top", old);
    writeFile(s("sub/a.jpg"), "ours!", old);
    const QString outside = dir.filePath("Outside");
    writeFile(outside + "/a.jpg", "their", old);
    const auto outsideBefore = snapshot(outside);
    const QString moved = dir.filePath(c.swap == Swap::fileForOtherFile ? "moved-a.jpg" : "MovedAway");
    const QString ours = c.swap == Swap::fileForOtherFile ? moved : moved + "/a.jpg";
    // top.jpg comes first in the plan, so the second delete check is that of sub/a.jpg.
    pauseAt(c.point, c.point == Pause::beforeDelete ? 2 : 1, [&] {
        switch (c.swap) {
        case Swap::folderForLink:
            moveAway(s("sub"), moved);
            makeLink(outside, s("sub"));
            break;
        case Swap::folderForOtherFolder:
            moveAway(s("sub"), moved);
            writeFile(s("sub/a.jpg"), "their", old);
            break;
        case Swap::fileForOtherFile:
            moveAway(s("sub/a.jpg"), moved);
            writeFile(s("sub/a.jpg"), "their", old);
            break;
        }
    });
    LogCapture log(LogLevel::debug);

    const CopySummary summary = run(rules(0, 0));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.deleted, 1) << "only top.jpg";
    EXPECT_EQ(summary.errors, c.errors);
    EXPECT_EQ(snapshot(outside), outsideBefore) << "nothing outside the source is touched";
    EXPECT_EQ(readAll(ours), "ours!") << "the source's own photo is not lost";
    EXPECT_EQ(readAll(b("sub/a.jpg")), c.copiedBeforeTheSwap ? "ours!" : "");
    EXPECT_TRUE(log.contains(c.errors ? LogLevel::error : LogLevel::info,
                             QString::fromUtf8(c.line).arg(s("sub/a.jpg"))))
        << c.line;
    if (c.swap != Swap::folderForLink) {
        EXPECT_EQ(readAll(s("sub/a.jpg")), "their") << "the file now at the name was not the one read";
    }

    if (c.swap == Swap::folderForLink) {
        // The next run does not follow the link either.
        const CopySummary next = run(rules(0, 0));
        EXPECT_EQ(next.copied, 0);
        EXPECT_EQ(next.deleted, 0);
        EXPECT_EQ(snapshot(outside), outsideBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceSwap,
    ::testing::Values(
        SwapCase{
            "linkBetweenWalkAndCopy", Swap::folderForLink, Pause::afterWalk, false, 1, false,
            "Main Images: cannot read %1: a symbolic link or file stands where its folder was, not followed"},
        SwapCase{
            "linkBetweenWalkAndCopyByChain", Swap::folderForLink, Pause::afterWalk, true, 1, false,
            "Main Images: cannot read %1: a symbolic link or file stands where its folder was, not followed"},
        SwapCase{"linkBetweenCopyAndDelete", Swap::folderForLink, Pause::beforeDelete, false, 0, true,
                 "Main Images: replaced since it was read, not deleted: %1 (a symbolic link or file stands "
                 "where its folder was)"},
        SwapCase{"linkBetweenCopyAndDeleteByChain", Swap::folderForLink, Pause::beforeDelete, true, 0, true,
                 "Main Images: replaced since it was read, not deleted: %1 (a symbolic link or file stands "
                 "where its folder was)"},
        SwapCase{"otherFolderBetweenCopyAndDelete", Swap::folderForOtherFolder, Pause::beforeDelete, false, 0,
                 true,
                 "Main Images: replaced since it was read, not deleted: %1 (another file has its name now)"},
        SwapCase{"otherFileBetweenCopyAndDelete", Swap::fileForOtherFile, Pause::beforeDelete, false, 0, true,
                 "Main Images: replaced since it was read, not deleted: %1 (another file has its name now)"}),
    [](const auto &info) { return std::string(info.param.name); });

// 3. The source folder itself is swapped for a link during the run: to "/", or to a folder laid out
// like the source (same names, sizes and dates, empty folders where the source's get emptied).
struct RootSwapCase {
    const char *name;
    bool toSystemRoot;
    Pause point;
    int nth;
    int deletedBefore;
};

class SourceRootSwap : public CopyFixture, public ::testing::WithParamInterface<RootSwapCase> {
protected:
    void TearDown() override {
        // The link must go before the temporary folder is cleaned up.
        ::unlink(QFile::encodeName(src).constData());
        CopyFixture::TearDown();
    }
};

TEST_P(SourceRootSwap, TheSourceFailsAndNothingOutsideIsTouched) {
    const RootSwapCase c = GetParam();
    const qint64 old = nowNs - monthNs;
    const QStringList files{"d1/a.jpg", "d2/b.jpg", "d3/c.jpg"};
    const QString decoy = dir.filePath("Decoy");
    for (const QString &f : files) {
        writeFile(s(f), "ours " + f.toUtf8(), old);
        writeFile(decoy + "/" + f, "DECO " + f.toUtf8(), old);
    }
    // An empty folder where the source's first folder gets emptied.
    ASSERT_TRUE(QFile::remove(decoy + "/d1/a.jpg"));
    const auto decoyBefore = snapshot(decoy);
    const QStringList systemRootBefore = rootEntries();
    const QString moved = dir.filePath("CamMoved");
    pauseAt(c.point, c.nth, [&] {
        moveAway(src, moved);
        makeLink(c.toSystemRoot ? QStringLiteral("/") : decoy, src);
    });

    const CopySummary summary = run(rules(0, 0));
    ::unlink(QFile::encodeName(src).constData());

    EXPECT_EQ(summary.failure, QStringLiteral("source went away during the run (%1 copied before that; the "
                                              "next run picks up the rest)")
                                   .arg(summary.copied));
    EXPECT_EQ(summary.deleted, c.deletedBefore);
    EXPECT_EQ(summary.foldersRemoved, 0);
    EXPECT_EQ(snapshot(decoy), decoyBefore);
    EXPECT_EQ(rootEntries(), systemRootBefore);
    for (const QString &f : files) {
        const QByteArray content = "ours " + f.toUtf8();
        EXPECT_EQ(exists(moved + "/" + f) ? readAll(moved + "/" + f) : readAll(b(f)), content)
            << f.toStdString() << " lost";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceRootSwap,
    ::testing::Values(RootSwapCase{"toTheSystemRootBetweenDeletions", true, Pause::beforeDelete, 2, 1},
                      RootSwapCase{"toALookAlikeBetweenDeletions", false, Pause::beforeDelete, 2, 1},
                      RootSwapCase{"toTheSystemRootBeforePruning", true, Pause::beforePrune, 1, 3},
                      RootSwapCase{"toALookAlikeBeforePruning", false, Pause::beforePrune, 1, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// 4. A link inside the archive where a folder or a backup file belongs.
struct ArchiveLinkCase {
    const char *name;
    const char *sourceRel;
    const char *linkRel; // below the archive folder
    bool linkToSourceFolder;
    bool swappedBeforeDelete;
    bool chain;
    const char *line;
};

class ArchiveLinks : public CopyFixture, public ::testing::WithParamInterface<ArchiveLinkCase> {
protected:
    void TearDown() override {
        BeneathRoot::forceComponentChain(false);
        CopyFixture::TearDown();
    }
};

TEST_P(ArchiveLinks, AreAnErrorForTheFileNeverAWayThrough) {
    const ArchiveLinkCase c = GetParam();
    BeneathRoot::forceComponentChain(c.chain);
    const qint64 old = nowNs - monthNs;
    const QString rel = QString::fromUtf8(c.sourceRel);
    const QString linkRel = QString::fromUtf8(c.linkRel);
    writeFile(s(rel), "ours!", old);
    // Outside holds what the link leads to: a file of the same name, size and date at the same place.
    const QString outside = dir.filePath("Outside");
    const QString linkTarget = c.linkToSourceFolder ? s(linkRel) : outside + "/" + linkRel;
    writeFile(outside + "/" + rel, "their", old);
    const auto outsideBefore = snapshot(outside);
    if (c.swappedBeforeDelete) {
        // Backed up by an earlier run; the archive's folder turns into a link just before the deletion.
        writeFile(b(rel), "ours!", old);
        pauseAt(Pause::beforeDelete, 1, [&] {
            moveAway(b(linkRel), dir.filePath("ArchiveFolderMoved"));
            makeLink(linkTarget, b(linkRel));
        });
    } else {
        QDir().mkpath(QFileInfo(b(linkRel)).absolutePath());
        makeLink(linkTarget, b(linkRel));
    }
    LogCapture log(LogLevel::debug);

    const CopySummary summary = run(rules(0, 0));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.deleted, 0);
    EXPECT_EQ(summary.copied, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(readAll(s(rel)), "ours!");
    EXPECT_EQ(snapshot(outside), outsideBefore) << "nothing is written through the link";
    EXPECT_TRUE(QFileInfo(b(linkRel)).isSymLink()) << "the link is left as it is";
    EXPECT_TRUE(log.contains(LogLevel::error, QString::fromUtf8(c.line).arg(s(rel), b(linkRel))))
        << QString::fromUtf8(c.line).arg(s(rel), b(linkRel)).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveLinks,
    ::testing::Values(
        ArchiveLinkCase{"folder", "sub/a.jpg", "sub", false, false, false,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{"folderByChain", "sub/a.jpg", "sub", false, false, true,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{"folderHigherUp", "x/y/z.jpg", "x", false, false, false,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{"folderHigherUpByChain", "x/y/z.jpg", "x", false, false, true,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{"backupFile", "sub/a.jpg", "sub/a.jpg", false, false, false,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{"folderBackIntoTheSource", "sub/a.jpg", "sub", true, false, false,
                        "Main Images: copy failed %1: symbolic link in the archive at %2, not followed"},
        ArchiveLinkCase{
            "folderSwappedBeforeTheDeletion", "sub/a.jpg", "sub", false, true, false,
            "Main Images: backup not reachable, not deleted %1: symbolic link in the archive at %2, "
            "not followed"}),
    [](const auto &info) { return std::string(info.param.name); });

using BackupFolderSwap = CopyFixture;

// The second deletion of a folder's batch checks the backup folder by its path against the folder this run
// holds open; a look-alike folder put in its place (same names, sizes and dates) is not that folder, and
// the file whose backup is now only in the look-alike stays.
TEST_F(BackupFolderSwap, WithinABatchALookAlikeFolderConfirmsNothing) {
    const char *const files[] = {"a.jpg", "b.jpg", "c.jpg"};
    for (const char *f : files)
        writeFile(s(QStringLiteral("d1/") + f), QByteArray("photo ") + f, nowNs - monthNs);
    const QString aside = dir.filePath("aside");
    pauseAt(Pause::beforeDelete, 2, [&] {
        moveAway(b("d1"), aside);
        for (const char *f : files)
            writeFile(b(QStringLiteral("d1/") + f), QByteArray("photo ") + f, nowNs - monthNs);
    });

    const CopySummary summary = run(rules(0, 0));

    ASSERT_TRUE(summary.failure);
    EXPECT_EQ(summary.deleted, 1);
    int inSource = 0;
    for (const char *f : files) {
        // The one deleted (the first of the batch, in listing order) has its backup in the folder written.
        EXPECT_EQ(readAll(aside + QLatin1Char('/') + f), QByteArray("photo ") + f) << f;
        if (exists(s(QStringLiteral("d1/") + f))) {
            inSource += 1;
            EXPECT_EQ(readAll(s(QStringLiteral("d1/") + f)), QByteArray("photo ") + f) << f;
        }
    }
    EXPECT_EQ(inSource, 2);
}

// The photo edited in place (same size, other bytes) and its date put back, after the read its backup
// was confirmed against and before its deletion: the source is all that holds the new bytes.
void editInPlaceWithItsDatePutBack(const QString &path, const QByteArray &bytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0) << std::strerror(errno);
    ASSERT_EQ(qint64(before.st_size), bytes.size());
    // A change time moves by the clock's tick; the edit is made again until it has moved.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Fd fd(::open(name.constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid()) << std::strerror(errno);
        ASSERT_EQ(::pwrite(fd.get(), bytes.constData(), size_t(bytes.size()), 0), bytes.size());
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd.get(), times), 0);
        struct stat after {};
        ASSERT_EQ(::fstat(fd.get(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
        ::usleep(1000);
    }
    FAIL() << "the change time never moved";
}

struct EditCase {
    const char *name;
    // Backed up by an earlier run (its walk is the read) or copied by the deleting run itself.
    bool backedUpBefore;
};

class EditedSource : public CopyFixture, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedSource, EditedInPlaceWithItsDatePutBackStays) {
    const EditCase c = GetParam();
    const qint64 old = nowNs - monthNs;
    writeFile(s("sub/a.jpg"), "first", old);
    writeFile(s("sub/b.jpg"), "other", old);
    if (c.backedUpBefore) {
        const CopySummary first = run(rules(0));
        ASSERT_EQ(first.copied, 2);
    }
    // sub/a.jpg comes first in the plan.
    pauseAt(Pause::beforeDelete, 1, [&] { editInPlaceWithItsDatePutBack(s("sub/a.jpg"), "FIRST"); });
    LogCapture log;

    const CopySummary summary = run(rules(0, 0));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.deleted, 1) << "only sub/b.jpg";
    EXPECT_EQ(readAll(s("sub/a.jpg")), "FIRST") << "the only copy of the new bytes";
    EXPECT_EQ(readAll(b("sub/a.jpg")), "first");
    EXPECT_FALSE(exists(s("sub/b.jpg")));
    EXPECT_TRUE(log.contains(
        LogLevel::info, QStringLiteral("Main Images: changed during copy, not deleted: ") + s("sub/a.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditedSource,
                         ::testing::Values(EditCase{"copiedByTheDeletingRun", false},
                                           EditCase{"backedUpByAnEarlierRun", true}),
                         [](const auto &info) { return std::string(info.param.name); });

using ArchiveRoot = CopyFixture;

TEST_F(ArchiveRoot, MayItselfBeALinkResolvedAtTheStart) {
    // Only what lies below the roots is held to no links; the roots are resolved once, as given.
    const QString elsewhere = dir.filePath("Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    makeLink(elsewhere, dst + "/Cam");
    writeFile(s("sub/a.jpg"), "ours!", nowNs - monthNs);

    const CopySummary summary = run(rules(0, 0));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(readAll(elsewhere + "/sub/a.jpg"), "ours!");
}

} // namespace

// A file of the source changed between the walk and its copy: the error line names the file and ends
// with why it could not be read.
struct UnreadableCase {
    const char *name;
    // What happens to "sub/a.jpg" after the walk.
    enum class Change { removed, swappedForLink, swappedForFolder } change;
    const char *reason;
};

class FileChangedBeforeCopy : public CopyFixture, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    void TearDown() override {
        CopyFaults::clearAll();
        CopyFixture::TearDown();
    }
};

TEST_P(FileChangedBeforeCopy, TheErrorLineEndsWithItsReason) {
    const UnreadableCase c = GetParam();
    const qint64 old = nowNs - monthNs;
    writeFile(s("top.jpg"), "top", old);
    writeFile(s("sub/a.jpg"), "ours!", old);
    writeFile(dir.filePath("Outside/a.jpg"), "their", old);
    pauseAt(Pause::afterWalk, 1, [&] {
        ASSERT_TRUE(QFile::remove(s("sub/a.jpg")));
        if (c.change == UnreadableCase::Change::swappedForLink) {
            makeLink(dir.filePath("Outside/a.jpg"), s("sub/a.jpg"));
        } else if (c.change == UnreadableCase::Change::swappedForFolder) {
            ASSERT_TRUE(QDir().mkpath(s("sub/a.jpg")));
        }
    });
    LogCapture log;

    const CopySummary summary = run(rules(0, 0));

    EXPECT_FALSE(summary.failure);
    EXPECT_EQ(summary.copied, 1) << "top.jpg";
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(log.contains(
        LogLevel::error,
        QStringLiteral("Main Images: cannot read %1: %2").arg(s("sub/a.jpg"), QString::fromUtf8(c.reason))))
        << c.reason;
    EXPECT_EQ(readAll(dir.filePath("Outside/a.jpg")), "their");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangedBeforeCopy,
    ::testing::Values(UnreadableCase{"removed", UnreadableCase::Change::removed, "No such file or directory"},
                      UnreadableCase{"swappedForLink", UnreadableCase::Change::swappedForLink,
                                     "a symbolic link stands where the file was, not followed"},
                      UnreadableCase{"swappedForFolder", UnreadableCase::Change::swappedForFolder,
                                     "no longer a regular file"}),
    [](const auto &info) { return std::string(info.param.name); });
