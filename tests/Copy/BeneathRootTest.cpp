// Paths below a root never go through a link or out of the root, whether the kernel resolves them
// (openat2) or the chain of single-component opens does.
#include "Copy/BeneathRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a small tree with links in it and runs the same path cases once for each way of
// resolving, so both must give the same errno for the same path. Moves that must not replace
// anything are tested apart, without the parameter. The choice of resolver and the move fallback
// are switches set through BeneathRoot without an object, so they outlast a test unless it puts
// them back.
enum class Resolver { kernel, chain };

// Each test gets its own tree: root/a holds a folder, a file and two links, root holds one more
// link, and "outside" stands beside root as the place no path may reach.
class BeneathRootTest : public ::testing::TestWithParam<Resolver> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        BeneathRoot::forceComponentChain(GetParam() == Resolver::chain);
        ASSERT_TRUE(QDir().mkpath(p("root/a/b")));
        QFile file(p("root/a/f"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QDir().mkpath(p("outside")));
        // A relative target is read from the folder the link is in, so linkdir leads to root/a.
        // Its refusal is thus for being a link, not for leaving the root.
        link("a", "root/linkdir");
        link("f", "root/a/linkfile");
        link(QFile::encodeName(p("outside")).toStdString(), "root/a/out");
        root = Fd(::open(QFile::encodeName(p("root")).constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(root.valid());
    }
    // Without this, later tests in the same process would still run with the chain forced.
    void TearDown() override { BeneathRoot::forceComponentChain(false); }

    QString p(const QString &rel) const { return dir.filePath(rel); }
    void link(const std::string &target, const QString &at) {
        ASSERT_EQ(::symlink(target.c_str(), QFile::encodeName(p(at)).constData()), 0);
    }

    QTemporaryDir dir;
    Fd root;
};

struct OpenCase {
    const char *rel;
    int flags;
    // The errno expected from the open.
    int error; // 0: opens
};

TEST_P(BeneathRootTest, OpensOnlyWhatLiesBelowTheRootThroughNoLink) {
    if (GetParam() == Resolver::kernel && !BeneathRoot::kernelResolves())
        GTEST_SKIP() << "this kernel has no openat2; the chain is tested on its own";
    // Some rows pin down which rule answers first: "a/out/x" names nothing that exists, yet gives
    // ELOOP because the link before it stops the walk, and "a/../a/b" would end inside the root
    // but is still EXDEV.
    const OpenCase cases[] = {
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"a/b", O_RDONLY | O_DIRECTORY, 0},
        {"a/b", O_PATH | O_DIRECTORY, 0},
        {"a//./b", O_RDONLY | O_DIRECTORY, 0},
        {"a/f", O_RDONLY, 0},
        {"linkdir/b", O_RDONLY | O_DIRECTORY, ELOOP},
        {"linkdir", O_RDONLY | O_DIRECTORY, ELOOP},
        {"linkdir", O_PATH | O_DIRECTORY, ELOOP},
        {"a/linkfile", O_RDONLY, ELOOP},
        {"a/linkfile", O_PATH, ELOOP},
        {"a/out", O_PATH | O_DIRECTORY, ELOOP},
        {"a/out/x", O_RDONLY, ELOOP},
        {"a/f/x", O_RDONLY, ENOTDIR},
        {"a/missing", O_RDONLY, ENOENT},
        {"../root/a", O_RDONLY | O_DIRECTORY, EXDEV},
        {"a/../a/b", O_RDONLY | O_DIRECTORY, EXDEV},
        {"/tmp", O_RDONLY | O_DIRECTORY, EXDEV},
    };
    for (const OpenCase &c : cases) {
        // Cleared so that an errno left by the case before can't pass for this one's.
        errno = 0;
        Fd fd(BeneathRoot::open(root.get(), c.rel, c.flags));
        if (c.error == 0) {
            EXPECT_TRUE(fd.valid()) << c.rel << ": " << std::strerror(errno);
            // With O_PATH a link itself can be opened, so a valid descriptor alone doesn't prove
            // that no link was opened.
            struct stat st {};
            ASSERT_EQ(::fstat(fd.get(), &st), 0) << c.rel;
            EXPECT_FALSE(S_ISLNK(st.st_mode)) << c.rel;
        } else {
            EXPECT_FALSE(fd.valid()) << c.rel;
            EXPECT_EQ(errno, c.error) << c.rel << ": " << std::strerror(errno);
        }
    }
}

