// Frames of the map drawn into an image at fixed times, checked at node centres and along a link.
#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/MapGeometry.h"
#include "UI/FlowMap/FlowMapRenderer.h"
#include "UI/FlowMap/FlowSceneView.h"

#include "FlowMapFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using Status = FlowStation::Status;
using Style = TransferFlowMap::Style;

// An odd width puts the one-station link on a pixel's centre line, so it is drawn crisp.
constexpr int kWidth = 301;
constexpr double kMid = kWidth / 2.0;

FlowMapColors colors() {
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    return FlowMapColors::fromPalette(palette);
}

FlowScene sceneOf(const QList<FlowStation> &stations, Style style = Style::dots, Status server = Status::ok) {
    FlowScene scene;
    scene.style = style;
    scene.server.name = QStringLiteral("Archive");
    scene.server.status = server;
    scene.stations = stations;
    return scene;
}

FlowStation node(const QString &id, Status status, FlowStation::Icon icon = FlowStation::Icon::mac,
                 FlowStation::Way way = FlowStation::Way::collected) {
    FlowStation s = station(id, way);
    s.status = status;
    s.icon = icon;
    return s;
}

QImage draw(const FlowScene &scene) {
    QImage image = FlowSceneView::render(scene, QSize(kWidth, 243), colors());
    if (qEnvironmentVariableIsSet("FLOWMAP_DUMP")) {
        QImage white(image.size(), QImage::Format_ARGB32);
        white.fill(Qt::white);
        QPainter(&white).drawImage(0, 0, image);
        white.scaled(image.size() * 3)
            .save(QStringLiteral("/tmp/flowmap-%1.png")
                      .arg(QString::fromLatin1(
                          ::testing::UnitTest::GetInstance()->current_test_info()->name())));
    }
    return image;
}

QColor at(const QImage &image, double x, double y) {
    return image.pixelColor(int(x), int(y));
}

bool isGreen(const QColor &c) {
    return c.alpha() > 200 && c.green() > 150 && c.red() < 120 && c.blue() < 150;
}
bool isRed(const QColor &c, int minAlpha) {
    return c.alpha() >= minAlpha && c.red() > 200 && c.green() < 120 && c.blue() < 120;
}

} // namespace

TEST(MapRenderer, NodesTakeTheirStatusColours) {
    QList<FlowStation> stations{node(QStringLiteral("a"), Status::ok, FlowStation::Icon::folder),
                                node(QStringLiteral("b"), Status::problem),
                                node(QStringLiteral("c"), Status::warning)};
    const QImage image = draw(sceneOf(stations, Style::arrows));
    EXPECT_TRUE(isGreen(at(image, kMid, 89)));
    EXPECT_TRUE(isGreen(at(image, kWidth / 6.0, 197)));
    EXPECT_TRUE(isRed(at(image, kMid, 197), 200));
    const QColor orange = at(image, 5 * kWidth / 6.0, 197);
    EXPECT_GT(orange.alpha(), 200);
    EXPECT_GT(orange.red(), 200);
    EXPECT_GT(orange.green(), 100);
    EXPECT_LT(orange.blue(), 60);

    // A server with no status is drawn in the secondary label colour.
    const QImage plain = draw(sceneOf(stations, Style::arrows, Status::unknown));
    const QColor label = at(plain, kMid, 89);
    EXPECT_NEAR(label.alpha(), 140, 3);
    EXPECT_LT(label.red() + label.green() + label.blue(), 60);
}

TEST(MapRenderer, LinkColourAndDashes) {
    // One station: its link runs straight up from (W/2, 169) to (W/2, 111).
    const QImage idle = draw(sceneOf({node(QStringLiteral("a"), Status::problem)}, Style::pulley));
    int drawn = 0;
    int gaps = 0;
    // Below the pulley's wheel, above the station's top.
    for (int y = 130; y <= 166; ++y) {
        const QColor c = at(idle, kMid, y);
        if (c.alpha() == 0) {
            ++gaps;
            continue;
        }
        ++drawn;
        EXPECT_TRUE(isRed(c, 100)) << y;
        // Red at 0.55 while nothing is live.
        EXPECT_NEAR(c.alpha(), 140, 12) << y;
    }
    EXPECT_GT(drawn, 12);
    EXPECT_GT(gaps, 12);

    // While a run is live the link dims to 0.35.
    FlowScene live = sceneOf({node(QStringLiteral("a"), Status::problem)}, Style::pulley);
    // 1.8 s in, the one trip has delivered its file and nothing moves on the link.
    live.live.insert(QStringLiteral("a"), FlowScene::LiveClock{1.8, std::nullopt, false});
    const QImage dim = draw(live);
    int brightest = 0;
    for (int y = 130; y <= 166; ++y)
        brightest = std::max(brightest, at(dim, kMid, y).alpha());
    EXPECT_NEAR(brightest, 89, 12);
}

