// The information bubble: opening and closing by clicks, its countdown, and running a node's action
// with the outcomes an action can report.
#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/TransferFlowMap.h"

#include "FlowMapFixture.h"

#include <gtest/gtest.h>

namespace {

// The number of 200 ms steps until a bubble of this many characters closes by itself.
int stepsUntilClosed(int characters) {
    MapRig rig;
    auto map = rig.make();
    FlowStation s = station(QStringLiteral("a"));
    s.detail = QString(characters, QLatin1Char('x'));
    map->setInputs({}, {s});
    map->appear();
    map->showStationBubble(s, {100, 200});
    for (int step = 1; step <= 100; ++step) {
        rig.advance(200);
        if (!map->bubble())
            return step;
    }
    return -1;
}

// An action whose completion the test holds and calls later.
struct HeldAction {
    FlowAction action;
    QList<FlowAction::Completion> pending;
    int runs = 0;
    HeldAction() {
        action.label = QStringLiteral("Do");
        action.run = [this](const FlowAction::Completion &done) {
            ++runs;
            pending << done;
        };
    }
};

class Bubbles : public ::testing::Test {
protected:
    MapRig rig;
    std::unique_ptr<TransferFlowMap> map;
    FlowStation a = station(QStringLiteral("a"));
    FlowStation b = station(QStringLiteral("b"));
    HeldAction held;

    void SetUp() override {
        rig.actions = [this](const QString &id) -> std::optional<FlowAction> {
            if (id == QLatin1String("a"))
                return held.action;
            return std::nullopt;
        };
        map = rig.make();
        FlowServer server;
        server.name = QStringLiteral("Archive");
        server.detail = QStringLiteral("Studio — the Backup Station\n/srv/Archive");
        server.status = FlowStation::Status::warning;
        map->setInputs(server, {a, b});
        map->appear();
    }
};

} // namespace

TEST(BubbleCountdown, DisplayTimes) {
    EXPECT_DOUBLE_EQ(TransferFlowMap::bubbleSeconds(0), 4);
    EXPECT_DOUBLE_EQ(TransferFlowMap::bubbleSeconds(20), 5);
    EXPECT_DOUBLE_EQ(TransferFlowMap::bubbleSeconds(60), 7);
    EXPECT_DOUBLE_EQ(TransferFlowMap::bubbleSeconds(120), 10);
    EXPECT_DOUBLE_EQ(TransferFlowMap::bubbleSeconds(500), 10);
}

TEST(BubbleCountdown, StepsUntilTheBubbleCloses) {
    // Repeated subtraction of 0.2: from 4.0 the 20th step closes, from 10.0 the 51st (a tiny rest is
    // left after the 50th).
    EXPECT_EQ(stepsUntilClosed(0), 20);
    EXPECT_EQ(stepsUntilClosed(20), 25);
    EXPECT_EQ(stepsUntilClosed(120), 51);
    EXPECT_EQ(stepsUntilClosed(400), 51);
}

TEST(BubbleCountdown, CountsCharactersNotCodeUnits) {
    MapRig rig;
    auto map = rig.make();
    FlowStation s = station(QStringLiteral("a"));
    // Twenty flags: 20 characters (5 s), though 80 UTF-16 units (8 s).
    s.detail = QString();
    for (int i = 0; i < 20; ++i)
        s.detail += QStringLiteral("🇩🇪");
    map->setInputs({}, {s});
    map->appear();
    map->showStationBubble(s, {0, 0});
    rig.advance(4800);
    EXPECT_TRUE(map->bubble());
    rig.advance(200);
    EXPECT_FALSE(map->bubble());
}

