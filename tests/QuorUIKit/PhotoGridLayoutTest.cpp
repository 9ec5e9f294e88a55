/*
 * Checks the arithmetic behind the photo widgets without showing a window: column fitting, tile
 * and frame rectangles, zoom and swipe state, and the text rows of the info list. Several tests
 * run a table of inputs through one function and stream the inputs on failure, so the failing row
 * can be told from the message. Others change one value a field at a time and compare again, so
 * their steps depend on the order they stand in.
 */
#include "QuorUIKit/PhotoGridLayout.h"
#include "QuorUIKit/PhotoDetailState.h"
#include "QuorUIKit/PhotoFrame.h"
#include "QuorUIKit/PhotoGridCell.h"
#include "QuorUIKit/PhotoInfoList.h"

#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The count is what fits of (width + spacing) / (minimum + spacing), held between 1 and the number
// of items: 1010 / 110 gives 9, but three items give 3. The columns then share the width left
// after the gaps, up to the maximum: (1000 - 20) / 3 is over 300, so they stay at 300 and the grid
// is 3 * 300 + 2 * 10 = 920 wide.
TEST(PhotoGridLayoutTest, FittedColumns) {
    struct Case {
        double width, minimum, spacing, maximum;
        qint64 items;
        qint64 count;
        double columnWidth, gridWidth;
    };
    // A width below the minimum still gives one column, narrowed to 50. With a width of NaN or
    // infinity the column is 0 wide, while a bad minimum costs only the count and the column keeps
    // its maximum of 300.
    const Case cases[] = {
        {1000, 100, 10, 300, 3, 3, 300, 920},
        {1000, 100, 10, 300, 20, 9, (1000.0 - 80) / 9, 1000},
        {50, 100, 10, 300, 20, 1, 50, 50},
        {50, 100, 10, 30, 20, 1, 30, 30},
        {1000, 100, 10, 300, 0, 1, 300, 300},
        // A quotient that is not finite or beyond 64 bits gives one column.
        {1000, 0, 0, 300, 5, 1, 300, 300},
        {1000, -10, 10, 300, 5, 1, 300, 300},
        {1e300, 1e-300, 0, 50, 5, 1, 50, 50},
        {nan, 100, 10, 300, 5, 1, 0, 0},
        {inf, 100, 10, 300, 5, 1, 0, 0},
        {1000, nan, 10, 300, 5, 1, 300, 300},
    };
    for (const Case &c : cases) {
        const auto columns =
            PhotoGridLayout::fittedColumns(c.width, c.minimum, c.spacing, c.maximum, c.items);
        EXPECT_EQ(columns.count, c.count) << c.width << " " << c.minimum << " " << c.items;
        EXPECT_NEAR(columns.width, c.columnWidth, 1e-9) << c.width << " " << c.minimum;
        EXPECT_NEAR(columns.gridWidth(), c.gridWidth, 1e-9) << c.width << " " << c.minimum;
    }
}

// No item count or maximum takes part here: 1008 / 118 gives 8 columns, which stretch to (1000 -
// 56) / 8 = 118, or stay at 110 when fixed. Unlike a fitted column, a single one keeps the minimum
// of 110 even where just 100 or 0 is offered.
TEST(PhotoGridLayoutTest, AdaptiveColumns) {
    struct Case {
        double width, minimum, spacing;
        bool fixed;
        qint64 count;
        double columnWidth;
    };
    const Case cases[] = {
        {1000, 110, 8, false, 8, (1000.0 - 56) / 8},
        {1000, 110, 8, true, 8, 110},
        {100, 110, 8, false, 1, 110},
        {0, 110, 8, false, 1, 110},
        {1000, 0, 0, false, 1, 1000},
        {nan, 110, 8, false, 1, 110},
    };
    for (const Case &c : cases) {
        const auto columns = PhotoGridLayout::adaptiveColumns(c.width, c.minimum, c.spacing, c.fixed);
        EXPECT_EQ(columns.count, c.count) << c.width << " " << c.minimum;
        EXPECT_NEAR(columns.width, c.columnWidth, 1e-9) << c.width << " " << c.minimum;
    }
}

