// The remote browser: display order, stored preferences, navigation with its history against
// counting sessions, and listed names kept byte for byte against the test sshd.
#include "EventLoopWait.h"
#include "FakeTransferSession.h"
#include "KeyLoginSite.h"
#include "LogCapture.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "SshServer.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/RemoteBrowser.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace TrevantaKit;
using Field = RemoteBrowser::SortField;
using StateCase = RemoteBrowser::State::Case;

namespace {

// Builds a listed entry whose path is the folder, a slash and the name, with no trimming. The
// default folder is the fake server's start folder, so an entry made here has the same path as the
// one listed there. Pass another folder for entries that live elsewhere.
RemoteFile entry(const QString &name, RemoteFile::Kind kind = RemoteFile::Kind::file, qint64 size = 0,
                 std::optional<int> day = std::nullopt,
                 const QString &folder = QStringLiteral("/home/test")) {
    RemoteFile f;
    f.name = name;
    f.path = folder + QLatin1Char('/') + name;
    f.kind = kind;
    f.size = size;
    // The day is one of January 2026, at noon UTC. Without it the date stays unset, which is what
    // the cases about undated entries need.
    if (day)
        f.modified = QDateTime(QDate(2026, 1, *day), QTime(12, 0), Qt::UTC);
    return f;
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as which
// entries are there.
QStringList names(const QList<RemoteFile> &entries) {
    QStringList out;
    for (const RemoteFile &f : entries)
        out << f.name;
    return out;
}

// Each call makes a new store in memory, so no test sees the preferences another one saved. The
// values passed in stand for what an earlier run had stored.
std::shared_ptr<UserDefaults> browserDefaults(QVariantMap stored = {}) {
    return std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                          std::make_shared<MemoryDefaultsStorage>(stored));
}

// ---- display order ---------------------------------------------------------------------------

struct SortCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char *label;
    Field field;
    bool ascending;
    bool foldersFirst;
    // The order given here is the listing order, which decides when two names differ only in case.
    QList<RemoteFile> entries;
    QStringList expected;
};

// Takes one row of the table per test, so a failing order is reported under its own label.
class RemoteBrowserSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(RemoteBrowserSortTest, Orders) {
    const SortCase &c = GetParam();
    EXPECT_EQ(names(RemoteBrowser::sorted(c.entries, c.field, c.ascending, c.foldersFirst)), c.expected);
}

using K = RemoteFile::Kind;

// Numbers inside names compare by value, so file9 comes before file10. The direction turns the
// chosen field only: folders stay in front, undated entries stay last, and entries of equal size
// still go by ascending name, so sizes 9, 5, 5 descending give big, a, b. A link sorts among the
// files. Kind goes by extension without case, and a name without an extension has the lowest one:
// noext, z.arw, a.JPG, b.jpg.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteBrowserSortTest,
    ::testing::Values(SortCase{"namesNaturalAndWithoutCase",
                               Field::name,
                               true,
                               false,
                               {entry("file10"), entry("B"), entry("file9"), entry("a")},
                               {"a", "B", "file9", "file10"}},
                      SortCase{"foldersFirstInBothDirections",
                               Field::name,
                               false,
                               true,
                               {entry("a"), entry("dirA", K::directory), entry("c"),
                                entry("dirB", K::directory), entry("link", K::symlink)},
                               {"dirB", "dirA", "link", "c", "a"}},
                      SortCase{"foldersMixedWhenNotFirst",
                               Field::name,
                               true,
                               false,
                               {entry("c", K::directory), entry("b"), entry("a", K::directory)},
                               {"a", "b", "c"}},
                      SortCase{"sameNameIgnoringCaseKeepsListingOrder",
                               Field::name,
                               true,
                               false,
                               {entry("A.txt"), entry("a.txt")},
                               {"A.txt", "a.txt"}},
                      SortCase{"equalSizesByNameAscendingEvenDescending",
                               Field::size,
                               false,
                               false,
                               {entry("b", K::file, 5), entry("big", K::file, 9), entry("a", K::file, 5)},
                               {"big", "a", "b"}},
                      SortCase{"sizeAscending",
                               Field::size,
                               true,
                               false,
                               {entry("b", K::file, 9), entry("a", K::file, 5)},
                               {"a", "b"}},
                      SortCase{"undatedLastAscending",
                               Field::modified,
                               true,
                               false,
                               {entry("none"), entry("late", K::file, 0, 20), entry("early", K::file, 0, 2)},
                               {"early", "late", "none"}},
                      SortCase{"undatedLastDescending",
                               Field::modified,
                               false,
                               false,
                               {entry("none2"), entry("none1"), entry("early", K::file, 0, 2),
                                entry("late", K::file, 0, 20)},
                               {"late", "early", "none1", "none2"}},
                      SortCase{"kindByExtensionWithoutCase",
                               Field::kind,
                               true,
                               false,
                               {entry("b.jpg"), entry("z.arw"), entry("a.JPG"), entry("noext")},
                               {"noext", "z.arw", "a.JPG", "b.jpg"}},
                      SortCase{"kindDescending",
                               Field::kind,
                               false,
                               false,
                               {entry("b.jpg"), entry("z.arw"), entry("noext")},
                               {"b.jpg", "z.arw", "noext"}}),
    [](const ::testing::TestParamInfo<SortCase> &info) { return std::string(info.param.label); });

