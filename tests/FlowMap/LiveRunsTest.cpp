// Live runs of the map: when runs start and end, the grace period that lets glyphs finish their
// trip, the check and failure tokens, Reduce Motion, and when the map wants frames at all.
#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/TransferFlowMap.h"

#include "FlowMapFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The station is taken by value, so the token lands on a copy and the helper can wrap a
// station(...) call in place. The busy flag stays as passed, which lets a test pair a token with
// an idle or a busy station.
FlowStation withCheck(FlowStation s, const QUuid &token) {
    s.checkedRun = token;
    return s;
}
FlowStation withFailure(FlowStation s, const QUuid &token) {
    s.failedRun = token;
    return s;
}

// Gives each test a fresh rig, one map and a time origin. The tests feed new station lists through
// setInputs, move time with rig.advance and compare live() with exact times, so they hold only
// while nothing else moves the clock.
class LiveRuns : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: rig has to stay first, because both
    // map and t0 are made from it. On destruction the map goes before the rig it was made by.
    MapRig rig;
    std::unique_ptr<TransferFlowMap> map = rig.make();
    QDateTime t0 = rig.clock->now();

    // The inputs go in before appear(), so their busy flags and tokens form the state the map
    // finds on coming on screen. A busy station then gets a run at once, while a token is only
    // noted as seen.
    void show(const QList<FlowStation> &stations) {
        map->setInputs({}, stations);
        map->appear();
    }
    QDateTime at(int ms) const { return t0.addMSecs(ms); }
};

} // namespace

TEST_F(LiveRuns, BusyWhenShownStartsARunThenEndsAndExpires) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true), station(QStringLiteral("b"))});
    ASSERT_EQ(map->live().keys(), QList<QString>{QStringLiteral("a")});
    // The three values are the start, the end and the check mark. The end stays empty for as long
    // as the station is busy.
    EXPECT_EQ(map->live()[QStringLiteral("a")], (TransferFlowMap::LiveRun{t0, std::nullopt, false}));
    EXPECT_TRUE(map->isAnimating());

    rig.advance(3000);
    // Going idle stamps the run with an end but keeps it in live(). The grace period of 2500 ms
    // counts from that end, so this run falls due at 3000 + 2500 = 5500 ms.
    map->setInputs({}, {station(QStringLiteral("a")), station(QStringLiteral("b"))});
    EXPECT_EQ(map->live()[QStringLiteral("a")].end, at(3000));
    EXPECT_TRUE(map->isAnimating());
    // Checks both sides of the limit: at 5499 ms the run is still there, and at exactly 5500 ms it
    // is gone. Animation stops with it, since no other run is left.
    rig.advance(2499);
    EXPECT_TRUE(map->live().contains(QStringLiteral("a")));
    rig.advance(1);
    EXPECT_TRUE(map->live().isEmpty());
    EXPECT_FALSE(map->isAnimating());
}

