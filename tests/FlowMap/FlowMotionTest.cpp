// The timing of the map's motion in one frame: trips, the resting marker and link colours.
#include "App/FlowMap/FlowMotion.h"

#include "FlowMapFixture.h"

#include <gtest/gtest.h>

namespace {

// A scene of `count` stations where station `index` has the clock.
FlowScene sceneWith(int count, int index, std::optional<FlowScene::LiveClock> clock,
                    TransferFlowMap::Style style = TransferFlowMap::Style::arrows) {
    FlowScene scene;
    scene.style = style;
    for (int i = 0; i < count; ++i)
        scene.stations << station(QStringLiteral("s%1").arg(i));
    // The key must match the id built above. Without a clock the live map stays empty, which
    // stands for a scene at rest.
    if (clock)
        scene.live.insert(QStringLiteral("s%1").arg(index), *clock);
    return scene;
}

// The size check must be fatal, or the loop could index past the shorter list. It returns from
// this helper alone, so the caller's remaining cases still run.
void expectAges(const QList<double> &actual, const QList<double> &expected, const char *what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " #" << i;
}

} // namespace

// The expected ages follow from a departure every 1.9 s, shifted by 0.2 s per index and wrapping
// after four stations. At 2.0 s index 0 has trips aged 2.0 and 0.1; at 1.0 s index 3, which leaves
// at 0.6 s, has one aged 0.4.
TEST(FlowMotion, TripAges) {
    using Clock = FlowScene::LiveClock;
    struct Case {
        const char *what;
        // Serves both as the station asked about and as the one holding the clock.
        int index;
        std::optional<Clock> clock;
        QList<double> ages;
    };
    // The clock's second value is when the run ended, on the same scale as the first. With an end
    // at 2.0 the trip from 1.9 s still finishes, but none leaves at 3.8 s. The third value forces
    // one trip even if the run ended before the stagger was over.
    const QList<Case> cases{
        {"no clock", 0, std::nullopt, {}},
        {"first trip", 0, Clock{0.5, std::nullopt, false}, {0.5}},
        {"two in flight", 0, Clock{2.0, std::nullopt, false}, {2.0, 0.1}},
        {"later pair", 0, Clock{4.0, std::nullopt, false}, {2.1, 0.2}},
        {"trip that left before the end completes", 0, Clock{4.0, 2.0, false}, {2.1}},
        {"none after the run", 0, Clock{6.0, 2.0, false}, {}},
        {"staggered, not yet", 3, Clock{0.5, std::nullopt, false}, {}},
        {"staggered", 3, Clock{1.0, std::nullopt, false}, {0.4}},
        {"index 4 leaves with index 0", 4, Clock{0.5, std::nullopt, false}, {0.5}},
        {"ended before the first trip left", 1, Clock{1.0, 0.1, false}, {}},
        {"ended before it left, one file moved", 1, Clock{1.0, 0.1, true}, {0.8}},
        {"run of no length with a file", 0, Clock{0.7, 0.0, true}, {0.7}},
    };
    for (const Case &c : cases)
        expectAges(FlowMotion::tripAges(sceneWith(6, c.index, c.clock), c.index), c.ages, c.what);
}