// ---- preferences -----------------------------------------------------------------------------

const TransferSite kSite(QUuid::createUuid(), QStringLiteral("s"), TransferProtocolKind::sftp,
                         QStringLiteral("files.example"), 22, QStringLiteral("me"),
                         TransferSite::AuthMethod::password, QString(), QString());

// Reading the preferences must not write them: the store is still empty after construction. The
// first setter call then saves all four values together, even when its own value does not change.
TEST(RemoteBrowserPreferencesTest, ANewBrowserUsesTheDefaultsAndWritesNothing) {
    auto defaults = browserDefaults();
    RemoteBrowser browser(kSite, defaults);
    EXPECT_EQ(browser.sortField(), Field::name);
    EXPECT_TRUE(browser.sortAscending());
    EXPECT_TRUE(browser.foldersFirst());
    EXPECT_FALSE(browser.showHidden());
    EXPECT_TRUE(defaults->storedValues().isEmpty());
    EXPECT_EQ(browser.state(), RemoteBrowser::State::disconnected());
    EXPECT_EQ(browser.currentPath(), QStringLiteral("/"));
    EXPECT_FALSE(browser.canGoUp());

    browser.setShowHidden(false);
    EXPECT_EQ(defaults->storedValues(), (QVariantMap{{"TrevantaKit.sortField", "name"},
                                                     {"TrevantaKit.sortAscending", true},
                                                     {"TrevantaKit.foldersFirst", true},
                                                     {"TrevantaKit.showHidden", false}}))
        << "setting a value to itself still saves all four";
}

TEST(RemoteBrowserPreferencesTest, StoredValuesAreReadAndForeignOnesIgnored) {
    // All four values are the opposite of the defaults or differ from them, so a preference that
    // was not read would show.
    RemoteBrowser stored(kSite, browserDefaults({{"TrevantaKit.sortField", "size"},
                                                 {"TrevantaKit.sortAscending", false},
                                                 {"TrevantaKit.foldersFirst", false},
                                                 {"TrevantaKit.showHidden", true}}));
    EXPECT_EQ(stored.sortField(), Field::size);
    EXPECT_FALSE(stored.sortAscending());
    EXPECT_FALSE(stored.foldersFirst());
    EXPECT_TRUE(stored.showHidden());

    // "date" is not a stored name of any sort field, so the browser falls back to the name. The
    // absent direction key still gives ascending, not the false an absent flag would usually read
    // as.
    auto defaults = browserDefaults({{"TrevantaKit.sortField", "date"}});
    RemoteBrowser foreign(kSite, defaults);
    EXPECT_EQ(foreign.sortField(), Field::name);
    EXPECT_TRUE(foreign.sortAscending());
    // This sets true both in memory and in the store. With the key then removed, the reload has to
    // overwrite the value in memory for the check below to hold.
    foreign.setShowHidden(true);
    defaults->remove(RemoteBrowser::showHiddenKey);
    foreign.loadPreferences();
    EXPECT_FALSE(foreign.showHidden()) << "an absent key reads as false on a later load too";
}

