// Where the map's nodes sit, how tall the map is, where the bubble goes and how labels are cut.
#include "App/FlowMap/LabelFitting.h"
#include "App/FlowMap/MapGeometry.h"
#include "App/FlowMap/PlaceBelow.h"
#include "App/FlowMap/TransferFlowMap.h"

#include "FlowMapFixture.h"

#include <gtest/gtest.h>

namespace {

using Way = FlowStation::Way;

// Each station is made from its position in the list as text, so no two in one list are the same.
// The order of the ways is kept, because the layout depends on which way comes first.
QList<FlowStation> stationsOf(const QList<Way> &ways) {
    QList<FlowStation> out;
    for (int i = 0; i < ways.size(); ++i)
        out << station(QString::number(i), ways[i]);
    return out;
}

// Collected stations come first, then the senders: ways(2, 3) gives C C S S S. A list that starts
// with a sender and goes on with a collected station can't be built here, so the cases that need
// one write it out by hand.
QList<Way> ways(int collected, int sends) {
    QList<Way> out;
    for (int i = 0; i < collected; ++i)
        out << Way::collected;
    for (int i = 0; i < sends; ++i)
        out << Way::sends;
    return out;
}

} // namespace

// The expected centres follow one rule. A row holds up to four nodes, the first row is at y 197
// and each further row 90 lower. In a row of n, node i sits at W * (2i + 1) / (2n), so two nodes
// in 480 are at 120 and 360. Senders that follow collected stations begin a new row even if the
// last one has room; a list that begins with a sender is laid out as one group.
TEST(MapLayout, NodeCentresWithAndWithoutSplit) {
    const double W = 480;
    struct Case {
        const char *what;
        QList<Way> ways;
        QList<QPointF> centres;
    };
    const QList<Case> cases{
        {"one", ways(1, 0), {{W / 2, 197}}},
        {"two", ways(2, 0), {{W / 4, 197}, {3 * W / 4, 197}}},
        {"three", ways(3, 0), {{W / 6, 197}, {W / 2, 197}, {5 * W / 6, 197}}},
        {"four", ways(4, 0), {{W / 8, 197}, {3 * W / 8, 197}, {5 * W / 8, 197}, {7 * W / 8, 197}}},
        {"five: the fifth alone in the middle",
         ways(5, 0),
         {{W / 8, 197}, {3 * W / 8, 197}, {5 * W / 8, 197}, {7 * W / 8, 197}, {W / 2, 287}}},
        {"six",
         ways(6, 0),
         {{W / 8, 197},
          {3 * W / 8, 197},
          {5 * W / 8, 197},
          {7 * W / 8, 197},
          {W / 4, 287},
          {3 * W / 4, 287}}},
        {"two collected, three senders",
         ways(2, 3),
         {{W / 4, 197}, {3 * W / 4, 197}, {W / 6, 287}, {W / 2, 287}, {5 * W / 6, 287}}},
        {"senders first: one group", ways(0, 3), {{W / 6, 197}, {W / 2, 197}, {5 * W / 6, 197}}},
        {"sender then collected: one group", {Way::sends, Way::collected}, {{W / 4, 197}, {3 * W / 4, 197}}},
        {"five collected, four senders",
         ways(5, 4),
         {{W / 8, 197},
          {3 * W / 8, 197},
          {5 * W / 8, 197},
          {7 * W / 8, 197},
          {W / 2, 287},
          {W / 8, 377},
          {3 * W / 8, 377},
          {5 * W / 8, 377},
          {7 * W / 8, 377}}},
        {"nine in one group",
         ways(9, 0),
         {{W / 8, 197},
          {3 * W / 8, 197},
          {5 * W / 8, 197},
          {7 * W / 8, 197},
          {W / 8, 287},
          {3 * W / 8, 287},
          {5 * W / 8, 287},
          {7 * W / 8, 287},
          {W / 2, 377}}},
    };
    for (const Case &c : cases) {
        // The flag may change how links are drawn but must not move a node, or the click areas
        // would no longer lie over the drawn nodes.
        for (const bool forDrawing : {false, true}) {
            const MapGeometry g = MapGeometry::make(W, 400, stationsOf(c.ways), forDrawing);
            // This has to stop the test on a mismatch, since the loop below uses the map's count
            // as the index into the expected centres.
            ASSERT_EQ(g.count, c.centres.size()) << c.what;
            for (int i = 0; i < g.count; ++i)
                EXPECT_EQ(g.nodeCenter(i), c.centres[i]) << c.what << " #" << i;
        }
    }
}