TEST(FlowMotion, RestMarkerStrength) {
    using Clock = FlowScene::LiveClock;
    using Style = TransferFlowMap::Style;
    struct Case {
        const char *what;
        // The station asked about, and the one that has the clock.
        int index;
        // Differs from the index in one row, which shows that a live neighbour leaves a resting
        // station's marker at full strength.
        int clockIndex;
        std::optional<Clock> clock;
        Style style;
        double strength;
    };
    // Index 2 leaves at 0.4 s, so at 0.3 s its marker is still full. The files style reaches half
    // strength 0.28 s later than arrows, at 1.605 s instead of 1.325 s.
    const QList<Case> cases{
        {"nothing live", 0, 0, std::nullopt, Style::arrows, 1},
        {"another station live", 1, 0, Clock{0.1, std::nullopt, false}, Style::arrows, 1},
        {"before its stagger", 2, 2, Clock{0.3, std::nullopt, false}, Style::arrows, 1},
        {"run starts", 0, 0, Clock{0, std::nullopt, false}, Style::arrows, 1},
        {"fading out", 0, 0, Clock{0.15, std::nullopt, false}, Style::arrows, 0.25},
        {"gone", 0, 0, Clock{0.3, std::nullopt, false}, Style::arrows, 0},
        {"ended before a trip, nothing moved", 1, 1, Clock{0.5, 0.1, false}, Style::arrows, 1},
        {"coming back starts", 0, 0, Clock{1.05, 1.0, false}, Style::arrows, 0},
        {"halfway back", 0, 0, Clock{1.325, 1.0, false}, Style::arrows, 0.5},
        {"back", 0, 0, Clock{1.6, 1.0, false}, Style::arrows, 1},
        {"three glyphs take longer", 0, 0, Clock{1.605, 1.0, false}, Style::files, 0.5},
        {"after two trips", 0, 0, Clock{3.225, 2.0, false}, Style::arrows, 0.5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(FlowMotion::restMarkerStrength(sceneWith(4, c.clockIndex, c.clock, c.style), c.index),
                    c.strength, 1e-9)
            << c.what;
}

// Fading in is quicker than fading out: half strength comes 0.075 after the start but 0.125 before
// the end. The arrival values fit a half sine from 1.2 to 1.4, so 1.25 is a quarter of the way and
// gives sin(π/4).
TEST(FlowMotion, FadesPulsesAndLinkTones) {
    EXPECT_DOUBLE_EQ(FlowMotion::glyphFade(0), 0);
    EXPECT_DOUBLE_EQ(FlowMotion::glyphFade(0.075), 0.5);
    EXPECT_DOUBLE_EQ(FlowMotion::glyphFade(0.5), 1);
    EXPECT_DOUBLE_EQ(FlowMotion::glyphFade(0.875), 0.5);
    EXPECT_DOUBLE_EQ(FlowMotion::glyphFade(1), 0);
    EXPECT_DOUBLE_EQ(FlowMotion::arrivalContribution(1.1), 0);
    EXPECT_DOUBLE_EQ(FlowMotion::arrivalContribution(1.3), 1);
    EXPECT_DOUBLE_EQ(FlowMotion::arrivalContribution(1.45), 0);
    EXPECT_NEAR(FlowMotion::arrivalContribution(1.25), std::sin(M_PI / 4), 1e-9);

    using Tone = FlowMotion::LinkTone;
    using S = FlowStation::Status;
    struct Case {
        S status;
        Tone idle;
        Tone live;
    };
    // Going live keeps the colour and lowers the opacity, except for off, which stays at 0.2 in
    // both states.
    const QList<Case> cases{
        {S::problem, {Tone::Color::red, 0.55}, {Tone::Color::red, 0.35}},
        {S::late, {Tone::Color::red, 0.55}, {Tone::Color::red, 0.35}},
        {S::warning, {Tone::Color::orange, 0.55}, {Tone::Color::orange, 0.35}},
        {S::off, {Tone::Color::secondary, 0.2}, {Tone::Color::secondary, 0.2}},
        {S::ok, {Tone::Color::secondary, 0.5}, {Tone::Color::secondary, 0.18}},
        {S::checking, {Tone::Color::secondary, 0.5}, {Tone::Color::secondary, 0.18}},
        {S::unknown, {Tone::Color::secondary, 0.5}, {Tone::Color::secondary, 0.18}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FlowMotion::linkTone(c.status, false), c.idle) << FlowStation::word(c.status).toStdString();
        EXPECT_EQ(FlowMotion::linkTone(c.status, true), c.live) << FlowStation::word(c.status).toStdString();
    }
    EXPECT_TRUE(FlowMotion::hasRestMarker(S::ok, TransferFlowMap::Style::dots));
    EXPECT_TRUE(FlowMotion::hasRestMarker(S::warning, TransferFlowMap::Style::dots));
    EXPECT_FALSE(FlowMotion::hasRestMarker(S::ok, TransferFlowMap::Style::pulley));
    // These stay without a marker even in a style that draws one for other statuses.
    for (const S status : {S::problem, S::late, S::off})
        EXPECT_FALSE(FlowMotion::hasRestMarker(status, TransferFlowMap::Style::arrows));
}