// A new browser sorts by name ascending. Choosing size starts ascending, choosing it again turns
// it to descending, and going back to name starts ascending again instead of keeping the last
// direction.
TEST(RemoteBrowserPreferencesTest, SortFlipsTheSameFieldAndStartsANewOneAscending) {
    RemoteBrowser browser(kSite, browserDefaults());
    browser.sort(Field::size);
    EXPECT_EQ(browser.sortField(), Field::size);
    EXPECT_TRUE(browser.sortAscending());
    browser.sort(Field::size);
    EXPECT_FALSE(browser.sortAscending());
    browser.sort(Field::name);
    EXPECT_EQ(browser.sortField(), Field::name);
    EXPECT_TRUE(browser.sortAscending());
    EXPECT_EQ(RemoteBrowser::title(Field::modified), QStringLiteral("Date Modified"));
    EXPECT_EQ(RemoteBrowser::symbol(Field::size), QStringLiteral("arrow.up.arrow.down.square"));
    // Stored names are matched with their case, so "Kind" gives no field.
    EXPECT_EQ(RemoteBrowser::sortFieldFromRawValue(QStringLiteral("kind")), Field::kind);
    EXPECT_FALSE(RemoteBrowser::sortFieldFromRawValue(QStringLiteral("Kind")));
}

// ---- navigation ------------------------------------------------------------------------------

class RemoteBrowserNavigationTest : public ::testing::Test {
protected:
    // Fills the fake server before a browser exists, under the lock that guards its folders. A
    // path without an entry here fails to list, which the tests use for /missing, /nope and the
    // link. The start folder holds a dot name, a link and two names ending in a blank, so hiding,
    // following and exact names can all be checked from one listing.
    void SetUp() override {
        QMutexLocker guard(&fake.server->lock);
        fake.server->folders.insert(
            QStringLiteral("/home/test"),
            {entry(QStringLiteral(".hidden")), entry(QStringLiteral("photos"), K::directory),
             entry(QStringLiteral("a.txt")), entry(QStringLiteral("x "), K::directory),
             entry(QStringLiteral("link"), K::symlink), entry(QStringLiteral("notes "))});
        fake.server->folders.insert(QStringLiteral("/photos/2024"), {entry(QStringLiteral("p.jpg"))});
        fake.server->folders.insert(QStringLiteral("/a"), {});
        // The folder is passed because this entry lies in /home; the default would give it the
        // path /home/test/test.
        fake.server->folders.insert(QStringLiteral("/home"),
                                    {entry(QStringLiteral("test"), K::directory, 0, {}, "/home")});
        fake.server->folders.insert(QStringLiteral("/"), {entry(QStringLiteral("a"), K::directory)});
        fake.server->folders.insert(QStringLiteral("/home/test/x "), {entry(QStringLiteral("inner"))});
    }

    // The browser makes its sessions through the fake and gets "stored" as the secret for whatever
    // site it asks about, so a typed secret can be told from a looked-up one. Preferences are new
    // for each browser, while the fake server is shared by all browsers of one test.
    std::unique_ptr<RemoteBrowser> makeBrowser(const TransferSite &site = kSite) {
        return std::make_unique<RemoteBrowser>(site, browserDefaults(), fake.maker(),
                                               [](const TransferSite &) { return QStringLiteral("stored"); });
    }
    // Runs an operation and waits until it reports that it is over.
    template <class F> void await(F &&operation) {
        // The operation gets a callback that sets the flag, and the event loop runs until it is
        // set. An operation that never reports its end, even one that had nothing to do, fails
        // here. The assertion leaves only this helper, so the test itself goes on after a timeout.
        bool over = false;
        operation([&over] { over = true; });
        ASSERT_TRUE(EventLoopWait::until([&] { return over; }));
    }
    // What the sessions were asked to do, oldest first, as texts such as list:/home/test.
    // Comparing the list before and after a step shows whether the step reached the server.
    QStringList calls() const { return fake.server->list(&FakeTransfer::Server::calls); }

    FakeTransfer::Factory fake;
};