// The split is the index of the first sender, and it exists only when a collected station stands
// before it. Both ways is a separate matter: a sender followed by a collected station has no split
// and still counts as both ways. The label width is the map's width divided by the size of the
// fullest row, less 8. With two collected and three senders the fullest row has three, so 400 / 3
// - 8 is about 125.3.
TEST(MapLayout, SplitBothWaysAndLabelWidths) {
    struct Case {
        QList<Way> ways;
        std::optional<int> split;
        bool bothWaysWhenDrawn;
        double labelWidth;
    };
    const double W = 400;
    const QList<Case> cases{
        {ways(0, 0), std::nullopt, false, W - 8},
        {ways(1, 0), std::nullopt, false, W - 8},
        {ways(3, 0), std::nullopt, false, W / 3 - 8},
        {ways(6, 0), std::nullopt, false, W / 4 - 8},
        {ways(2, 3), 2, true, W / 3 - 8},
        {ways(1, 1), 1, true, W - 8},
        {ways(0, 2), std::nullopt, false, W / 2 - 8},
        {{Way::sends, Way::collected}, std::nullopt, true, W / 2 - 8},
    };
    for (const Case &c : cases) {
        const MapGeometry drawn = MapGeometry::make(W, 300, stationsOf(c.ways), true);
        // The same stations without the drawing flag: both ways stays false here even for a mixed
        // list, while the drawn geometry reports it.
        const MapGeometry clicked = MapGeometry::make(W, 300, stationsOf(c.ways), false);
        EXPECT_EQ(drawn.firstSenderIndex, c.split);
        EXPECT_EQ(drawn.hasBothWays, c.bothWaysWhenDrawn);
        EXPECT_FALSE(clicked.hasBothWays);
        EXPECT_EQ(drawn.pulleyOffset(), c.bothWaysWhenDrawn ? 12 : 0);
        EXPECT_DOUBLE_EQ(drawn.stationLabelWidth(), c.labelWidth);
    }
    const MapGeometry g = MapGeometry::make(W, 300, stationsOf(ways(1, 0)), true);
    // In numbers, for a map 400 wide: the server's area runs from x 125 to 275 and from y 3 to
    // 107. The station's area is 70 square and centred 4 below the node's centre, so it starts at
    // (165, 166). The link leaves 28 above the node's centre, at 169, and ends at 111, just under
    // the server's area.
    EXPECT_EQ(g.serverHitArea(), QRectF(W / 2 - 75, 3, 150, 104));
    EXPECT_EQ(g.stationHitArea(0), QRectF(W / 2 - 35, 197 + 4 - 35, 70, 70));
    EXPECT_EQ(g.linkStart(0), QPointF(W / 2, 169));
    EXPECT_EQ(g.linkEnd(), QPointF(W / 2, 111));
}

// One row, or none, makes the map 243 tall, and each further row adds 90. Each side of a split
// fills its own rows: 9 stations split at 5 need two rows and one, so 243 + 2 * 90 = 423. A split
// at 0 or at the count leaves one side empty and adds no row, which is why four stations stay at
// 243 with either.
TEST(MapLayout, SceneHeights) {
    struct Case {
        int count;
        std::optional<int> split;
        double height;
    };
    const QList<Case> cases{{0, std::nullopt, 243},
                            {1, std::nullopt, 243},
                            {4, std::nullopt, 243},
                            {5, std::nullopt, 333},
                            {8, std::nullopt, 333},
                            {9, std::nullopt, 423},
                            {5, 3, 333},
                            {9, 5, 423},
                            {2, 1, 333},
                            {4, 0, 243},
                            {4, 4, 243}};
    for (const Case &c : cases)
        EXPECT_EQ(TransferFlowMap::sceneHeight(c.count, c.split), c.height) << c.count;
    // Through the map's own stations: a first station that sends makes no split.
    MapRig rig;
    auto map = rig.make();
    // Three collected and two senders take two rows because of the split. The five senders below
    // also take two, but only because a fifth node doesn't fit in a row of four; four senders go
    // back to one row.
    map->setInputs({}, stationsOf(ways(3, 2)));
    EXPECT_EQ(map->sceneHeight(), 333);
    map->setInputs({}, stationsOf(ways(0, 5)));
    EXPECT_EQ(map->sceneHeight(), 333);
    map->setInputs({}, stationsOf(ways(0, 4)));
    EXPECT_EQ(map->sceneHeight(), 243);
}

