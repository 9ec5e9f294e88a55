// The record of who placed what through the receive program itself, as a send reaches it: a station
// folder the older receive helper filled (its record in the account's home), one whose record was
// removed between two stations' sends, photos away while their folder is looked over, and a damaged
// record. Another station's photo never takes a name.
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PrivateTempFiles.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/CheckInScanner.h"
#include "RemoteStation/ReceiveHelperLines.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendingStations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <map>

#include <sys/stat.h>

namespace {

class WritersRecordReceive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid()) << "the program carries no receive helper";
        ASSERT_TRUE(QDir().mkpath(station.root()));
    }

    // One send of `bytes` under `name` by the station `as`; its outcome.
    BackupStationLink::SendOutcome sendAs(const QString &as, const QString &name, const QByteArray &bytes) {
        return sendFiles(as, {{name, bytes}});
    }
    // One send of every file (its path below the station folder, its bytes) by the station `as`.
    BackupStationLink::SendOutcome sendFiles(const QString &as, const std::map<QString, QByteArray> &files) {
        station.sendAs(as);
        QTemporaryDir tree;
        QByteArray names;
        for (const auto &[name, bytes] : files) {
            TestFiles::writeFile(tree.filePath(name), bytes);
            names += "./" + name.toUtf8() + '\0';
        }
        const auto list = PrivateTempFiles::create(
            PrivateTempFiles::uniqueName(QStringLiteral("kestrune-test-"), QStringLiteral(".txt")), names);
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        return link.send(tree.path(), list.path, QString(), nullptr);
    }
    // `count` photos of the folder `folder` under names of about 200 bytes, so that a few hundred fill a
    // part of the record; `tag` makes their names and bytes this send's own.
    static std::map<QString, QByteArray> longNamed(const QString &folder, const QString &tag, int count) {
        std::map<QString, QByteArray> files;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1/%2-%3-").arg(folder, tag).arg(i);
            files[name + QString(200 - name.size(), QLatin1Char('x')) + QStringLiteral(".CR3")] =
                (tag + QString::number(i)).toUtf8();
        }
        return files;
    }
    QString receiving() const { return at(QStringLiteral(".kestrune-receiving")); }
    QString database() const { return receiving() + QStringLiteral("/writers.sqlite"); }
    // The most looks over its folder that found a claim's photo away.
    int mostTimesAway() const {
        sqlite3 *db = nullptr;
        int most = -1;
        if (sqlite3_open_v2(database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT max(awayCount) FROM claims", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                most = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return most;
    }

    QString at(const QString &rel) const { return station.root() + QLatin1Char('/') + rel; }

    LoopbackStation station;
};

// The older helper placed Studio's photo and kept its record in the account's home; after the update
// another station's photo of that name goes beside it, and Studio's own next version takes the name.
TEST_F(WritersRecordReceive, AMissingWritersRecordOfTheOlderHelperIsCarriedOverByTheReceiveProgram) {
    TestFiles::writeFile(at(QStringLiteral("IMG_0001.CR3")), QByteArray(20000, 'S'));
    TestFiles::writeFile(at(QStringLiteral("IMG_0002.CR3")), QByteArray(20000, 's'));
    QByteArray lines;
    for (const char *name : {"IMG_0001.CR3", "IMG_0002.CR3"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(at(QString::fromUtf8(name))).constData(), &st), 0);
        lines += QByteArray::number(qulonglong(st.st_ino)) + "\tStudio\t" + name + "\n";
    }
    const QByteArray real = QFile::encodeName(QFileInfo(station.root()).canonicalFilePath());
    TestFiles::writeFile(
        QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune/receive-writers/") +
            QString::fromLatin1(QCryptographicHash::hash(real, QCryptographicHash::Sha256).toHex()),
        lines);

    const auto other =
        sendAs(QStringLiteral("Cam-Two"), QStringLiteral("IMG_0001.CR3"), QByteArray(30000, 'o'));
    EXPECT_EQ(other.status, 0) << other.error.toStdString();
    EXPECT_TRUE(other.error.contains(QStringLiteral("kestrune receive: archived beside IMG_0001.CR3\n")))
        << other.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("IMG_0001.CR3"))), QByteArray(20000, 'S'));
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Cam-Two/IMG_0001.CR3"))), QByteArray(30000, 'o'));

    const auto own = sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0002.CR3"), QByteArray(25000, '2'));
    EXPECT_EQ(own.status, 0) << own.error.toStdString();
    EXPECT_TRUE(own.error.contains(QStringLiteral("kestrune receive: kept aside IMG_0002.CR3\n")))
        << own.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("IMG_0002.CR3"))), QByteArray(25000, '2'));
}

