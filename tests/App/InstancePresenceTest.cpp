// The lock that alone says whether a copy runs for a home's settings: one holder at a time, given
// back with its holder, and trusted only in a folder no other account can change.
#include "App/InstancePresence.h"
#include "App/OwnFolderWalk.h"
#include "App/SingleInstanceGuard.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

using State = InstancePresence::State;

class InstancePresenceTest : public TempHomeTest {
protected:
    QString kestrune() const { return home.filePath(QStringLiteral("Library/Application Support/Kestrune")); }
    QString folder() const { return InstancePresence::folderPath(home.path()); }
    static void chmod(const QString &path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }
};

TEST_F(InstancePresenceTest, OneHolderAtATimeAndTheLockGoesWithIt) {
    {
        InstancePresence first(home.path());
        ASSERT_EQ(first.hold(), State::ours) << first.problem().toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(first.lockPath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        InstancePresence second(home.path());
        EXPECT_EQ(second.hold(), State::another);
        EXPECT_FALSE(second.isHeld());
        // Whatever runtime folder a later copy sees, here one it cannot use at all.
        QFile file(home.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        SingleInstanceGuard later(home.filePath(QStringLiteral("file/runtime")));
        QStringList lines;
        EXPECT_NE(later.claim(SingleInstanceGuard::activateRequest, [&](const QString &l) { lines << l; }),
                  SingleInstanceGuard::Claim::first);
        EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("already runs for this user")))
            << lines.join('\n').toStdString();
    }
    InstancePresence after(home.path());
    EXPECT_EQ(after.hold(), State::ours) << "the lock went with its holder";
}

// Whatever another account could change or replace on the way is no answer: the lock is not
// taken, the reason names the path, and no copy starts on it.
TEST_F(InstancePresenceTest, ALockOthersCouldChangeIsNoAnswer) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString path;
        QString says;
    };
    const QString lock = folder() + QStringLiteral("/kestrune.lock");
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    const Case cases[] = {
        {"a folder on the way others can write in", [&] { chmod(kestrune(), 0777); }, kestrune(),
         QStringLiteral("others can write in it")},
        {"a folder on the way that is another account's link",
         [&] {
             QDir().mkpath(elsewhere);
             QDir(kestrune()).removeRecursively();
             QFile::link(elsewhere, kestrune());
             ASSERT_EQ(::lchown(QFile::encodeName(kestrune()).constData(), 65534, 65534), 0);
         },
         kestrune(), QStringLiteral("it is a link of another account")},
        {"an own link to a folder others can write in",
         [&] {
             QDir().mkpath(elsewhere);
             chmod(elsewhere, 0777);
             QDir(kestrune()).removeRecursively();
             QFile::link(elsewhere, kestrune());
         },
         elsewhere, QStringLiteral("others can write in it")},
        {"a folder on the way a shared group can write in",
         [&] {
             // "users" is no account's own group.
             ASSERT_EQ(::chown(QFile::encodeName(kestrune()).constData(), ::geteuid(), 100), 0);
             chmod(kestrune(), 0775);
         },
         kestrune(), QStringLiteral("others can write in it")},
        {"the folder open to others", [&] { chmod(folder(), 0701); }, folder(),
         QStringLiteral("others can enter it")},
        {"the folder open to a shared group",
         [&] {
             ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), ::geteuid(), 100), 0);
             chmod(folder(), 0750);
         },
         folder(), QStringLiteral("others can enter it")},
        {"the folder another account's",
         [&] { ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0); }, folder(),
         QStringLiteral("it belongs to another account")},
        {"the lock a link",
         [&] {
             QFile::remove(lock);
             QFile::link(home.filePath(QStringLiteral("target")), lock);
         },
         lock, QStringLiteral("it is a link")},
        {"the lock a pipe",
         [&] {
             QFile::remove(lock);
             ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
         },
         lock, QStringLiteral("it is not a file of this account")},
        {"the lock another account's",
         [&] { ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0); }, lock,
         QStringLiteral("it is not a file of this account")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0 && (QString::fromLatin1(c.name).contains(QStringLiteral("account's")) ||
                                 QString::fromLatin1(c.name).contains(QStringLiteral("group"))))
            continue;
        {
            InstancePresence made(home.path());
            ASSERT_EQ(made.hold(), State::ours) << made.problem().toStdString();
        }
        c.prepare();
        InstancePresence presence(home.path());
        EXPECT_EQ(presence.hold(), State::unknown);
        EXPECT_EQ(presence.problem(), c.path + QStringLiteral(": ") + c.says);
        EXPECT_FALSE(presence.isHeld());
        QStringList lines;
        SingleInstanceGuard guard(home.filePath(QStringLiteral(".runtime")));
        EXPECT_EQ(guard.claim(SingleInstanceGuard::activateRequest, [&](const QString &l) { lines << l; }),
                  SingleInstanceGuard::Claim::failed);
        EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("cannot tell whether another copy runs")));
        // Back to a sound folder for the next case.
        QFile::remove(kestrune());
        QDir(kestrune()).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_FALSE(QFile::exists(kestrune()));
    }
}

