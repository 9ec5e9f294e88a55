// The station's words of what it met on the Backup Station under its photos' names, through the real
// receive program behind the real rsync of the loopback station.
//
// A copy on the Backup Station that holds other bytes than the photo here under the same name, size
// and time (its disk damaged it, or someone wrote over it): the station says that the bytes there
// differ, archives its photo beside that copy before it deletes it here, and never replaces the copy.
#include "LogCapture.h"
#include "LoopbackSendCase.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using WhatIsThere = LoopbackSendCase;

TEST_F(WhatIsThere, ACopyWithOtherBytesIsSaidAsSuch) {
    const QString here = folder.path + QStringLiteral("/IMG_0001.CR3");
    const QString there = station.root() + QStringLiteral("/IMG_0001.CR3");
    const QByteArray photo(5000, 'p');
    TestFiles::writeFile(here, photo);
    LoopbackSend::setTime(here, now.addDays(-30));
    ASSERT_EQ(send().sent, 1);
    ASSERT_EQ(TestFiles::readFile(there), photo);
    // The copy there gets other bytes, its size and time kept.
    const QDateTime stamp = QFileInfo(there).lastModified();
    const QByteArray other(5000, 'x');
    TestFiles::writeFile(there, other);
    LoopbackSend::setTime(there, stamp);

    deleteAfterADay();
    LogCapture log;
    const SendFolderSummary summary = send();
    EXPECT_EQ(summary.otherBytes, QStringList{QStringLiteral("IMG_0001.CR3")})
        << summary.text().toStdString();
    EXPECT_TRUE(summary.text().contains(QStringLiteral(
        "another station's photo, or a copy damaged there, has the same name, size and time there but other "
        "bytes 1 (this one archived beside it in Studio, that one left as it is): IMG_0001.CR3")))
        << summary.text().toStdString();
    EXPECT_TRUE(log.contains(LogLevel::error,
                             QStringLiteral("Captures: the Backup Station holds a photo named IMG_0001.CR3 "
                                            "with this one's size and time but other bytes")))
        << log.allText().toStdString();
    EXPECT_EQ(TestFiles::readFile(there), other) << "the copy there is never replaced";
    // This photo's own bytes are there beside it, so it may go here.
    EXPECT_EQ(TestFiles::readFile(station.root() + QStringLiteral("/Studio/IMG_0001.CR3")), photo);
}

// "Replaced" is said only of a file the receive kept aside for the photo's arrival: an older copy the
// first listing showed that is gone by the time the photo arrives (removed there meanwhile, or a
// listing that was wrong) was replaced by nothing.
TEST_F(WhatIsThere, OnlyAReplacedFileIsSaidAsReplaced) {
    for (const bool goneBeforeTheTransfer : {true, false}) {
        SCOPED_TRACE(goneBeforeTheTransfer ? "gone before the transfer" : "still there");
        const QString rel =
            goneBeforeTheTransfer ? QStringLiteral("IMG_0002.CR3") : QStringLiteral("IMG_0003.CR3");
        const QString here = folder.path + QLatin1Char('/') + rel;
        const QString there = station.root() + QLatin1Char('/') + rel;
        TestFiles::writeFile(there, QByteArray(3000, 'o'));
        LoopbackSend::setTime(there, now.addDays(-40));
        TestFiles::writeFile(here, QByteArray(4000, 'n'));
        LoopbackSend::setTime(here, now.addDays(-30));
        station.onRsync([&] {
            if (goneBeforeTheTransfer)
                QFile::remove(there);
        });
        LogCapture log;
        const SendFolderSummary summary = send();
        station.onRsync({});
        EXPECT_EQ(TestFiles::readFile(there), QByteArray(4000, 'n'));
        EXPECT_EQ(summary.errors, 0) << summary.text().toStdString();
        const QStringList kept = TestFiles::listBelow(station.root() + QStringLiteral("/.kestrune-replaced"));
        if (goneBeforeTheTransfer) {
            EXPECT_TRUE(summary.replaced.isEmpty()) << summary.text().toStdString();
            EXPECT_FALSE(summary.text().contains(QStringLiteral(".kestrune-replaced")))
                << summary.text().toStdString();
            EXPECT_FALSE(log.allText().contains(QStringLiteral("met another file of that name")))
                << log.allText().toStdString();
            EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
        } else {
            EXPECT_EQ(summary.replaced, QStringList{rel}) << summary.text().toStdString();
            EXPECT_TRUE(summary.text().contains(QStringLiteral("(that one kept in .kestrune-replaced on the "
                                                               "Backup Station): ") +
                                                rel))
                << summary.text().toStdString();
            ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            EXPECT_EQ(
                TestFiles::readFile(station.root() + QStringLiteral("/.kestrune-replaced/") + kept.first()),
                QByteArray(3000, 'o'));
        }
        QFile::remove(here);
    }
}

} // namespace
