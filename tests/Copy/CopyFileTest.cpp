/*
 * Runs CopyEngine::copyFile and CopyEngine::removeEmptyFolders on real files in a temporary folder
 * and judges them by what is on disk afterwards. The copy tests write under "src", copy into
 * "dst", then read back the content and look for a leftover partial, whose name is a dot, the file
 * name and ".kestrune-partial". An empty optional from copyFile means success. The prune tests
 * build a tree, hand over candidate folders as encoded paths and compare the returned count with
 * the folders that went.
 */
#include "CopyTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// googletest builds a new fixture for each test, so no test sees another's files, and the
// temporary folder goes with the fixture.
class CopyFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &rel) const { return dir.filePath(rel); }
};

TEST_F(CopyFile, ReplacesAnOlderBackupInOneRenameWithTheGivenDate) {
    writeFile(path("src/a.jpg"), "new content", 5 * nsPerSecond);
    writeFile(path("dst/x/a.jpg"), "old", 1 * nsPerSecond);
    const qint64 date = 1'700'000'000'123'456'789;

    // 11 is the byte count of "new content". The date passed differs from the source's own 5 s, so
    // the check below can only pass if the argument is what gets stamped.
    const auto error = CopyEngine::copyFile(path("src/a.jpg"), path("dst/x/a.jpg"), 11, date);

    ASSERT_FALSE(error) << error->description.toStdString();
    EXPECT_EQ(readAll(path("dst/x/a.jpg")), "new content");
    // Compared to the nanosecond, so the temporary folder must be on a file system that stores
    // times that finely.
    EXPECT_EQ(mtimeOf(path("dst/x/a.jpg")), date);
    EXPECT_FALSE(exists(path("dst/x/.a.jpg.kestrune-partial")));
}

TEST_F(CopyFile, CreatesMissingFolders) {
    writeFile(path("src/a"), "a", nsPerSecond);
    ASSERT_FALSE(CopyEngine::copyFile(path("src/a"), path("dst/1/2/3/a"), 1, nsPerSecond));
    EXPECT_EQ(readAll(path("dst/1/2/3/a")), "a");
}

TEST_F(CopyFile, ASizeOtherThanExpectedIsAMismatchAndTheOldBackupStays) {
    // The file grew after its size was read.
    writeFile(path("src/a"), "grown to 14 b", nsPerSecond);
    writeFile(path("dst/a"), "previous", nsPerSecond);
    // The source holds 13 bytes although its text says 14; the call expects 4, and the message
    // gives the actual size first.
    const auto error = CopyEngine::copyFile(path("src/a"), path("dst/a"), 4, nsPerSecond);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("size mismatch after copy (13 vs 4)"));
    EXPECT_EQ(readAll(path("dst/a")), "previous") << "the backup is untouched until the rename";
    EXPECT_FALSE(exists(path("dst/.a.kestrune-partial")));
}

TEST_F(CopyFile, AnUnreadableSourceLeavesNoPartial) {
    QDir().mkpath(path("dst"));
    const auto error = CopyEngine::copyFile(path("src/missing"), path("dst/a"), 1, nsPerSecond);
    ASSERT_TRUE(error);
    // A source that cannot be opened must not be classed as a full disk.
    EXPECT_FALSE(CopyEngine::isDiskFull(*error));
    EXPECT_FALSE(exists(path("dst/.a.kestrune-partial")));
    EXPECT_FALSE(exists(path("dst/a")));
}

