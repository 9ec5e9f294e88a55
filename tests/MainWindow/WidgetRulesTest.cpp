// The rules the window's own widgets follow, as tables without creating a widget: the committing
// number fields, the busy indicator's timing, the progress bar, the card and flip geometry, the
// round button's circle and the version-text gesture.
#include "UI/Common/BusyIndicator.h"
#include "UI/Common/Card.h"
#include "UI/Common/CardFace.h"
#include "UI/Common/CommitField.h"
#include "UI/Common/FlipCard.h"
#include "UI/Common/FlipFace.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MainWindow/VersionTaps.h"

#include "QtPrinters.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Both locales are fixed so that no result depends on the machine's own settings. They swap the
// roles of point and comma: US English writes 2.5 where German writes 2,5.
const QLocale kWidgetsUS(QLocale::English, QLocale::UnitedStates);
const QLocale kWidgetsDE(QLocale::German, QLocale::Germany);

// MARK: - Committing number fields

TEST(CommitFieldRule, minutesFieldTable) {
    // A row without a written value means the field leaves the setting as it was.
    struct Case {
        const char *typed;
        double stored;
        std::optional<double> written;
    };
    // Range 0 to 1440, English locale; the whole-number rounding comes after (NumberField).
    const Case cases[] = {
        {"90", 10, 90},
        {"2000", 10, 1440},
        {"-5", 10, 0},
        {"12.5", 10, 12.5},
        {"0", 10, 0},
        {" 42\t", 10, 42},
        {"1e3", 10, 1000},
        {"abc", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"1,000", 10, std::nullopt},
        {"10", 10, std::nullopt},
        {"12\n", 10, std::nullopt},
        {"inf", 10, std::nullopt},
        {"nan", 10, std::nullopt},
        {"1e400", 10, std::nullopt},
        {"0x10", 10, std::nullopt},
        {".5", 10, 0.5},
    };
    // Two different outcomes end in nothing written. Text that is no finite number is refused, and
    // "10" is a good number but equals the stored 10. Numbers out of range are clamped instead of
    // refused, so "2000" gives 1440 and "-5" gives 0. Spaces and tabs around the number are
    // tolerated, a line break is not.
    for (const Case &c : cases)
        EXPECT_EQ(CommitField::committedValue(QString::fromUtf8(c.typed), c.stored, 0, 1440, kWidgetsUS),
                  c.written)
            << c.typed;
    // The lower bound is not always zero: here "0" is raised to 1, which differs from the stored
    // 14 and so is written.
    EXPECT_EQ(CommitField::committedValue(QStringLiteral("0"), 14, 1, 3650, kWidgetsUS), 1.0);
    // The locale's decimal separator is read; in English the comma is no decimal point.
    EXPECT_EQ(CommitField::committedValue(QStringLiteral("1,5"), 0, 0, 10, kWidgetsDE), 1.5);
    EXPECT_EQ(CommitField::committedValue(QStringLiteral("1,5"), 0, 0, 10, kWidgetsUS), std::nullopt);
}

TEST(CommitFieldRule, displayAndRounding) {
    // No grouping separator may appear in either locale, because the English field refuses "1,000"
    // when it is typed back.
    EXPECT_EQ(CommitField::displayText(1440, 0, kWidgetsUS), QStringLiteral("1440"));
    EXPECT_EQ(CommitField::displayText(2.5, 3, kWidgetsUS), QStringLiteral("2.5"));
    EXPECT_EQ(CommitField::displayText(0.1234, 3, kWidgetsUS), QStringLiteral("0.123"));
    // The digit count is a maximum: 1.23456 rounds to 1.235, while 2.5 gets no trailing zeros.
    EXPECT_EQ(CommitField::displayText(1.23456, 3, kWidgetsUS), QStringLiteral("1.235"));
    EXPECT_EQ(CommitField::displayText(2.5, 3, kWidgetsDE), QStringLiteral("2,5"));
    EXPECT_EQ(CommitField::displayText(123456, 0, kWidgetsDE), QStringLiteral("123456"));
    // The value rounds to zero at three digits, and the minus sign must go with it instead of
    // leaving "-0".
    EXPECT_EQ(CommitField::displayText(-0.0001, 3, kWidgetsUS), QStringLiteral("0"));
    EXPECT_EQ(CommitField::displayText(std::nan(""), 0, kWidgetsUS), QString());

    // Halves round away from zero, on the negative side too: 12.5 gives 13 and -2.5 gives -3.
    EXPECT_EQ(NumberField::rounded(12.5), 13);
    EXPECT_EQ(NumberField::rounded(12.4), 12);
    EXPECT_EQ(NumberField::rounded(-2.5), -3);
    // Never an undefined conversion.
    EXPECT_EQ(NumberField::rounded(std::nan("")), 0);
    // This is 2^63 - 1024, the largest double below 2^63. The qint64 maximum itself has no exact
    // double, so clamping to it would round up to 2^63 and overflow the conversion. The minimum,
    // -2^63, is exact and can be used as it stands.
    EXPECT_EQ(NumberField::rounded(1e300), 9223372036854774784LL);
    EXPECT_EQ(NumberField::rounded(-1e300), std::numeric_limits<qint64>::min());
}