TEST(PhotoGridLayoutTest, RowsAndHitsOfAGrid) {
    PhotoGridLayout::Grid grid;
    // Three columns of 100 with gaps of 10 take 320 of the 340 offered, so the centred grid starts
    // at x = 10. A row is 50 of tile plus 20 of caption, and the next one starts 80 further down.
    grid.columns = {3, 100, 10};
    grid.offeredWidth = 340;
    grid.tileHeight = PhotoGridLayout::tileHeight(100, 2.0);
    grid.captionHeight = 20;
    grid.rowSpacing = 10;
    grid.itemCount = 7;
    EXPECT_EQ(grid.tileHeight, 50);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.height(), 3 * 70 + 2 * 10);
    // Item 4 is row 1, column 1, hence x = 10 + 110 and y = 80. The item rectangle includes the
    // caption, the picture rectangle only the tile.
    EXPECT_EQ(grid.itemRect(4), QRectF(10 + 110, 80, 100, 70));
    EXPECT_EQ(grid.pictureRect(4), QRectF(120, 80, 100, 50));
    EXPECT_EQ(grid.itemAt(QPointF(125, 100)), 4);
    EXPECT_EQ(grid.itemAt(QPointF(115, 100)), std::nullopt); // in the spacing
    EXPECT_EQ(grid.itemAt(QPointF(250, 170)), std::nullopt); // past the last item
    // The pair is the first item and one past the last. From 75 the answer still begins at row 0,
    // although that row ends at 70, and 160 just touches row 2; the end is then cut from 9 to the
    // 7 items.
    EXPECT_EQ(grid.itemsBetween(0, 10), std::make_pair(qint64(0), qint64(3)));
    EXPECT_EQ(grid.itemsBetween(75, 160), std::make_pair(qint64(0), qint64(7)));
    EXPECT_EQ(grid.itemsBetween(nan, 10), std::make_pair(qint64(0), qint64(0)));
    EXPECT_EQ(PhotoGridLayout::tileHeight(100, std::nullopt), 100);
    EXPECT_EQ(PhotoGridLayout::tileHeight(100, 0.0), 100);
    EXPECT_EQ(PhotoGridLayout::tileHeight(100, nan), 100);
}

TEST(PhotoFrameTest, PresetsAndCardGeometry) {
    const QRectF picture(20, 20, 100, 80);
    const PhotoFrameStyle polaroid = PhotoFrames::polaroidFrame(true, false, 10);
    // The margin of 10 applies on three sides and the bottom strip is 35, so the card is 100 + 20
    // wide and 80 + 10 + 35 high.
    EXPECT_EQ(polaroid.cardRect(picture), QRectF(10, 10, 120, 125));
    EXPECT_EQ(polaroid.cornerRadius, 0);
    EXPECT_EQ(polaroid.effectiveRingColor().alpha(), 0);

    const PhotoFrameStyle matted = PhotoFrames::mattedFrame(true, true, 6, 8);
    EXPECT_EQ(matted.cardRect(picture), QRectF(14, 14, 112, 92));
    EXPECT_EQ(matted.cornerRadius, 8);
    // The ring is inset by 1.5, half of its line width, so the stroke stays inside the card's
    // edge.
    EXPECT_EQ(matted.ringRect(matted.cardRect(picture)), QRectF(15.5, 15.5, 109, 89));
    EXPECT_EQ(matted.effectiveRingColor(), PhotoFrames::accentColor());

    const PhotoFrameStyle bordered = PhotoFrames::borderedFrame(Qt::gray, true, false, 5, 1);
    EXPECT_EQ(bordered.borderWidth, 1);
    EXPECT_EQ(bordered.shadowRadius, 12);
    EXPECT_EQ(bordered.shadowOffsetY, 6);
    // Switching the shadow off keeps every size.
    PhotoFrameStyle flat = bordered;
    flat.shadow = false;
    EXPECT_EQ(flat.cardRect(picture), bordered.cardRect(picture));
    EXPECT_EQ(flat.shadowRoom(), bordered.shadowRoom());
    // Unusable margins count as none.
    EXPECT_EQ(PhotoFrames::mattedFrame(true, false, nan, 0).cardRect(picture), picture);
    EXPECT_EQ(PhotoFrames::mattedFrame(true, false, -4, 0).cardRect(picture), picture);
}