TEST(MapRenderer, RestingMarkerAndMovingDots) {
    const QPointF middle(kMid, 140);
    const QImage idle = draw(sceneOf({node(QStringLiteral("a"), Status::ok)}, Style::dots));
    const QColor marker = at(idle, middle.x(), middle.y());
    EXPECT_GT(marker.alpha(), 150);
    EXPECT_NEAR(marker.red(), marker.blue(), 20);

    // 0.35 s into a run: the marker has faded and the first dot is a fifth of the way up.
    FlowScene running = sceneOf({node(QStringLiteral("a"), Status::ok)}, Style::dots);
    running.live.insert(QStringLiteral("a"), FlowScene::LiveClock{0.35, std::nullopt, false});
    const QImage moving = draw(running);
    EXPECT_LT(at(moving, middle.x(), middle.y()).alpha(), 80);
    EXPECT_GT(at(moving, kMid, 157).alpha(), 120);

    // A problem station never shows a resting marker.
    const QImage problem = draw(sceneOf({node(QStringLiteral("a"), Status::problem)}, Style::dots));
    const QColor link = at(problem, middle.x(), middle.y());
    EXPECT_TRUE(link.alpha() == 0 || isRed(link, 0));
}

TEST(MapRenderer, ArrivalGlowOnTheBackupStation) {
    const QPointF glowPoint(kMid + 20, 89);
    const QImage idle = draw(sceneOf({node(QStringLiteral("a"), Status::ok)}, Style::arrows));
    EXPECT_EQ(at(idle, glowPoint.x(), glowPoint.y()).alpha(), 0);

    // A trip 1.3 s old arrived 0.1 s ago: the pulse is at its height.
    FlowScene arriving = sceneOf({node(QStringLiteral("a"), Status::ok)}, Style::arrows);
    arriving.live.insert(QStringLiteral("a"), FlowScene::LiveClock{1.3, std::nullopt, false});
    const QColor glow = at(draw(arriving), glowPoint.x(), glowPoint.y());
    EXPECT_NEAR(glow.alpha(), 64, 6);
    EXPECT_GT(glow.green(), glow.red());
}

TEST(MapRenderer, BusyStationsGrowWithThePulse) {
    FlowStation busy = node(QStringLiteral("a"), Status::ok);
    busy.busy = true;
    FlowScene still = sceneOf({busy}, Style::arrows);
    FlowScene swelling = still;
    swelling.pulse = 1;
    // Just outside the pictogram at rest, inside it at 106 %.
    EXPECT_EQ(at(draw(still), kMid + 12, 195).alpha(), 0);
    const QColor grown = at(draw(swelling), kMid + 12, 195);
    EXPECT_GT(grown.alpha(), 100);
    EXPECT_GT(grown.green(), grown.red());
}

TEST(MapRenderer, PulleyWheelAndTray) {
    const QImage collected = draw(sceneOf({node(QStringLiteral("a"), Status::ok)}, Style::pulley));
    const QColor rim = at(collected, kMid + 7, 119);
    EXPECT_GT(rim.alpha(), 120);
    EXPECT_GT(rim.red(), rim.blue());
    // Only sending stations: the tray sits on the centre line, no wheel.
    const QImage sending =
        draw(sceneOf({node(QStringLiteral("a"), Status::ok, FlowStation::Icon::mac, FlowStation::Way::sends)},
                     Style::pulley));
    const QColor tray = at(sending, kMid, 123);
    EXPECT_GT(tray.alpha(), 120);
    EXPECT_NEAR(tray.red(), tray.blue(), 10);
}

TEST(MapRenderer, UnknownSymbolsDrawNothing) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_FALSE(FlowMapRenderer::drawNodeSymbol(painter, QStringLiteral("rocket"), {20, 20}, 1, std::nullopt,
                                                 colors()));
    EXPECT_TRUE(FlowMapRenderer::drawNodeSymbol(painter, QStringLiteral("file"), {20, 20}, 1, std::nullopt,
                                                colors()));
    painter.end();
    EXPECT_GT(image.pixelColor(20, 20).blue(), 200);
}