// Studio's photo placed, the record removed: Cam-Two's photo of that name goes
// beside it, now and at the next send, and the station is told why.
TEST_F(WritersRecordReceive, AMissingWritersRecordRemovedKeepsEveryPhotosNameInTheReceiveProgram) {
    const auto first =
        sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0001.CR3"), QByteArray(20000, 'S'));
    ASSERT_EQ(first.status, 0) << first.error.toStdString();
    const QString receiving = at(QStringLiteral(".kestrune-receiving"));
    ASSERT_TRUE(QFile::remove(receiving + QStringLiteral("/writers.sqlite")));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto other =
            sendAs(QStringLiteral("Cam-Two"), QStringLiteral("IMG_0001.CR3"), QByteArray(30000 + round, 'o'));
        EXPECT_EQ(other.status, 0) << other.error.toStdString();
        EXPECT_TRUE(other.error.contains(QStringLiteral("kestrune receive: archived beside IMG_0001.CR3\n")))
            << other.error.toStdString();
        // Only Cam-Two's own earlier copy beside is ever kept aside for its next one.
        EXPECT_FALSE(other.error.contains(QStringLiteral("kept aside IMG_0001.CR3\n")))
            << other.error.toStdString();
        EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("IMG_0001.CR3"))), QByteArray(20000, 'S'));
    }
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Cam-Two/IMG_0001.CR3"))), QByteArray(30001, 'o'));
}

// Studio's photos of a shoot are moved out of the station folder for culling, and one is renamed, while
// Studio's later sends into the same folder look its claims over again and again; once they are
// back, Cam-Two's photos of those names go beside them: no name is taken.
TEST_F(WritersRecordReceive, AClaimOutlivesItsPhotoBeingAway) {
    const QStringList culled = {QStringLiteral("Shoot/IMG_0001.CR3"), QStringLiteral("Shoot/IMG_0002.CR3")};
    const QString renamed = QStringLiteral("Shoot/IMG_0003.CR3");
    const QString renamedTo = QStringLiteral("Shoot/IMG_0003 to keep.CR3");
    std::map<QString, QByteArray> studios;
    for (const QString &name : culled + QStringList{renamed})
        studios[name] = "Studio's " + name.toUtf8();
    const auto first = sendFiles(QStringLiteral("Studio"), studios);
    ASSERT_EQ(first.status, 0) << first.error.toStdString();

    QTemporaryDir culling;
    for (const QString &name : culled)
        ASSERT_TRUE(QFile::rename(at(name), culling.filePath(QFileInfo(name).fileName())));
    ASSERT_TRUE(QFile::rename(at(renamed), at(renamedTo)));
    // Every send looks over the folders it claims in.
    ASSERT_EQ(::setenv("KESTRUNE_TEST_WRITERS_LOOK_ALWAYS", "1", 1), 0);
    struct Unset {
        ~Unset() { ::unsetenv("KESTRUNE_TEST_WRITERS_LOOK_ALWAYS"); }
    } unset;
    for (int round = 0; round < 6; ++round) {
        const auto sent = sendFiles(QStringLiteral("Studio"),
                                    longNamed(QStringLiteral("Shoot"), QStringLiteral("r%1").arg(round), 20));
        ASSERT_EQ(sent.status, 0) << sent.error.toStdString();
    }
    // Away at as many looks as a claim is forgotten at, but not for as long.
    ASSERT_EQ(mostTimesAway(), 4);
    for (const QString &name : culled)
        ASSERT_TRUE(QFile::rename(culling.filePath(QFileInfo(name).fileName()), at(name)));
    ASSERT_TRUE(QFile::rename(at(renamedTo), at(renamed)));

    std::map<QString, QByteArray> others;
    for (const auto &[name, bytes] : studios)
        others[name] = QByteArray(bytes.size(), 'o');
    const auto other = sendFiles(QStringLiteral("Cam-Two"), others);
    EXPECT_EQ(other.status, 0) << other.error.toStdString();
    EXPECT_FALSE(other.error.contains(QStringLiteral("kept aside"))) << other.error.toStdString();
    for (const auto &[name, bytes] : studios) {
        EXPECT_TRUE(other.error.contains(QStringLiteral("kestrune receive: archived beside ") + name))
            << other.error.toStdString();
        EXPECT_EQ(TestFiles::readFile(at(name)), bytes) << name.toStdString();
        EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Cam-Two/") + name)), others[name]);
    }
}

