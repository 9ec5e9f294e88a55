#include "LogCapture.h"
#include "PasswordSites.h"
#include "Platform/FakePasswordStore.h"
#include "TempHome.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/SiteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TrevantaKit;
namespace CS = TrevantaKit::CredentialStore;
using PasswordSites::names;
using PasswordSites::site;

namespace {

class SiteStoreTest : public TempHomeTest {
protected:
    void SetUp() override { CS::setPasswordStore(keyring); }
    void TearDown() override { CS::setPasswordStore(nullptr); }

    QString folder() const { return home.filePath(QStringLiteral("Library/Application Support/Trevanta")); }
    QString file() const { return folder() + QStringLiteral("/Sites.json"); }
    void writeFile(const QByteArray &bytes) const {
        QDir().mkpath(folder());
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QByteArray readFile() const {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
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
    EXPECT_EQ(fileNames(), QStringList({"B", "A"}));

    SiteStore again(QStringLiteral("Trevanta"), QStringLiteral("Sites.json"));
    EXPECT_EQ(again.sites(), store.sites());
    store.deleteSite(store.sites().first().id);
    store.deleteSite(store.sites().first().id);
    EXPECT_EQ(readFile().trimmed(), "[\n]");
}

TEST_F(SiteStoreTest, LoadingLogsTheCountOrKeepsABadFileUntouched) {
    const struct {
        QByteArray bytes;
        int count;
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
    LogCapture log;
    store.add(site("A"));
    store.add(site("B"));
    const QStringList aside =
        QDir(folder()).entryList({QStringLiteral("Sites.json.unreadable-*")}, QDir::Files | QDir::Hidden);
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
    store.update(site("C"));
    EXPECT_EQ(names(store.sites()), QStringList({"A2", "B", "C"}));
    EXPECT_EQ(changed.count(), 4);
    // An equal record changes nothing observable.
    store.update(a);
    EXPECT_EQ(changed.count(), 4);

    TransferSite twin = b;
    twin.name = QStringLiteral("B twin");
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
    store.add(site("B"));
    ASSERT_EQ(log.messages(LogLevel::error).size(), 1);
    EXPECT_TRUE(log.messages(LogLevel::error).first().startsWith("Saving sites to " + file() + " failed: "));
    EXPECT_EQ(names(store.sites()), QStringList({"A", "B"}));
    QDir(file()).removeRecursively();
    store.add(site("C"));
    EXPECT_EQ(fileNames(), QStringList({"A", "B", "C"}));
}

} // namespace