TEST_F(Bubbles, OpeningTogglingAndReplacing) {
    map->showStationBubble(a, {120, 201});
    ASSERT_TRUE(map->bubble());
    const TransferFlowMap::Bubble first = *map->bubble();
    EXPECT_EQ(first.id, QStringLiteral("a"));
    EXPECT_EQ(first.text, a.detail);
    EXPECT_EQ(first.anchor, QPointF(120, 236));
    EXPECT_EQ(first.top, 166);
    EXPECT_FALSE(first.working);
    EXPECT_EQ(rig.infos, QStringList{QStringLiteral("a")});

    map->showStationBubble(b, {300, 201});
    EXPECT_EQ(map->bubble()->id, QStringLiteral("b"));
    EXPECT_NE(map->bubble()->token, first.token);
    EXPECT_EQ(rig.infos, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // The same node again closes it without telling anyone.
    map->showStationBubble(b, {300, 201});
    EXPECT_FALSE(map->bubble());
    EXPECT_EQ(rig.infos.size(), 2);

    map->showServerBubble(480);
    EXPECT_EQ(map->bubble()->id, QStringLiteral("server"));
    EXPECT_EQ(map->bubble()->anchor, QPointF(240, 113));
    EXPECT_EQ(map->bubble()->top, 0);
    EXPECT_EQ(map->bubble()->status, FlowStation::Status::warning);
    EXPECT_EQ(rig.infos.last(), QStringLiteral("Archive"));
    map->closeBubble();
    EXPECT_FALSE(map->bubble());
}

TEST_F(Bubbles, ReplacedBubbleGetsItsFullTime) {
    map->showStationBubble(a, {0, 0});
    rig.advance(3000);
    map->showStationBubble(b, {0, 0});
    // b's detail is 8 characters: 4.4 s from now.
    rig.advance(4200);
    EXPECT_EQ(map->bubble()->id, QStringLiteral("b"));
    rig.advance(200);
    EXPECT_FALSE(map->bubble());
}

TEST_F(Bubbles, HoveringHoldsTheCountdown) {
    map->showStationBubble(a, {0, 0});
    rig.advance(2000);
    map->setHoveringBubble(true);
    rig.advance(60'000);
    EXPECT_TRUE(map->bubble());
    map->setHoveringBubble(false);
    // a's detail has 8 characters: 4.4 s in all, 2 s of it gone.
    rig.advance(2200);
    EXPECT_TRUE(map->bubble());
    rig.advance(200);
    EXPECT_FALSE(map->bubble());
}

TEST_F(Bubbles, ActionOutcomes) {
    map->showStationBubble(a, {0, 0});
    ASSERT_TRUE(map->bubbleAction());
    map->performBubbleAction(*map->bubbleAction());
    EXPECT_TRUE(map->bubble()->working);
    // A second press while working does nothing.
    map->performBubbleAction(*map->bubbleAction());
    EXPECT_EQ(held.runs, 1);

    QUuid token = map->bubble()->token;
    held.pending.takeFirst()(FlowOutcome::failed(QStringLiteral("The folder isn’t there: /x")));
    EXPECT_FALSE(map->bubble()->working);
    EXPECT_EQ(map->bubble()->message, QStringLiteral("The folder isn’t there: /x"));
    EXPECT_NE(map->bubble()->token, token);

    // Running again clears the message.
    map->performBubbleAction(*map->bubbleAction());
    EXPECT_FALSE(map->bubble()->message);
    FlowAction follow;
    follow.label = QStringLiteral("Browse over SSH");
    token = map->bubble()->token;
    held.pending.takeFirst()(FlowOutcome::offer(QStringLiteral("Studio has File Sharing off."), {follow}));
    EXPECT_EQ(map->bubble()->note, QStringLiteral("Studio has File Sharing off."));
    EXPECT_NE(map->bubble()->token, token);
    EXPECT_FALSE(map->bubbleAction());
    ASSERT_EQ(map->bubbleOffered().size(), 1);
    EXPECT_EQ(map->bubbleOffered()[0].label, QStringLiteral("Browse over SSH"));
    // An open offer waits for the person.
    rig.advance(60'000);
    EXPECT_TRUE(map->bubble());

    map->closeBubble();
    map->showStationBubble(a, {0, 0});
    map->performBubbleAction(*map->bubbleAction());
    held.pending.takeFirst()(FlowOutcome::done());
    EXPECT_FALSE(map->bubble());
}

TEST_F(Bubbles, LateOutcomesAreDropped) {
    map->showStationBubble(a, {0, 0});
    map->performBubbleAction(*map->bubbleAction());
    map->showStationBubble(b, {0, 0});
    held.pending.takeFirst()(FlowOutcome::done());
    ASSERT_TRUE(map->bubble());
    EXPECT_EQ(map->bubble()->id, QStringLiteral("b"));

    // Closed and opened again while the action runs: the new bubble is not the one that asked.
    map->showStationBubble(a, {0, 0});
    map->performBubbleAction(*map->bubbleAction());
    map->closeBubble();
    map->showStationBubble(a, {0, 0});
    held.pending.takeFirst()(FlowOutcome::failed(QStringLiteral("old news")));
    ASSERT_TRUE(map->bubble());
    EXPECT_FALSE(map->bubble()->message);
    EXPECT_FALSE(map->bubble()->working);

    map->performBubbleAction(*map->bubbleAction());
    auto done = held.pending.takeFirst();
    map.reset();
    // The map is gone: nothing to touch.
    done(FlowOutcome::failed(QStringLiteral("late")));
    SUCCEED();
}

TEST_F(Bubbles, NodesWithoutDetailOrAnActionAndDisappearing) {
    map->showStationBubble(b, {0, 0});
    EXPECT_FALSE(map->bubbleAction());
    map->disappear();
    EXPECT_FALSE(map->bubble());
    EXPECT_FALSE(map->hoveringBubble());
}
