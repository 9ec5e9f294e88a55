/*
 * Checks how the progress of one transfer becomes a status line, a fraction, a time left and a
 * text for the current file, and how several transfers combine into one fraction. The phase
 * decides first: listing has no fraction, finishing alone reads as complete, and copying is
 * measured. Measuring goes by bytes when a byte total is known and by file counts otherwise. Tests
 * of the status line run under a fixed locale, because its numbers are formatted with the default
 * one.
 */
#include "Records/TransferProgress.h"
#include "QtPrinters.h"
#include "Records/ETAEstimator.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QDateTime kStart(QDate(2026, 3, 4), QTime(10, 0), QTimeZone::utc());

// Builds a progress in the copying phase. The file counts are narrowed to int, so they must fit
// one.
TransferProgress copying(qint64 filesDone, qint64 filesTotal, qint64 bytesDone, qint64 bytesTotal,
                         std::optional<QDateTime> started = kStart) {
    TransferProgress p;
    p.phase = TransferProgress::Phase::copying;
    p.filesDone = int(filesDone);
    p.filesTotal = int(filesTotal);
    p.bytesDone = bytesDone;
    p.bytesTotal = bytesTotal;
    p.copyStarted = started;
    return p;
}

QDateTime after(double seconds) {
    return kStart.addMSecs(qint64(seconds * 1000));
}

// Sets US English as the default locale for each test and restores the former one afterwards,
// since the default is shared by the whole process and would otherwise leak into later tests.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

using StatusLine = EnglishLocale;

// A count of 0 leaves the number out, and there is no singular form. Finishing shows no numbers
// even when bytes are set.
TEST_F(StatusLine, listingAndFinishing) {
    TransferProgress p;
    const ETAEstimator eta;
    EXPECT_EQ(p.statusLine(kStart, eta), QStringLiteral("listing…"));
    p.listed = 1;
    EXPECT_EQ(p.statusLine(kStart, eta), QStringLiteral("listing… 1 files"));
    p.listed = 1234;
    EXPECT_EQ(p.statusLine(kStart, eta), QStringLiteral("listing… 1,234 files"));
    p.phase = TransferProgress::Phase::finishing;
    p.bytesDone = 5000;
    EXPECT_EQ(p.statusLine(kStart, eta), QStringLiteral("finishing…"));
}

TEST_F(StatusLine, copyingPartsAppearOnlyWhenKnown) {
    const ETAEstimator eta{5};
    // Nothing copied yet and too early for an estimate: only the counts.
    EXPECT_EQ(copying(3, 10, 0, 0).statusLine(after(1), eta), QStringLiteral("3 of 10 files"));
    // Enough time has passed for an estimate here, but with no files to do there is nothing to
    // base one on.
    EXPECT_EQ(copying(0, 0, 0, 0).statusLine(after(100), eta), QStringLiteral("0 of 0 files"));
    EXPECT_EQ(copying(1200, 12345, 0, 0).statusLine(after(1), eta), QStringLiteral("1,200 of 12,345 files"));
    // No start time: never a time left, whatever the counts.
    EXPECT_EQ(copying(5, 10, 0, 0, std::nullopt).statusLine(after(1000), eta),
              QStringLiteral("5 of 10 files"));

    // Half of the 3000000 bytes took 60 seconds, so the other half needs 60 more, which reads
    // "about 1 min left". Sizes use decimal units, so 1500000 bytes is 1.5 MB.
    const QString withBytes = copying(3, 10, 1500000, 3000000).statusLine(after(60), eta);
    EXPECT_EQ(withBytes, QStringLiteral("3 of 10 files · 1.5 MB · about 1 min left"));
    // The bytes copied so far, not the total.
    EXPECT_EQ(copying(0, 10, 1, 3000000).statusLine(after(1), eta), QStringLiteral("0 of 10 files · 1 byte"));
}

TEST(ETAEstimatorTest, cases) {
    struct Case {
        const char *name;
        TransferProgress progress;
        double elapsed;
        std::optional<double> expected;
    };
    // Has a start time and half its bytes done, so the phase is what denies it an estimate.
    TransferProgress listing;
    listing.copyStarted = kStart;
    listing.bytesTotal = 100;
    listing.bytesDone = 50;
    // The time left is the elapsed time multiplied by what remains over what is done. With 250 of
    // 1000 bytes after 10 seconds that is 10 * 750 / 250 = 30, where the file counts of 1 in 10
    // would have given 90.
    const Case cases[] = {
        {"elapsed below the minimum sample", copying(5, 10, 0, 0), 4.9, std::nullopt},
        {"elapsed equal to the minimum sample", copying(5, 10, 0, 0), 5.0, 5.0},
        {"bytes known, none done: files are not used", copying(5, 10, 0, 1000), 50, std::nullopt},
        {"by files when no bytes are known", copying(5, 10, 0, 0), 50, 50.0},
        {"by bytes", copying(1, 10, 250, 1000), 10, 30.0},
        {"more bytes done than total: nothing left", copying(10, 10, 1200, 1000), 10, 0.0},
        {"no files done", copying(0, 10, 0, 0), 50, std::nullopt},
        {"no files to do", copying(3, 0, 0, 0), 50, std::nullopt},
        {"no start time", copying(5, 10, 0, 0, std::nullopt), 50, std::nullopt},
        {"not copying", listing, 50, std::nullopt},
    };
    const ETAEstimator eta{5};
    for (const Case &c : cases) {
        const auto left = eta.secondsLeft(c.progress, after(c.elapsed));
        // Presence is compared first, so the expected value can be dereferenced whenever there is
        // a result.
        ASSERT_EQ(left.has_value(), c.expected.has_value()) << c.name;
        if (left) {
            EXPECT_NEAR(*left, *c.expected, 1e-9) << c.name;
        }
    }
}

