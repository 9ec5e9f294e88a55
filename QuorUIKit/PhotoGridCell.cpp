/*
 * Works out where the parts of one photo tile lie and paints them from that result. Painting
 * starts by asking for the layout, which takes one of two routes: the plain look fills in a
 * picture or placeholder plus an optional ring, while the framed looks obtain a frame style that
 * draws the card and calls back for the picture. Geometry is computed without touching a painter,
 * so positions can be checked on their own. The widget at the end keeps one cell's inputs and
 * paints them over its whole rectangle.
 */
#include "QuorUIKit/PhotoGridCell.h"

#include "QuorCore/ImageConversion.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

double nonNegativeLength(double v) {
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

// Scales by the smaller of the two side ratios and centres the result, so nothing overflows. A
// 6000 × 4000 picture in a 106 × 106 area becomes 106 × 70.7. Unusable content sizes and empty
// areas give the area back unchanged, which also avoids dividing by zero.
QRectF aspectFitted(const QSizeF &content, const QRectF &area) {
    if (!positiveFinite(content.width()) || !positiveFinite(content.height()) || area.isEmpty())
        return area;
    const double s = std::min(area.width() / content.width(), area.height() / content.height());
    const QSizeF size = content * s;
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QPainterPath rounded(const QRectF &rect, double radius) {
    QPainterPath path;
    // Half the shorter side caps the radius: 8 on a rectangle 10 high becomes 5. Negative or
    // non-finite radii become 0.
    const double r = std::min({nonNegativeLength(radius), rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// The "photo" symbol at its natural size (the style's large icon size).
void drawPlaceholder(QPainter &painter, const QRectF &area, bool fillArea) {
    const int natural = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    // Without `fillArea` the symbol keeps its natural size even in a smaller area, and the plain
    // look relies on its clip to cut the excess. With a natural size of 32 and a 20 × 20 area, the
    // side is 32, or 20 when `fillArea` is set.
    const double side = fillArea ? std::min({area.width(), area.height(), double(natural)}) : natural;
    const QRectF target(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    QPen pen(secondary, std::max(1.0, side / 16));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF frame = target.adjusted(side * 0.1, side * 0.2, -side * 0.1, -side * 0.2);
    painter.drawRoundedRect(frame, side * 0.08, side * 0.08);
    // Both sides use the frame's width, which keeps this a circle although the frame is wider than
    // it is high.
    painter.drawEllipse(QRectF(frame.left() + frame.width() * 0.15, frame.top() + frame.height() * 0.15,
                               frame.width() * 0.18, frame.width() * 0.18));
    QPainterPath hills;
    hills.moveTo(frame.left() + frame.width() * 0.1, frame.bottom() - frame.height() * 0.12);
    hills.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
    hills.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.65);
    hills.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.52);
    hills.lineTo(frame.right() - frame.width() * 0.1, frame.bottom() - frame.height() * 0.12);
    painter.drawPath(hills);
    painter.restore();
}

} // namespace

std::optional<PhotoFrameStyle> FrameStyleModifier::frameStyle(PhotoGridCellStyle style, double margin,
                                                              double cornerRadius, bool selected) {
    if (style == PhotoGridCellStyle::plain)
        return std::nullopt;
    const bool polaroid = style == PhotoGridCellStyle::polaroid;
    // The extra bottom space comes on top of the ordinary mat: a margin of 4 adds 10, giving 14
    // under a polaroid picture.
    return PhotoFrames::photoFrame(Qt::black, Qt::white, true, selected, PhotoFrames::accentColor(), margin,
                                   polaroid ? 2.5 * margin : 0.0, polaroid ? 0.0 : cornerRadius, 0, 4, 2, 3);
}

double PhotoGridCell::effectiveAspectRatio() const {
    return aspectRatio && positiveFinite(*aspectRatio) ? *aspectRatio : 1.0;
}

double PhotoGridCell::matWidth() const {
    // The default padding of 2 therefore gives a mat of 4, while 10 stays 10; a non-finite padding
    // counts as 0 first.
    return std::max(std::isfinite(imagePadding) ? imagePadding : 0.0, 4.0);
}

PhotoGridCell::Layout PhotoGridCell::layout(const QRectF &cell) const {
    Layout out;
    // The ratio is passed as a size of ratio × 1. A ratio of 1.5 in a 120 × 120 cell gives a 120 ×
    // 80 tile with 20 points free above and below.
    out.tile = aspectFitted(QSizeF(effectiveAspectRatio(), 1.0), cell);
    // An absent and a null thumbnail both end as an empty size, so a single test below selects the
    // placeholder.
    const QSizeF pictureSize =
        thumbnail && !thumbnail->isNull() ? ImageConversion::pointSize(*thumbnail) : QSizeF();
    const bool hasPicture = !pictureSize.isEmpty();

    if (style == PhotoGridCellStyle::plain) {
        out.clipsToTile = true;
        if (!hasPicture) {
            out.placeholder = out.tile;
        } else if (contentMode == PhotoContentMode::fill) {
            // The fill rectangle is computed from sizes alone, so it has to be moved to the tile's
            // position.
            out.picture =
                ImageConversion::aspectFillRect(pictureSize, out.tile.size()).translated(out.tile.topLeft());
            if (selected) {
                // The ring's pen is 3 wide and centred on its path. Insetting by 1.5 keeps the
                // outer half from being clipped away, and the radius shrinks by the same amount (8
                // to 6.5) to follow the tile's corners.
                out.ring = out.tile.adjusted(1.5, 1.5, -1.5, -1.5);
                out.ringRadius = std::max(0.0, nonNegativeLength(cornerRadius) - 1.5);
            }
        } else {
            // Capping the padding at half the shorter side keeps the inset rectangle from turning
            // inside out.
            const double pad =
                std::min(nonNegativeLength(imagePadding), std::min(out.tile.width(), out.tile.height()) / 2);
            out.picture = aspectFitted(pictureSize, out.tile.adjusted(pad, pad, -pad, -pad));
            if (selected) {
                // In fit mode the ring hugs the picture rather than the tile, so it moves with the
                // picture's proportions.
                out.ring = out.picture->adjusted(1.5, 1.5, -1.5, -1.5);
                out.ringRadius = 2.5;
            }
        }
        return out;
    }

    // The plain look has already returned, so the frame is present here and can be dereferenced.
    out.frame = FrameStyleModifier::frameStyle(style, matWidth(), cornerRadius, selected);
    const QRectF area = out.frame->pictureArea(out.tile);
    if (hasPicture) {
        out.picture = aspectFitted(pictureSize, area);
        // The card is derived from the fitted picture, so it follows the picture's shape; without
        // a picture it takes the whole tile.
        out.card = out.frame->cardRect(*out.picture);
    } else {
        out.placeholder = area;
        out.card = out.tile;
    }
    return out;
}

void PhotoGridCell::paint(QPainter &painter, const QRectF &cell) const {
    const Layout l = layout(cell);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (l.clipsToTile) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = rounded(l.tile, cornerRadius);
        // This clip stays active until the final restore, so it also bounds the ring and the
        // overlay.
        painter.setClipPath(shape);
        QColor gray(Qt::gray);
        gray.setAlphaF(0.15f);
        painter.fillPath(shape, gray);
        if (l.picture) {
            painter.save();
            // Intersecting keeps the rounded clip in force; replacing it would let the picture
            // paint into the corners.
            painter.setClipRect(l.tile, Qt::IntersectClip);
            painter.drawImage(*l.picture, *thumbnail);
            painter.restore();
        }
        if (l.placeholder)
            drawPlaceholder(painter, *l.placeholder, false);
        if (l.ring) {
            QPen pen(PhotoFrames::accentColor(), 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(rounded(*l.ring, l.ringRadius));
        }
        if (overlay)
            overlay(painter, l.tile);
        painter.restore();
        return;
    }
    // The framed layout sets either a picture or a placeholder, so one of the two can be
    // dereferenced. A picture also implies a usable thumbnail for the callback below.
    const QRectF pictureRect = l.picture ? *l.picture : *l.placeholder;
    l.frame->paint(painter, pictureRect, [&](QPainter &p) {
        if (l.picture)
            p.drawImage(*l.picture, *thumbnail);
        else
            drawPlaceholder(p, *l.placeholder, true);
    });
    if (overlay)
        overlay(painter, l.tile);
    painter.restore();
}

PhotoGridCellView::PhotoGridCellView(QWidget *parent) : QWidget(parent) {}

void PhotoGridCellView::setCell(const PhotoGridCell &cell) {
    cell_ = cell;
    // Qt merges pending updates, so several changes before the next paint event cost one repaint.
    update();
}

QSize PhotoGridCellView::sizeHint() const {
    return QSize(110, 110);
}

void PhotoGridCellView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    cell_.paint(painter, QRectF(rect()));
}