TEST_F(LiveRuns, BusyAgainDuringGraceStartsAFreshRun) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    rig.advance(500);
    map->setInputs({}, {station(QStringLiteral("a"))});
    rig.advance(1000);
    // The old run ended at 500 ms and is still in its grace here. Busy again replaces it with a
    // run that starts at 1500 ms, has no end and carries over nothing from the old one.
    map->setInputs({}, {station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    EXPECT_EQ(map->live()[QStringLiteral("a")], (TransferFlowMap::LiveRun{at(1500), std::nullopt, false}));
    // The old run's grace ends at 3 s; the new run is going and stays.
    rig.advance(5000);
    // The clock is at 6500 ms, well past the old due time. A grace timer that removed by station
    // id alone, without looking at the end of the run now stored, would fail here.
    EXPECT_TRUE(map->live().contains(QStringLiteral("a")));
}

TEST_F(LiveRuns, GraceTimerTakesRunsThatFallDueTogetherInOneStep) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true),
          station(QStringLiteral("b"), FlowStation::Way::collected, true),
          station(QStringLiteral("c"), FlowStation::Way::collected, true)});
    // No time has passed since show(), so the end of a is t0 and it falls due at 2500 ms. The
    // others end 1000 ms later and fall due at 3500 ms.
    map->setInputs({}, {station(QStringLiteral("a")),
                        station(QStringLiteral("b"), FlowStation::Way::collected, true),
                        station(QStringLiteral("c"), FlowStation::Way::collected, true)});
    rig.advance(1000);
    map->setInputs(
        {}, {station(QStringLiteral("a")), station(QStringLiteral("b")), station(QStringLiteral("c"))});

    // The spy is made after the last setInputs, so it counts only the changes that come from
    // expiring runs.
    QSignalSpy changes(map.get(), &TransferFlowMap::liveChanged);
    // The clock goes from 1000 to 2499 ms, one short of the time when a is due. The next
    // millisecond removes a alone, with one signal.
    rig.advance(1499);
    EXPECT_EQ(map->live().size(), 3);
    rig.advance(1);
    EXPECT_EQ(map->live().size(), 2);
    EXPECT_FALSE(map->live().contains(QStringLiteral("a")));
    EXPECT_EQ(changes.count(), 1);
    // The same edge for the second due time: 3499 ms keeps both runs, 3500 ms drops them. One
    // signal for the pair brings the count to 2; a signal for each run would make it 3.
    rig.advance(999);
    EXPECT_EQ(map->live().size(), 2);
    rig.advance(1);
    EXPECT_TRUE(map->live().isEmpty());
    // b and c went together.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(LiveRuns, CheckTokens) {
    const QUuid early = QUuid::createUuid();
    show({withCheck(station(QStringLiteral("a")), early), station(QStringLiteral("b"))});
    // A token present when the map came on screen is never animated.
    EXPECT_TRUE(map->live().isEmpty());
    // Repeating the token in later inputs must not play it either: the map compares it with the
    // one it noted on appearing.
    map->setInputs({}, {withCheck(station(QStringLiteral("a")), early), station(QStringLiteral("b"))});
    EXPECT_TRUE(map->live().isEmpty());

    // A new token on an idle station: a run of no length with its one trip, gone 2.5 s later.
    rig.advance(100);
    const QUuid fresh = QUuid::createUuid();
    map->setInputs({}, {withCheck(station(QStringLiteral("a")), fresh), station(QStringLiteral("b"))});
    // Start and end are equal because the station was never busy. With its end at 100 ms the run
    // is due at 2600 ms, which the next advance reaches exactly.
    EXPECT_EQ(map->live()[QStringLiteral("a")], (TransferFlowMap::LiveRun{at(100), at(100), true}));
    rig.advance(2500);
    EXPECT_TRUE(map->live().isEmpty());

    // The same token seen again: nothing.
    map->setInputs({}, {withCheck(station(QStringLiteral("a")), fresh),
                        station(QStringLiteral("b"), FlowStation::Way::collected, true)});
    // The clock stands at 2600 ms (100 + 2500). The call before this one started the run of b;
    // this repeat must neither restart it nor bring back a run for a.
    map->setInputs({}, {withCheck(station(QStringLiteral("a")), fresh),
                        station(QStringLiteral("b"), FlowStation::Way::collected, true)});
    EXPECT_FALSE(map->live().contains(QStringLiteral("a")));

    // A token while the run goes on only marks it.
    const QUuid during = QUuid::createUuid();
    map->setInputs({}, {station(QStringLiteral("a")),
                        withCheck(station(QStringLiteral("b"), FlowStation::Way::collected, true), during)});
    // The start is still 2600 ms and the end still empty, so the token changed nothing but the
    // mark. Contrast the idle station above, where a token made a run of its own.
    EXPECT_EQ(map->live()[QStringLiteral("b")], (TransferFlowMap::LiveRun{at(2600), std::nullopt, true}));
}

TEST_F(LiveRuns, FailureTokensRemoveRunsAtOnce) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true),
          station(QStringLiteral("b"), FlowStation::Way::collected, true)});
    map->setInputs(
        {}, {station(QStringLiteral("a"), FlowStation::Way::collected, true), station(QStringLiteral("b"))});
    // Proves the setup before the failures arrive: a is running, and b has ended but is still in
    // its grace, so both are in live().
    ASSERT_EQ(map->live().size(), 2);
    // Running and ended runs alike vanish.
    map->setInputs({}, {withFailure(station(QStringLiteral("a"), FlowStation::Way::collected, true),
                                    QUuid::createUuid()),
                        withFailure(station(QStringLiteral("b")), QUuid::createUuid())});
    // A failure gives no grace period. Station a is still busy in the same inputs, and even that
    // neither keeps its run nor starts a new one.
    EXPECT_TRUE(map->live().isEmpty());
}

