// The station's words where the receive program on the Backup Station is killed in the middle of a send
// (the out-of-memory killer, a person's kill): the real receive program behind the real rsync through the
// loopback station, killed outright once part of the photos has arrived. The words say that the receive
// ended before the send finished and that the photos stay here, never another station's photo; nothing
// here is deleted that the Backup Station does not hold, and the next send archives the rest.
#include "LogCapture.h"
#include "LoopbackSendCase.h"
#include "ReceiveKiller.h"
#include "SlicedSend.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace {

class ReceiveKilled : public LoopbackSendCase {
protected:
    void SetUp() override {
        LoopbackSendCase::SetUp();
        deleteAfterADay();
        writePhotos(QString(), 200, 100000);
    }
};

TEST_F(ReceiveKilled, TheWordsOfAReceiveKilledOnItsOwn) {
    // Killed outright once some of the photos have arrived, while the rest are still on their way.
    const QByteArray root = QFile::encodeName(station.root());
    SlicedSend killer([this] { return ReceivePrograms::filesArriving(station.root()) >= 20; },
                      [&root](const QList<pid_t> &) {
                          return SlicedSend::killEach(
                              ReceivePrograms::of(root, ReceivePrograms::Which::receiving));
                      },
                      std::chrono::minutes(2));
    LogCapture log;
    const SendFolderSummary cut = send();
    killer.stop();
    ASSERT_EQ(killer.ended(), 1) << "the receive was never killed in the middle of the send";

    const QString words = cut.text() + QLatin1Char('\n') + log.allText();
    EXPECT_FALSE(words.contains(QStringLiteral("another station"))) << words.toStdString();
    EXPECT_TRUE(cut.notArchived.isEmpty() && cut.keptApart.isEmpty()) << cut.text().toStdString();
    EXPECT_TRUE(
        cut.text().contains(QStringLiteral("the receive on Backup Mac ended before the send finished")))
        << cut.text().toStdString() << log.allText().toStdString();
    EXPECT_GT(cut.errors, 0) << cut.text().toStdString();
    expectNothingLost();

    // The next send archives the rest under their own names.
    const SendFolderSummary next = send();
    EXPECT_EQ(next.errors, 0) << next.text().toStdString();
    EXPECT_FALSE(next.text().contains(QStringLiteral("another station"))) << next.text().toStdString();
    expectAllArchived();
}

} // namespace