// MARK: - The busy line's indicator

TEST(BusyIndicator, shortWorkStaysAtLeastPointEightSeconds) {
    // Times are plain milliseconds handed in by the caller, so the test steps through them without
    // waiting.
    BusyIndicator s;
    s.appear(false, 0);
    EXPECT_FALSE(s.shown());
    s.busyChanged(true, 1000);
    EXPECT_TRUE(s.shown());
    EXPECT_FALSE(s.check());
    s.busyChanged(false, 1200);
    // Shown at 1000 and finished at 1200, it has to stay until 1000 + 800 = 1800. The deadline
    // itself already counts as due, one millisecond earlier does not.
    EXPECT_EQ(s.hideAt(), 1800);
    EXPECT_FALSE(s.hideIfDue(1799));
    EXPECT_TRUE(s.hideIfDue(1800));
    EXPECT_FALSE(s.shown());
    // Long work hides at once when it ends.
    s.busyChanged(true, 5000);
    // The minimum ended at 5800, long before the work did, so the hide time is the end of the
    // work.
    s.busyChanged(false, 9000);
    EXPECT_EQ(s.hideAt(), 9000);
}

TEST(BusyIndicator, successShowsTheCheckMarkForTwoAndAHalfSeconds) {
    BusyIndicator s;
    // Appearing while work is already running shows the indicator without any busyChanged call.
    s.appear(true, 0);
    EXPECT_TRUE(s.shown());
    // Whichever comes first, the run's end or its success, the check mark stays 2.5 s.
    s.busyChanged(false, 3000);
    s.succeeded(3000, false);
    EXPECT_TRUE(s.check());
    EXPECT_EQ(s.bounce(), 1);
    // 3000 + 2500 = 5500. The earlier end of the run had set its own hide time, and the success
    // replaces it.
    EXPECT_EQ(s.hideAt(), 5500);

    BusyIndicator t;
    t.appear(true, 0);
    t.succeeded(3000, false);
    t.busyChanged(false, 3000);
    EXPECT_EQ(t.hideAt(), 5500) << "the end of the work schedules nothing while the check mark is up";

    // A new run turns the check mark back into the spinner and cancels the hide.
    t.busyChanged(true, 4000);
    EXPECT_TRUE(t.shown());
    EXPECT_FALSE(t.check());
    EXPECT_FALSE(t.hideAt().has_value());
    // 6000 is past the old deadline of 5500, so this would hide a running spinner if the new run
    // had left that deadline in place.
    EXPECT_FALSE(t.hideIfDue(6000));

    // Two successes close together: up until 2.5 s after the second, two bounces.
    BusyIndicator u;
    u.appear(false, 0);
    // A success shows the check mark even when no work was reported before it.
    u.succeeded(100, false);
    u.succeeded(1100, false);
    EXPECT_EQ(u.bounce(), 2);
    // 2600 is the first success's deadline (100 + 2500). The second success moved it to 1100 +
    // 2500 = 3600.
    EXPECT_FALSE(u.hideIfDue(2600));
    EXPECT_TRUE(u.hideIfDue(3600));

    // Reduce Motion: no bounce.
    BusyIndicator v;
    v.appear(false, 0);
    // Only the bounce is dropped under Reduce Motion; the check mark still appears.
    v.succeeded(10, true);
    EXPECT_EQ(v.bounce(), 0);
    EXPECT_TRUE(v.check());
}

// MARK: - Progress bar