TEST_F(LiveRuns, ReduceMotionRecordsTokensButMakesNoRuns) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    ASSERT_FALSE(map->live()[QStringLiteral("a")].end);
    // There is no setInputs call after this, so the map has to react to the change of the setting
    // itself. The clock has not moved, which is why the end equals t0.
    rig.motion->set(true);
    // Switching it on ends the running run; it then expires as usual.
    EXPECT_EQ(map->live()[QStringLiteral("a")].end, t0);
    // Station a is still busy in the inputs. Under Reduce Motion the map reports no busy stations,
    // so nothing can pulse.
    EXPECT_TRUE(map->busyIDs().isEmpty());
    EXPECT_FALSE(map->isPulsing());
    // The timeline still ticks while the run is live, but the scene carries no clocks and no pulse.
    EXPECT_TRUE(map->isAnimating());
    // The pulse is asked for with true and still comes out as 0, so it is Reduce Motion that holds
    // it back and not the argument.
    const FlowScene scene = map->scene(t0.addMSecs(10), true);
    EXPECT_TRUE(scene.live.isEmpty());
    EXPECT_EQ(scene.pulse, 0);

    const QUuid token = QUuid::createUuid();
    map->setInputs({}, {withCheck(station(QStringLiteral("b"), FlowStation::Way::collected, true), token)});
    // The token is noted although no run is made for it. A noted token counts as seen, so the same
    // one coming again starts nothing.
    EXPECT_EQ(map->shownChecks()[QStringLiteral("b")], token);
    EXPECT_FALSE(map->live().contains(QStringLiteral("b")));
    // The clock is still at t0, so this step reaches the due time of the run that Reduce Motion
    // ended. Station b is busy throughout, yet without a run or a pulse it asks for no frames.
    rig.advance(2500);
    EXPECT_TRUE(map->live().isEmpty());
    EXPECT_FALSE(map->isAnimating());
}

TEST_F(LiveRuns, AComingBackMapStartsAfresh) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    // Going off screen clears the runs at once, with no grace, even though the station is still
    // busy.
    map->disappear();
    EXPECT_TRUE(map->live().isEmpty());
    EXPECT_FALSE(map->isAnimating());
    const QUuid token = QUuid::createUuid();
    // These inputs arrive while the map is hidden. They are kept, and appear() later takes its
    // starting state from them, including this token.
    map->setInputs({}, {withCheck(station(QStringLiteral("a")), token)});
    rig.advance(1000);
    map->appear();
    // The token of the moment it came back counts as seen.
    EXPECT_TRUE(map->live().isEmpty());
    EXPECT_EQ(map->shownChecks()[QStringLiteral("a")], token);
}

TEST_F(LiveRuns, AnimatingSignalFollowsPulseAndRuns) {
    show({station(QStringLiteral("a"))});
    EXPECT_FALSE(map->isAnimating());
    // Made after show(), so the spy sees only the changes that follow. Each takeFirst() below
    // empties it again, so both counts of 1 stand for one new signal.
    QSignalSpy spy(map.get(), &TransferFlowMap::animatingChanged);
    map->setInputs({}, {station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.takeFirst().first().toBool());
    map->setInputs({}, {station(QStringLiteral("a"))});
    // The station is idle, but its run is in its grace and keeps the map animating. The state
    // stays true, so no signal may come here; an extra one would break the next count.
    EXPECT_TRUE(map->isAnimating());
    rig.advance(2500);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.takeFirst().first().toBool());
}

