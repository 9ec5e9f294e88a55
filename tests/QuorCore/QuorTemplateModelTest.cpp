/*
 * Checks the plain value types behind a template: reading gravity names, equality of attribute
 * records, the empty stamp context and the z-index of a layer. No files or parser are involved.
 */
#include "QuorCore/QuorTemplate.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(QuorTemplateModel, GravityFromXmlValue) {
    // Case is ignored but blanks are not trimmed, so " resizeaspect" is unknown. Unknown, empty
    // and absent values become fill.
    const struct {
        std::optional<QString> text;
        QuorGravity gravity;
    } cases[] = {
        {QStringLiteral("ResizeAspectFill"), QuorGravity::resizeAspectFill},
        {QStringLiteral("resizeaspect"), QuorGravity::resizeAspect},
        {QStringLiteral(" resizeaspect"), QuorGravity::fill},
        {QStringLiteral("fill"), QuorGravity::fill},
        {QString(), QuorGravity::fill},
        {std::nullopt, QuorGravity::fill},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quorGravityFromXmlValue(c.text), c.gravity)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(QuorTemplateModel, AttributeRecordsCompareEveryField) {
    const QuorShadowAttrs shadow{true, 2, QuorColor::srgb(1, 0, 0, 1), QSizeF(1, 2)};
    QuorShadowAttrs other = shadow;
    other.color = QuorColor::srgb(1, 0, 0, 1); // separately made, same components
    EXPECT_EQ(shadow, other);
    // Numbers are compared exactly, without tolerance, so a difference in the seventh decimal
    // counts.
    other.blur = 2.0000001;
    EXPECT_FALSE(shadow == other);
    other = shadow;
    other.offset = QSizeF(1, 2.0000001);
    EXPECT_FALSE(shadow == other);

    QuorShadowAttrs nan = shadow;
    nan.blur = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, and that carries through to the whole record.
    EXPECT_FALSE(nan == nan);

    // The components agree and only the colour space differs, which is enough to make the colours
    // unequal.
    EXPECT_FALSE(QuorColor::srgb(0.5, 0.5, 0.5, 1) == QuorColor(QStringLiteral("gray"), {0.5, 0.5, 0.5, 1}));
    EXPECT_FALSE((QuorBorderAttrs{true, false, QuorColor::black(), 1} ==
                  QuorBorderAttrs{true, true, QuorColor::black(), 1}));
    EXPECT_FALSE(
        (QuorBackgroundAttrs{true, QuorColor::white()} == QuorBackgroundAttrs{true, QuorColor::black()}));
    EXPECT_EQ((QuorBackgroundAttrs{false, QuorColor::white()}),
              (QuorBackgroundAttrs{false, QuorColor::white()}));
}

TEST(QuorTemplateModel, EmptyStampContextKeepsItsMoment) {
    const QDateTime first = QuorStampContext::empty().now;
    EXPECT_TRUE(first.isValid());
    // A second call must return the first moment, not the current time.
    EXPECT_EQ(QuorStampContext::empty().now, first);
    EXPECT_FALSE(QuorStampContext::empty().filename);
    EXPECT_FALSE(QuorStampContext::empty().groupCode);
}

TEST(QuorTemplateModel, LayerZindexComesFromItsPayload) {
    EXPECT_EQ((QuorLayer{QuorNodeLayer{QRectF(), 7, {}, {}}}).zindex(), 7);
    // A second payload type with a negative value shows that the layer reads whichever payload it
    // holds.
    QuorStampLayer stamp;
    stamp.zindex = -3;
    EXPECT_EQ(QuorLayer{stamp}.zindex(), -3);
}