TEST(RunProgressBarRule, fillAndSpokenValue) {
    EXPECT_EQ(RunProgressBar::fillShare(std::nullopt), 0);
    EXPECT_EQ(RunProgressBar::fillShare(-0.2), 0);
    EXPECT_EQ(RunProgressBar::fillShare(0.0), 0);
    EXPECT_DOUBLE_EQ(RunProgressBar::fillShare(0.426), 0.426);
    EXPECT_EQ(RunProgressBar::fillShare(1.2), 1);
    // NaN compares false with every bound, so a clamp made of comparisons alone could let it
    // through.
    EXPECT_EQ(RunProgressBar::fillShare(std::nan("")), 0);
    EXPECT_EQ(RunProgressBar::accessibilityValue(std::nullopt), QString());
    // The percentage is cut off, not rounded: 42.6 is spoken as 42.
    EXPECT_EQ(RunProgressBar::accessibilityValue(0.426), QStringLiteral("42 percent"));
    EXPECT_EQ(RunProgressBar::accessibilityValue(1.0), QStringLiteral("100 percent"));
    EXPECT_EQ(RunProgressBar::accessibilityValue(std::nan("")), QStringLiteral("0 percent"));
    // Unlike the fill, the spoken value is not held at 100. The cap is there because converting a
    // double that is too large to an integer is undefined.
    EXPECT_EQ(RunProgressBar::accessibilityValue(1e300), QStringLiteral("1000000000 percent"));
}

// MARK: - Geometry

TEST(CardGeometry, borderInsideTheBounds) {
    // A line one unit wide is centred on its path, so an inset of 0.5 on each side keeps it wholly
    // inside: 100 - 2 × 0.5 = 99.
    EXPECT_EQ(Card::borderRect(QRectF(0, 0, 100, 40)), QRectF(0.5, 0.5, 99, 39));
    EXPECT_EQ(Card::margin, 12);
    EXPECT_EQ(Card::cornerRadius, 10);
}

TEST(CardFaceGeometry, radiusBorderAndInnerSize) {
    // The measures grow with the face. At 18 the radius is 0.18 × 18 = 3.24 and the border 18 / 18
    // = 1, leaving 18 - 2 × 1 = 16 inside; at 54 the border is 3 and the inside 48.
    const CardFace::Geometry small = CardFace::geometry(QSizeF(18, 18));
    EXPECT_DOUBLE_EQ(small.cornerRadius, 3.24);
    EXPECT_DOUBLE_EQ(small.borderWidth, 1);
    EXPECT_EQ(small.inner, QSizeF(16, 16));
    const CardFace::Geometry large = CardFace::geometry(QSizeF(54, 54));
    EXPECT_DOUBLE_EQ(large.borderWidth, 3);
    EXPECT_EQ(large.inner, QSizeF(48, 48));
    EXPECT_EQ(CardFace::fill(false), QColor(Qt::white));
    // Only the difference from white is fixed here, so the exact shade can change without touching
    // the test.
    EXPECT_NE(CardFace::fill(true), QColor(Qt::white));
}

TEST(FlipGeometry, heightsAndFaces) {
    // Unflipped, the front's height counts alone. Flipped, the taller face decides, so a back of
    // 60 behind a front of 80 still gets 80. A height given as the last argument overrides both.
    EXPECT_EQ(FlipCard::heightFor(false, 80, 120, std::nullopt), 80);
    EXPECT_EQ(FlipCard::heightFor(true, 80, 120, std::nullopt), 120);
    EXPECT_EQ(FlipCard::heightFor(true, 80, 60, std::nullopt), 80);
    EXPECT_EQ(FlipCard::heightFor(true, 80, 120, 200.0), 200);

    struct Case {
        double angle;
        bool reduceMotion;
        double opacity;
        bool hits;
    };
    const Case cases[] = {
        {0, false, 1, true},     {89.9, false, 1, true}, {90, false, 0, false},
        {-180, false, 0, false}, {-45, false, 1, true},  {0, true, 1, true},
        {45, true, 0.5, true},   {-90, true, 0, false},  {-135, true, 0, false},
    };
    // Without Reduce Motion a face is fully opaque until it stands edge-on at 90 degrees, then
    // gone. With it the face fades as 1 - |angle| / 90, so 45 gives 0.5, and -135 stops at 0
    // instead of going negative. Clicks depend on the angle alone.
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(FlipFace::opacity(c.angle, c.reduceMotion), c.opacity)
            << c.angle << " " << c.reduceMotion;
        EXPECT_EQ(FlipFace::takesHits(c.angle), c.hits) << c.angle;
    }
    // Under Reduce Motion the face does not turn at all; the fade above replaces the rotation.
    EXPECT_EQ(FlipFace::rotation(45, true), 0);
    EXPECT_EQ(FlipFace::rotation(45, false), 45);
    // The scale is the cosine of the angle, and cos 60° is 0.5 only up to floating-point error.
    EXPECT_NEAR(FlipFace::horizontalScale(60), 0.5, 1e-9);
}