// What only this account (or its own private group) can change is trusted, links of its own
// included: the lock is taken there, and by one holder only.
TEST_F(InstancePresenceTest, FoldersOnlyThisAccountCanChangeHoldTheLock) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
    };
    const QString library = home.filePath(QStringLiteral("Library"));
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    const Case cases[] = {
        {"folders made under umask 002",
         [&] {
             // The account's own group: root's here, which has no other member and no other account.
             chmod(home.path(), 0775);
             chmod(library, 0775);
             chmod(kestrune(), 0775);
         }},
        {"a sticky folder anyone can write in", [&] { chmod(library, 01777); }},
        {"the Library an own link to an own folder",
         [&] {
             ASSERT_TRUE(QDir().rename(library, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, library));
         }},
        {"a relative own link",
         [&] {
             ASSERT_TRUE(QDir().rename(library, elsewhere));
             ASSERT_EQ(::symlink("./elsewhere/../elsewhere", QFile::encodeName(library).constData()), 0);
         }},
    };
    ASSERT_TRUE(OwnFolderWalk::isPrivateGroup(::getegid()) || ::geteuid() != 0)
        << "root's group is expected to be its own here";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            InstancePresence made(home.path());
            ASSERT_EQ(made.hold(), State::ours) << made.problem().toStdString();
        }
        if (::geteuid() == 0 || !QString::fromLatin1(c.name).contains(QStringLiteral("umask")))
            c.prepare();
        InstancePresence first(home.path());
        EXPECT_EQ(first.hold(), State::ours) << first.problem().toStdString();
        InstancePresence second(home.path());
        EXPECT_EQ(second.hold(), State::another) << second.problem().toStdString();
        // Back to a sound home for the next case.
        chmod(home.path(), 0700);
        QFile::remove(library);
        QDir(library).removeRecursively();
        QDir(elsewhere).removeRecursively();
    }
}

// A holder that is ending says so to later copies for as long as it holds the lock; the next holder
// starts without that word, and nothing but the holder's own word counts as one.
TEST_F(InstancePresenceTest, AnEndingHolderSaysSoUntilTheLockIsTakenAgain) {
    {
        InstancePresence first(home.path());
        ASSERT_EQ(first.hold(), State::ours);
        InstancePresence later(home.path());
        ASSERT_EQ(later.hold(), State::another);
        EXPECT_EQ(later.endingHolder(), 0);
        ASSERT_TRUE(first.noteEnding());
        ASSERT_EQ(later.hold(), State::another);
        EXPECT_EQ(later.endingHolder(), qint64(::getpid()));
        SingleInstanceGuard guard(home.filePath(QStringLiteral(".runtime")));
        QStringList lines;
        EXPECT_EQ(guard.claim(SingleInstanceGuard::activateRequest, [&](const QString &l) { lines << l; }),
                  SingleInstanceGuard::Claim::ending);
        EXPECT_TRUE(guard.problem().contains(QStringLiteral("is still ending")))
            << lines.join('\n').toStdString();
    }
    InstancePresence next(home.path());
    ASSERT_EQ(next.hold(), State::ours);
    InstancePresence later(home.path());
    ASSERT_EQ(later.hold(), State::another);
    EXPECT_EQ(later.endingHolder(), 0) << "the word of a holder that has gone outlived it";
    EXPECT_FALSE(later.noteEnding()) << "only the holder speaks for it";
}

} // namespace
