// The record of who placed what through the receive program itself, as a send reaches it: a station
// folder the older receive helper filled (its record in the account's home), and one whose record was
// removed between two stations' sends. Another station's photo never takes a name.
#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Platform/PrivateTempFiles.h"
#include "RemoteStation/SSHBackupStationLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        station.sendAs(as);
        QTemporaryDir tree;
        TestFiles::writeFile(tree.filePath(name), bytes);
        const auto list = PrivateTempFiles::create(
            PrivateTempFiles::uniqueName(QStringLiteral("kestrune-test-"), QStringLiteral(".txt")),
            "./" + name.toUtf8() + '\0');
        SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
        return link.send(tree.path(), list.path, QString(), nullptr);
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

// Studio's photo placed, the record removed (its index and its parts): Cam-Two's photo of that name goes
// beside it, now and at the next send, and the station is told why.
TEST_F(WritersRecordReceive, AMissingWritersRecordRemovedKeepsEveryPhotosNameInTheReceiveProgram) {
    const auto first =
        sendAs(QStringLiteral("Studio"), QStringLiteral("IMG_0001.CR3"), QByteArray(20000, 'S'));
    ASSERT_EQ(first.status, 0) << first.error.toStdString();
    const QString receiving = at(QStringLiteral(".kestrune-receiving"));
    ASSERT_TRUE(QFile::remove(receiving + QStringLiteral("/writers")));
    ASSERT_TRUE(QDir(receiving + QStringLiteral("/writers.d")).removeRecursively());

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

} // namespace