TEST(MapRenderer, WholeFramesOfEveryStyle) {
    // Every style draws a busy, mixed map at several moments without leaving the image.
    QList<FlowStation> stations;
    for (int i = 0; i < 3; ++i)
        stations << node(QStringLiteral("c%1").arg(i), Status::ok, FlowStation::Icon::folder);
    for (int i = 0; i < 2; ++i)
        stations << node(QStringLiteral("s%1").arg(i), Status::late, FlowStation::Icon::mac,
                         FlowStation::Way::sends);
    stations[0].role = QStringLiteral("SOURCE");
    stations[0].activity = QStringLiteral("A very long file name that will not fit at all.CR3");
    stations[0].activityPercent = 42;
    stations[1].placeholder = true;
    for (const Style style : TransferFlowMap::allStyles()) {
        for (const double elapsed : {0.1, 0.5, 0.9, 1.3, 1.6, 3.0}) {
            FlowScene scene = sceneOf(stations, style);
            scene.server.role = QStringLiteral("DESTINATION");
            scene.server.place = QStringLiteral("This computer");
            scene.server.caption = QStringLiteral("1.2 TB free");
            scene.server.activity = QStringLiteral("12 / 40 files");
            scene.pulse = 0.5;
            for (const FlowStation &s : stations)
                scene.live.insert(s.id, FlowScene::LiveClock{elapsed, std::nullopt, true});
            const QImage image = FlowSceneView::render(scene, QSize(kWidth, 333), colors());
            // The tinted Backup Station is always there.
            EXPECT_GT(image.pixelColor(int(kMid), 89).alpha(), 150)
                << TransferFlowMap::rawValue(style).toStdString();
            if (qEnvironmentVariableIsSet("FLOWMAP_DUMP") && elapsed == 0.9) {
                QImage white(image.size(), QImage::Format_ARGB32);
                white.fill(Qt::white);
                QPainter(&white).drawImage(0, 0, image);
                white.scaled(image.size() * 2)
                    .save(QStringLiteral("/tmp/flowmap-style-%1.png").arg(TransferFlowMap::rawValue(style)));
            }
        }
    }
}

TEST(MapRenderer, ASendingStationsLinkGoesAroundTheSourceAboveIt) {
    QList<FlowStation> stations{
        node(QStringLiteral("Main Images"), Status::ok, FlowStation::Icon::folder),
        node(QStringLiteral("Studio"), Status::ok, FlowStation::Icon::mac, FlowStation::Way::sends)};
    stations[0].role = QStringLiteral("SOURCE");
    stations[1].role = QStringLiteral("SENDING");
    const QSize size(kWidth, 360);
    const QImage image = FlowSceneView::render(sceneOf(stations, Style::arrowTrail), size, colors());
    QImage onWhite(size, QImage::Format_ARGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, image);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
    QDir().mkpath(folder);
    onWhite.save(folder + QStringLiteral("/flowmap-sender-around-source.png"));

    const MapGeometry g = MapGeometry::make(size.width(), size.height(), stations, true);
    const QRectF source = FlowMapRenderer::stationBox(stations[0], g, 0);
    ASSERT_LT(source.bottom(), g.linkStart(1).y() - 12) << "a gap between the rows to look into";
    const QList<QPointF> path = MapGeometry::route(g.linkStart(1), g.linkEnd(), {source}, g.width);
    ASSERT_GT(path.size(), 2);
    for (int i = 1; i < path.size(); ++i)
        EXPECT_FALSE(MapGeometry::segmentHits(path[i - 1], path[i], source));

    // Straight under the source, between its labels and the sender, nothing is drawn: a straight
    // link would cross there on its way up through the source, and so would the pulley's curve
    // with a file in flight.
    FlowScene flying = sceneOf(stations, Style::pulley);
    flying.live.insert(stations[1].id, FlowScene::LiveClock{0.8, std::nullopt, true});
    const QImage pulley = FlowSceneView::render(flying, size, colors());
    for (const QImage *picture : {&image, &pulley})
        for (int y = int(source.bottom()) + 2; y <= int(g.linkStart(1).y()) - 11; ++y)
            for (int x = int(kMid) - 2; x <= int(kMid) + 2; ++x)
                EXPECT_EQ(picture->pixelColor(x, y).alpha(), 0)
                    << x << "," << y << (picture == &pulley ? " pulley" : " arrows");
    // The detour's lane beside the source is drawn.
    const double lane = path[2].x();
    int inked = 0;
    for (int y = int(path[3].y()) + 1; y < int(path[2].y()); ++y)
        inked += image.pixelColor(int(lane), y).alpha() > 40 ? 1 : 0;
    EXPECT_GT(inked, 4) << "lane at x " << lane;
}