TEST(PhotoGridCellTest, LayoutOfTheThreeLooks) {
    const QRectF cell(0, 0, 200, 100);
    PhotoGridCell c;
    c.thumbnail = QImage(40, 20, QImage::Format_RGB32);
    // Square by default, centred in the offered space.
    EXPECT_EQ(c.layout(cell).tile, QRectF(50, 0, 100, 100));
    c.aspectRatio = nan;
    EXPECT_EQ(c.layout(cell).tile, QRectF(50, 0, 100, 100));

    c.contentMode = PhotoContentMode::fill;
    auto l = c.layout(cell);
    EXPECT_EQ(*l.picture, QRectF(0, 0, 200, 100)); // filled, clipped to the tile
    EXPECT_FALSE(l.ring);
    c.selected = true;
    l = c.layout(cell);
    ASSERT_TRUE(l.ring);
    EXPECT_EQ(*l.ring, QRectF(51.5, 1.5, 97, 97));

    c.contentMode = PhotoContentMode::fit;
    c.imagePadding = 10;
    l = c.layout(cell);
    // Padding of 10 leaves 80 by 80 of the tile; the 2:1 picture takes 80 by 40 of that and is
    // centred, so its top is 10 + 20 = 30.
    EXPECT_EQ(*l.picture, QRectF(60, 30, 80, 40));
    EXPECT_EQ(l.ringRadius, 2.5); // radius 4 hugging the picture, less half the line

    c.style = PhotoGridCellStyle::matted;
    c.imagePadding = 0;
    l = c.layout(cell);
    EXPECT_EQ(c.matWidth(), 4);
    ASSERT_TRUE(l.card);
    EXPECT_EQ(l.card->width() - l.picture->width(), 8);
    EXPECT_EQ(l.card->height() - l.picture->height(), 8);
    EXPECT_FALSE(l.clipsToTile);

    c.style = PhotoGridCellStyle::polaroid;
    c.imagePadding = 10;
    c.cornerRadius = 12;
    l = c.layout(cell);
    EXPECT_EQ(l.frame->cornerRadius, 0);
    EXPECT_EQ(l.picture->top() - l.card->top(), 10);
    EXPECT_EQ(l.card->bottom() - l.picture->bottom(), 35);
    // fill makes no difference to the framed looks.
    c.contentMode = PhotoContentMode::fill;
    EXPECT_EQ(*c.layout(cell).picture, *l.picture);

    c.thumbnail.reset();
    l = c.layout(cell);
    EXPECT_FALSE(l.picture);
    EXPECT_EQ(*l.card, l.tile); // a white card filling the tile
    ASSERT_TRUE(l.placeholder);
}

TEST(PhotoDetailStateTest, ZoomPinchAndPan) {
    PhotoDetailState s;
    s.toggleZoom();
    EXPECT_EQ(s.scale, 3);
    s.panChanged({200, 0});
    EXPECT_EQ(s.offset, QPointF(200, 0));
    s.panEnded();
    s.toggleZoom();
    EXPECT_EQ(s.scale, 1);
    EXPECT_EQ(s.offset, QPointF());

    struct Pinch {
        double magnification;
        double scaleAfter;
        bool snapped;
    };
    // snapped tells whether the end of the pinch had to pull the scale back up to 1: 0.8 does, 1.0
    // has nothing to correct. A NaN or negative magnification is ignored while pinching, so the
    // scale is still 1 and nothing snaps.
    const Pinch pinches[] = {
        {0.8, 1, true}, {1.0, 1, false}, {2.5, 2.5, false}, {nan, 1, false}, {-2, 1, false}};
    for (const Pinch &p : pinches) {
        PhotoDetailState t;
        t.pinchChanged(p.magnification);
        EXPECT_EQ(t.pinchEnded(), p.snapped) << p.magnification;
        EXPECT_EQ(t.scale, p.scaleAfter) << p.magnification;
        EXPECT_EQ(t.lastScale, p.scaleAfter) << p.magnification;
    }
    PhotoDetailState u;
    u.panChanged({50, 50}); // unzoomed: no pan
    EXPECT_EQ(u.offset, QPointF());
}

