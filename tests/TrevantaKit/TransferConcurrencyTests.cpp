// The files-at-once setting as the queue reads it from the user defaults.
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "TrevantaKit/TransferConcurrency.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

// Every call builds its own in-memory storage, so what one test stores is not there for the next.
UserDefaults memoryDefaults() {
    return UserDefaults(QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>());
}

TEST(TransferConcurrencyTest, CasesCountsAndTitles) {
    struct Row {
        TransferConcurrency value;
        const char *raw;
        int count;
        const char *title;
    };
    const Row rows[] = {{TransferConcurrency::one, "one", 1, "1 File"},
                        {TransferConcurrency::two, "two", 2, "2 Files"},
                        {TransferConcurrency::four, "four", 4, "4 Files"},
                        {TransferConcurrency::six, "six", 6, "6 Files"},
                        {TransferConcurrency::eight, "eight", 8, "8 Files"}};
    // An ASSERT rather than an EXPECT: the loop below reads allCases() up to index 4, which a
    // shorter list would not have.
    ASSERT_EQ(TransferConcurrencies::allCases().size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(TransferConcurrencies::allCases()[i], row.value);
        EXPECT_EQ(TransferConcurrencies::rawValue(row.value), QLatin1String(row.raw));
        // Goes back from the text to the case, so each raw text has to lead to the case it came
        // from and to no other.
        EXPECT_EQ(TransferConcurrencies::fromRawValue(QLatin1String(row.raw)), row.value);
        EXPECT_EQ(TransferConcurrencies::count(row.value), row.count);
        EXPECT_EQ(TransferConcurrencies::title(row.value), QLatin1String(row.title));
    }
    EXPECT_EQ(TransferConcurrencies::storageKey, QStringLiteral("TrevantaKit.filesAtOnce"));
}

TEST(TransferConcurrencyTest, StoredValuesThatAreNoCaseReadAsTwo) {
    UserDefaults defaults = memoryDefaults();
    // Nothing is stored yet, so this is the value of a user who never chose one.
    EXPECT_EQ(TransferConcurrencies::current(defaults), TransferConcurrency::two);
    // Near misses: the number 4 although a case has that count, a word that is no case, a capital
    // letter, a bool and a leading blank. Only the exact raw text is taken; nothing is trimmed,
    // converted or compared without case.
    for (const QVariant &stored :
         {QVariant(4), QVariant(QStringLiteral("three")), QVariant(QStringLiteral("Four")), QVariant(true),
          QVariant(QStringLiteral(" four"))}) {
        defaults.set(TransferConcurrencies::storageKey, stored);
        EXPECT_EQ(TransferConcurrencies::current(defaults), TransferConcurrency::two)
            << stored.toString().toStdString();
    }
}

TEST(TransferConcurrencyTest, WritingStoresTheRawText) {
    UserDefaults defaults = memoryDefaults();
    TransferConcurrencies::setCurrent(defaults, TransferConcurrency::eight);
    // The stored object is the text "eight", not the number 8; the count is derived from the case
    // on reading.
    EXPECT_EQ(defaults.object(TransferConcurrencies::storageKey), QVariant(QStringLiteral("eight")));
    EXPECT_EQ(TransferConcurrencies::count(TransferConcurrencies::current(defaults)), 8);
}

} // namespace
