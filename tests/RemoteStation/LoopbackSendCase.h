#pragma once

#include "LoopbackStation.h"
#include "TestFiles.h"

#include "Copy/CancelFlag.h"
#include "Platform/FakeHostNames.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "Settings/HostIdentity.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

// A Remote Station's send of one folder through a loopback station: the real link, the real rsync and the
// real receive program, as the tests of the station's words drive it.
namespace LoopbackSend {

// The settings' one folder sent to the station, as a send at `now` sends it; that folder's summary.
inline SendFolderSummary once(const LoopbackStation &station, const RemoteStationSettings &settings,
                              const QDateTime &now) {
    SSHBackupStationLink link(station.target(), QStringLiteral("/nonexistent/key"), station.knownHosts());
    CancelFlag cancel;
    const SendRunResult result =
        SendRun::runSend(settings, link, QStringLiteral("Studio"), cancel, now, SendRun::Environment{});
    EXPECT_EQ(result.folders.size(), 1);
    return result.folders.value(0).summary;
}

inline void setTime(const QString &path, const QDateTime &when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Settings that send the folder at `path` to the station, photos ten minutes old and older, deleting
// nothing; the folder as added in `folder`.
inline RemoteStationSettings settingsFor(const LoopbackStation &station, const QString &path,
                                         SendFolder &folder) {
    RemoteStationSettings settings;
    settings.backupStation = station.target();
    settings.olderThanMinutes = 10;
    folder.id = QUuid::createUuid();
    folder.path = path;
    folder.enabled = true;
    settings.folders << folder;
    return settings;
}

} // namespace LoopbackSend

// One folder, "Captures", sent from a temporary folder to a loopback station by a station named "Studio
// Mac".
class LoopbackSendCase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.isValid());
        HostIdentity::setShared(std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac")));
        now = QDateTime::currentDateTimeUtc();
        settings = LoopbackSend::settingsFor(station, local.filePath(QStringLiteral("Captures")), folder);
    }
    void TearDown() override { HostIdentity::setShared(nullptr); }

    SendFolderSummary send() { return LoopbackSend::once(station, settings, now); }
    // Photos sent once they are a day old are deleted here.
    void deleteAfterADay() {
        settings.deleteEnabled = true;
        settings.deleteAfterDays = 1;
    }
    // `count` photos a month old, "<below>IMG_0000.CR3" on, each of its own bytes and a byte longer than the
    // one before, the first of `bytes`; their names in `names`.
    void writePhotos(const QString &below, int count, int bytes) {
        photoBytes = bytes;
        for (int i = 0; i < count; ++i) {
            const QString rel = below + QStringLiteral("IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0'));
            names << rel;
            const QString path = folder.path + QLatin1Char('/') + rel;
            TestFiles::writeFile(path, QByteArray(bytes + i, char('a' + i % 26)));
            LoopbackSend::setTime(path, now.addDays(-30));
        }
    }
    qsizetype bytesOf(const QString &rel) const { return photoBytes + names.indexOf(rel); }
    // Every photo is here still, or on the Backup Station with its own bytes.
    void expectNothingLost() const {
        for (const QString &rel : names) {
            const QString here = folder.path + QLatin1Char('/') + rel;
            const QString there = station.root() + QLatin1Char('/') + rel;
            EXPECT_TRUE(QFileInfo::exists(here) || TestFiles::readFile(there).size() == bytesOf(rel))
                << "lost: " << rel.toStdString();
        }
    }
    // Every photo is on the Backup Station under its own name, with its own bytes.
    void expectAllArchived() const {
        for (const QString &rel : names)
            EXPECT_EQ(TestFiles::readFile(station.root() + QLatin1Char('/') + rel).size(), bytesOf(rel))
                << rel.toStdString();
    }

    LoopbackStation station;
    QTemporaryDir local;
    RemoteStationSettings settings;
    SendFolder folder;
    QStringList names;
    int photoBytes = 0;
    QDateTime now;
};