TEST(PhotoDetailStateTest, SwipesAndDrawer) {
    struct Swipe {
        QPointF translation;
        bool zoomed, canPrevious, canNext;
        PhotoDetailState::Page page;
    };
    using Page = PhotoDetailState::Page;
    // Paging needs enough horizontal travel (60 does, 49 does not), more horizontal than vertical
    // movement (60 loses to 70), an unzoomed photo and a neighbour on that side. Dragging left
    // goes to the next photo.
    const Swipe swipes[] = {
        {{-60, 0}, false, true, true, Page::next},  {{60, 10}, false, true, true, Page::previous},
        {{-60, 70}, false, true, true, Page::none}, {{-49, 0}, false, true, true, Page::none},
        {{-60, 0}, false, true, false, Page::none}, {{60, 0}, false, false, true, Page::none},
        {{-200, 0}, true, true, true, Page::none},  {{nan, 0}, false, true, true, Page::none},
    };
    for (const Swipe &s : swipes) {
        PhotoDetailState state;
        if (s.zoomed)
            state.toggleZoom();
        EXPECT_EQ(state.swipeEnded(s.translation, s.canPrevious, s.canNext), s.page) << s.translation.x();
        if (s.page == Page::previous) {
            EXPECT_FALSE(state.goingForward);
        }
    }

    struct Drag {
        bool expanded;
        double dy;
        bool after;
    };
    // The limit is 40 and must be exceeded: 40 leaves the drawer open and 41 closes it. Dragging
    // an open drawer up or a closed one down changes nothing.
    const Drag drags[] = {
        {true, 40, true}, {true, 41, false}, {false, -41, true}, {true, -100, true}, {false, 100, false}};
    for (const Drag &d : drags) {
        PhotoDetailState state;
        state.drawerExpanded = d.expanded;
        state.drawerDragEnded(d.dy);
        EXPECT_EQ(state.drawerExpanded, d.after) << d.dy;
        EXPECT_EQ(state.drawerHeight(), d.after ? 150 : 28);
    }
}

TEST(PhotoDetailStateTest, FittedSizeBadgeAndPreviewFrame) {
    using D = UnifiedPhotoInfo::Dimensions;
    EXPECT_EQ(PhotoDetailState::fittedImageSize({400, 400}, D{200, 100}), QSizeF(400, 200));
    EXPECT_EQ(PhotoDetailState::fittedImageSize({400, 400}, D{0, 100}), QSizeF(400, 400));
    EXPECT_EQ(PhotoDetailState::fittedImageSize({400, 400}, std::nullopt), QSizeF(400, 400));
    // The view keeps 16 free on each side, so 432 offers 400. The picture fitted into that is 400
    // by 200 with 100 free above it, which puts the badge at y = 16 + 100.
    EXPECT_EQ(PhotoDetailState::rawBadgeOrigin({432, 432}, D{200, 100}), QPointF(16, 116));
    EXPECT_EQ(PhotoDetailState::rawBadgeOrigin({432, 432}, std::nullopt), QPointF(16, 16));
    EXPECT_EQ(PhotoDetailState::availableSize({20, 100}), QSizeF(0, 68));
    PhotoDetailState s;
    EXPECT_EQ(s.previewRect({432, 332}), QRectF(16, 16, 400, 300));
    s.toggleZoom();
    s.panChanged({10, -5});
    // The zoomed frame is 3 * 400 by 3 * 300 around the centre (216, 166), moved by the pan; the
    // pan itself is not scaled.
    EXPECT_EQ(s.previewRect({432, 332}), QRectF(216 + 10 - 600, 166 - 5 - 450, 1200, 900));
}

