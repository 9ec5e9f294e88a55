// Who holds a station folder's placing lock: read from the kernel's list of locks and from /proc, and
// put in words a station reads.
#include "ReceiveTool/StationFolderLockHolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using StationFolderLockHolder::Holder;

// The list writes a file as major:minor:inode, the first two in hex and the inode in decimal, so
// fe:0a:10953058 has to match 0xfe, 0x0a and 10953058. Most of the refused lines differ from a
// match in one part alone: inode, disk, lock kind or the waiter's arrow.
TEST(StationFolderLockHolder, ReadsTheHolderOfThatFileAloneFromTheListOfLocks) {
    struct Case {
        const char *what;
        const char *locks;
        // No value means no holder was found; 0 means the file is held but the kernel gives -1 for
        // the process.
        std::optional<pid_t> holder;
    };
    // In "held among others" the first line is a record lock, the second is for inode 10953059 and
    // the last is a waiter, which leaves process 9, whose shared lock counts as well as an
    // exclusive one.
    const Case cases[] = {
        {"held", "1: FLOCK  ADVISORY  WRITE 15651 fe:0a:10953058 0 EOF\n", 15651},
        {"held among others",
         "1: POSIX  ADVISORY  WRITE 812 fe:0a:10953058 0 EOF\n2: FLOCK  ADVISORY  WRITE 7 fe:0a:10953059 0 "
         "EOF\n"
         "3: FLOCK  ADVISORY  READ  9 fe:0a:10953058 0 EOF\n3: -> FLOCK  ADVISORY  WRITE 10 fe:0a:10953058 0 "
         "EOF\n",
         9},
        {"another file's", "1: FLOCK  ADVISORY  WRITE 15651 fe:0a:10953057 0 EOF\n", std::nullopt},
        {"another disk's", "1: FLOCK  ADVISORY  WRITE 15651 fe:0b:10953058 0 EOF\n", std::nullopt},
        {"a waiter only", "1: -> FLOCK  ADVISORY  WRITE 15651 fe:0a:10953058 0 EOF\n", std::nullopt},
        {"a record lock only", "1: POSIX  ADVISORY  WRITE 15651 fe:0a:10953058 0 EOF\n", std::nullopt},
        {"a holder of another pid namespace", "1: FLOCK  ADVISORY  WRITE -1 fe:0a:10953058 0 EOF\n", 0},
        {"cut short", "1: FLOCK  ADVISORY  WRITE 15651 fe:0a:109", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StationFolderLockHolder::holderIn(c.locks, 0xfe, 0x0a, 10953058), c.holder);
    }
}

TEST(StationFolderLockHolder, NamesAReceiveOrAProgramAndWhoseItIs) {
    // Fills a holder by hand, so the wording is tested without /proc or real accounts.
    const auto holder = [](pid_t pid, std::optional<uid_t> uid, const char *program, const char *account) {
        Holder made;
        made.pid = pid;
        made.uid = uid;
        made.program = program;
        made.account = account;
        return std::optional<Holder>(made);
    };
    struct Case {
        const char *what;
        std::optional<Holder> holder;
        const char *words;
    };
    // Whose it is goes by the uid, compared with 1000 below: "anna" has that uid and is never
    // named. An empty account name gives way to the number, as with 1002, and an unknown uid
    // leaves the account out.
    const Case cases[] = {
        {"none shows", std::nullopt, "a program out of this receive's sight"},
        {"one the kernel does not name", holder(0, std::nullopt, "", ""),
         "a program out of this receive's sight"},
        {"a receive of this account", holder(42, 1000, "kestrune-receive", "anna"),
         "another receive of this account"},
        {"a receive of another account", holder(42, 1001, "kestrune-receive", "bob"),
         "a receive of another account (“bob”)"},
        {"an account without a name", holder(42, 1002, "kestrune-receive", ""),
         "a receive of another account (“1002”)"},
        {"a program of this account", holder(42, 1000, "flock", "anna"),
         "the program “flock” (process 42) of this account"},
        {"a program of another account", holder(42, 1001, "flock", "bob"),
         "the program “flock” (process 42) of another account (“bob”)"},
        {"a program of an account unknown", holder(42, std::nullopt, "flock", ""),
         "the program “flock” (process 42)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StationFolderLockHolder::words(c.holder, 1000), c.words);
    }
    // Another account names its program as it likes: never a line of its own, nor the words of a placing.
    EXPECT_EQ(StationFolderLockHolder::plain("x\nkestrune receive: archived beside Day/a.jpg"),
              "x?kestrune?receive??archived?beside?Day?a.jpg");
    // A long name is cut: 100 letters come back as 64.
    EXPECT_EQ(StationFolderLockHolder::plain(std::string(100, 'a')).size(), 64u);
}

// The holder of a real lock, as this computer's kernel lists it.
TEST(StationFolderLockHolder, FindsTheProcessHoldingALockNow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("placing.lock")).toStdString();
    // Reading is enough here, since flock asks for no write access.
    const int lock = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(lock, &st), 0);
    // Nobody has locked the file yet, so a holder found later can only come from the child's lock.
    EXPECT_EQ(StationFolderLockHolder::find(st.st_dev, st.st_ino), std::nullopt);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child inherits the open descriptor and takes the lock itself, so the list shows its pid
    // and not the parent's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit alone, so it neither returns into the tests nor runs the exit
    // handlers copied from the parent.
    if (child == 0) {
        if (::flock(lock, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    // Waits until the child has the lock. If flock fails the child exits without writing, and
    // because the parent's write end is closed the read returns 0 instead of blocking.
    const bool held = ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    // Looked up while the child still sleeps in pause; the checks come after it is killed and
    // reaped, as a failed ASSERT returns at once and would leave it running.
    const std::optional<Holder> holder =
        held ? StationFolderLockHolder::find(st.st_dev, st.st_ino) : std::nullopt;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(lock);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, child);
    EXPECT_EQ(holder->uid, ::geteuid());
    // The child never calls exec, so it bears this test program's name, which must change here if
    // the binary is renamed. At 19 characters it is longer than the 15 that /proc's comm keeps.
    EXPECT_EQ(holder->program, "ReceivePlacingTests");
}

} // namespace