TEST_F(RemoteBrowserNavigationTest, ConnectListsTheStartFolderAndHidesDotNames) {
    LogCapture log;
    auto b = makeBrowser();
    // No secret is typed here, so the lookup is asked and "stored" must reach the session.
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    EXPECT_EQ(b->state(), RemoteBrowser::State::connected());
    EXPECT_EQ(fake.server->list(&FakeTransfer::Server::secretsSeen), QStringList{QStringLiteral("stored")});
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test"));
    // Folders come first, then files and the link by name; .hidden is left out. Showing hidden
    // names brings the count to six.
    EXPECT_EQ(names(b->visibleEntries()), (QStringList{"photos", "x ", "a.txt", "link", "notes "}));
    b->setShowHidden(true);
    EXPECT_EQ(b->visibleEntries().size(), 6);
    // Arriving in the start folder is not a step one can go back from.
    EXPECT_TRUE(b->history().isEmpty());
    EXPECT_EQ(b->breadcrumbs(),
              (QList<RemotePath::Crumb>{{"/", "/"}, {"home", "/home"}, {"test", "/home/test"}}));
    EXPECT_TRUE(log.messages(QStringLiteral("transmit"))
                    .contains(QStringLiteral(
                        "Connected to files.example; starting directory resolved to /home/test")));
}

TEST_F(RemoteBrowserNavigationTest, ASecondConnectWhileOneRunsIsIgnored) {
    // Holding the connects keeps the first one unfinished, so the second is sure to meet a browser
    // that is still connecting.
    fake.server->holdConnects = true;
    auto b = makeBrowser();
    bool first = false;
    b->connectToSite(QStringLiteral("typed"), [&] { first = true; });
    EXPECT_EQ(b->state(), RemoteBrowser::State::connecting());
    // The second call must report its end while the first is still held, or this wait would time
    // out. It must not replace the typed secret or make another session: one session made and
    // "typed" as the single secret seen prove both.
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    fake.server->letConnectsGo();
    ASSERT_TRUE(EventLoopWait::until([&] { return first; }));
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::made), 1);
    EXPECT_EQ(fake.server->list(&FakeTransfer::Server::secretsSeen), QStringList{QStringLiteral("typed")});
}

TEST_F(RemoteBrowserNavigationTest, ASiteWithoutAHostFailsWithTheInvalidSiteText) {
    LogCapture log;
    TransferSite noHost = kSite;
    // Blanks alone count as no host. The log keeps the host untrimmed, so its message has four
    // blanks in a row: the two of the host and one on either side.
    noHost.host = QStringLiteral("  ");
    auto b = makeBrowser(noHost);
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    const QString text =
        TransferError::invalidSite(QStringLiteral("host and username are required")).errorDescription();
    EXPECT_EQ(b->state(), RemoteBrowser::State::failed(text));
    EXPECT_EQ(b->lastError(), text);
    EXPECT_FALSE(b->session());
    EXPECT_EQ(log.messages(LogLevel::error), QStringList{QStringLiteral("Connect to    failed: ") + text});
}

