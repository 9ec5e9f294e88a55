/*
 * Tests a status light from the inside out: the hold that keeps busy visible for a minimum time,
 * the pure rules for timing, colour and geometry, the style values, and then the widget that
 * combines them. The hold is driven by hand, with no timer, by feeding it state changes and the
 * ends of numbered holds. The widget tests use either a hold too long to end or one that lasts no
 * time, so they do not depend on real delays.
 */
#include "KitGrab.h"

#include "QuorUIKit/StatusLight.h"
#include "QuorUIKit/StatusLightRules.h"
#include "QuorUIKit/StatusLightStyle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using State = StatusLightState;

// Runs scripted sequences against StatusLightHold and checks the displayed state and the running
// hold after every step. A hold that has been replaced or cancelled may still report its end, and
// that late report must change nothing.
TEST(StatusLightHold, MinimumBusyDisplay) {
    // The fields are filled by position, so steps that do not use state or hold still have to give
    // a placeholder: {} for the state, 0 for the hold. The last two fields are the expectations
    // once the step has run.
    struct Step {
        enum Kind { change, end, disappear } kind;
        State state = State::ready; // for change
        int hold = 0;               // for end: which started hold (1-based) ends
        State shown;
        bool holding;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // In the restart case, busy starts hold 1, ready is kept back, and the second busy starts hold
    // 2. The end of hold 1 then leaves busy showing; ready appears when hold 2 ends.
    const Case cases[] = {
        {"busy then ready waits for the hold",
         {{Step::change, State::busy, 0, State::busy, true},
          {Step::change, State::ready, 0, State::busy, true},
          {Step::end, {}, 1, State::ready, false}}},
        {"busy, ready, busy again: the hold restarts",
         {{Step::change, State::busy, 0, State::busy, true},
          {Step::change, State::ready, 0, State::busy, true},
          {Step::change, State::busy, 0, State::busy, true},
          {Step::end, {}, 1, State::busy, true},
          {Step::change, State::ready, 0, State::busy, true},
          {Step::end, {}, 2, State::ready, false}}},
        {"problem cuts a hold short and its end changes nothing",
         {{Step::change, State::busy, 0, State::busy, true},
          {Step::change, State::problem, 0, State::problem, false},
          {Step::end, {}, 1, State::problem, false}}},
        {"problem then ready: ready at once",
         {{Step::change, State::problem, 0, State::problem, false},
          {Step::change, State::ready, 0, State::ready, false}}},
        {"still busy when the hold ends stays busy",
         {{Step::change, State::busy, 0, State::busy, true}, {Step::end, {}, 1, State::busy, false}}},
        {"disappearing drops the hold; showing again applies the owner's state",
         {{Step::change, State::busy, 0, State::busy, true},
          {Step::disappear, {}, 0, State::busy, false},
          {Step::end, {}, 1, State::busy, false},
          {Step::change, State::ready, 0, State::ready, false}}},
    };
    // Each case gets a new hold object and an empty list of started holds, so numbering begins at
    // 1 again.
    for (const Case &c : cases) {
        StatusLightHold hold;
        std::vector<quint64> started;
        int index = 0;
        for (const Step &step : c.steps) {
            ++index;
            switch (step.kind) {
            case Step::change:
                // A true result means a new hold began. Its number is read from busyHold()
                // straight away, since a later change may replace or clear it, and it is kept so
                // that an outdated end can be replayed.
                if (hold.stateChanged(step.state))
                    started.push_back(*hold.busyHold());
                break;
            case Step::end:
                // Stops the test if fewer holds began than the script expects; the next line would
                // otherwise index past the end of the list.
                ASSERT_LE(size_t(step.hold), started.size()) << c.name;
                hold.holdEnded(started[size_t(step.hold - 1)]);
                break;
            case Step::disappear:
                hold.disappeared();
                break;
            }
            EXPECT_EQ(hold.shown(), step.shown) << c.name << ", step " << index;
            EXPECT_EQ(hold.busyHold().has_value(), step.holding) << c.name << ", step " << index;
        }
    }
}

// Converting a double that does not fit into an integer type is undefined in C++, so bad values
// must be sorted out before the conversion. NaN, both infinities and negatives give 0, whereas
// 1e300 is finite and is capped at the largest int. 0.0004 s is 0.4 ms and comes out as 0.
TEST(StatusLightRules, HoldDurationNeverConvertsABadNumber) {
    using std::chrono::milliseconds;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        milliseconds expected;
    } cases[] = {
        {0.6, milliseconds(600)},
        {0, milliseconds(0)},
        {-1, milliseconds(0)},
        {std::nan(""), milliseconds(0)},
        {inf, milliseconds(0)},
        {-inf, milliseconds(0)},
        {1e300, milliseconds(std::numeric_limits<int>::max())},
        {0.0004, milliseconds(0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusLightRules::holdDuration(c.seconds), c.expected) << c.seconds;
}

TEST(StatusLightRules, ThrobRingAndBadge) {
    // One throb lasts 1.25 s. At 2.5 s two periods are complete, so the light is at its smallest
    // and dimmest; at 0.625 s it is halfway through and at its peak.
    const auto rest = StatusLightRules::throb(2.5, true);
    EXPECT_NEAR(rest.scale, 0.93, 1e-9) << "smallest at every whole period";
    EXPECT_NEAR(rest.opacity, 0.62, 1e-9);
    const auto peak = StatusLightRules::throb(1.25 / 2, true);
    EXPECT_NEAR(peak.scale, 1.06, 1e-9);
    EXPECT_NEAR(peak.opacity, 1.0, 1e-9);
    // An inactive throb and a time that is not a number both give the default Throb, so drawing
    // needs no special case.
    EXPECT_EQ(StatusLightRules::throb(0.3, false), StatusLightRules::Throb{});
    EXPECT_EQ(StatusLightRules::throb(std::nan(""), true), StatusLightRules::Throb{});

    // The ring turns once in 1.1 s. 0.55 s is half a turn, or 180 degrees; 1.375 s is one full
    // turn and a quarter, which wraps round to 90.
    EXPECT_NEAR(StatusLightRules::ringAngle(0.55, false), 180, 1e-9);
    EXPECT_NEAR(StatusLightRules::ringAngle(1.1 + 0.275, false), 90, 1e-9);
    EXPECT_EQ(StatusLightRules::ringAngle(0.55, true), -90) << "a still ring starts at 12 o'clock";

    const StatusLightStyle standard = StatusLightStyle::standard();
    // The pulse needs three things together: the problem state, a style that allows the throb, and
    // motion that is not reduced.
    EXPECT_TRUE(StatusLightRules::pulseActive(State::problem, standard, false));
    EXPECT_FALSE(StatusLightRules::pulseActive(State::problem, standard, true));
    EXPECT_FALSE(StatusLightRules::pulseActive(State::problem, StatusLightStyle::still(), false));
    EXPECT_FALSE(StatusLightRules::pulseActive(State::busy, standard, false));
    EXPECT_TRUE(StatusLightRules::ringShown(State::busy, standard));
    EXPECT_FALSE(StatusLightRules::ringShown(State::busy, StatusLightStyle::still()));

    // Zero and negative counts show no badge. 99 is the last number written out; from 100 up to
    // the largest 64-bit value the text stays "99+", which also bounds the badge's width.
    const struct {
        std::optional<qint64> badge;
        std::optional<QString> text;
    } badges[] = {{std::nullopt, std::nullopt},
                  {0, std::nullopt},
                  {-5, std::nullopt},
                  {1, QStringLiteral("1")},
                  {99, QStringLiteral("99")},
                  {100, QStringLiteral("99+")},
                  {std::numeric_limits<qint64>::max(), QStringLiteral("99+")}};
    for (const auto &b : badges)
        EXPECT_EQ(StatusLightRules::badgeText(b.badge), b.text);
}

TEST(StatusLightRules, ColoursAndGeometry) {
    const StatusLightStyle style = StatusLightStyle::standard();
    const QColor tint(Qt::cyan);
    // A tint replaces the colour of the ready state alone, so busy and problem stay recognisable
    // whatever tint the owner picks.
    EXPECT_EQ(StatusLightRules::currentColor(State::ready, style, tint), tint);
    EXPECT_EQ(StatusLightRules::currentColor(State::busy, style, tint), QColor(Qt::yellow))
        << "tint is ready-only";
    EXPECT_EQ(StatusLightRules::currentColor(State::problem, style, std::nullopt), QColor(Qt::red));
    EXPECT_EQ(StatusLightRules::currentColor(State::ready, style, std::nullopt), QColor(Qt::white));

    // The lens is centred: (70 - 38) / 2 = 16. The ring lies 4 outside it on all sides, so it
    // starts at 12 and is 38 + 8 = 46 wide.
    const QRectF lens = StatusLightRules::lensRect(QSizeF(70, 70), 38);
    EXPECT_EQ(lens, QRectF(16, 16, 38, 38));
    EXPECT_EQ(StatusLightRules::ringRect(lens), QRectF(12, 12, 46, 46));
    // The badge reaches 7 past the lens at the top and the right: its right edge is 54 + 7 = 61
    // and its top 16 - 7 = 9. Text 4 wide gets a width of 18, equal to the height; text 20 wide
    // gets 30.
    EXPECT_EQ(StatusLightRules::badgeRect(lens, 4, 13), QRectF(16 + 38 + 7 - 18, 9, 18, 18));
    EXPECT_EQ(StatusLightRules::badgeRect(lens, 20, 13).width(), 30);
    // Unusable diameters fall back to 38, but one that is merely too large is capped at 4096.
    EXPECT_EQ(StatusLightRules::sanitizedDiameter(std::nan("")), 38);
    EXPECT_EQ(StatusLightRules::sanitizedDiameter(-3), 38);
    EXPECT_EQ(StatusLightRules::sanitizedDiameter(1e12), 4096);
}

TEST(StatusLightStyle, ReadyMadeStylesAndEquality) {
    const StatusLightStyle standard = StatusLightStyle::standard();
    EXPECT_EQ(standard.fill, QColor::fromRgbF(0, 0, 0, 0.45f));
    EXPECT_DOUBLE_EQ(standard.minimumBusyDisplay, 0.6);
    EXPECT_TRUE(standard.busyRing && standard.problemThrob && standard.colorFade && standard.shadow);
    EXPECT_EQ(StatusLightStyle::still(), standard.withoutMotion());
    EXPECT_EQ(StatusLightStyle::neon().readyColor, QColor::fromRgbF(57 / 255.0f, 1.0f, 20 / 255.0f, 1.0f));
    EXPECT_EQ(StatusLightStyle::neon().busyColor, standard.busyColor);

    // A difference in this one field must make two styles unequal. withoutMotion() then has to
    // keep the changed time, the shadow and the colours, and switch off just the ring, the throb
    // and the fade.
    StatusLightStyle slow = standard;
    slow.minimumBusyDisplay = 0.61;
    EXPECT_NE(slow, standard);
    const StatusLightStyle still = slow.withoutMotion();
    EXPECT_DOUBLE_EQ(still.minimumBusyDisplay, 0.61);
    EXPECT_TRUE(still.shadow);
    EXPECT_FALSE(still.busyRing || still.problemThrob || still.colorFade);
    EXPECT_EQ(still.readyColor, slow.readyColor);
}

TEST(StatusLight, WidgetAppliesStateBadgeAndInheritedStyle) {
    QWidget parent;
    auto *layout = new QHBoxLayout(&parent);
    StatusLightStyle style = StatusLightStyle::neon();
    style.minimumBusyDisplay = 3600; // no hold ends during the test
    // The style is set on the parent before the lights exist. They are built without a parent and
    // join it through addWidget, so they have to find the style after that.
    setStatusLightStyle(&parent, style);
    auto *busy = new StatusLight(QStringLiteral("arrow.clockwise"), State::busy, 38, std::nullopt, 7);
    auto *ready = new StatusLight(QStringLiteral("checkmark"), State::ready, 38, std::nullopt, 250);
    auto *problem = new StatusLight(QStringLiteral("exclamationmark.triangle.fill"), State::problem);
    layout->addWidget(busy);
    layout->addWidget(ready);
    layout->addWidget(problem);
    parent.show();

    // A lens of 38 plus 16 on both sides makes 70, the same size that the geometry test centres
    // the lens in.
    EXPECT_EQ(busy->sizeHint(), QSize(70, 70)) << "the lens and room for ring, shadow and badge";
    EXPECT_EQ(busy->shown(), State::busy) << "a light created busy draws busy at once";
    EXPECT_TRUE(busy->ringShown());
    EXPECT_TRUE(busy->animating());
    EXPECT_EQ(busy->badgeText(), QStringLiteral("7"));
    EXPECT_EQ(ready->badgeText(), QStringLiteral("99+"));
    EXPECT_EQ(ready->currentColor(), style.readyColor) << "the style comes from the parent";
    EXPECT_TRUE(problem->animating()) << "the problem pulse runs";

    busy->setState(State::ready);
    EXPECT_EQ(busy->shown(), State::busy) << "held for the minimum time";

    // Hidden during the hold and shown again: the owner's state now, not the stale busy.
    busy->hide();
    EXPECT_FALSE(busy->animating());
    busy->show();
    EXPECT_EQ(busy->shown(), State::ready);

    problem->setReduceMotion(true);
    EXPECT_FALSE(problem->animating()) << "no pulse when motion is reduced";
    KitGrab::save(parent, "status-lights");
}

TEST(StatusLight, ANonFiniteHoldDoesNotFail) {
    StatusLight light(QStringLiteral("checkmark"), State::busy);
    StatusLightStyle style = StatusLightStyle::standard();
    // By the duration rule above, NaN becomes a hold of 0 ms, so busy still shows first and ready
    // follows once events are processed.
    style.minimumBusyDisplay = std::nan("");
    light.setStatusLightStyle(style);
    light.show();
    EXPECT_EQ(light.shown(), State::busy);
    // The loop below is limited to 50 passes, so a hold that does not end makes the test fail
    // instead of hang.
    light.setState(State::ready);
    // A zero hold ends at the next turn of the event loop.
    for (int i = 0; i < 50 && light.shown() != State::ready; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(light.shown(), State::ready);
}
