/*
 * Checks that SiteStore keeps its list in memory and Sites.json on disk in step. The constructor
 * loads the file, edits change the list and save it straight away, and a failed save leaves the
 * list intact for the next one to write out. A file that cannot be loaded stays untouched until
 * the first save, which moves it aside under another name. The fixture knows the path inside a
 * temporary home, so tests can plant a file before loading and read the result afterwards. A fake
 * keyring shows that deleting a site also removes its secrets.
 */
#include "LogCapture.h"
#include "PasswordSites.h"
#include "Platform/FakePasswordStore.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/SiteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TrevantaKit;
namespace CS = TrevantaKit::CredentialStore;
using PasswordSites::names;
using PasswordSites::site;

namespace {

// Tests create their stores themselves, because the file often has to be in place before the
// constructor reads it.
class SiteStoreTest : public TempHomeTest {
protected:
    void SetUp() override { CS::setPasswordStore(keyring); }
    void TearDown() override { CS::setPasswordStore(nullptr); }

    // Must match the path that the store derives from the name "Trevanta"; the first test compares
    // the two through storeURL().
    QString folder() const { return home.filePath(QStringLiteral("Library/Application Support/Trevanta")); }
    QString file() const { return folder() + QStringLiteral("/Sites.json"); }
    void writeFile(const QByteArray &bytes) const {
        QDir().mkpath(folder());
        QFile out(file());
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QByteArray readFile() const {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Names come in file order. A missing file or one that is not a JSON array gives an empty
    // list, because Qt then returns an empty array.
    QStringList fileNames() const {
        QStringList out;
        for (const QJsonValue &value : QJsonDocument::fromJson(readFile()).array())
            out << value.toObject().value("name").toString();
        return out;
    }

    std::shared_ptr<FakePasswordStore> keyring = std::make_shared<FakePasswordStore>();
};

TEST_F(SiteStoreTest, AStoreWithoutAFileIsEmptyAndWritesNothingUntilTheFirstEdit) {
    LogCapture log;
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    EXPECT_TRUE(store.sites().isEmpty());
    EXPECT_EQ(store.storeURL().toLocalFile(), file());
    // Loading already creates the folder, while the file waits for the first edit.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_TRUE(log.entries().isEmpty());

    store.add(site("A"));
    EXPECT_EQ(fileNames(), QStringList{"A"});
    EXPECT_EQ(QFileInfo(file()).permissions() & 0x0077, 0) << "the sites file is private";
}

TEST_F(SiteStoreTest, TheFileIsAnArrayOfSortedSiteObjectsInListOrder) {
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    store.add(site("B"));
    store.add(site("A"));
    const QByteArray bytes = readFile();
    EXPECT_TRUE(bytes.startsWith("[\n"));
    EXPECT_LT(bytes.indexOf("\"authMethod\""), bytes.indexOf("\"connectionTimeout\""));
    EXPECT_LT(bytes.indexOf("\"transferProtocol\""), bytes.indexOf("\"username\""));
    // The keys inside an object are sorted, but the sites keep the order in which they were added.
    EXPECT_EQ(fileNames(), QStringList({"B", "A"}));

    SiteStore again(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    EXPECT_EQ(again.sites(), store.sites());
    // The first site is looked up anew for each call, so the two calls empty the list.
    store.deleteSite(store.sites().first().id);
    store.deleteSite(store.sites().first().id);
    // An empty list is saved as an empty array; the file is not deleted.
    EXPECT_EQ(readFile().trimmed(), "[\n]");
}

TEST_F(SiteStoreTest, LoadingLogsTheCountOrKeepsABadFileUntouched) {
    const struct {
        // Records without a host or username are loaded here, unlike in an imported document, and
        // unknown fields do no harm. One port of the wrong type, however, rejects the whole file,
        // including the good record before it.
        QByteArray bytes;
        int count;
        // Compared as a prefix, since a failure message goes on with a reason that is not fixed
        // here.
        QString line;
    } cases[] = {
        {"[]", 0, "Loaded 0 site(s) from Sites.json"},
        {R"([{"host":"h","username":"u","extra":1},{"name":"x"}])", 2, "Loaded 2 site(s) from Sites.json"},
        {R"({"host":"h"})", 0, "Loading sites failed, keeping file untouched: "},
        {R"([{"host":"h"},{"port":"22"}])", 0, "Loading sites failed, keeping file untouched: "},
        {"[", 0, "Loading sites failed, keeping file untouched: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.constData());
        writeFile(c.bytes);
        LogCapture log;
        SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
        EXPECT_EQ(store.sites().size(), c.count);
        ASSERT_EQ(log.messages(QStringLiteral("transmit")).size(), 1);
        EXPECT_TRUE(log.messages(QStringLiteral("transmit")).first().startsWith(c.line));
        EXPECT_EQ(readFile(), c.bytes);
    }
}

TEST_F(SiteStoreTest, TheFirstSaveAfterAFailedLoadKeepsTheUnreadableFileAsideOnce) {
    const QByteArray damaged = R"([{"host":"h","port":"twenty-two"}])";
    writeFile(damaged);
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    // Started after loading, so the load error is not among the messages counted below.
    LogCapture log;
    store.add(site("A"));
    store.add(site("B"));
    const QStringList aside =
        QDir(folder()).entryList({QStringLiteral("Sites.json.unreadable-*")}, QDir::Files | QDir::Hidden);
    // The first add moves the damaged file away and writes a good one. The second add must not set
    // that good file aside too, hence exactly one.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(fileNames(), QStringList({"A", "B"}));
    ASSERT_EQ(log.messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(log.messages(LogLevel::error)
                    .first()
                    .startsWith("Kept the unreadable sites file aside as " + aside.first()));
}

TEST_F(SiteStoreTest, EditingKeepsOrderAndIds) {
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    QSignalSpy changed(&store, &SiteStore::sitesChanged);
    TransferSite a = site("A");
    const TransferSite b = site("B");
    store.add(a);
    store.add(b);
    a.name = QStringLiteral("A2");
    store.update(a);
    EXPECT_EQ(names(store.sites()), QStringList({"A2", "B"}));
    // An id that is not in the list makes update append the record.
    store.update(site("C"));
    EXPECT_EQ(names(store.sites()), QStringList({"A2", "B", "C"}));
    // Two adds, one change and one append make four signals.
    EXPECT_EQ(changed.count(), 4);
    // An equal record changes nothing observable.
    store.update(a);
    EXPECT_EQ(changed.count(), 4);

    TransferSite twin = b;
    twin.name = QStringLiteral("B twin");
    // add does not refuse an id already in use. Looking it up gives the first record, while
    // deleteSite below removes both.
    store.add(twin);
    EXPECT_EQ(store.site(b.id)->name, "B");
    EXPECT_FALSE(store.site(QUuid::createUuid()));
    CS::setSecret(QStringLiteral("pw"), b.id, CS::Purpose::password);
    CS::setSecret(QStringLiteral("kp"), b.id, CS::Purpose::keyPassphrase);
    store.deleteSite(b.id);
    EXPECT_EQ(names(store.sites()), QStringList({"A2", "C"}));
    EXPECT_EQ(keyring->count(), 0);
    EXPECT_EQ(fileNames(), QStringList({"A2", "C"}));

    // An unknown id still clears that id's secrets and rewrites the file.
    const QUuid stray = QUuid::createUuid();
    CS::setSecret(QStringLiteral("pw"), stray, CS::Purpose::password);
    QFile::remove(file());
    store.deleteSite(stray);
    EXPECT_EQ(keyring->count(), 0);
    EXPECT_EQ(fileNames(), QStringList({"A2", "C"}));
}

TEST_F(SiteStoreTest, MovingABlock) {
    const struct {
        QSet<int> from;
        // A gap in the list as it was before the move, not an index afterwards. Moving {0, 2} to 4
        // takes out A and C, leaving B and D; two of the moved rows stood before gap 4, so the
        // block goes in at 4 - 2 = 2, giving B, D, A, C. Targets of 99 and -5 act as the end and
        // the start.
        int to;
        QStringList expected;
    } cases[] = {
        {{0}, 2, {"B", "A", "C", "D"}},
        {{2}, 0, {"C", "A", "B", "D"}},
        {{0, 2}, 4, {"B", "D", "A", "C"}},
        {{3}, 0, {"D", "A", "B", "C"}},
        {{1}, 99, {"A", "C", "D", "B"}},
        {{1, 2}, 1, {"A", "B", "C", "D"}},
        {{1}, -5, {"B", "A", "C", "D"}},
        // Positions outside the list are left out; the list stays whole.
        {{7, -1, 0}, 4, {"B", "C", "D", "A"}},
    };
    for (const auto &c : cases) {
        SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Move.json"));
        // The cases share Move.json, so a new store first loads what the previous case saved and
        // has to be emptied.
        while (!store.sites().isEmpty())
            store.deleteSite(store.sites().first().id);
        for (const char *name : {"A", "B", "C", "D"})
            store.add(site(QString::fromLatin1(name)));
        store.move(c.from, c.to);
        EXPECT_EQ(names(store.sites()), c.expected) << c.to;
    }
}

TEST_F(SiteStoreTest, AFailedSaveIsLoggedAndALaterOneCatchesUp) {
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    store.add(site("A"));
    // A folder where the file should be makes the write fail.
    QFile::remove(file());
    QDir().mkpath(file());
    LogCapture log;
    // The save fails, but B stays in the list; the error is logged and not passed to the caller.
    store.add(site("B"));
    ASSERT_EQ(log.messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(log.messages(LogLevel::error).first().startsWith("Saving sites to " + file() + " failed: "));
    EXPECT_EQ(names(store.sites()), QStringList({"A", "B"}));
    QDir(file()).removeRecursively();
    // A save writes the whole list, so this one also brings B to disk.
    store.add(site("C"));
    EXPECT_EQ(fileNames(), QStringList({"A", "B", "C"}));
}

mode_t modeOf(const QString &path) {
    struct stat status {};
    // lstat describes a link itself and not its target, so a link put in place of the file is seen
    // as one. A path that does not exist gives 0, which matches no file type.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

TEST_F(SiteStoreTest, TheSitesFolderAndFileArePrivate) {
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    // The mask keeps the permission bits along with setuid, setgid and sticky, so none of those
    // may be set either.
    EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
    store.add(site("A"));
    EXPECT_EQ(modeOf(file()) & 07777, 0600u);
    // The temporary file of the save is gone once the file is in place.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Sites.json"});
}

// Only the regular file in the folder is the sites file. A pipe does not hold the store, a link is
// followed neither to a device nor to a sites file elsewhere, and a file far too large is not read;
// each is kept aside at the first save, as it is, and a new file takes its place. A link put in place
// after loading is replaced by the save, never written through.
TEST_F(SiteStoreTest, OnlyARegularFileInTheFolderIsTheSitesFile) {
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("Sites.json"));
    const QByteArray elsewhereBytes = R"([{"host":"outside.example","name":"Outside","username":"u"}])";
    // Run before each case. The known bytes and the mode 0644 are compared afterwards, so a write
    // or a permission change that went through a link would show.
    const auto writeElsewhere = [&] {
        QFile out(elsewhere);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(elsewhereBytes);
        out.close();
        ASSERT_TRUE(QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadGroup | QFileDevice::ReadOther));
    };
    const auto link = [&](const QString &target) { ASSERT_TRUE(QFile::link(target, file())); };
    const struct {
        const char *label;
        std::function<void()> make;
        // The file type expected of the item set aside. S_IFLNK means that the link itself was
        // moved, not the file it points to.
        int kind;
        // The system's error text. "Too many levels of symbolic links" is ELOOP, which open()
        // reports when it is told not to follow a link. The dangling link gives it too, so it is
        // not mistaken for a file that does not exist yet.
        const char *reason;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0); }, S_IFIFO,
         "Not a regular file"},
        {"link to a device", [&] { link(QStringLiteral("/dev/zero")); }, S_IFLNK,
         "Too many levels of symbolic links"},
        {"link to a sites file elsewhere", [&] { link(elsewhere); }, S_IFLNK,
         "Too many levels of symbolic links"},
        {"dangling link", [&] { link(outside.filePath(QStringLiteral("nowhere.json"))); }, S_IFLNK,
         "Too many levels of symbolic links"},
        {"too large",
         [&] {
             QFile out(file());
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             // Sets the length to 17 MiB, or 17825792 bytes, without writing any data.
             ASSERT_TRUE(out.resize(qint64(17) * 1024 * 1024));
         },
         S_IFREG, "File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case set aside, so that exactly one such item is expected
        // below.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        writeElsewhere();
        c.make();
        LogCapture log;
        // Made on a thread of its own, so that a store waiting on a pipe fails the case instead of
        // holding the test: after the limit the pipe gets a writer, which lets the open go on.
        auto made = std::async(std::launch::async, [&] {
            auto store =
                std::make_unique<SiteStore>(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
            // A QObject can be handed to another thread only from the one it lives in, so this
            // happens before the worker returns. The edits below then run on the thread that owns
            // the store.
            store->moveToThread(QCoreApplication::instance()->thread());
            return store;
        });
        if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the store still waits after 10 s";
            // Without O_NONBLOCK this open could itself wait. With it, the call succeeds if a
            // reader is waiting on the pipe, which releases that reader, and fails at once if
            // there is none.
            const int writer = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        const std::unique_ptr<SiteStore> store = made.get();
        EXPECT_TRUE(store->sites().isEmpty());
        EXPECT_EQ(log.messages(QStringLiteral("transmit")),
                  QStringList{QStringLiteral("Loading sites failed, keeping file untouched: ") + c.reason});

        store->add(site("A"));
        EXPECT_EQ(modeOf(file()) & S_IFMT, mode_t(S_IFREG));
        EXPECT_EQ(fileNames(), QStringList{"A"});
        // QDir leaves out pipes and dangling links unless System is given, so the filter is needed
        // to find those cases.
        const QStringList aside = QDir(folder()).entryList({QStringLiteral("Sites.json.unreadable-*")},
                                                           QDir::AllEntries | QDir::System | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(modeOf(folder() + QLatin1Char('/') + aside.first()) & S_IFMT, mode_t(c.kind));
        EXPECT_EQ(TestFiles::readFile(elsewhere), elsewhereBytes);
        EXPECT_EQ(modeOf(elsewhere) & 07777, 0644u);
    }

    SCOPED_TRACE("link put in place after loading");
    QDir(folder()).removeRecursively();
    writeElsewhere();
    // The folder was removed and is not recreated by the test; the constructor does that.
    SiteStore store(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    store.add(site("A"));
    // The store has loaded and saved normally by now, so it has no failed load to react to when
    // its file is exchanged for a link.
    ASSERT_TRUE(QFile::remove(file()));
    link(elsewhere);
    store.add(site("B"));
    EXPECT_EQ(modeOf(file()) & S_IFMT, mode_t(S_IFREG));
    EXPECT_EQ(fileNames(), QStringList({"A", "B"}));
    EXPECT_EQ(TestFiles::readFile(elsewhere), elsewhereBytes);
    EXPECT_EQ(modeOf(elsewhere) & 07777, 0644u);
}

} // namespace
