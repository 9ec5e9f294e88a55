#include "StationEndToEndFixture.h"

namespace {

// A send with the delete rule on logs in to the Backup Station once: the ping, the listings, rsync,
// the contents asked back and the check-in are sessions of one connection whose host key was checked
// at its start, each answered by the receive helper the key is restricted to. What it deletes is only
// what arrived there whole.
TEST_F(StationEndToEnd, ASendLogsInOnceAndDeletesOnlyConfirmedPhotos) {
    ASSERT_FALSE(pair());
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString captures = local.filePath(QStringLiteral("Captures"));
    QHash<QString, QByteArray> photos;
    for (int i = 0; i < 12; ++i)
        photos.insert(QStringLiteral("Day %1/IMG_%2.JPG").arg(i % 3).arg(i),
                      QByteArray::number(i).repeated(100));
    // A folder of that name on the Backup Station: this photo can't arrive, so it stays.
    photos.insert(QStringLiteral("blocked.jpg"), "cannot arrive");
    ASSERT_TRUE(QDir().mkpath(stationFolder() + QStringLiteral("/blocked.jpg/inside")));
    ASSERT_TRUE(account->giveHomeToAccount());
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        TestFiles::writeFile(captures + QLatin1Char('/') + photo.key(), photo.value());
        setModified(captures + QLatin1Char('/') + photo.key(), old);
    }
    model->updateSettings([&](RemoteStationSettings &s) {
        SendFolder folder;
        folder.id = QUuid::createUuid();
        folder.path = captures;
        s.folders << folder;
        s.deleteEnabled = true;
        s.deleteAfterDays = 14;
    });

    const qsizetype logBefore = server->log().size();
    model->send(QStringLiteral("manual"));
    ASSERT_TRUE(waitUntil([this] { return model->phase().kind != RemoteStationModel::Phase::Kind::sending; },
                          120000));
    // What sshd writes as the send's connection closes comes a moment later.
    waitUntil([&] { return server->log().indexOf(QStringLiteral("Disconnected from"), logBefore) >= 0; },
              10000);
    const QString during = server->log().mid(logBefore);
    EXPECT_EQ(during.count(QStringLiteral("Accepted publickey")), 1) << during.toStdString();

    EXPECT_TRUE(model->phase().text.startsWith(QStringLiteral("Captures: sent 12 ")))
        << model->phase().text.toStdString();
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        const QString here = captures + QLatin1Char('/') + photo.key();
        const QString there = stationFolder() + QLatin1Char('/') + photo.key();
        if (photo.key() == QLatin1String("blocked.jpg")) {
            EXPECT_TRUE(QFileInfo::exists(here)) << "not confirmed, so kept";
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(here)) << photo.key().toStdString();
        EXPECT_EQ(TestFiles::readFile(there), photo.value()) << photo.key().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(stationFolder() + QStringLiteral("/.kestrune-stations/Studio.json")));
}

} // namespace