// Copies into one folder take their partial names without a lock shared between them: many at once
// each land whole under their own name and leave no partial behind.
TEST_F(CopyFile, ManyCopiesIntoOneFolderAtOnceEachLandWhole) {
    constexpr int threads = 8;
    constexpr int perThread = 40;
    // Each file gets its own size and each thread its own letter: t = 2, i = 5 gives 100 + 80 + 5
    // = 185 bytes of 'c'. Content landing under the wrong name therefore shows.
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            writeFile(path(QStringLiteral("src/%1-%2").arg(t).arg(i)),
                      QByteArray(100 + t * perThread + i, char('a' + t)), nsPerSecond);
    QDir().mkpath(path("dst"));
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs. The
        // workers only count failures; the expectations wait for the main thread.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString name = QStringLiteral("%1-%2").arg(t).arg(i);
                if (CopyEngine::copyFile(path("src/" + name), path("dst/" + name), 100 + t * perThread + i,
                                         nsPerSecond))
                    failures.fetch_add(1);
            }
        });
    }
    // Joined before anything is checked: the files must be finished, and destroying a joinable
    // std::thread ends the process.
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            const QString name = QStringLiteral("%1-%2").arg(t).arg(i);
            EXPECT_EQ(readAll(path("dst/" + name)), QByteArray(100 + t * perThread + i, char('a' + t)))
                << name.toStdString();
        }
    // QDir::Hidden is needed because a partial's name starts with a dot and would otherwise not be
    // listed. 8 * 40 = 320 entries are expected.
    EXPECT_EQ(QDir(path("dst")).entryList(QDir::Files | QDir::Hidden).size(), threads * perThread)
        << "no partial is left behind";
}

// Two copies of one name at once (two runs into one archive): one of them may give way to the other,
// but a finished backup is always one source whole and no partial is left behind.
TEST_F(CopyFile, TwoCopiesOfOneNameAtOnceNeverMixOrLeaveAPartial) {
    constexpr qint64 size = 256 * 1024;
    const QByteArray first(size, 'A');
    const QByteArray second(size, 'B');
    writeFile(path("src/first"), first, nsPerSecond);
    writeFile(path("src/second"), second, nsPerSecond);
    QDir().mkpath(path("dst"));
    // Whether the two copies overlap is up to the scheduler, hence many rounds. From the second
    // round on, "dst/a" already exists and is being replaced.
    for (int round = 0; round < 100; ++round) {
        // One slot per thread, so no lock is needed; slot 1 is read only after the join.
        std::optional<CopyError> errors[2];
        std::thread other(
            [&] { errors[1] = CopyEngine::copyFile(path("src/second"), path("dst/a"), size, nsPerSecond); });
        errors[0] = CopyEngine::copyFile(path("src/first"), path("dst/a"), size, nsPerSecond);
        other.join();
        ASSERT_TRUE(!errors[0] || !errors[1]) << "round " << round << ": one of the two copies gets through";
        for (const auto &error : errors) {
            if (error) {
                // The copy that gives way has to say so with EBUSY; any other error code fails the
                // test.
                EXPECT_EQ(error->code, EBUSY) << error->description.toStdString();
            }
        }
        const QByteArray result = readAll(path("dst/a"));
        // Both sources have the same length, so only comparing the bytes can reveal a mixture.
        ASSERT_TRUE(result == first || result == second) << "round " << round;
        ASSERT_FALSE(exists(path("dst/.a.kestrune-partial"))) << "round " << round;
    }
}

TEST_F(CopyFile, LargeFilesReportBytesInOrder) {
    // A 48 MiB file on a slow enough path may or may not give a report within 0.25 s; what is reported
    // must be increasing and never beyond the size.
    const qint64 size = 48LL * 1024 * 1024;
    QByteArray bytes(size, 'k');
    writeFile(path("src/big"), bytes, nsPerSecond);
    QList<qint64> seen;
    ASSERT_FALSE(CopyEngine::copyFile(path("src/big"), path("dst/big"), size, nsPerSecond,
                                      [&](qint64 done) { seen.append(done); }));
    // With no report or just one, this loop has nothing to compare and the test still passes.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    for (qint64 done : seen)
        EXPECT_LE(done, size);
    EXPECT_EQ(QFileInfo(path("dst/big")).size(), size);
}

class Prune : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only a path: each test creates the folder itself, directly or through something below it.
    QString root() const { return dir.filePath("Source"); }
    QString p(const QString &rel) const { return root() + "/" + rel; }
    std::string bytes(const QString &rel) const { return QFile::encodeName(p(rel)).toStdString(); }
    // "Cam" is the label that the error line checked further down begins with.
    int prune(const std::vector<std::string> &folders, const QString &rootPath) {
        return CopyEngine::removeEmptyFolders(folders, QFile::encodeName(rootPath).toStdString(), "Cam");
    }
};