// A valid record of the first form, far larger than a part ever was, left by an earlier version: the
// receive program carries it over once, and from then on every station sends into every folder. Studio's
// photo it names keeps its name against Cam-Two's; Studio's own next version takes it.
TEST_F(WritersRecordReceive, AnyOlderRecordIsCarriedOverAndNeverClosesAFolder) {
    TestFiles::writeFile(at(QStringLiteral("Shoot/IMG_0001.CR3")), "Studio's photo");
    QByteArray text = "kestrune writers record 1\n";
    const auto line = [&text](const QByteArray &path, const QByteArray &station, const QByteArray &bytes) {
        text += QByteArray::number(path.size()) + ' ' + QByteArray::number(station.size()) + ' ' +
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n' + path + station +
                '\n';
    };
    const int older = 60000;
    for (int i = 0; i < older; ++i)
        line("Old " + QByteArray::number(i % 100) + "/IMG_" + QByteArray::number(i) + ".CR3", "Studio",
             QByteArray::number(i));
    line("Shoot/IMG_0001.CR3", "Studio", "Studio's photo");
    text += "end " + QByteArray::number(older + 1) + ' ' +
            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() + '\n';
    TestFiles::writeFile(receiving() + QStringLiteral("/writers"), text);

    const auto other =
        sendFiles(QStringLiteral("Cam-Two"), {{QStringLiteral("Shoot/IMG_0001.CR3"), "Cam-Two's"},
                                              {QStringLiteral("Elsewhere/b.CR3"), "Cam-Two's b"}});
    EXPECT_EQ(other.status, 0) << other.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Shoot/IMG_0001.CR3"))), "Studio's photo");
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Cam-Two/Shoot/IMG_0001.CR3"))), "Cam-Two's");
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Elsewhere/b.CR3"))), "Cam-Two's b");
    EXPECT_FALSE(QFileInfo::exists(receiving() + QStringLiteral("/writers")));
    const QStringList kept = QDir(receiving()).entryList({QStringLiteral("writers.carried-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(TestFiles::readFile(receiving() + QLatin1Char('/') + kept.first() + QStringLiteral("/writers")),
              text);
    const auto own = sendAs(QStringLiteral("Studio"), QStringLiteral("Shoot/IMG_0001.CR3"), "Studio's, v2");
    EXPECT_EQ(own.status, 0) << own.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("Shoot/IMG_0001.CR3"))), "Studio's, v2");
}

// A record the receiving account may not read may be right: it is said, it stays as it is (never moved
// aside), and nothing is replaced while it can't be read: Studio's own next version goes beside its photo.
TEST_F(WritersRecordReceive, AnUnreadableRecordIsSaidAndKept) {
    const auto first = sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0001.CR3"), "Studio's photo");
    ASSERT_EQ(first.status, 0) << first.error.toStdString();
    const QString index = database();
    const QByteArray before = TestFiles::readFile(index);
    ASSERT_TRUE(QFile::setPermissions(index, QFileDevice::Permissions()));
    station.setAsAccount(true);
    const auto own = sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0001.CR3"), "Studio's photo, v2");
    station.setAsAccount(false);
    ASSERT_TRUE(QFile::setPermissions(index, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const auto words = ReceiveHelperLines::recordWords(own.error);
    ASSERT_TRUE(words.has_value()) << own.error.toStdString();
    EXPECT_TRUE(words->contains(QStringLiteral("can't be read (Permission denied)"))) << words->toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("IMG_0001.CR3"))), "Studio's photo");
    EXPECT_FALSE(own.error.contains(QStringLiteral("kept aside"))) << own.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(index), before);
    EXPECT_TRUE(CheckInScanner().scan(station.destination()).brokenRecords.isEmpty());
}