// A shadow of any finite radius paints (in a few layers) and still draws the picture; no radius
// reaches the layer count's integer unchecked.
TEST(PhotoFrameTest, ShadowsOfAnyRadiusPaint) {
    // 2.5e9 is above the largest 32-bit int, 2147483647, and converting a double that does not fit
    // its integer type is undefined in C++, so a limit has to apply before the conversion.
    for (const double radius : {0.0, 0.4, 12.0, 2.5e9, 1e300, std::numeric_limits<double>::max(), inf, nan}) {
        PhotoFrameStyle style = PhotoFrames::mattedFrame(true, false, 4, 6);
        style.shadowRadius = radius;
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        bool drawn = false;
        style.paint(painter, QRectF(16, 16, 32, 32), [&drawn](QPainter &) { drawn = true; });
        painter.end();
        EXPECT_TRUE(drawn) << radius;
    }
}

TEST(PhotoInfoListTest, RowsTheirOrderAndFormats) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    UnifiedPhotoInfo info;
    info.title = "IMG_1.JPG";
    using Kind = PhotoInfoList::Entry::Kind;
    EXPECT_EQ(PhotoInfoList::entries(info, english),
              (QList<PhotoInfoList::Entry>{{Kind::row, "Name", "IMG_1.JPG"}}));

    // Facts that say nothing add no row: a subtitle equal to the title, a side of 0, no bytes, no
    // duration. The size therefore stays 1.
    info.subtitle = "IMG_1.JPG";
    info.dimensions = UnifiedPhotoInfo::Dimensions{0, 600};
    info.fileSize = 0;
    info.fileType = "";
    info.duration = 0;
    EXPECT_EQ(PhotoInfoList::entries(info, english).size(), 1);

    info.subtitle = "original.cr2";
    info.dimensions = UnifiedPhotoInfo::Dimensions{6000, 4000};
    info.fileSize = 1234567;
    info.fileType = "JPEG image";
    info.capturedDate = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    info.duration = 3725;
    info.extraRows = {{"Email", "a@example.org"}, {"Email", "b@example.org"}};
    info.colorRows = {{"Warmth", "0.2"}};
    const auto entries = PhotoInfoList::entries(info, english);
    // Extra rows follow the known facts with repeated labels kept, and the colour rows come last
    // under a heading of their own, which takes index 9.
    QStringList labels;
    for (const auto &e : entries)
        labels << e.label;
    EXPECT_EQ(labels, QStringList({"Name", "Original", "Dimensions", "File size", "Type", "Date captured",
                                   "Duration", "Email", "Email", "colorSettings", "Warmth"}));
    EXPECT_EQ(entries[2].value, "6000 \u00d7 4000 px");
    EXPECT_EQ(entries[3].value, "1.2 MB (1,234,567 bytes)");
    EXPECT_EQ(entries[6].value, "62:05");
    EXPECT_EQ(entries[9].kind, Kind::heading);
    EXPECT_EQ(entries[10].kind, Kind::sectionRow);
    EXPECT_TRUE(entries[5].value.contains("2026") || entries[5].value.contains("26"));
}

TEST(PhotoInfoListTest, DurationsNeverReachAnIntegerUnchecked) {
    struct Case {
        std::optional<double> seconds;
        std::optional<QString> text;
    };
    // Seconds are rounded before they are split, so 59.5 becomes 60 and prints as 1:00, not 0:60.
    // Zero or less gives no text, while 0.4 is positive and shows 0:00. Huge values are held at
    // 9e15 seconds: 9e15 / 60 is the 150000000000000 minutes of the last row.
    const Case cases[] = {
        {59.5, "1:00"},
        {2.5, "0:03"},
        {3725, "62:05"},
        {0.4, "0:00"},
        {0, std::nullopt},
        {-3, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {std::nullopt, std::nullopt},
        {1e300, "150000000000000:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PhotoInfoList::formatDuration(c.seconds), c.text) << c.seconds.value_or(-1);
}

} // namespace