// The made folders are expected as paths from the root, parents first.
TEST_P(BeneathRootTest, MakesMissingFoldersAndStopsAtALinkOrAFile) {
    Fd out;
    std::vector<std::string> made;
    std::string failedAt;
    EXPECT_EQ(BeneathRoot::openFolderCreating(root.get(), "a/new1/new2", out, made, failedAt), 0);
    EXPECT_TRUE(out.valid());
    EXPECT_EQ(made, (std::vector<std::string>{"a/new1", "a/new1/new2"}));
    EXPECT_TRUE(QDir(p("root/a/new1/new2")).exists());

    made.clear();
    EXPECT_EQ(BeneathRoot::openFolderCreating(root.get(), "a/b", out, made, failedAt), 0);
    EXPECT_TRUE(made.empty()) << "an existing folder is opened, not made";

    // failedAt is the path up to the component that stopped the walk, not the whole path asked
    // for: "a/out/new" stops at "a/out".
    for (const auto &[rel, error, at] :
         {std::tuple{"linkdir/new", ELOOP, "linkdir"}, std::tuple{"a/out/new", ELOOP, "a/out"},
          std::tuple{"a/f/new", ENOTDIR, "a/f"}}) {
        Fd none;
        made.clear();
        EXPECT_EQ(BeneathRoot::openFolderCreating(root.get(), rel, none, made, failedAt), error) << rel;
        EXPECT_EQ(failedAt, at) << rel;
        EXPECT_FALSE(none.valid()) << rel;
        EXPECT_TRUE(made.empty()) << rel;
    }
    // linkdir leads to root/a, so following it would have made the folder here.
    EXPECT_FALSE(QDir(p("root/a/new")).exists()) << "nothing made through the link";
    EXPECT_TRUE(QDir(p("outside")).isEmpty()) << "nothing made outside the root";
}

// A file that can't be opened reads as "(none)", which keeps it apart from an empty one.
std::string contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
}

// Where the disk can't be told not to replace (FUSE), a move takes the name first: whatever stands there
// or comes there before the move (renamed onto the name, or written into what was made for it) stays,
// and the moving file keeps its own name.
TEST(BeneathRootMove, OnADiskThatCantRefuseToReplaceAMoveReplacesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char *rel) { return dir.filePath(QString::fromLatin1(rel)); };
    // The file is closed as the lambda returns, so its bytes are written out before the move.
    const auto write = [&](const char *rel, const char *bytes) {
        QFile file(path(rel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    Fd folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    struct Case {
        const char *label;
        bool nameTakenBefore;
        // Given the folder's descriptor and the target name, to act between the taking of the name
        // and the move; empty where nothing comes between.
        std::function<void(int, const char *)> meanwhile;
        int error;
        const char *leftAtTheName;
    };
    const Case cases[] = {
        {"a free name", false, {}, 0, "moving"},
        {"a name taken before", true, {}, EEXIST, "there before"},
        {"a file renamed onto the name", false,
         [&](int dirFd, const char *to) {
             write("intruder", "renamed onto it");
             ASSERT_EQ(::renameat(dirFd, "intruder", dirFd, to), 0);
         },
         EEXIST, "renamed onto it"},
        {"bytes written into what was made for it", false,
         [&](int dirFd, const char *to) {
             // Opened without O_CREAT, so this succeeds only if the move has already made a file
             // under the name.
             Fd into(::openat(dirFd, to, O_WRONLY | O_CLOEXEC));
             ASSERT_TRUE(into.valid());
             ASSERT_EQ(::write(into.get(), "written in", 10), 10);
         },
         EEXIST, "written in"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The case before leaves a file here, which would make "a free name" untrue for the next.
        QFile::remove(path("to"));
        write("from", "moving");
        if (c.nameTakenBefore)
            write("to", "there before");
        BeneathRoot::forceMoveFallback(true, c.meanwhile);
        const int error = BeneathRoot::moveNoReplace(folder.get(), "from", folder.get(), "to");
        // Switched off before the checks, which also keeps this case's hook from reaching the next
        // one.
        BeneathRoot::forceMoveFallback(false);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_EQ(contents(path("to")), c.leftAtTheName);
        EXPECT_EQ(contents(path("from")), c.error == 0 ? "(none)" : "moving");
    }
    // A folder takes a free name the same way.
    ASSERT_TRUE(QDir().mkpath(path("folder/inner")));
    BeneathRoot::forceMoveFallback(true);
    EXPECT_EQ(BeneathRoot::moveNoReplace(folder.get(), "folder", folder.get(), "moved"), 0);
    // "from" is still there because the last case ended in EEXIST; the name it asks for is now the
    // moved folder's.
    EXPECT_EQ(BeneathRoot::moveNoReplace(folder.get(), "from", folder.get(), "moved"), EEXIST);
    BeneathRoot::forceMoveFallback(false);
    EXPECT_TRUE(QDir(path("moved/inner")).exists());
    EXPECT_FALSE(QFileInfo::exists(path("folder")));
}

INSTANTIATE_TEST_SUITE_P(Resolvers, BeneathRootTest, ::testing::Values(Resolver::kernel, Resolver::chain),
                         [](const auto &info) {
                             // Names the runs ".../kernel" and ".../chain" instead of by index.
                             return info.param == Resolver::kernel ? "kernel" : "chain";
                         });

} // namespace