TEST_F(LiveRuns, SceneClocksAndPulse) {
    show({station(QStringLiteral("a"), FlowStation::Way::collected, true), station(QStringLiteral("b"))});
    rig.advance(1500);
    map->setInputs(
        {}, {station(QStringLiteral("a")), station(QStringLiteral("b"), FlowStation::Way::collected, true)});
    // The scene is worked out for the time passed in, not for the clock, which still stands at
    // 1500 ms.
    const FlowScene scene = map->scene(at(2000));
    // Clock values are seconds from the start of each run. Run a began at 0 and ended at 1500 ms,
    // so at 2000 ms it has 2.0 elapsed and an end of 1.5; b began at 1500 ms, so it has 0.5 and no
    // end.
    EXPECT_EQ(scene.live[QStringLiteral("a")], (FlowScene::LiveClock{2.0, 1.5, false}));
    EXPECT_EQ(scene.live[QStringLiteral("b")], (FlowScene::LiveClock{0.5, std::nullopt, false}));
    EXPECT_EQ(map->scene(at(1500)).live[QStringLiteral("b")].elapsed, 0);
    // The pulse depends on the absolute time alone and not on when a run began, so busy stations
    // swell and fade in step.
    EXPECT_DOUBLE_EQ(scene.pulse, FlowScene::pulseAt(at(2000)));
    EXPECT_EQ(map->scene(at(2000), false).pulse, 0);

    // The pulse counts its seconds from this moment. At zero seconds sin(0) = 0, and (0 + 1) / 2
    // gives 0.5. UTC keeps the result the same in whatever time zone the test runs.
    const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(FlowScene::pulseAt(ref), 0.5);
    // 4 * 0.393 = 1.572, just past a quarter turn, so the value is close to its peak of 1. The
    // small tolerance allows for rounding when milliseconds become seconds.
    EXPECT_NEAR(FlowScene::pulseAt(ref.addMSecs(393)), (std::sin(4 * 0.393) + 1) / 2, 1e-12);
}

TEST(FlowMapInputs, KeepsEightAndCountsTheRest) {
    MapRig rig;
    auto map = rig.make();
    QList<FlowStation> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << station(QString::number(i));
    map->setInputs({}, twelve);
    EXPECT_EQ(map->stations().size(), 8);
    // The first eight are kept in the order given, so ids 0 to 7 stay and 12 - 8 = 4 are only
    // counted.
    EXPECT_EQ(map->stations().last().id, QStringLiteral("7"));
    EXPECT_EQ(map->moreCount(), 4);
    EXPECT_EQ(TransferFlowMap::overflowText(4), QStringLiteral("+4 more stations not drawn"));
    EXPECT_EQ(TransferFlowMap::overflowText(1), QStringLiteral("+1 more station not drawn"));
    EXPECT_EQ(TransferFlowMap::overflowText(0), QString());
    // Exactly eight leaves nothing over, and nine leaves one: the two sides of the limit. The
    // count is worked out afresh from each list.
    map->setInputs({}, twelve.mid(0, 8));
    EXPECT_EQ(map->moreCount(), 0);
    map->setInputs({}, twelve.mid(0, 9));
    EXPECT_EQ(map->moreCount(), 1);
}

TEST(FlowMapInputs, SampleMapOfPlainWords) {
    const auto inputs =
        TransferFlowMap::sample(QStringLiteral("Archive Mac"), {QStringLiteral("This computer")}, true, true,
                                QStringLiteral("DESTINATION"), QStringLiteral("SOURCE"));
    EXPECT_EQ(inputs.server.name, QStringLiteral("Archive Mac"));
    EXPECT_EQ(inputs.server.status, FlowStation::Status::unknown);
    EXPECT_TRUE(inputs.server.detail.isEmpty());
    EXPECT_EQ(inputs.server.role, QStringLiteral("DESTINATION"));
    ASSERT_EQ(inputs.stations.size(), 1);
    // Sample stations get their index in the list as id. With both flags true the station comes
    // out busy and sending, and the two role words go to the server and the stations in that
    // order.
    EXPECT_EQ(inputs.stations[0].id, QStringLiteral("0"));
    EXPECT_EQ(inputs.stations[0].way, FlowStation::Way::sends);
    EXPECT_TRUE(inputs.stations[0].busy);
    EXPECT_TRUE(inputs.stations[0].detail.isEmpty());
    EXPECT_EQ(inputs.stations[0].role, QStringLiteral("SOURCE"));
}

