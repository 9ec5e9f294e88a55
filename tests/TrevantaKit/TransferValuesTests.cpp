/*
 * Checks two small value types: the progress of a transfer, with its fraction and completion, and
 * the choice of transfer speed, with its labels, request counts and stored form. The speed tests
 * write through UserDefaults into a storage held in memory, and look into that storage directly to
 * see what was saved.
 */
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "TrevantaKit/TransferProgress.h"
#include "TrevantaKit/TransferSpeed.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

TEST(TransferProgressTest, FractionAndCompletion) {
    // With a total of 0 the fraction is 0 rather than a division by zero, and the transfer never
    // counts as complete, however many bytes have arrived.
    const TransferProgress unknownSize{QStringLiteral("a"), 500, 0, 64};
    EXPECT_EQ(unknownSize.fraction(), 0.0);
    EXPECT_FALSE(unknownSize.isComplete());
    // 150 of 100 would be 1.5; the fraction is held between 0 and 1, as the negative count below
    // shows for the lower end.
    const TransferProgress over{QStringLiteral("a"), 150, 100, 64};
    EXPECT_EQ(over.fraction(), 1.0);
    EXPECT_TRUE(over.isComplete());
    EXPECT_EQ((TransferProgress{QStringLiteral("a"), -5, 100, 1}).fraction(), 0.0);
    EXPECT_DOUBLE_EQ((TransferProgress{QStringLiteral("a"), 25, 100, 1}).fraction(), 0.25);
    // An absent last value and a 0 are different states, and equality must keep them apart.
    EXPECT_NE((TransferProgress{QStringLiteral("a"), 1, 2, std::nullopt}),
              (TransferProgress{QStringLiteral("a"), 1, 2, 0}));
}

TEST(TransferSpeedTest, CasesLabelsAndCounts) {
    const QStringList labels{"Slow (1 at a time)", "Fast (32 parallel)", "Faster (64 parallel)",
                             "Blazing (128 parallel)", "Ludicrous (256 parallel)"};
    const QList<int> counts{1, 32, 64, 128, 256};
    const QList<TransferSpeed> all = TransferSpeeds::allCases();
    // The loop indexes both lists by position, so a differing count has to stop the test here.
    ASSERT_EQ(all.size(), 5);
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(TransferSpeeds::label(all[i]), labels[i]);
        EXPECT_EQ(TransferSpeeds::parallelRequests(all[i]), counts[i]);
        EXPECT_EQ(TransferSpeeds::fromRawValue(TransferSpeeds::rawValue(all[i])), all[i]);
    }
}

TEST(TransferSpeedTest, StoredChoiceReadsBackAndForeignValuesReadAsFaster) {
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    UserDefaults defaults(QStringLiteral("com.orlenza.Kestrune"), storage);
    EXPECT_EQ(TransferSpeeds::current(defaults), TransferSpeed::faster);
    // The match is exact: a capital letter or a trailing space makes the value foreign, and it
    // reads as the default.
    for (const QString &foreign : {QStringLiteral("Slow"), QStringLiteral("slow "), QStringLiteral("warp")}) {
        defaults.set(TransferSpeeds::storageKey, foreign);
        EXPECT_EQ(TransferSpeeds::current(defaults), TransferSpeed::faster) << foreign.toStdString();
    }
    TransferSpeeds::setCurrent(defaults, TransferSpeed::slow);
    // Reads the storage itself to fix the key and the raw value. Changing either would make
    // choices already saved read as the default.
    EXPECT_EQ(storage->contents().value(QStringLiteral("TrevantaKit.transferSpeed")).toString(),
              QStringLiteral("slow"));
    EXPECT_EQ(TransferSpeeds::current(defaults), TransferSpeed::slow);
    EXPECT_EQ(TransferSpeeds::parallelRequests(TransferSpeeds::current(defaults)), 1);
}

} // namespace