TEST(HoverCircleButtonStyleRule, circleOpacityAndHitShape) {
    EXPECT_EQ(HoverCircleButtonStyle::circleOpacity(false, false), 0);
    EXPECT_EQ(HoverCircleButtonStyle::circleOpacity(false, true), 0.08);
    // The first flag outweighs the second: once it is set, the opacity is 0.16 either way.
    EXPECT_EQ(HoverCircleButtonStyle::circleOpacity(true, true), 0.16);
    EXPECT_EQ(HoverCircleButtonStyle::circleOpacity(true, false), 0.16);
    // A side of 22 gives a circle of radius 11 around (11, 11). The point (11, 0.5) is 10.5 away
    // and hits, while (1, 1) is about 14.1 away and misses although it lies in the square.
    EXPECT_TRUE(HoverCircleButtonStyle::hits(QPointF(11, 11), 22));
    EXPECT_TRUE(HoverCircleButtonStyle::hits(QPointF(11, 0.5), 22));
    EXPECT_FALSE(HoverCircleButtonStyle::hits(QPointF(1, 1), 22))
        << "a corner of the square is not the circle";
    EXPECT_FALSE(HoverCircleButtonStyle::hits(QPointF(21.5, 21.5), 22));
}

TEST(PillTabsRule, selectedFillByScheme) {
    EXPECT_EQ(PillTabs::selectedFill(false), QColor(Qt::white));
    EXPECT_NEAR(PillTabs::selectedFill(true).alphaF(), 0.2, 1e-6);
}

// MARK: - Gestures and tooltips

TEST(VersionTaps, fiveTapsWithinThreeSeconds) {
    const QDateTime t0(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
    const auto at = [&](qint64 ms) { return t0.addMSecs(ms); };
    {
        // The first and fifth taps are 2900 ms apart, inside the window. Only the last result is
        // kept, since the fifth tap is the one that completes the gesture.
        VersionTaps taps;
        const qint64 times[] = {0, 700, 1400, 2100, 2900};
        bool done = false;
        for (qint64 ms : times)
            done = taps.tap(at(ms));
        EXPECT_TRUE(done);
        EXPECT_TRUE(taps.taps().isEmpty()) << "the count starts again";
    }
    {
        // Spread over 3.1 s: no toggle; a sixth tap within 3 s of the second completes it.
        VersionTaps taps;
        // At 3100 the tap at 0 has expired and four are left. At 3400 the tap at 500 is 2900 ms
        // old and still counts, which makes five.
        const qint64 times[] = {0, 500, 1200, 2000, 3100};
        for (qint64 ms : times)
            EXPECT_FALSE(taps.tap(at(ms))) << ms;
        EXPECT_TRUE(taps.tap(at(3400)));
    }
    {
        // Exactly three seconds apart no longer count together.
        VersionTaps taps;
        for (qint64 ms : {0, 1, 2, 3})
            taps.tap(at(ms));
        // The tap at 0 is exactly 3000 ms old and drops out, leaving those at 1, 2, 3 and 3000.
        EXPECT_FALSE(taps.tap(at(3000)));
        EXPECT_EQ(taps.taps().size(), 4);
    }
    {
        // Ten quick taps toggle twice.
        VersionTaps taps;
        int toggles = 0;
        // The fifth and tenth taps toggle because each toggle empties the list. Without that,
        // every tap from the fifth on would toggle, six in all.
        for (int i = 0; i < 10; ++i)
            toggles += taps.tap(at(i * 100)) ? 1 : 0;
        EXPECT_EQ(toggles, 2);
    }
}

TEST(MainTabRule, previewTooltipNamesTheStoredDays) {
    // The number passed in must show up in the quoted setting name, so the tooltip agrees with the
    // stored days.
    EXPECT_EQ(MainTabView::previewToolTip(14),
              QStringLiteral(
                  "Lists every file that “delete after 14 days” would remove from the sources, using the "
                  "settings above. Nothing is copied or deleted."));
}

} // namespace
