/*
 * Turns an offered width into columns, and then item indices into rectangles and back. Either
 * column function supplies the count, width and spacing that a grid combines with its tile and
 * caption heights. The grid caches nothing, so a changed field affects the next call. Its methods
 * divide by the column count, which must be at least 1; both column functions ensure that.
 */
#include "QuorUIKit/PhotoGridLayout.h"

#include <algorithm>
#include <cmath>

namespace {

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// Truncates toward zero; nothing when the value is not finite or does not fit 64 bits.
std::optional<qint64> truncated(double q) {
    // The upper bound is excluded because 2^63 does not fit, while -2^63 does. Converting a value
    // outside this range would be undefined.
    if (!std::isfinite(q) || q < -9223372036854775808.0 || q >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(q);
}

} // namespace

double PhotoGridLayout::Columns::gridWidth() const {
    return double(count) * width + double(count - 1) * spacing;
}

PhotoGridLayout::Columns PhotoGridLayout::fittedColumns(double width, double minimum, double spacing,
                                                        double maximum, qint64 itemCount) {
    const double W = std::max(0.0, finiteOr(width, 0));
    const double s = std::max(0.0, finiteOr(spacing, 0));
    const double m = minimum;
    const double M = std::isnan(maximum) ? W : maximum;
    // Since n columns need n × m + (n − 1) × s, the largest n is (W + s) / (m + s) rounded down.
    // Width 500, minimum 110 and spacing 8 give 508 / 118, so 4 columns of (500 − 24) / 4 = 119,
    // before the cap. With three items, n drops to 3.
    const std::optional<qint64> q = truncated((W + s) / (m + s));
    const qint64 byWidth = q && *q >= 1 ? *q : 1;
    const qint64 byCount = itemCount > 0 ? itemCount : 1;
    const qint64 n = std::min(byCount, byWidth);
    const double w = std::max(0.0, std::min((W - double(n - 1) * s) / double(n), M));
    return {n, w, s};
}

PhotoGridLayout::Columns PhotoGridLayout::adaptiveColumns(double width, double minimum, double spacing,
                                                          bool fixed) {
    const double W = std::max(0.0, finiteOr(width, 0));
    const double s = std::max(0.0, finiteOr(spacing, 0));
    const double m = std::max(0.0, finiteOr(minimum, 0));
    const std::optional<qint64> q = truncated((W + s) / (m + s));
    // Beyond a few thousand columns nothing is visible any more; the cap keeps the arithmetic small.
    const qint64 n = std::clamp<qint64>(q ? *q : 1, 1, 10000);
    const double shared = (W - double(n - 1) * s) / double(n);
    // The item count plays no part here, so three items can leave a column empty. A column never
    // shrinks below the minimum: width 90 with minimum 110 gives one column of 110, wider than the
    // space offered.
    return {n, fixed ? m : std::max(m, shared), s};
}

double PhotoGridLayout::tileHeight(double columnWidth, std::optional<double> aspectRatio) {
    const double ratio = aspectRatio && std::isfinite(*aspectRatio) && *aspectRatio > 0 ? *aspectRatio : 1.0;
    return std::max(0.0, finiteOr(columnWidth, 0)) / ratio;
}

qint64 PhotoGridLayout::Grid::rowCount() const {
    if (itemCount <= 0)
        return 0;
    // Rounds up, so 10 items in 4 columns take 3 rows.
    return (itemCount + columns.count - 1) / columns.count;
}

double PhotoGridLayout::Grid::rowHeight() const {
    return tileHeight + captionHeight;
}

double PhotoGridLayout::Grid::height() const {
    const qint64 rows = rowCount();
    return rows == 0 ? 0.0 : double(rows) * rowHeight() + double(rows - 1) * rowSpacing;
}

QRectF PhotoGridLayout::Grid::itemRect(qint64 index) const {
    const qint64 row = index / columns.count;
    const qint64 column = index % columns.count;
    // Three columns of 115 with spacing 8 span 361, so in a width of 500 they start at 69.5. The
    // offset is negative when the columns are wider than the offer.
    const double left = (offeredWidth - columns.gridWidth()) / 2;
    return QRectF(left + double(column) * (columns.width + columns.spacing),
                  double(row) * (rowHeight() + rowSpacing), columns.width, rowHeight());
}

QRectF PhotoGridLayout::Grid::pictureRect(qint64 index) const {
    QRectF r = itemRect(index);
    r.setHeight(tileHeight);
    return r;
}

std::optional<qint64> PhotoGridLayout::Grid::itemAt(QPointF point) const {
    // Narrows the search to one row; the rectangle test then rejects points in the gaps and side
    // margins.
    const auto [first, last] = itemsBetween(point.y(), point.y());
    for (qint64 i = first; i < last; ++i) {
        if (itemRect(i).contains(point))
            return i;
    }
    return std::nullopt;
}

std::pair<qint64, qint64> PhotoGridLayout::Grid::itemsBetween(double top, double bottom) const {
    const double pitch = rowHeight() + rowSpacing;
    const qint64 rows = rowCount();
    if (rows == 0 || !(pitch > 0) || !std::isfinite(top) || !std::isfinite(bottom))
        return {0, 0};
    // Clamping before the conversion keeps huge offsets within integer range. With pitch 150, a
    // span from 160 to 310 meets rows 1 and 2; for 10 items in 4 columns that gives {4, 10}.
    const qint64 firstRow =
        std::clamp<qint64>(qint64(std::floor(std::clamp(top / pitch, 0.0, double(rows)))), 0, rows);
    const qint64 lastRow =
        std::clamp<qint64>(qint64(std::floor(std::clamp(bottom / pitch, 0.0, double(rows)))) + 1, 0, rows);
    return {std::min(itemCount, firstRow * columns.count), std::min(itemCount, lastRow * columns.count)};
}
