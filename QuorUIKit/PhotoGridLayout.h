#pragma once

#include <QRectF>

#include <optional>
#include <utility>

// Where the photo grid puts its columns and tiles; pure arithmetic, tested without a display.
namespace PhotoGridLayout {

struct Columns {
    qint64 count = 1;
    double width = 0;
    double spacing = 0;
    // count × width + (count − 1) × spacing; centred in the offered width.
    double gridWidth() const;
    bool operator==(const Columns &) const = default;
};

// Measured columns: as many equal columns as the width holds at `minimum` each (at least one, at
// most one per item), each no wider than `maximum`. A quotient that is not finite or beyond 64 bits
// (such as minimum + spacing of 0) gives one column.
Columns fittedColumns(double width, double minimum, double spacing, double maximum, qint64 itemCount);
// Adaptive columns: as many as fit at `minimum` each, stretched to share the width, or exactly
// `minimum` wide when `fixed`.
Columns adaptiveColumns(double width, double minimum, double spacing, bool fixed);

// The grid's rows and tiles for a given set of columns.
struct Grid {
    Columns columns;
    double offeredWidth = 0;
    // Height of a tile's picture area and of the caption row under it (0 without captions).
    double tileHeight = 0;
    double captionHeight = 0;
    double rowSpacing = 0;
    qint64 itemCount = 0;

    qint64 rowCount() const;
    double rowHeight() const;
    double height() const;
    // The whole tile of an item (picture and caption), relative to the grid's top left.
    QRectF itemRect(qint64 index) const;
    QRectF pictureRect(qint64 index) const;
    // The item under a point, if any.
    std::optional<qint64> itemAt(QPointF point) const;
    // First and one-past-last index of the items whose rows meet the vertical span.
    std::pair<qint64, qint64> itemsBetween(double top, double bottom) const;
};

// Tile height for a column width and an aspect ratio (width over height; 1 when unusable).
double tileHeight(double columnWidth, std::optional<double> aspectRatio);

} // namespace PhotoGridLayout
