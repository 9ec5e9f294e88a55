// The texts and figures a queue list shows for one item.
#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/TransferQueueItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TrevantaKit;
using Item = TransferQueueItem;

namespace {

// Given in UTC so that it is the same instant on every machine. The seconds matter: 65 s later
// they read 27, which the status test looks for.
const QDateTime kStart = QDateTime(QDate(2026, 12, 16), QTime(14, 2, 22), Qt::UTC);

TEST(TransferQueueItemTest, FormatDuration) {
    // Under 60 s the text has one decimal, from 60 s on whole minutes and seconds. The choice is
    // made before rounding, so 59.96 gives "60.0s" and not "1m 0s". The fraction is dropped from
    // 75.4, and there are no hours: 3725 = 62 * 60 + 5 gives "62m 5s".
    const std::pair<double, const char *> rows[] = {{0.5, "0.5s"},   {0, "0.0s"},      {59.96, "60.0s"},
                                                    {60, "1m 0s"},   {75.4, "1m 15s"}, {3600, "60m 0s"},
                                                    {3725, "62m 5s"}};
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(Item::formatDuration(seconds), QLatin1String(text)) << seconds;
    // Figures no clock gives still format without undefined conversions.
    EXPECT_FALSE(Item::formatDuration(std::numeric_limits<double>::infinity()).isEmpty());
    // Finite, but far beyond what any integer type holds, so a plain cast would be undefined just
    // as for infinity. Only some text is asked for, not a particular one.
    EXPECT_FALSE(Item::formatDuration(1e300).isEmpty());
}

TEST(TransferQueueItemTest, FiguresFromBytesAndDates) {
    Item item;
    // A new item has no size yet; its fraction is 0 and not the result of a division by zero.
    EXPECT_EQ(item.fraction(), 0);
    item.totalBytes = 100;
    // Counts outside the total are held to the range 0 to 1: 250 of 100 gives 1, -5 gives 0, and
    // 25 gives 0.25.
    item.bytesTransferred = 250;
    EXPECT_EQ(item.fraction(), 1);
    item.bytesTransferred = -5;
    EXPECT_EQ(item.fraction(), 0);
    item.bytesTransferred = 25;
    EXPECT_DOUBLE_EQ(item.fraction(), 0.25);

    EXPECT_FALSE(item.duration());
    item.startedAt = kStart;
    // Equal dates make a duration of zero, which counts as none, so that no rate is worked out by
    // dividing by it.
    item.finishedAt = kStart;
    EXPECT_FALSE(item.duration()) << "a duration that is not positive is none";
    EXPECT_FALSE(item.rateText());
    item.finishedAt = kStart.addMSecs(65'000);
    ASSERT_TRUE(item.duration());
    EXPECT_DOUBLE_EQ(*item.duration(), 65);
    EXPECT_EQ(item.durationText(), QStringLiteral("1m 5s"));
    // The rate comes from the total and not from bytesTransferred, which is still 25 here:
    // 130,000,000 bytes in 65 s are 2,000,000 a second.
    item.totalBytes = 130'000'000;
    EXPECT_EQ(item.rateText(), RemoteFile::byteCountText(2'000'000) + QStringLiteral("/s"));
    // The duration is still 65 s, but without a known total there is no average.
    item.totalBytes = 0;
    EXPECT_FALSE(item.averageRate());
}

TEST(TransferQueueItemTest, ParallelText) {
    Item item;
    // No count set means no text, whereas a count of 0 reads like 1.
    EXPECT_FALSE(item.parallelText());
    for (const auto &[n, text] :
         {std::pair{0, "1 at a time"}, {1, "1 at a time"}, {2, "2 parallel"}, {64, "64 parallel"}}) {
        item.parallelRequests = n;
        EXPECT_EQ(item.parallelText(), QLatin1String(text));
    }
}

TEST(TransferQueueItemTest, StatusTextByState) {
    Item item;
    item.totalBytes = 8'400'000;
    item.bytesTransferred = 1'200'000;
    // The waiting text shows no figures, even though bytes are already set on the item.
    EXPECT_EQ(item.statusText(kStart), QStringLiteral("Waiting\u2026"));
    item.state = Item::State::cancelled();
    EXPECT_EQ(item.statusText(kStart), QStringLiteral("Cancelled"));
    item.state = Item::State::failed(QStringLiteral("Permission denied"));
    EXPECT_EQ(item.statusText(kStart), QStringLiteral("Permission denied"));

    // Built with the same function the item uses, so the test checks how the parts are joined and
    // not how a byte count is written.
    const QString bytes = RemoteFile::byteCountText(1'200'000);
    const QString total = RemoteFile::byteCountText(8'400'000);
    item.state = Item::State::running();
    EXPECT_EQ(item.statusText(kStart), bytes + QStringLiteral(" of ") + total)
        << "no connection yet: bytes only";
    item.startedAt = kStart;
    // After 0.4 s the time and the rate are still left out. After 3 s both are there: 1,200,000 /
    // 3 = 400,000 bytes a second.
    EXPECT_EQ(item.statusText(kStart.addMSecs(400)), bytes + QStringLiteral(" of ") + total);
    item.parallelRequests = 64;
    EXPECT_EQ(item.statusText(kStart.addMSecs(3000)),
              bytes + QStringLiteral(" of ") + total + QStringLiteral(" \u2014 3.0s, ") +
                  RemoteFile::byteCountText(400'000) + QStringLiteral("/s \u00b7 64 parallel"));
    // Without a total the " of " part goes, without moved bytes the rate goes, and without a
    // request count the parallel part goes. The elapsed time stays.
    item.totalBytes = 0;
    item.bytesTransferred = 0;
    item.parallelRequests.reset();
    EXPECT_EQ(item.statusText(kStart.addMSecs(3000)),
              RemoteFile::byteCountText(0) + QStringLiteral(" \u2014 3.0s"))
        << "an unknown total and nothing moved yet";

    item.state = Item::State::finished();
    item.totalBytes = 2'100'000 * 65LL;
    item.finishedAt = kStart.addSecs(65);
    item.parallelRequests = 1;
    // The clock passed in is 100 s after the start, yet the text says 1m 5s: a finished item is
    // measured up to finishedAt. The rate is the total over those 65 s, 2,100,000 a second.
    EXPECT_EQ(item.statusText(kStart.addSecs(100)),
              QStringLiteral("Completed ") + Item::timeOfDayText(*item.finishedAt) +
                  QStringLiteral(" in 1m 5s (") + RemoteFile::byteCountText(2'100'000) +
                  QStringLiteral("/s) \u00b7 1 at a time"));
    EXPECT_TRUE(Item::timeOfDayText(*item.finishedAt).contains(QStringLiteral("27")))
        << "the time of day carries its seconds: " << Item::timeOfDayText(*item.finishedAt).toStdString();
}

TEST(TransferQueueItemTest, DirectionsAndStates) {
    EXPECT_EQ(Item::rawValue(Item::Direction::download), QStringLiteral("download"));
    EXPECT_EQ(Item::directionFromRawValue(QStringLiteral("upload")), Item::Direction::upload);
    // Raw values are matched with their case; other text gives no direction.
    EXPECT_FALSE(Item::directionFromRawValue(QStringLiteral("Upload")));
    EXPECT_EQ(Item::symbolName(Item::Direction::download), QStringLiteral("arrow.down.circle"));
    EXPECT_EQ(Item::symbolName(Item::Direction::upload), QStringLiteral("arrow.up.circle"));
    EXPECT_EQ(Item::State::failed(QStringLiteral("a")), Item::State::failed(QStringLiteral("a")));
    // The failure text is part of the state, so two failures with different reasons are not equal.
    EXPECT_NE(Item::State::failed(QStringLiteral("a")), Item::State::failed(QStringLiteral("b")));
    EXPECT_TRUE(Item::State::cancelled().isDone());
    EXPECT_FALSE(Item::State::running().isDone());
}

} // namespace