TEST(FlowMapStyle, StoredSettingAndExplanation) {
    MapRig rig;
    auto map = rig.make();
    auto other = rig.make();
    EXPECT_EQ(map->style(), TransferFlowMap::Style::arrowTrail);
    // A stored word that names no style falls back to the default, as does a number in place of a
    // word. The map reads the setting when asked, so a value written past setStyle counts too.
    rig.defaults->set(TransferFlowMap::styleKey, QStringLiteral("sideways"));
    EXPECT_EQ(map->style(), TransferFlowMap::Style::arrowTrail);
    rig.defaults->set(TransferFlowMap::styleKey, 3);
    EXPECT_EQ(map->style(), TransferFlowMap::Style::arrowTrail);

    map->appear();
    other->appear();
    // Appearing with a style already in force is not a change and reports nothing.
    EXPECT_TRUE(rig.styles.isEmpty());
    map->setStyle(TransferFlowMap::Style::pulley);
    EXPECT_EQ(rig.defaults->stringForKey(TransferFlowMap::styleKey), QStringLiteral("pulley"));
    // The other map was never told directly. Both share the defaults of the rig, so a style chosen
    // on one holds for the other.
    EXPECT_EQ(other->style(), TransferFlowMap::Style::pulley);
    // Both maps on screen report the change.
    EXPECT_EQ(rig.styles, (QList<TransferFlowMap::Style>{TransferFlowMap::Style::pulley,
                                                         TransferFlowMap::Style::pulley}));

    const QString reels = QStringLiteral(
        "The Backup Station reaches out and reels each file in. Nothing has to run on the remote stations.");
    // With no stations yet, the wording is the one for fetching. Adding a fetched station leaves
    // it as it is; only a list of sending stations switches it.
    EXPECT_EQ(map->explanation(), reels);
    map->setInputs({}, {station(QStringLiteral("a"))});
    EXPECT_EQ(map->explanation(), reels);
    map->setInputs({}, {station(QStringLiteral("a"), FlowStation::Way::sends)});
    EXPECT_EQ(
        map->explanation(),
        QStringLiteral("Each remote station runs Kestrune and throws its files to the Backup Station."));
    map->setStyle(TransferFlowMap::Style::dots);
    EXPECT_EQ(map->explanation(),
              QStringLiteral("Files travel from each station to the Backup Station. Each station "
                             "runs Kestrune and sends them."));
    map->setInputs({}, {});
    EXPECT_EQ(map->explanation(),
              QStringLiteral("Files travel from each source to the Backup Station. The Backup "
                             "Station fetches them; nothing has to run on the sources."));
    // With both ways on one map the text no longer depends on the style, which the loop checks for
    // each one.
    map->setInputs({}, {station(QStringLiteral("a")), station(QStringLiteral("b"), FlowStation::Way::sends)});
    for (const auto style : TransferFlowMap::allStyles()) {
        map->setStyle(style);
        EXPECT_EQ(map->explanation(),
                  QStringLiteral("The Backup Station fetches from its sources; the remote "
                                 "stations send theirs in."));
    }
}

TEST(FlowMapStyle, StyleTable) {
    QStringList rows;
    for (const auto style : TransferFlowMap::allStyles())
        rows << TransferFlowMap::rawValue(style) + QLatin1Char('|') + TransferFlowMap::title(style) +
                    QLatin1Char('|') + TransferFlowMap::systemImage(style);
    // The first column is what the settings store, so changing a word there makes a saved choice
    // unreadable and drops the user back to the default style. The order of the rows is checked
    // too.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("pulley|Pulley|circle.circle"),
                                 QStringLiteral("arrows|Arrows|arrow.up.forward"),
                                 QStringLiteral("shortArrow|Short Arrow|arrow.up"),
                                 QStringLiteral("files|Files|doc"), QStringLiteral("dots|Dots|ellipsis"),
                                 QStringLiteral("arrowTrail|Arrow Trail|chevron.up.2")}));
    // Reading is case-sensitive: the title of a style is not accepted in place of its stored word.
    EXPECT_EQ(TransferFlowMap::styleFromRawValue(QStringLiteral("Pulley")), std::nullopt);
    EXPECT_EQ(TransferFlowMap::rawValue(TransferFlowMap::Mode::push), QStringLiteral("push"));
}