// Across, the bubble is centred on the anchor and held inside the map; one wider than the map
// starts at 0. Down, it starts at the anchor if it fits: 220 + 80 = 300 just does. Otherwise it
// ends at the given top: from 250 it would reach 330, so it goes to 180 - 80 = 100. With the top
// at 60 there is no room above either, and it is pushed up to 300 - 80 = 220, never below 0. An
// empty bubble stays at the anchor.
TEST(MapLayout, BubblePlacement) {
    struct Case {
        QPointF anchor;
        double top;
        QSizeF map;
        QSizeF bubble;
        QPointF origin;
    };
    const QList<Case> cases{
        {{50, 100}, 0, {600, 500}, {200, 80}, {0, 100}},
        {{590, 100}, 0, {600, 500}, {200, 80}, {400, 100}},
        {{300, 100}, 0, {600, 500}, {700, 80}, {0, 100}},
        {{300, 100}, 0, {600, 500}, {200, 80}, {200, 100}},
        {{150, 250}, 180, {300, 300}, {200, 80}, {50, 100}},
        {{150, 250}, 60, {300, 300}, {200, 80}, {50, 220}},
        {{150, 250}, 180, {300, 300}, {200, 400}, {50, 0}},
        {{150, 250}, 180, {300, 300}, {0, 0}, {150, 250}},
        {{150, 220}, 180, {300, 300}, {200, 80}, {50, 220}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceBelow({c.anchor, c.top, c.map}).origin(c.bubble), c.origin)
            << c.anchor.x() << "," << c.anchor.y();
}

// The limit counts the ellipsis too, and the head gets the odd character: 6 leaves five letters,
// three in front and two behind. A limit below 3 has no room for a letter on both sides of the
// ellipsis, so the text comes back whole, as it does when it already fits.
TEST(LabelFitting, MiddleTruncationByCharacters) {
    struct Case {
        QString text;
        int n;
        QString expected;
    };
    // The flag is two code points of two UTF-16 units each, and the accented letter is an e
    // followed by a combining accent. Cutting by QString's own length would tear both apart.
    const QString flag = QStringLiteral("🇩🇪");
    const QString accented = QStringLiteral("e\u0301");
    const QList<Case> cases{
        {QStringLiteral("abcdefghij"), 7, QStringLiteral("abc…hij")},
        {QStringLiteral("abcdefghij"), 6, QStringLiteral("abc…ij")},
        {QStringLiteral("abcdefghij"), 3, QStringLiteral("a…j")},
        {QStringLiteral("abcdefghij"), 2, QStringLiteral("abcdefghij")},
        {QStringLiteral("abcdefghij"), 10, QStringLiteral("abcdefghij")},
        {QStringLiteral("abcdefghij"), 12, QStringLiteral("abcdefghij")},
        {QString(), 5, QString()},
        // A flag, an accented letter or an emoji is one character and is never split.
        {flag + flag + flag + flag + flag, 4, flag + flag + QStringLiteral("…") + flag},
        {accented + QStringLiteral("bcdef") + accented, 5, accented + QStringLiteral("b…f") + accented},
        {QStringLiteral("👩‍👩‍👧ab"), 2, QStringLiteral("👩‍👩‍👧ab")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LabelFitting::middleTruncated(c.text, c.n), c.expected)
            << c.text.toStdString() << " " << c.n;
    EXPECT_EQ(LabelFitting::characterCount(flag + accented + QStringLiteral("👩‍👩‍👧")), 3);
    EXPECT_EQ(LabelFitting::characterCount(QString()), 0);
}

TEST(LabelFitting, FittingLengthSearchesTheLongestThatFits) {
    // Every character 10 wide, the ellipsis too.
    const auto measure = [](const QString &text) { return 10.0 * LabelFitting::characterCount(text); };
    const QString text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); // 26
    // A text exactly as wide as the limit fits. One unit less gives 25, which is 24 letters and
    // the ellipsis, 250 wide. The result counts characters of the shortened text, not letters
    // kept.
    EXPECT_EQ(LabelFitting::fittingLength(text, 260, measure), 26);
    EXPECT_EQ(LabelFitting::fittingLength(text, 259, measure), 25);
    EXPECT_EQ(LabelFitting::fittingLength(text, 120, measure), 12);
    EXPECT_EQ(LabelFitting::fittingLength(text, 125, measure), 12);
    // Never fewer than six characters, even when six do not fit.
    EXPECT_EQ(LabelFitting::fittingLength(text, 10, measure), 6);
    EXPECT_EQ(LabelFitting::fitted(text, 120, measure), QStringLiteral("ABCDEF…VWXYZ"));
    // A short text that does not fit comes back whole.
    EXPECT_EQ(LabelFitting::fitted(QStringLiteral("ABCDE"), 10, measure), QStringLiteral("ABCDE"));
}

namespace {

// Every segment of the path keeps out of every box.
bool keepsClear(const QList<QPointF> &path, const QList<QRectF> &boxes) {
    // Starts at the second point, as each segment needs the one before it. A path of fewer than
    // two points has no segment and counts as clear, so the test checks the length of the path
    // first.
    for (int i = 1; i < path.size(); ++i)
        for (const QRectF &box : boxes)
            if (MapGeometry::segmentHits(path[i - 1], path[i], box))
                return false;
    return true;
}

} // namespace

TEST(MapLayout, LinksRouteAroundOtherNodes) {
    // One source above one sending station, as a Backup Station shows them: the sender's link
    // would run straight up through the source.
    const MapGeometry g = MapGeometry::make(301, 360, stationsOf(ways(1, 1)), true);
    // In a map 301 wide both nodes are centred at x 150.5. The sender's link starts at y 259 and
    // would end at 111, while the source's box covers x 110.5 to 190.5 and y 173 to 237, right
    // across it.
    const QPointF source = g.nodeCenter(0);
    const QRectF sourceBox(source.x() - 40, source.y() - 24, 80, 64);
    struct Case {
        const char *name;
        QPointF start;
        QList<QRectF> boxes;
        bool detour;
    };
    // The third case leaves a gap from 130 to 171, wide enough for the straight line at 150.5. In
    // the last case the line starts in the gap between 70 and 79 but leans right: at y 237 it is
    // at about x 86, inside the second box, so it needs a detour.
    const QList<Case> cases{
        {"nothing in the way", g.linkStart(1), {QRectF(250, 170, 40, 60)}, false},
        {"the source right above", g.linkStart(1), {sourceBox}, true},
        {"a gap between two nodes above",
         g.linkStart(1),
         {QRectF(10, 173, 120, 64), QRectF(171, 173, 120, 64)},
         false},
        {"a row of four above, started off-centre",
         QPointF(75, 259),
         {QRectF(4, 173, 66, 64), QRectF(79, 173, 66, 64), QRectF(154, 173, 66, 64),
          QRectF(229, 173, 66, 64)},
         true},
    };
    for (const Case &c : cases) {
        const QList<QPointF> path = MapGeometry::route(c.start, g.linkEnd(), c.boxes, g.width);
        ASSERT_GE(path.size(), 2) << c.name;
        EXPECT_EQ(path.first(), c.start) << c.name;
        EXPECT_EQ(path.last(), g.linkEnd()) << c.name;
        // A link with nothing in its way is just its two ends, so a third point means that it was
        // led around something.
        EXPECT_EQ(path.size() > 2, c.detour) << c.name;
        EXPECT_TRUE(keepsClear(path, c.boxes)) << c.name;
        for (const QPointF &p : path) {
            EXPECT_GE(p.x(), 0) << c.name;
            EXPECT_LE(p.x(), g.width) << c.name;
        }
    }

    // Where no lane is clear (a node as wide as the map), the straight line stays.
    const QList<QPointF> blocked =
        MapGeometry::route(g.linkStart(1), g.linkEnd(), {QRectF(-10, 170, 330, 60)}, 301);
    // The box reaches from -10 to 320, past both edges of the map, so no way round exists within
    // it. The caller still gets a usable path of two points, but one that crosses the box.
    EXPECT_EQ(blocked, (QList<QPointF>{g.linkStart(1), g.linkEnd()}));
}

TEST(MapLayout, PointsAlongARoutedLink) {
    // An L: 30 up, then 40 right; 70 long in all.
    const QList<QPointF> path{QPointF(0, 30), QPointF(0, 0), QPointF(40, 0)};
    EXPECT_EQ(MapGeometry::pointAlong(path, 0), QPointF(0, 30));
    EXPECT_EQ(MapGeometry::pointAlong(path, 1), QPointF(40, 0));
    // Fractions are measured by length, not by the number of points. Half of 70 is 35: 30 use up
    // the first leg and 5 are left on the second.
    EXPECT_EQ(MapGeometry::pointAlong(path, 0.5), QPointF(5, 0));
    EXPECT_EQ(MapGeometry::pointAlong(path, 2), QPointF(40, 0)) << "held to the end";
    // Directions have length 1, and y grows downwards, so up is (0, -1). A fraction of 0.2 is 14
    // along, still on the first leg; 0.8 is 56 along, on the second.
    EXPECT_EQ(MapGeometry::directionAlong(path, 0.2), QPointF(0, -1));
    EXPECT_EQ(MapGeometry::directionAlong(path, 0.8), QPointF(1, 0));
    // A path of a single point has no length to take a fraction of, so that point is the answer.
    EXPECT_EQ(MapGeometry::pointAlong({QPointF(3, 4)}, 0.5), QPointF(3, 4));
}
