/*
 * Draws the tray icon's pictures and the folders' status marks with QPainter, keeping no state
 * between calls. The image functions make a transparent canvas and pass a painter on it to the
 * drawing functions, which work in points and leave the scale to the canvas. withHalo is a
 * separate pass over a finished image. For a folder, markFor turns the status into a mark and
 * colourFor derives the colour from that same mark, so the two agree.
 */
#include "UI/MenuBar/StatusIconPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kCanvasWidth = StatusIconState::width;
constexpr qreal kCanvasHeight = StatusIconState::height;
constexpr qreal kPillHeight = 11;

// The size is given in points and multiplied by the scale for the pixels. With the device pixel
// ratio set, painters keep counting in points: 16 by 16 at scale 2 is 32 by 32 pixels but is still
// drawn on as 16 by 16. A new QImage has undefined pixels, so the fill has to come before any
// drawing.
QImage canvas(qreal width, qreal height, qreal scale) {
    QImage image(QSize(qRound(width * scale), qRound(height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// A point given from the lower-left corner of a canvas of that height, in Qt's top-left terms.
QPointF fromBottom(qreal x, qreal y, qreal height) {
    return QPointF(x, height - y);
}

// The lid takes 28% of the height at full width, and the body below is 8% narrower on each side.
// In a rectangle of 16 by 14 the lid is 3.92 high, the body 13.44 wide, and the handle lies about
// 7.4 below the top.
void drawArchiveBox(QPainter &painter, const QRectF &r, const QColor &colour) {
    QPen pen(colour, r.width() / 12.0);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal lidHeight = r.height() * 0.28;
    const qreal inset = r.width() * 0.08;
    painter.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), lidHeight), 1.2, 1.2);
    painter.drawRoundedRect(
        QRectF(r.left() + inset, r.top() + lidHeight, r.width() - 2 * inset, r.height() - lidHeight), 1.2,
        1.2);
    const qreal handleY = r.top() + lidHeight + (r.height() - lidHeight) * 0.35;
    painter.drawLine(QPointF(r.center().x() - r.width() * 0.15, handleY),
                     QPointF(r.center().x() + r.width() * 0.15, handleY));
}

void drawCirclePath(QPainter &painter, const QRectF &r, const QColor &colour) {
    QPen pen(colour, r.width() / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Pulled in by 12% on each side, because the pen's width and the arrow heads reach beyond the
    // ring.
    const QRectF ring =
        r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    // Two arcs, each ending in an arrow head, turning clockwise.
    painter.drawArc(ring, 20 * 16, 140 * 16);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs therefore cover 20 to 160 and 200 to 340 degrees, with a gap of 40 degrees at the right
    // and at the left.
    painter.drawArc(ring, 200 * 16, 140 * 16);
    painter.setBrush(colour);
    const qreal head = r.width() * 0.16;
    for (const qreal degrees : {20.0, 200.0}) {
        const qreal radians = qDegreesToRadians(degrees);
        // The sine is subtracted because the angles count counter-clockwise while Qt's y axis
        // points down.
        const QPointF tip(ring.center().x() + ring.width() / 2 * std::cos(radians),
                          ring.center().y() - ring.height() / 2 * std::sin(radians));
        // The triangle's point lies below its base, so the head on the right points down; the
        // minus sign turns the one on the left upwards, and together they read as clockwise.
        const qreal direction = degrees == 20.0 ? 1 : -1;
        QPainterPath arrow;
        arrow.moveTo(tip + QPointF(-head, 0) * direction);
        arrow.lineTo(tip + QPointF(head, 0) * direction);
        arrow.lineTo(tip + QPointF(0, head) * direction);
        arrow.closeSubpath();
        painter.drawPath(arrow);
    }
}

// The tray is an open path without a top edge, starting 55% of the way down, and the shaft ends at
// 65%, inside it. At a height of 14 that is 7.7 and 9.1.
void drawTrayUp(QPainter &painter, const QRectF &r, const QColor &colour) {
    QPen pen(colour, r.width() / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal trayTop = r.top() + r.height() * 0.55;
    QPainterPath tray;
    tray.moveTo(r.left(), trayTop);
    tray.lineTo(r.left(), r.bottom());
    tray.lineTo(r.right(), r.bottom());
    tray.lineTo(r.right(), trayTop);
    painter.drawPath(tray);
    const qreal x = r.center().x();
    painter.drawLine(QPointF(x, r.top()), QPointF(x, r.top() + r.height() * 0.65));
    painter.drawLine(QPointF(x, r.top()), QPointF(x - r.width() * 0.2, r.top() + r.height() * 0.2));
    painter.drawLine(QPointF(x, r.top()), QPointF(x + r.width() * 0.2, r.top() + r.height() * 0.2));
}

QFont badgeFont() {
    QFont font;
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

} // namespace

QColor StatusIconPainter::systemRed() {
    return QColor(255, 59, 48);
}
QColor StatusIconPainter::systemGray() {
    return QColor(142, 142, 147);
}
QColor StatusIconPainter::systemGreen() {
    return QColor(52, 199, 89);
}
QColor StatusIconPainter::systemYellow() {
    return QColor(255, 204, 0);
}

QSizeF StatusIconPainter::symbolSize(const QString &symbol) {
    if (symbol == StatusIconState::spinSymbol)
        return {16, 14};
    return {16, 14};
}

// A name that matches neither test is no error and gets the archive box. The save and restore keep
// the caller's pen, brush and hints unchanged.
void StatusIconPainter::drawSymbol(QPainter &painter, const QString &symbol, const QRectF &rect,
                                   const QColor &colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (symbol == StatusIconState::spinSymbol)
        drawCirclePath(painter, rect, colour);
    else if (symbol == QLatin1String("tray.and.arrow.up"))
        drawTrayUp(painter, rect, colour);
    else
        drawArchiveBox(painter, rect, colour);
    painter.restore();
}

// The pill sits in the canvas's lower-left corner and is at least as wide as it is high, so short
// text gets a circle: a text width of 4 gives 11 by 11, a width of 12 gives 17 by 11.
QRectF StatusIconPainter::pillRect(qreal textWidth) {
    const qreal width = std::max(textWidth + 5, kPillHeight);
    return QRectF(0, kCanvasHeight - kPillHeight, width, kPillHeight);
}

void StatusIconPainter::drawStatusItemIcon(QPainter &painter, const StatusIconState &state,
                                           const QColor &labelColour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QString symbol = state.symbol();
    const QSizeF size = symbolSize(symbol);
    const QRectF rect(kCanvasWidth - size.width(), (kCanvasHeight - size.height()) / 2, size.width(),
                      size.height());
    if (state.spinAngle) {
        // Moving the origin to the symbol's centre and back makes it turn in place; otherwise it
        // would swing around the canvas corner. The inner save and restore confine the turn to the
        // symbol, so the badge stays upright.
        painter.save();
        painter.translate(rect.center());
        // Clockwise on screen: Qt's y axis points down, so a positive angle turns clockwise.
        painter.rotate(*state.spinAngle);
        painter.translate(-rect.center());
        drawSymbol(painter, symbol, rect, labelColour);
        painter.restore();
    } else {
        drawSymbol(painter, symbol, rect, labelColour);
    }
    // Follows the symbol, so that the pill covers it where they overlap. The text is measured in
    // the font it is drawn in, or the pill would not fit it.
    if (const std::optional<StatusIconState::Badge> badge = state.badge()) {
        const QFont font = badgeFont();
        const QFontMetricsF metrics(font);
        const qreal textWidth = metrics.horizontalAdvance(badge->text);
        const QRectF pill = pillRect(textWidth);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge->colour == StatusIconState::PillColour::red ? systemRed() : systemGray());
        // The radius is half the pill's height of 11, which makes the ends fully round.
        painter.drawRoundedRect(pill, 5.5, 5.5);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, badge->text);
    }
    painter.restore();
}

QImage StatusIconPainter::statusItemImage(const StatusIconState &state, const QColor &labelColour,
                                          qreal scale) {
    QImage image = canvas(kCanvasWidth, kCanvasHeight, scale);
    QPainter painter(&image);
    drawStatusItemIcon(painter, state, labelColour);
    return image;
}

// Leaves a margin of one point on each side, so 16 by 14 becomes 18 by 16. Strokes are centred on
// the outline, and the half that falls outside the rectangle would be cut off without it.
QImage StatusIconPainter::plainImage(const QString &symbol, const QColor &labelColour, qreal scale) {
    const QSizeF size = symbolSize(symbol);
    QImage image = canvas(size.width() + 2, size.height() + 2, scale);
    QPainter painter(&image);
    drawSymbol(painter, symbol, QRectF(QPointF(1, 1), size), labelColour);
    return image;
}

QColor StatusIconPainter::haloColour(const QColor &labelColour) {
    // The panel may be light or dark whatever the application's own palette says: the halo is the
    // label colour's opposite, so one of the two always stands against the panel.
    return labelColour.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QImage StatusIconPainter::withHalo(const QImage &image, const QColor &labelColour) {
    const qreal scale = image.devicePixelRatio();
    // Painting on this image detaches it from the original, which stays as it was for the last
    // step.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&tinted);
        // SourceIn keeps the alpha already there and replaces the colour, so the fill leaves a
        // silhouette in the halo colour, soft edges included.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(0, 0), QSizeF(tinted.size())), haloColour(labelColour));
    }
    // The result has the input's size, so halo parts that fall beyond the picture's edge are cut
    // off.
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(scale);
    QPainter painter(&result);
    // A ring of offset copies of the shape, about a point wide, then the shape itself on top.
    const qreal radius = std::max(1.0, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int step = 0; step < 16; ++step) {
        const qreal angle = step * M_PI / 8;
        // The radius counts pixels, at least one, and the division turns it into the painter's
        // points. At scale 2 it is 2 pixels or 1 point; at scale 0.5 it is 1 pixel or 2 points.
        painter.drawImage(QPointF(radius * std::cos(angle) / scale, radius * std::sin(angle) / scale),
                          tinted);
    }
    painter.drawImage(QPointF(0, 0), image);
    return result;
}

// A missing status looks the same as a running check. The switch has no default, so a compiler can
// warn when a kind is added without a case; until it has one, such a kind ends as a cross.
StatusIconPainter::StatusMark StatusIconPainter::markFor(const std::optional<FolderMonitor::Status> &status) {
    if (!status)
        return StatusMark::dots;
    switch (status->kind) {
    case FolderMonitor::Status::Kind::notSet:
        return StatusMark::dash;
    case FolderMonitor::Status::Kind::checking:
        return StatusMark::dots;
    case FolderMonitor::Status::Kind::ok:
        return StatusMark::check;
    case FolderMonitor::Status::Kind::unavailable:
        break;
    }
    return StatusMark::cross;
}

QColor StatusIconPainter::colourFor(const std::optional<FolderMonitor::Status> &status) {
    switch (markFor(status)) {
    case StatusMark::dash:
        return systemGray();
    case StatusMark::dots:
        return systemYellow();
    case StatusMark::check:
        return systemGreen();
    case StatusMark::cross:
        break;
    }
    return systemRed();
}

// The coordinates belong to a square of 16 points and do not adapt, so a caller who wants another
// size has to scale the painter or the finished image.
void StatusIconPainter::drawStatusMark(QPainter &painter, StatusMark mark, const QColor &colour) {
    constexpr qreal side = 16;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Flips y, so the marks can be given from the lower-left corner: the tick's lowest point (6.5,
    // 4) becomes (6.5, 12).
    const auto p = [](qreal x, qreal y) { return fromBottom(x, y, side); };
    switch (mark) {
    case StatusMark::check: {
        QPainterPath path;
        path.moveTo(p(2.5, 8.5));
        path.lineTo(p(6.5, 4.0));
        path.lineTo(p(13.5, 12.5));
        painter.drawPath(path);
        break;
    }
    case StatusMark::cross:
        painter.drawLine(p(3.5, 3.5), p(12.5, 12.5));
        painter.drawLine(p(12.5, 3.5), p(3.5, 12.5));
        break;
    case StatusMark::dash:
        painter.drawLine(p(3.5, 8.0), p(12.5, 8.0));
        break;
    case StatusMark::dots:
        // The dots are filled without an outline. They start 5 points apart, and a pen of 3 would
        // widen each from 3.2 to 6.2 and make them run together.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Bounding squares of 3.2 points whose lower-left corners are given; Qt wants the top-left.
        for (const qreal x : {1.4, 6.4, 11.4})
            painter.drawEllipse(QRectF(x, side - 6.4 - 3.2, 3.2, 3.2));
        break;
    }
    painter.restore();
}

// A higher scale adds pixels, not size: the image still measures 16 by 16 points.
QImage StatusIconPainter::statusDotImage(const std::optional<FolderMonitor::Status> &status, qreal scale) {
    QImage image = canvas(16, 16, scale);
    QPainter painter(&image);
    drawStatusMark(painter, markFor(status), colourFor(status));
    return image;
}