TEST_F(RemoteBrowserNavigationTest, NavigationHistoryUpAndBack) {
    auto b = makeBrowser();
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    // A typed path is cleaned: outer blanks, the doubled slash and the last slash go. Without a
    // leading slash it is taken from the root, not from the folder shown, so the result is
    // /photos/2024 and not /home/test/photos/2024.
    await([&](auto done) { b->navigate(QStringLiteral(" photos//2024/ "), true, done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/photos/2024"));
    EXPECT_EQ(b->history(), QStringList{QStringLiteral("/home/test")});
    await([&](auto done) { b->navigate(QStringLiteral("/photos/2024"), true, done); });
    EXPECT_EQ(b->history(), QStringList{QStringLiteral("/home/test")})
        << "the folder shown is not pushed again";

    // With false the folder being left is not recorded, so /photos/2024 is missing from the
    // history. Going up from /a does record it, which gives /home/test and /a.
    await([&](auto done) { b->navigate(QStringLiteral("/a"), false, done); });
    await([&](auto done) { b->goUp(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/"));
    EXPECT_EQ(b->history(), (QStringList{"/home/test", "/a"}));
    // Going back takes the last entry off the history and does not record the folder it leaves, so
    // "/" is not added.
    await([&](auto done) { b->goBack(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/a"));
    EXPECT_EQ(b->history(), QStringList{QStringLiteral("/home/test")});
    await([&](auto done) { b->goBack(done); });
    // The history is already empty here, so this step changes nothing but still reports its end.
    await([&](auto done) { b->goBack(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test"));
    EXPECT_TRUE(b->history().isEmpty());
    // Two steps lead from /home/test over /home to the root. A third must finish without asking
    // the server for anything.
    await([&](auto done) { b->goUp(done); });
    await([&](auto done) { b->goUp(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/"));
    const QStringList before = calls();
    await([&](auto done) { b->goUp(done); });
    EXPECT_EQ(calls(), before) << "up from the root does nothing";
}

TEST_F(RemoteBrowserNavigationTest, AFailedListingKeepsTheFolderAndTheNextSuccessClearsTheError) {
    LogCapture log;
    auto b = makeBrowser();
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    // The entries are kept for comparison, because a failed listing must leave the old folder on
    // screen with its path, entries and history, and the connection counts as still up.
    const QList<RemoteFile> shown = b->entries();
    await([&](auto done) { b->navigate(QStringLiteral("/missing"), true, done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test"));
    EXPECT_EQ(b->entries(), shown);
    EXPECT_TRUE(b->history().isEmpty());
    ASSERT_TRUE(b->lastError());
    EXPECT_FALSE(b->isLoading());
    EXPECT_EQ(b->state(), RemoteBrowser::State::connected());
    EXPECT_EQ(log.messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(
        log.messages(LogLevel::error).constFirst().startsWith(QStringLiteral("List /missing failed: ")));
    // Listing the same folder again succeeds, and that alone clears the error.
    await([&](auto done) { b->refresh(done); });
    EXPECT_FALSE(b->lastError());

    // A back step whose listing fails loses that history entry.
    await([&](auto done) { b->navigate(QStringLiteral("/a"), true, done); });
    {
        // The folder is taken away after /a was opened from it, so the history still names it but
        // listing it now fails.
        QMutexLocker guard(&fake.server->lock);
        fake.server->folders.remove(QStringLiteral("/home/test"));
    }
    // The entry leaves the history before the listing is known to succeed. The browser therefore
    // stays in /a with no history left.
    await([&](auto done) { b->goBack(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/a"));
    EXPECT_TRUE(b->history().isEmpty());
}

TEST_F(RemoteBrowserNavigationTest, OpenFollowsFoldersAndLinksAndListedNamesStayByteForByte) {
    auto b = makeBrowser();
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    const QStringList before = calls();
    await([&](auto done) { b->open(entry(QStringLiteral("a.txt")), done); });
    EXPECT_EQ(calls(), before) << "a file is not opened";

    // A listed path is used as it is, while a path typed into navigate() is trimmed. Trimming here
    // would ask for /home/test/x, a folder the server does not have.
    await([&](auto done) { b->open(entry(QStringLiteral("x "), K::directory), done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test/x ")) << "the blank is part of the name";
    EXPECT_EQ(names(b->entries()), QStringList{QStringLiteral("inner")});
    EXPECT_EQ(b->breadcrumbs().constLast().path, QStringLiteral("/home/test/x "));
    // Refreshing must not clean the current path either, so the blank has to show up in the call
    // as well.
    await([&](auto done) { b->refresh(done); });
    EXPECT_EQ(calls().constLast(), QStringLiteral("list:/home/test/x "));
    await([&](auto done) { b->goUp(done); });
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test"));

    // A link may lead to a folder, so the browser tries to list it. The fake has no folder at that
    // path, so the listing fails and the browser stays where it was.
    await([&](auto done) { b->open(entry(QStringLiteral("link"), K::symlink), done); });
    EXPECT_EQ(calls().constLast(), QStringLiteral("list:/home/test/link"));
    EXPECT_TRUE(b->lastError()) << "a link to a file fails to list";
    EXPECT_EQ(b->currentPath(), QStringLiteral("/home/test"));
}

TEST_F(RemoteBrowserNavigationTest, FileOperationsUseListedPathsAndRefuseUnusableNames) {
    auto b = makeBrowser();
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    // Only a directory is deleted as one. A link goes as a file, as the :dir and :file endings in
    // the expected calls show.
    await([&](auto done) { b->deleteItem(entry(QStringLiteral("notes ")), done); });
    await([&](auto done) { b->deleteItem(entry(QStringLiteral("photos"), K::directory), done); });
    await([&](auto done) { b->deleteItem(entry(QStringLiteral("link"), K::symlink), done); });
    // New names are taken as typed too: the blanks around " new name " and after "folder " must
    // reach the server.
    await([&](auto done) { b->rename(entry(QStringLiteral("notes ")), QStringLiteral(" new name "), done); });
    await([&](auto done) { b->createFolder(QStringLiteral("folder "), done); });
    // The listings that follow each operation are filtered out here, which leaves the changes in
    // the order they were asked for.
    QStringList operations = calls().filter(QRegularExpression(QStringLiteral("^(delete|rename|mkdir):")));
    EXPECT_EQ(operations,
              (QStringList{"delete:/home/test/notes :file", "delete:/home/test/photos:dir",
                           "delete:/home/test/link:file", "rename:/home/test/notes >/home/test/ new name ",
                           "mkdir:/home/test/folder "}));
    EXPECT_EQ(calls().constLast(), QStringLiteral("list:/home/test"))
        << "each operation lists the folder again";

    const QStringList before = calls();
    // These cannot be the name of a single entry: an empty name, the two dot names, names with a
    // slash and one with a NUL character. Creating and renaming must both turn them down before a
    // session is used.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("/"), QStringLiteral("a") + QChar(u'\0')}) {
        await([&](auto done) { b->createFolder(bad, done); });
        EXPECT_EQ(b->lastError(), RemoteBrowser::unusableNameText());
        await([&](auto done) { b->rename(entry(QStringLiteral("a.txt")), bad, done); });
        EXPECT_EQ(b->lastError(), RemoteBrowser::unusableNameText());
    }
    EXPECT_EQ(calls(), before) << "a refused name reaches no server";
}

TEST_F(RemoteBrowserNavigationTest, WithoutASessionEverythingSaysNotConnected) {
    // The browser is never connected. Each operation still has to report its end, or await() would
    // time out, and the list of calls must stay empty.
    auto b = makeBrowser();
    const QString text = QStringLiteral("Not connected. Connect to the site first.");
    await([&](auto done) { b->navigate(QStringLiteral("/a"), true, done); });
    EXPECT_EQ(b->lastError(), text);
    await([&](auto done) { b->createFolder(QStringLiteral("x"), done); });
    await([&](auto done) { b->download(entry(QStringLiteral("a")), QStringLiteral("/tmp/none"), {}, done); });
    EXPECT_EQ(b->lastError(), text);
    await([&](auto done) { b->refresh(done); });
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(RemoteBrowserNavigationTest, DisconnectResetsToTheRootAndKeepsTheLastError) {
    auto b = makeBrowser();
    await([&](auto done) { b->connectToSite(std::nullopt, done); });
    // The three steps leave something to reset: /a puts the start folder into the history and
    // clears the first error, and /nope sets a new error without leaving /a. After the disconnect
    // the error is all that remains.
    await([&](auto done) { b->navigate(QStringLiteral("/missing"), true, done); });
    await([&](auto done) { b->navigate(QStringLiteral("/a"), true, done); });
    await([&](auto done) { b->navigate(QStringLiteral("/nope"), true, done); });
    await([&](auto done) { b->disconnectFromSite(done); });
    EXPECT_EQ(b->state(), RemoteBrowser::State::disconnected());
    EXPECT_EQ(b->currentPath(), QStringLiteral("/"));
    EXPECT_TRUE(b->entries().isEmpty());
    EXPECT_TRUE(b->history().isEmpty());
    EXPECT_TRUE(b->lastError());
    EXPECT_FALSE(b->session());
    EXPECT_EQ(fake.server->value(&FakeTransfer::Server::disconnects), 1);
}

// ---- against the test sshd -------------------------------------------------------------------

class RemoteBrowserSshTest : public TempHomeTest {
protected:
    // Starts the sshd, makes the client key and records the host keys, in this order: the key and
    // the records both need the server. The records must be there before the first connect, since
    // a session accepts recorded host keys only.
    void SetUp() override {
        START_SSH_SERVER_OR_SKIP(server);
        keyPath = server.makeClientKey(QStringLiteral("ed25519"), QStringLiteral("ed25519"));
        ASSERT_FALSE(keyPath.isEmpty());
        ASSERT_TRUE(recordHostKeysOf(server));
    }
    // Works like the helper of the navigation tests but allows 30 seconds, as a real login and
    // real transfers are behind it.
    template <class F> void await(F &&operation) {
        bool over = false;
        operation([&over] { over = true; });
        ASSERT_TRUE(EventLoopWait::until([&] { return over; }, 30000));
    }
    // The server's data folder is on this machine, so the tests can prepare and check files
    // directly, without going through the browser.
    QString data(const QString &name) const { return server.dataFolder() + QLatin1Char('/') + name; }

    SshServer server;
    QString keyPath;
};

TEST_F(RemoteBrowserSshTest, RenameDeleteAndDownloadTakeListedNamesByteForByte) {
    // The two names differ only in the last blank and the contents tell them apart: an operation
    // that trimmed the name would hit "plain" where "blank" is meant.
    TestFiles::writeFile(data(QStringLiteral("x.jpg")), "plain");
    TestFiles::writeFile(data(QStringLiteral("x.jpg ")), "blank");
    ASSERT_TRUE(QDir().mkpath(data(QStringLiteral("d /inner"))));
    TransferSite site = keyLoginSite(server, keyPath);
    site.remotePath = server.dataFolder();
    // No session maker is passed, so the browser uses its own sessions against the sshd. The
    // lookup has no secret to give, because the site logs in with a key.
    RemoteBrowser b(site, browserDefaults(), {}, [](const TransferSite &) { return std::nullopt; });
    await([&](auto done) { b.connectToSite(std::nullopt, done); });
    ASSERT_EQ(b.state(), RemoteBrowser::State::connected())
        << b.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(names(b.visibleEntries()), (QStringList{"d ", "x.jpg", "x.jpg "}));

    // Looks the name up in the current entries and returns a copy, so the entry stays valid when a
    // later listing replaces them. It must be called while the folder holding the name is shown. A
    // missing name is reported as a failure, and an empty entry is returned so the lambda still
    // has a result.
    const auto find = [&](const QString &name) {
        for (const RemoteFile &f : b.entries())
            if (f.name == name)
                return f;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return RemoteFile{};
    };
    QTemporaryDir local;
    await([&](auto done) {
        b.download(find(QStringLiteral("x.jpg ")), local.filePath(QStringLiteral("got")), {}, done);
    });
    EXPECT_EQ(TestFiles::readFile(local.filePath(QStringLiteral("got"))), "blank");

    await([&](auto done) { b.open(find(QStringLiteral("d ")), done); });
    EXPECT_EQ(b.currentPath(), server.dataFolder() + QStringLiteral("/d "));
    EXPECT_EQ(names(b.entries()), QStringList{QStringLiteral("inner")});
    // The next steps look names up in the data folder, so the browser has to be back there first.
    await([&](auto done) { b.goBack(done); });

    await([&](auto done) { b.deleteItem(find(QStringLiteral("x.jpg ")), done); });
    EXPECT_FALSE(b.lastError());
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("x.jpg "))));
    EXPECT_EQ(TestFiles::readFile(data(QStringLiteral("x.jpg"))), "plain")
        << "the name without the blank stays";

    // The lookup relies on the listing made after the deletion, which must still hold x.jpg.
    await([&](auto done) { b.rename(find(QStringLiteral("x.jpg")), QStringLiteral("y "), done); });
    EXPECT_EQ(TestFiles::readFile(data(QStringLiteral("y "))), "plain");
    await([&](auto done) { b.createFolder(QStringLiteral(" new "), done); });
    EXPECT_TRUE(QFileInfo(data(QStringLiteral(" new "))).isDir());
    // One listing shows the result of all the changes: the new folder, the renamed file with its
    // blank, and no trace of either x.jpg.
    EXPECT_EQ(names(b.visibleEntries()), (QStringList{" new ", "d ", "y "}));

    TestFiles::writeFile(local.filePath(QStringLiteral("up.txt")), "up");
    // The upload goes into the folder shown under the local file's own name, and the folder is
    // listed again afterwards, so the new file appears without a refresh.
    await([&](auto done) { b.upload(local.filePath(QStringLiteral("up.txt")), {}, done); });
    EXPECT_EQ(TestFiles::readFile(data(QStringLiteral("up.txt"))), "up");
    EXPECT_TRUE(names(b.entries()).contains(QStringLiteral("up.txt")));
    await([&](auto done) { b.disconnectFromSite(done); });
}

} // namespace
