// The receive program on the Backup Station killed in the middle of a send through the real sshd: ssh
// passes on its end by a signal, and the station says that the receive there ended before the send
// finished, not that the connection was lost, nor rsync's bare words; nothing here is deleted, and the
// next send archives every photo.
#include "ReceiveKiller.h"
#include "StationEndToEndFixture.h"

#include <chrono>

namespace {

using ReceiveKilledOverSSH = StationEndToEnd;

TEST_F(ReceiveKilledOverSSH, TheWordsOfAReceiveKilledOnItsOwn) {
    ASSERT_FALSE(pair());
    const QString captures = local.filePath(QStringLiteral("Captures"));
    QHash<QString, QByteArray> photos;
    for (int i = 0; i < 200; ++i)
        photos.insert(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                      QByteArray(100000 + i, char('a' + i % 26)));
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        TestFiles::writeFile(captures + QLatin1Char('/') + photo.key(), photo.value());
        setModified(captures + QLatin1Char('/') + photo.key(), QDateTime::currentDateTimeUtc().addDays(-30));
    }
    model->updateSettings([&](RemoteStationSettings &s) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = captures;
        s.folders << folder;
        s.deleteEnabled = true;
        s.deleteAfterDays = 1;
    });
    // Killed outright once some of the photos have arrived, while the rest are still on their way.
    ReceiveKiller killer(
        QFile::encodeName(stationFolder()), ReceivePrograms::Which::receiving,
        [this] { return ReceivePrograms::filesArriving(stationFolder()) >= 20; }, std::chrono::minutes(5));
    LogCapture log;
    model->send(QStringLiteral("manual"));
    EXPECT_TRUE(waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                          300000));
    killer.end();
    ASSERT_EQ(killer.killed(), 1) << "the receive was never killed in the middle of the send";

    const RemoteStationModel::Phase phase = model->phase();
    EXPECT_EQ(phase.kind, RemoteStationModel::Phase::Kind::failed);
    EXPECT_TRUE(
        phase.text.contains(QStringLiteral("the receive on Backup Mac ended before the send finished")))
        << phase.text.toStdString() << log.allText().toStdString();
    const QString words = phase.text + QLatin1Char('\n') + log.allText();
    EXPECT_FALSE(words.contains(QStringLiteral("another station"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("was lost in the middle"))) << words.toStdString();
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        const QString here = captures + QLatin1Char('/') + photo.key();
        EXPECT_TRUE(TestFiles::readFile(here) == photo.value() ||
                    TestFiles::readFile(stationFolder() + QLatin1Char('/') + photo.key()) == photo.value())
            << "lost: " << photo.key().toStdString();
    }

    model->send(QStringLiteral("manual"));
    EXPECT_TRUE(waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                          300000));
    EXPECT_EQ(model->phase().kind, RemoteStationModel::Phase::Kind::idle)
        << model->phase().text.toStdString();
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo)
        EXPECT_EQ(TestFiles::readFile(stationFolder() + QLatin1Char('/') + photo.key()), photo.value())
            << photo.key().toStdString();
}

} // namespace
