/*
 * Resolves stamp layers against a fixed context and compares the text each one would show. The
 * fixture builds the layer and the context and pins the default locale, so weekday names and AM/PM
 * don't depend on the machine. An unset result means there is nothing to stamp, which differs from
 * a set but empty text.
 */
#include "QuorCore/QuorTemplate.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class QuorStampText : public ::testing::Test {
protected:
    // QLocale() copies the current default, so it must be saved before the new default is set.
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Also runs after a failed assertion, so later tests in the process get their locale back.
    void TearDown() override { QLocale::setDefault(saved); }

    static QuorStampLayer stamp(const QString &key, bool hideExtension = false, bool hideImageNumber = false,
                                const QString &stringFormat = {}, const QString &prefix = {}) {
        QuorStampLayer layer;
        layer.key = key;
        layer.hideExtension = hideExtension;
        layer.hideImageNumber = hideImageNumber;
        layer.stringFormat = stringFormat;
        layer.prefixString = prefix;
        return layer;
    }
    // 5 March 2024 is a Tuesday; the one-digit day, month, minute and second show where padding is
    // applied. The last member, the group code, stays unset.
    static QuorStampContext context(const std::optional<QString> &filename) {
        return {filename, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QStringLiteral("Spring"),
                QStringLiteral("Wedding"), std::nullopt};
    }

    QLocale saved;
};

} // namespace

TEST_F(QuorStampText, FileNames) {
    // Hiding the number cuts one final underscore-and-digits group before the extension:
    // party_12_0005.jpg keeps _12, and scan7 has no underscore to cut at. The extension starts at
    // the last dot, but a leading dot doesn't start one.
    const struct {
        const char *filename;
        bool hideExtension;
        bool hideImageNumber;
        const char *text;
    } cases[] = {
        {"IMG_0042.JPG", false, false, "IMG_0042.JPG"},
        {"IMG_0042.JPG", true, false, "IMG_0042"},
        {"IMG_0042.JPG", false, true, "IMG.JPG"},
        {"IMG_0042.JPG", true, true, "IMG"},
        {"party_12_0005.jpg", false, true, "party_12.jpg"},
        {"scan7.tif", false, true, "scan7.tif"},
        {"scan7.tif", true, true, "scan7"},
        {"IMG_0042", false, true, "IMG"},
        {".hidden", true, false, ".hidden"},
        {"a.b.c", true, false, "a.b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stamp(QStringLiteral("FileName"), c.hideExtension, c.hideImageNumber)
                      .resolvedText(context(QString::fromLatin1(c.filename))),
                  QString::fromLatin1(c.text))
            << c.filename << c.hideExtension << c.hideImageNumber;
    }
    EXPECT_FALSE(stamp(QStringLiteral("filename")).resolvedText(context(std::nullopt)));
}

TEST_F(QuorStampText, TokensAndPrefix) {
    const QuorStampContext ctx = context(QStringLiteral("2024_smith_0042.jpg"));
    // The prefix is added only when there is a value. Keys ignore case, but a style that doesn't
    // match by case, shortdate, is printed as it stands. Parts are split at underscores and picked
    // by letter: b is smith, and e lies past the third part, so it's unset.
    const struct {
        const char *key;
        const char *format;
        std::optional<QString> text;
    } cases[] = {
        {"date", "shortDate", QStringLiteral("> 03-05-2024")},
        {"date", "abrevDate", QStringLiteral("> Tue, Mar 5, 2024")},
        {"Date", "longDate", QStringLiteral("> Tuesday, March 5, 2024")},
        {"date", "shortdate", QStringLiteral("> shortdate")},
        {"time", "longDate", QStringLiteral("> 2:07:09 PM")},
        {"groupcode", "", std::nullopt},
        {"packageprice", "", QStringLiteral("> Spring")},
        {"packagename", "", QStringLiteral("> Spring")},
        {"templateName", "", QStringLiteral("> Wedding")},
        {"customfilenamepart_b", "", QStringLiteral("> smith")},
        {"customfilenamepart_a", "", QStringLiteral("> 2024")},
        {"customfilenamepart_e", "", std::nullopt},
        {"customfilenamepart_2", "", std::nullopt},
        {"customfilenamepart", "", std::nullopt},
        {"", "", std::nullopt},
        {"other", "", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stamp(QString::fromLatin1(c.key), false, false, QString::fromLatin1(c.format),
                        QStringLiteral("> "))
                      .resolvedText(ctx),
                  c.text)
            << c.key << " " << c.format;
    }
    QuorStampContext morning = ctx;
    // Five past midnight must read 12, not 0, on the twelve-hour clock.
    morning.now = QDateTime(QDate(2024, 3, 5), QTime(0, 5, 0));
    EXPECT_EQ(stamp(QStringLiteral("time")).resolvedText(morning), QStringLiteral("12:05:00 AM"));
    QuorStampContext emptyParts = ctx;
    // The part between two underscores exists but is empty, so the result is set.
    emptyParts.filename = QStringLiteral("a__c.jpg");
    EXPECT_EQ(stamp(QStringLiteral("customfilenamepart_b")).resolvedText(emptyParts), QString());
}

TEST_F(QuorStampText, DateStylesMatchExactly) {
    // In these patterns EEE is the short weekday; Qt's own format strings write ddd, so they can't
    // go to QDateTime::toString unchanged.
    EXPECT_EQ(QuorStampLayer::dateFormat(QStringLiteral("shortDate")), QStringLiteral("MM-dd-yyyy"));
    EXPECT_EQ(QuorStampLayer::dateFormat(QStringLiteral("abrevDate")), QStringLiteral("EEE, MMM d, yyyy"));
    EXPECT_EQ(QuorStampLayer::dateFormat(QStringLiteral("longDate")), QStringLiteral("EEEE, MMMM d, yyyy"));
    EXPECT_FALSE(QuorStampLayer::dateFormat(QStringLiteral("LongDate")));
}
