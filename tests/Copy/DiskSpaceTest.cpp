/*
 * Checks how free space is measured, graded and put into words, and how the days until a disk is
 * full are estimated. Apart from one measurement of a real folder, the tests pass in fixed
 * numbers, many of them right at a limit where the result changes. The expected texts depend on
 * the process-wide default locale, which the fixture sets before each test.
 */
#include "Copy/DiskSpace.h"
#include "Copy/FillEstimator.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DiskSpaceTexts : public ::testing::Test {
protected:
    // Needed before each test, since ShortTexts leaves the German locale behind.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(DiskSpaceTexts, Measure) {
    QTemporaryDir dir;
    const auto space = DiskSpace::measure(dir.path());
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0);
    EXPECT_GE(space->free, 0);
    EXPECT_FALSE(DiskSpace::measure(dir.filePath("missing")));

    EXPECT_FALSE(DiskSpace::fromCapacities(5, 0, 5)) << "a total of 0 is no measurement";
    EXPECT_FALSE(DiskSpace::fromCapacities(5, std::nullopt, 5));
    // The arguments are free space, total and a second figure for free space. The second figure is
    // used when the first is 0 or absent, so 40 wins here, while 70 wins over 40 below. With
    // neither, free space counts as 0.
    EXPECT_EQ(DiskSpace::fromCapacities(0, 100, 40), (DiskSpace{40, 100}));
    EXPECT_EQ(DiskSpace::fromCapacities(std::nullopt, 100, 40), (DiskSpace{40, 100}));
    EXPECT_EQ(DiskSpace::fromCapacities(std::nullopt, 100, std::nullopt), (DiskSpace{0, 100}));
    EXPECT_EQ(DiskSpace::fromCapacities(70, 100, 40), (DiskSpace{70, 100}));
}

TEST_F(DiskSpaceTexts, LevelsAndFractions) {
    const DiskSpace::Thresholds watch{0.15, 0.05};
    // Limits are strict: exactly 0.05 free is still low, 0.0499 is critical, and exactly 0.15 is
    // ok.
    EXPECT_EQ((DiskSpace{5, 100}).level(watch), DiskSpace::Level::low);
    EXPECT_EQ((DiskSpace{499, 10000}).level(watch), DiskSpace::Level::critical);
    EXPECT_EQ((DiskSpace{15, 100}).level(watch), DiskSpace::Level::ok);
    // A total of 0 must not be divided by: the disk counts as full, whatever its free figure says.
    const DiskSpace empty{10, 0};
    EXPECT_EQ(empty.level(watch), DiskSpace::Level::critical);
    EXPECT_EQ(empty.freeFraction(), 0.0);
    EXPECT_EQ(empty.usedFraction(), 1.0);
    EXPECT_EQ((DiskSpace{1, 100}).level({0.05, 0.15}), DiskSpace::Level::critical)
        << "critical is tested first";
    EXPECT_TRUE(DiskSpace::Level::ok < DiskSpace::Level::critical);
    EXPECT_EQ(DiskSpace::levelFromRawValue(1), DiskSpace::Level::low);
    EXPECT_FALSE(DiskSpace::levelFromRawValue(3));
}

TEST_F(DiskSpaceTexts, ShortTexts) {
    EXPECT_EQ(DiskSpace::shortText(1'534'000'000'000), "1.5 TB");
    EXPECT_EQ(DiskSpace::shortText(12'000'000'000), "12 GB");
    EXPECT_EQ(DiskSpace::shortText(250'400'000), "250 MB");
    // The unit is chosen before rounding: 999.6 GB is below 1 TB, so it stays in GB and rounds up
    // to 1000.
    EXPECT_EQ(DiskSpace::shortText(999'600'000'000), "1000 GB");
    EXPECT_EQ(DiskSpace::shortText(999'999'999'999), "1000 GB");
    EXPECT_EQ(DiskSpace::shortText(100'400'000'000), "100 GB");
    EXPECT_EQ(DiskSpace::shortText(1'000'000), "1 MB");
    EXPECT_EQ(DiskSpace::shortText(999'999), "1 MB") << "below 1 MB: the file-size text";
    EXPECT_EQ(DiskSpace::shortText(0), "Zero KB");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DiskSpace::shortText(1'534'000'000'000), "1,5 TB");
}

TEST_F(DiskSpaceTexts, DaysLeftAndCaption) {
    EXPECT_EQ(DiskSpace::daysLeftText(0.99), "less than a day left");
    EXPECT_EQ(DiskSpace::daysLeftText(1.4), "about 1 day left");
    EXPECT_EQ(DiskSpace::daysLeftText(1.5), "about 2 days left");
    // Days or years is decided before rounding too, so 729.6 gives 730 days while 730 gives 2
    // years. Years are cut, not rounded: 1094 / 365 is 2.997 and still gives 2.
    EXPECT_EQ(DiskSpace::daysLeftText(729.6), "about 730 days left");
    EXPECT_EQ(DiskSpace::daysLeftText(730), "about 2 years left");
    EXPECT_EQ(DiskSpace::daysLeftText(1094), "about 2 years left");
    const DiskSpace space{12'300'000'000, 500'000'000'000};
    EXPECT_EQ(space.summary(), "12.3 GB free of 500 GB");
    EXPECT_EQ(space.freeLabel(), "12.3 GB free");
    EXPECT_EQ(diskSpaceCaption(space, std::nullopt), space.summary());
    EXPECT_EQ(diskSpaceCaption(space, 3.0), "12.3 GB free of 500 GB · about 3 days left");
}

TEST(FillEstimate, NeedsHistoryAndGrowth) {
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    const FillEstimator estimator;
    auto daysAgo = [&](double days) { return now.addMSecs(qint64(-days * 86'400'000)); };
    EXPECT_FALSE(estimator.daysLeft(100, {}, now));
    EXPECT_FALSE(estimator.daysLeft(100, {{daysAgo(1), 10}, {daysAgo(2.9), 10}}, now))
        << "all younger than 3 days";
    // The sample of 20 days ago is too old to count, and the remaining one is younger than 3 days.
    EXPECT_FALSE(estimator.daysLeft(100, {{daysAgo(20), 10}, {daysAgo(1), 10}}, now))
        << "the old one is outside";
    EXPECT_FALSE(estimator.daysLeft(100, {{daysAgo(5), 0}, {daysAgo(4), -5}}, now)) << "no growth";
    EXPECT_FALSE(estimator.daysLeft(100, {{now.addDays(1), 10}}, now)) << "a future sample is ignored";

    QList<FillEstimator::Sample> daily;
    for (int day = 0; day < 14; ++day)
        daily.append({daysAgo(day), 10'000'000'000});
    // 14 samples of 10 GB make 140 GB over 14 days, so 10 GB a day, and 70 GB last 7 days.
    // Dividing by the 13 days between first and last sample would give 6.5.
    const auto days = estimator.daysLeft(70'000'000'000, daily, now);
    ASSERT_TRUE(days);
    EXPECT_DOUBLE_EQ(*days, 7.0);
    EXPECT_DOUBLE_EQ(*estimator.daysLeft(-5, daily, now), 0.0);
}

} // namespace