// The station takes the words of the record only from a line of their own, never from a line that names a
// photo whose name holds them.
TEST(WritersRecordWords, AreTakenFromALineOfTheirOwn) {
    const QString words =
        QStringLiteral("the record of which station placed which photo in this station folder "
                       "was damaged; it was moved to x");
    const struct {
        QString text;
        std::optional<QString> said;
    } cases[] = {
        {QStringLiteral("kestrune receive: placing what arrived\nkestrune receive: ") + words +
             QStringLiteral("\nkestrune receive: archived beside a.jpg\n"),
         words},
        {QStringLiteral("kestrune receive: archived beside kestrune receive: ") + words + QLatin1Char('\n'),
         std::nullopt},
        {QStringLiteral("kestrune receive: archived beside a.jpg\n"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReceiveHelperLines::recordWords(c.text), c.said) << c.text.toStdString();
}

struct BrokenRecordCase {
    const char *name;
    // Breaks the record in the receiving folder.
    void (*breakIt)(const QString &receiving);
};

void PrintTo(const BrokenRecordCase &c, std::ostream *out) {
    *out << c.name;
}

class BrokenWritersRecordReceive : public WritersRecordReceive,
                                   public ::testing::WithParamInterface<BrokenRecordCase> {};

// Studio's photo placed, the record broken: Cam-Two's send of that name is told the record was damaged and
// begun anew, its photo goes beside Studio's, the Backup Station's window says what happened and what to do,
// and the next receives claim again (Cam-Two's own next version takes its name).
TEST_P(BrokenWritersRecordReceive, ABrokenRecordIsSaidAndMended) {
    const auto first = sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0001.CR3"), "Studio's photo");
    ASSERT_EQ(first.status, 0) << first.error.toStdString();
    GetParam().breakIt(receiving());

    const auto other = sendAs(QStringLiteral("Cam-Two"), QStringLiteral("IMG_0001.CR3"), "Cam-Two's photo");
    EXPECT_EQ(other.status, 0) << other.error.toStdString();
    const auto words = ReceiveHelperLines::recordWords(other.error);
    ASSERT_TRUE(words.has_value()) << other.error.toStdString();
    EXPECT_TRUE(
        words->contains(QStringLiteral("was damaged; it was moved to .kestrune-receiving/writers.broken-")))
        << words->toStdString();
    EXPECT_TRUE(other.error.contains(QStringLiteral("kestrune receive: archived beside IMG_0001.CR3\n")))
        << other.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("IMG_0001.CR3"))), "Studio's photo");

    const CheckInScanner::Result scanned = CheckInScanner().scan(station.destination());
    ASSERT_EQ(scanned.brokenRecords.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(scanned.brokenRecords.first() + QStringLiteral("/writers.sqlite")));
    SendingStations window(
        StaleAlarm{}, [] { return std::optional<QString>(); }, QString(),
        std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                       std::make_shared<MemoryDefaultsStorage>()),
        nullptr, nullptr);
    window.applyBrokenRecords(scanned.brokenRecords);
    ASSERT_EQ(window.folderProblems().size(), 1);
    EXPECT_TRUE(window.folderProblems().first().contains(QStringLiteral("was damaged")));
    EXPECT_TRUE(
        window.folderProblems().first().contains(QStringLiteral("Remove ") + scanned.brokenRecords.first()));

    const auto placed = sendAs(QStringLiteral("Cam-Two"), QStringLiteral("new.CR3"), "Cam-Two's new");
    EXPECT_EQ(placed.status, 0) << placed.error.toStdString();
    EXPECT_FALSE(ReceiveHelperLines::recordWords(placed.error).has_value()) << placed.error.toStdString();
    const auto own = sendAs(QStringLiteral("Cam-Two"), QStringLiteral("new.CR3"), "Cam-Two's new, version 2");
    EXPECT_TRUE(own.error.contains(QStringLiteral("kestrune receive: kept aside new.CR3\n")))
        << own.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("new.CR3"))), "Cam-Two's new, version 2");
    const auto studio = sendAs(QStringLiteral("Studio"), QStringLiteral("new.CR3"), "Studio's new photo");
    EXPECT_TRUE(studio.error.contains(QStringLiteral("kestrune receive: archived beside new.CR3\n")))
        << studio.error.toStdString();
    EXPECT_EQ(TestFiles::readFile(at(QStringLiteral("new.CR3"))), "Cam-Two's new, version 2");
}

INSTANTIATE_TEST_SUITE_P(
    Records, BrokenWritersRecordReceive,
    ::testing::Values(BrokenRecordCase{"NotADatabase",
                                       [](const QString &receiving) {
                                           const QString file = receiving + QStringLiteral("/writers.sqlite");
                                           QByteArray bytes = TestFiles::readFile(file);
                                           bytes.replace(0, 16, "not a database!!");
                                           TestFiles::writeFile(file, bytes);
                                       }},
                      BrokenRecordCase{"PagesGarbled",
                                       [](const QString &receiving) {
                                           const QString file = receiving + QStringLiteral("/writers.sqlite");
                                           QByteArray bytes = TestFiles::readFile(file);
                                           for (qsizetype at = 4096; at < bytes.size(); at += 4096)
                                               bytes.replace(at, 64, QByteArray(64, '\x7f'));
                                           TestFiles::writeFile(file, bytes);
                                       }}),
    [](const ::testing::TestParamInfo<BrokenRecordCase> &info) { return std::string(info.param.name); });

} // namespace