// Anything under 60 seconds is caught before rounding, so 59.99 does not become a minute. Above
// that, minutes are rounded to the nearest: 3570 seconds is 59.5 minutes, rounds to 60 and so
// reads as 1 h 0 min.
TEST(TimeLeftText, table) {
    const std::pair<double, const char *> cases[] = {
        {0, "less than a minute left"}, {59.99, "less than a minute left"}, {60, "about 1 min left"},
        {89, "about 1 min left"},       {90, "about 2 min left"},           {3569, "about 59 min left"},
        {3570, "about 1 h 0 min left"}, {7500, "about 2 h 5 min left"},     {-5, "less than a minute left"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(TransferProgress::timeLeftText(seconds), QString::fromUtf8(text)) << seconds;
    // Not a number and infinity never reach an integer conversion.
    EXPECT_EQ(TransferProgress::timeLeftText(std::nan("")), QStringLiteral("less than a minute left"));
    EXPECT_TRUE(TransferProgress::timeLeftText(INFINITY).startsWith(QStringLiteral("about ")));
    EXPECT_TRUE(TransferProgress::timeLeftText(1e300).startsWith(QStringLiteral("about ")));
}

TEST(Fraction, oneSource) {
    TransferProgress listing;
    EXPECT_FALSE(listing.fraction());
    TransferProgress finishing;
    finishing.phase = TransferProgress::Phase::finishing;
    // Finishing reads as 1 even with no totals set.
    EXPECT_EQ(finishing.fraction(), 1.0);
    EXPECT_EQ(copying(1, 4, 0, 0).fraction(), 0.25);
    // Bytes win over files: 300 of 1000 gives 0.3, not the 0.25 of 1 file in 4.
    EXPECT_EQ(copying(1, 4, 300, 1000).fraction(), 0.3);
    // Nothing to copy counts as done, and more bytes than the total are capped at 1.
    EXPECT_EQ(copying(0, 0, 0, 0).fraction(), 1.0);
    EXPECT_EQ(copying(10, 10, 1200, 1000).fraction(), 1.0);
}

TEST(Fraction, overall) {
    TransferProgress listing;
    // The byte total makes a mistake visible: if listing sources were counted, the mixed case
    // below would divide by 3000 and not by 2000.
    listing.bytesTotal = 1000;
    EXPECT_FALSE(TransferProgress::overallFraction({}));
    EXPECT_FALSE(TransferProgress::overallFraction({listing, listing}));
    // All totals 0: no overall value, though each source alone reads 1.
    EXPECT_FALSE(TransferProgress::overallFraction({copying(0, 0, 0, 0), copying(0, 0, 0, 0)}));

    // Adds 500 done of 500 to the 0 of 1500 from the copying source, so the overall value is 500 /
    // 2000 = 0.25. Averaging the separate fractions would give 0.5.
    TransferProgress finishing = copying(2, 2, 500, 500);
    finishing.phase = TransferProgress::Phase::finishing;
    // Listing sources are left out; finishing ones count with their own numbers.
    EXPECT_DOUBLE_EQ(*TransferProgress::overallFraction({listing, copying(0, 3, 0, 1500), finishing}), 0.25);
    // By files when no source knows bytes.
    EXPECT_DOUBLE_EQ(*TransferProgress::overallFraction({copying(1, 4, 0, 0), copying(3, 4, 0, 0)}), 0.5);
    // The combined value is capped at 1 as well, here for 9 files done out of 4.
    EXPECT_EQ(TransferProgress::overallFraction({copying(9, 4, 0, 0)}), 1.0);
}

TEST(CurrentFile, percentAndText) {
    TransferProgress p = copying(0, 1, 0, 0);
    EXPECT_FALSE(p.currentFileText());
    p.currentFile = QStringLiteral("2026/03/IMG_0412.MOV");
    // A percentage appears from exactly this size on, and one byte less gives the bare name. Half
    // of it is 10485760 bytes, hence 50 %.
    p.currentFileSize = TransferProgress::largeFileBytes;
    p.currentFileDone = 10485760;
    EXPECT_EQ(p.currentFilePercent(), 50);
    EXPECT_EQ(p.currentFileText(), QStringLiteral("IMG_0412.MOV — 50 %"));

    p.currentFileSize = TransferProgress::largeFileBytes - 1;
    EXPECT_FALSE(p.currentFilePercent());
    EXPECT_EQ(p.currentFileText(), QStringLiteral("IMG_0412.MOV"));

    // Percentages are cut, not rounded, so one byte short of the end still reads 99. Values
    // outside the file's size are held to 0 and 100.
    const std::pair<qint64, int> percents[] = {
        {-5, 0}, {0, 0}, {20971519, 99}, {20971520, 100}, {41943040, 100}};
    p.currentFileSize = TransferProgress::largeFileBytes;
    for (const auto &[done, percent] : percents) {
        p.currentFileDone = done;
        EXPECT_EQ(p.currentFilePercent(), percent) << done;
    }

    // The name is the last part of the path that is not empty, so a trailing slash is ignored. A
    // lone slash and an empty path come back unchanged.
    const std::pair<const char *, const char *> names[] = {
        {"a/b/c.jpg", "c.jpg"}, {"c.jpg", "c.jpg"}, {"a/b/", "b"}, {"/", "/"}, {"", ""}};
    for (const auto &[path, name] : names) {
        p.currentFile = QString::fromUtf8(path);
        EXPECT_EQ(p.currentFileName(), QString::fromUtf8(name)) << path;
    }
}

} // namespace