TEST_F(Prune, RemovesEmptiedFoldersUpToButNotTheSourceFolder) {
    QDir().mkpath(p("2024/05"));
    // Only "2024/05" is handed in; the 2 counts it and its parent "2024", which became empty by
    // its removal.
    EXPECT_EQ(prune({bytes("2024/05")}, root()), 2);
    EXPECT_FALSE(exists(p("2024")));
    EXPECT_TRUE(QDir(root()).exists());
}

TEST_F(Prune, AFolderWithAFileStaysAndItsParentIsNotTriedThroughIt) {
    writeFile(p("2024/05/new.jpg"), "n", nsPerSecond);
    // "05" keeps its file, and so "2024" is not empty either.
    EXPECT_EQ(prune({bytes("2024/05")}, root()), 0);
    EXPECT_TRUE(exists(p("2024/05/new.jpg")));
}

TEST_F(Prune, DsStoreOnlyFoldersGoAndAFolderReachedTwiceIsHandledOnce) {
    writeFile(p("a/x/.DS_Store"), "x", nsPerSecond);
    QDir().mkpath(p("a/y"));
    // Three folders: "a/x" once its .DS_Store is deleted, "a/y", and "a", which both lead up to
    // but which counts once.
    EXPECT_EQ(prune({bytes("a/x"), bytes("a/y")}, root()), 3);
    EXPECT_FALSE(exists(p("a")));
}

// A folder to prune that was swapped for a link to a folder elsewhere holding only ".DS_Store": the
// prune does not open it through the link, so nothing out there is deleted.
TEST_F(Prune, AFolderSwappedForALinkIsNotOpenedThroughIt) {
    const QString elsewhere = dir.filePath("elsewhere");
    writeFile(elsewhere + "/.DS_Store", "finder", nsPerSecond);
    QDir().mkpath(p("2024"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(p("2024/05")).constData()), 0);
    // The link itself stays too, so "2024" is not empty and the count is 0.
    EXPECT_EQ(prune({bytes("2024/05")}, root()), 0);
    EXPECT_TRUE(exists(elsewhere + "/.DS_Store")) << "nothing outside the source folder is deleted";
    EXPECT_TRUE(QFileInfo(p("2024/05")).isSymLink());
}

TEST_F(Prune, WorksThroughALinkedSourceFolder) {
    QDir().mkpath(p("d/e"));
    const QString link = dir.filePath("link");
    ASSERT_EQ(::symlink(QFile::encodeName(root()).constData(), QFile::encodeName(link).constData()), 0);
    // Folder and root are both spelled through the link, yet "e" and "d" disappear from the real
    // source folder.
    EXPECT_EQ(prune({QFile::encodeName(link + "/d/e").toStdString()}, link), 2);
    EXPECT_FALSE(exists(p("d")));
}

TEST_F(Prune, ADsStoreThatCannotGoKeepsItsFolderWithOneErrorLine) {
    // A folder named .DS_Store cannot be unlinked.
    QDir().mkpath(p("k/.DS_Store/inner"));
    // Set up before the prune so that its log lines are caught.
    LogCapture log(LogLevel::debug);
    EXPECT_EQ(prune({bytes("k")}, root()), 0);
    EXPECT_TRUE(exists(p("k")));
    EXPECT_EQ(log.messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(log.contains(LogLevel::error, "Cam: could not remove empty folder "));
}

TEST_F(Prune, NothingOutsideTheSourceIsRemoved) {
    QDir().mkpath(dir.filePath("Elsewhere/empty"));
    QDir().mkpath(root());
    // Both candidates are empty, so emptiness alone would let them go: one lies outside the root,
    // the other is the root itself.
    EXPECT_EQ(prune({QFile::encodeName(dir.filePath("Elsewhere/empty")).toStdString(),
                     QFile::encodeName(root()).toStdString()},
                    root()),
              0);
    EXPECT_TRUE(exists(dir.filePath("Elsewhere/empty")));
}

} // namespace
